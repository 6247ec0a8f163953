// Binds the shared export glue to the FM synthesizer.
#include "BundleEntry.h"
#include "FmPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    ondrelfm::describeFm(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new ondrelfm::FmPlugin(host);
}

} // namespace ondrel::zdp::bundle
