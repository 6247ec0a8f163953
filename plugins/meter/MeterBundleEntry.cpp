// Binds the shared export glue to the meter.
#include "BundleEntry.h"
#include "MeterPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdmt::describeMeter(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdmt::MeterPlugin(host);
}

} // namespace ondrel::zdp::bundle
