// Where an effect's own design answers an effect check differently from the
// rest of the suite: one row per bundle, every field that differs from the
// suite's rule carrying its reason (null where the rule holds).
#pragma once

#include <map>
#include <string>

namespace conformance {

struct EffectRules {
    // Builds what it plays (an impulse response) on a thread of its own.
    const char* buildsInTheBackground = nullptr;
    // Different host blocks may differ, by no more than -100 dB of peak.
    const char* blocksDifferSlightly = nullptr;
    // Parameters whose glide passes through settings that hold more above
    // 5 kHz than either end: by name, the most such a setting holds when
    // held (dBFS), which counts as the steady take's own, with the reason.
    struct Passing {
        double highsDbfs;
        const char* reason;
    };
    std::map<std::string, Passing> stepsPassThrough;

    // The level above 5 kHz a step of the parameter may take as its own
    // steady content (0 where the suite's rule holds).
    double passingHighs(const std::string& parameter) const;
};

// The row of the bundle under test.
const EffectRules& effectRules();

} // namespace conformance
