// Binds the shared export glue to the utility.
#include "BundleEntry.h"
#include "OndrelUtilityPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdu::describeUtility(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdu::OndrelUtilityPlugin(host);
}

} // namespace ondrel::zdp::bundle
