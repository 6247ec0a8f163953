// Where an instrument's own design answers an instrument check differently
// from the rest of the suite: one row per bundle, every field that differs
// from the suite's rule carrying its reason (null where the rule holds).
#pragma once

#include <string>
#include <vector>

namespace conformance {

struct InstrumentRules {
    // Programs the check leaves out, by name.
    std::vector<std::string> skipped;
    const char* whySkipped = nullptr;
    // The level is that of the user's own samples, which the check's material
    // stands for: it is measured but not held to full scale.
    const char* levelIsTheUsersContent = nullptr;
    // A drum kit on the General MIDI drum map: it is also struck as one.
    const char* generalMidiDrums = nullptr;
    // Some registers of a program may play nothing.
    const char* silentRegisters = nullptr;
    // A repeated note-on of a held key needs a note-off of its own.
    const char* everyNoteOnNeedsItsOff = nullptr;
    // How long a sound may ring after its release, in seconds.
    double tailSeconds = 5.0;
    const char* whyLongTail = nullptr;
    // Different host blocks may differ, by no more than -100 dB of peak.
    const char* blocksDifferSlightly = nullptr;
    // No pitch to compare across rates: only the level is.
    const char* unpitched = nullptr;
    // The plug-in loads its sound after it is created: a note must first sound.
    const char* loadsInTheBackground = nullptr;

    bool skips(const std::string& program) const;
};

// The row of the bundle under test.
const InstrumentRules& instrumentRules();

} // namespace conformance
