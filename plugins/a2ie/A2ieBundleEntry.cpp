// Binds the shared export glue to the sound-match instrument.
#include "A2iePlugin.h"
#include "BundleEntry.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    a2iei::describeA2ie(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new a2iei::Plugin(host);
}

} // namespace ondrel::zdp::bundle
