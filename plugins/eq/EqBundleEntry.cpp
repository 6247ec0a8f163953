// Binds the shared export glue to the equaliser.
#include "BundleEntry.h"
#include "OndrelEqPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdq::describeEq(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdq::OndrelEqPlugin(host);
}

} // namespace ondrel::zdp::bundle
