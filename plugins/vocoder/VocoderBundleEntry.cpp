// Binds the shared export glue to the vocoder.
#include "BundleEntry.h"
#include "VocoderPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdvc::describeVocoder(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdvc::VocoderPlugin(host);
}

} // namespace ondrel::zdp::bundle
