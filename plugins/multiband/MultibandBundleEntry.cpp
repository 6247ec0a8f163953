// Binds the shared export glue to the multiband compressor.
#include "BundleEntry.h"
#include "MultibandPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdmb::describeMultiband(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdmb::MultibandPlugin(host);
}

} // namespace ondrel::zdp::bundle
