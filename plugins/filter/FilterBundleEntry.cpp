// Binds the shared export glue to the filter.
#include "BundleEntry.h"
#include "FilterPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdfl::describeFilter(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdfl::FilterPlugin(host);
}

} // namespace ondrel::zdp::bundle
