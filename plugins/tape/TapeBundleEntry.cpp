// Binds the shared export glue to the tape machine.
#include "BundleEntry.h"
#include "TapePlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdtp::describeTape(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdtp::TapePlugin(host);
}

} // namespace ondrel::zdp::bundle
