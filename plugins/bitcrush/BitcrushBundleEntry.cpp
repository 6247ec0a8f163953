// Binds the shared export glue to the bitcrusher.
#include "BitcrushPlugin.h"
#include "BundleEntry.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdbc::describeBitcrush(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdbc::BitcrushPlugin(host);
}

} // namespace ondrel::zdp::bundle
