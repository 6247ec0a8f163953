// Binds the shared export glue to the bass synthesizer.
#include "BundleEntry.h"
#include "OndBassPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    ondbass::describeBass(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new ondbass::OndBassPlugin(host);
}

} // namespace ondrel::zdp::bundle
