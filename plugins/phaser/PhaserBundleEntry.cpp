// Binds the shared export glue to the phaser.
#include "BundleEntry.h"
#include "PhaserPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    zdph::describePhaser(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new zdph::PhaserPlugin(host);
}

} // namespace ondrel::zdp::bundle
