// Binds the shared export glue to the compressor.
#include "BundleEntry.h"
#include "OndrelCompPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdc::describeComp(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdc::OndrelCompPlugin(host);
}

} // namespace ondrel::zdp::bundle
