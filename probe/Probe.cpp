/*
 * Loads the bundle and turns its class list into an exit code, without creating any of the
 * classes.
 */
#include "Probe.h"

#include "Vst3Module.h"

#include <cstdio>

namespace ondrel::probe {

int runProbe(const std::string& bundlePath)
{
    std::string error;
    std::unique_ptr<Vst3Module> module = Vst3Module::load(bundlePath, error);
    if (!module) {
        std::fprintf(stderr, "probe: %s: %s\n", bundlePath.c_str(), error.empty() ? "could not load" : error.c_str());
        return kExitFailed;
    }
    bool sawAudioModule = false;
    for (const ClassInfo& info : module->classInfos()) {
        if (info.category != vst3::kAudioModuleClass)
            continue;
        // One instrument class decides for the whole bundle, even after effect classes were seen.
        for (const std::string& sub : info.subCategories)
            if (sub == "Instrument")
                return kExitInstrument;
        sawAudioModule = true;
    }
    // A bundle without audio classes counts as failed.
    return sawAudioModule ? kExitEffects : kExitFailed;
}

} // namespace ondrel::probe
