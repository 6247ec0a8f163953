// Binds the shared export glue to the strings instrument; a new instance
// looks for its content folder and starts loading from it.
#include "BundleEntry.h"
#include "StringsPlugin.h"

namespace ondrel::zdp::bundle {

void describe(ZdpDescriptor& out)
{
    ystrings::describeStrings(out);
}

IOndrelPlugin* create(IOndrelHost* host)
{
    auto* plugin = new ystrings::StringsPlugin(host);
    plugin->setContentDirectory(ystrings::findContentDirectory());
    return plugin;
}

} // namespace ondrel::zdp::bundle
