// Binds the shared export glue to the SoundFont player.
#include "BundleEntry.h"
#include "SoundFontPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    ::soundfont::describeSoundFont(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    return new ::soundfont::SoundFontPlugin(host);
}

} // namespace ondrel::zdp::bundle
