// Binds the shared export glue to the imager.
#include "BundleEntry.h"
#include "ImagerPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdim::describeImager(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdim::ImagerPlugin(host);
}

} // namespace ondrel::zdp::bundle
