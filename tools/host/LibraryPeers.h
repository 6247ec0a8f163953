// Reference points for effects whose peers are libraries rather than LV2
// plug-ins: the pitch shifter beside Rubber Band R3 (the finer engine, in
// real-time mode, stereo), and the beat-repeat effect's read head beside
// libsamplerate's fastest sinc converter, on the same programme, rate and
// block sizes as ours, timed the same way (median of the timed passes after
// one untimed pass, the converter reset between passes).
#pragma once

#include "AudioFile.h"

#include <optional>
#include <string>

namespace ondrel::host {

struct LibraryRun {
    double nsPerFrame = 0.0;
    double outputRmsDb = 0.0; // of the untimed pass
    int latency = 0;          // the library's own start delay at this setting
};

// Rubber Band R3 shifting `semitones`; empty (with `error`) when it cannot
// run.
std::optional<LibraryRun> rubberBandShift(const testhost::Audio& in, int blockSize, double semitones, int runs,
                                          std::string& error);

// libsamplerate's SRC_SINC_FASTEST converting the stereo programme to
// `ratio` times as many frames, fed so that each call gives about
// `blockSize` output frames; the cost is per stereo output frame.
std::optional<LibraryRun> sampleRateConvert(const testhost::Audio& in, int blockSize, double ratio, int runs,
                                            std::string& error);

} // namespace ondrel::host
