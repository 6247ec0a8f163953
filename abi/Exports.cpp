// The three exports every bundle carries. Compiled once and linked into each
// bundle, where it binds to that bundle's own describe() and create().
#include "BundleEntry.h"

#include <cstring>

using namespace ondrel::zdp;

#define ZDP_EXPORT __attribute__((visibility("default")))

extern "C" ZDP_EXPORT int zdpAbiVersion()
{
    return kZdpAbiVersion;
}

extern "C" ZDP_EXPORT int zdpQueryDescriptors(ZdpDescriptor* out, int capacity)
{
    if (out && capacity > 0)
        bundle::describe(*out);
    return 1;
}

extern "C" ZDP_EXPORT IOndrelPlugin* bootstrapOndrelPlugin(IOndrelHost* host, const char* id, uint32_t magic)
{
    if (magic != kZdpMagic || !host)
        return nullptr;
    try {
        const int hostVersion = host->abiVersion();
        if (!id || hostVersion != kZdpAbiVersion)
            return nullptr;
        ZdpDescriptor own;
        bundle::describe(own);
        // Bounded by the id field: our id is NUL-terminated inside it, so a
        // longer foreign id differs at that NUL and is never read further.
        if (std::strncmp(id, own.id, sizeof own.id) != 0)
            return nullptr;
        return bundle::create(host);
    } catch (...) {
        return nullptr;
    }
}
