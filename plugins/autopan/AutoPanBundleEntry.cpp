// Binds the shared export glue to the auto-pan.
#include "AutoPanPlugin.h"
#include "BundleEntry.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdap::describeAutoPan(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdap::AutoPanPlugin(host);
}

} // namespace ondrel::zdp::bundle
