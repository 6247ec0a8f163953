// A bundle opened and its plug-in created against the test host; members end
// in reverse order, so the plug-in is destroyed before its code is unloaded.
#pragma once

#include "Bundle.h"
#include "TestHost.h"

#include <memory>
#include <string>

namespace ondrel::host {

struct Loaded {
    std::unique_ptr<testhost::Bundle> bundle;
    testhost::TestHost host;
    zdp::ZdpDescriptor descriptor{};
    testhost::PluginPtr plugin;

    // False with a sentence in `error` when the bundle cannot be loaded or refuses to create its plug-in.
    bool load(const std::string& path, std::string& error);
    bool isInstrument() const { return descriptor.kind == zdp::kKindInstrument; }
};

// The descriptor's string fields end inside their arrays even when a bundle forgets the terminator.
std::string fieldText(const char* field, size_t size);

} // namespace ondrel::host
