/*
 * Opens a bundle, checks its ABI version before reading its descriptor, then has it create the
 * plug-in against the member host.
 */
#include "Loaded.h"

#include <cstring>

namespace ondrel::host {

std::string fieldText(const char* field, size_t size)
{
    // strnlen stops at the array's end, so a field without a terminator gives all its `size`
    // characters.
    return std::string(field, strnlen(field, size));
}

bool Loaded::load(const std::string& path, std::string& error)
{
    bundle = testhost::Bundle::open(path, error);
    if (!bundle)
        return false;
    if (bundle->abiVersion() != zdp::kZdpAbiVersion) {
        error = path + " speaks ABI version " + std::to_string(bundle->abiVersion()) + ", not " +
                std::to_string(zdp::kZdpAbiVersion) + ".";
        return false;
    }
    descriptor = bundle->descriptor();
    plugin.reset(bundle->create(&host));
    if (!plugin) {
        error = path + " did not create its plug-in \"" + fieldText(descriptor.id, sizeof descriptor.id) + "\".";
        return false;
    }
    return true;
}

} // namespace ondrel::host
