// A loaded plug-in bundle, opened the way the host opens one: dlopen with
// RTLD_NOW | RTLD_LOCAL, the three exports resolved by name.
#pragma once

#include "OndrelAbi.h"

#include <memory>
#include <string>

namespace ondrel::testhost {

class Bundle {
public:
    using AbiVersionFn = int (*)();
    using QueryFn = int (*)(zdp::ZdpDescriptor*, int);
    using BootstrapFn = zdp::IOndrelPlugin* (*)(zdp::IOndrelHost*, const char*, uint32_t);

    // Null with a sentence in `error` when the file cannot be loaded or lacks an export.
    static std::unique_ptr<Bundle> open(const std::string& path, std::string& error);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const std::string& path() const { return path_; }
    int abiVersion() const { return abiVersion_(); }
    int queryDescriptors(zdp::ZdpDescriptor* out, int capacity) const { return query_(out, capacity); }
    zdp::ZdpDescriptor descriptor() const;
    zdp::IOndrelPlugin* bootstrap(zdp::IOndrelHost* host, const char* id, uint32_t magic) const
    {
        return bootstrap_(host, id, magic);
    }
    // Bootstraps with this bundle's own id and the right magic.
    zdp::IOndrelPlugin* create(zdp::IOndrelHost* host) const;

private:
    Bundle() = default;
    std::string path_;
    void* handle_ = nullptr;
    AbiVersionFn abiVersion_ = nullptr;
    QueryFn query_ = nullptr;
    BootstrapFn bootstrap_ = nullptr;
};

// Ends a plug-in through its destroy() when the owner goes out of scope.
struct PluginDeleter {
    void operator()(zdp::IOndrelPlugin* p) const
    {
        if (p)
            p->destroy();
    }
};
using PluginPtr = std::unique_ptr<zdp::IOndrelPlugin, PluginDeleter>;

} // namespace ondrel::testhost
