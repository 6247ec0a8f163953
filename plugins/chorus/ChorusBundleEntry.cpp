// Binds the shared export glue to the chorus.
#include "BundleEntry.h"
#include "ChorusPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdch::describeChorus(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdch::ChorusPlugin(host);
}

} // namespace ondrel::zdp::bundle
