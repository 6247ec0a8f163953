// Binds the shared export glue to the de-esser.
#include "BundleEntry.h"
#include "DeEsserPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdde::describeDeEsser(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdde::DeEsserPlugin(host);
}

} // namespace ondrel::zdp::bundle
