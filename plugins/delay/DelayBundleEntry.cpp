// Binds the shared export glue to the delay.
#include "BundleEntry.h"
#include "DelayPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zddl::describeDelay(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zddl::DelayPlugin(host);
}

} // namespace ondrel::zdp::bundle
