// Binds the shared export glue to the three-oscillator synthesizer.
#include "BundleEntry.h"
#include "TrioPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    trio::describeTrio(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new trio::TrioPlugin(host);
}

} // namespace ondrel::zdp::bundle
