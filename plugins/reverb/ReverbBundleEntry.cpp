// Binds the shared export glue to the reverb.
#include "BundleEntry.h"
#include "ReverbPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdr::describeReverb(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdr::StockReverbPlugin(host);
}

} // namespace ondrel::zdp::bundle
