// Binds the shared export glue to the amp.
#include "AmpPlugin.h"
#include "BundleEntry.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdga::describeAmp(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdga::AmpPlugin(host);
}

} // namespace ondrel::zdp::bundle
