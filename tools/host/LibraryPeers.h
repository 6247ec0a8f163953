// Reference points for effects whose peers are libraries rather than LV2
// plug-ins: the pitch shifter beside Rubber Band R3 (the finer engine, in
// real-time mode, stereo), the beat-repeat effect's read head beside
// libsamplerate's fastest sinc converter, and the meter beside libebur128, on
// the same programme, rate and block sizes as ours, timed the same way (median
// of the timed passes after one untimed pass, the peer's state made anew or
// reset between passes).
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
// libebur128 measuring what the meter measures: momentary, short-term and
// integrated loudness (its histogram mode, like ours), sample and true peak
// of both channels. Each block is interleaved as the library takes it, and
// the readings are taken once per 100 ms of audio, as the meter publishes
// them. `loudness` gets the last integrated reading.
std::optional<LibraryRun> ebur128Meter(const testhost::Audio& in, int blockSize, int runs, double& loudness,
                                       std::string& error);

} // namespace ondrel::host
