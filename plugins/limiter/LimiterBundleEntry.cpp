// Binds the shared export glue to the limiter.
#include "BundleEntry.h"
#include "StockLimiterPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdl::describeLimiter(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdl::StockLimiterPlugin(host);
}

} // namespace ondrel::zdp::bundle
