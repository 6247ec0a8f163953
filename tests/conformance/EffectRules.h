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
    // Parameters that switch at once by design, by name, with the reason.
    std::map<std::string, const char*> hardSwitches;

    const char* switchesHard(const std::string& parameter) const;
};

// The row of the bundle under test.
const EffectRules& effectRules();

} // namespace conformance
