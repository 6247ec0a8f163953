// Binds the shared export glue to the pitch corrector.
#include "AutotunePlugin.h"
#include "BundleEntry.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdat::describeAutotune(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdat::AutotunePlugin(host);
}

} // namespace ondrel::zdp::bundle
