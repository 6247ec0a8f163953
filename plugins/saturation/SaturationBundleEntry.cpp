// Binds the shared export glue to the saturation.
#include "BundleEntry.h"
#include "SaturationPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdsa::describeSaturation(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdsa::SaturationPlugin(host);
}

} // namespace ondrel::zdp::bundle
