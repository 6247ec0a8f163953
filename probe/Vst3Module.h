#pragma once
// Loads a VST3 bundle's Linux binary and reads its factory's class list.

#include "Vst3Abi.h"

#include <memory>
#include <string>
#include <vector>

namespace ondrel::probe {

struct ClassInfo {
    vst3::Uid cid{};
    std::string category;
    std::string name;
    std::vector<std::string> subCategories;
};

class Vst3Module {
public:
    // Null with a reason in `error` when the bundle cannot be loaded.
    static std::unique_ptr<Vst3Module> load(const std::string& bundlePath, std::string& error);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // The module's factory; the module holds one reference until it unloads.
    vst3::IPluginFactory* factory() const { return factory_; }
    // Each index's richest description: the Unicode one, else version 2, else
    // version 1; an index none of them describes is left out.
    std::vector<ClassInfo> classInfos() const;

private:
    Vst3Module(void* handle, vst3::IPluginFactory* factory) : handle_(handle), factory_(factory) {}
    void* handle_;
    vst3::IPluginFactory* factory_;
};

// The binary inside a bundle: <bundle>/Contents/<machine>-linux/<name>.so.
std::string vst3BinaryPath(const std::string& bundlePath);

} // namespace ondrel::probe
