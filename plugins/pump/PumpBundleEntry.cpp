// Binds the shared export glue to the pump.
#include "BundleEntry.h"
#include "PumpPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdpump::describePump(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdpump::PumpPlugin(host);
}

} // namespace ondrel::zdp::bundle
