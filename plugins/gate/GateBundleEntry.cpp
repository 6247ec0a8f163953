// Binds the shared export glue to the gate.
#include "BundleEntry.h"
#include "OndrelGatePlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdg::describeGate(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdg::OndrelGatePlugin(host);
}

} // namespace ondrel::zdp::bundle
