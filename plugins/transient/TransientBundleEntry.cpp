// Binds the shared export glue to the transient shaper.
#include "BundleEntry.h"
#include "TransientPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdtr::describeTransient(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdtr::TransientPlugin(host);
}

} // namespace ondrel::zdp::bundle
