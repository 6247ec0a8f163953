// Binds the shared export glue to the drawbar organ.
#include "BundleEntry.h"
#include "OrganPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    organ::describeOrgan(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new organ::OrganPlugin(host);
}

} // namespace ondrel::zdp::bundle
