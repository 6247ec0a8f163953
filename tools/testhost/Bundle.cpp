/*
 * Loads a plug-in library and creates plug-ins through its exported functions. The object owns the
 * library handle, so it must outlive the plug-ins it created: their code may be unmapped once the
 * handle is closed.
 */
#include "Bundle.h"

#include <dlfcn.h>

namespace ondrel::testhost {

std::unique_ptr<Bundle> Bundle::open(const std::string& path, std::string& error)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "Cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    std::unique_ptr<Bundle> b(new Bundle);
    b->path_ = path;
    b->handle_ = handle;
    b->abiVersion_ = reinterpret_cast<AbiVersionFn>(dlsym(handle, "zdpAbiVersion"));
    b->query_ = reinterpret_cast<QueryFn>(dlsym(handle, "zdpQueryDescriptors"));
    b->bootstrap_ = reinterpret_cast<BootstrapFn>(dlsym(handle, "bootstrapOndrelPlugin"));
    // Returning here destroys the half-filled object, whose destructor closes the handle.
    if (!b->abiVersion_ || !b->query_ || !b->bootstrap_) {
        error = path + " does not export the three Ondrel entry points.";
        return nullptr;
    }
    return b;
}

Bundle::~Bundle()
{
    if (handle_)
        dlclose(handle_);
}

zdp::ZdpDescriptor Bundle::descriptor() const
{
    // Zeroed first, so fields the query leaves alone read as zero; the query's return value is not
    // looked at.
    zdp::ZdpDescriptor d{};
    query_(&d, 1);
    return d;
}

zdp::IOndrelPlugin* Bundle::create(zdp::IOndrelHost* host) const
{
    const zdp::ZdpDescriptor d = descriptor();
    return bootstrap_(host, d.id, zdp::kZdpMagic);
}

} // namespace ondrel::testhost
