// Binds the shared export glue to the flanger.
#include "BundleEntry.h"
#include "FlangerPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdfl::describeFlanger(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdfl::FlangerPlugin(host);
}

} // namespace ondrel::zdp::bundle
