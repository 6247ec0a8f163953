// Binds the shared export glue to the drum machine.
#include "BundleEntry.h"
#include "DrumMachinePlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    drummachine::describeDrumMachine(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new drummachine::DrumMachinePlugin(host);
}

} // namespace ondrel::zdp::bundle
