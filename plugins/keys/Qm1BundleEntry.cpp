// Binds the shared export glue to the keys instrument.
#include "BundleEntry.h"
#include "Qm1Plugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    ::qm1::describeQm1(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new ::qm1::QM1Plugin(host);
}

} // namespace ondrel::zdp::bundle
