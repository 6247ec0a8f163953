// Binds the shared export glue to the drum computer.
#include "BundleEntry.h"
#include "RzPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    rzcomp::describeDrumComputer(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new rzcomp::RzPlugin(host);
}

} // namespace ondrel::zdp::bundle
