// The passage the SFZ streaming bench plays on its long-sample library, as a
// pianist with a string pad would: in phrases of 4 s, the sustain pedal
// changed at each, a bass octave and four chords of mostly full-velocity
// notes held 3 to 10 s across the keyboard, a pad chord (controller 1 up) and
// a run of fast repeated notes in the treble. No key is struck while it is
// still held. Deterministic. The voices it holds at once are counted from the
// notes, the pedal and the samples' lengths and releases.
#pragma once

#include "LongSampleLibrary.h"
#include "SfzBenchParts.h"

#include <vector>

namespace ondrel::host::long_samples {

struct Passage {
    std::vector<sfz_bench::PacedEvent> events; // sorted by frame
    int notes = 0;
    int peakVoices = 0;
    double meanVoices = 0.0;
};

Passage streamPassage(double seconds, const Layout& layout);

} // namespace ondrel::host::long_samples
