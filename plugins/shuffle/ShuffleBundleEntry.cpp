// Binds the shared export glue to the beat-repeat effect.
#include "BundleEntry.h"
#include "ShuffleParams.h"
#include "ShufflePlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdshuffle::describeShuffle(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdshuffle::ShufflePlugin(host);
}

} // namespace ondrel::zdp::bundle
