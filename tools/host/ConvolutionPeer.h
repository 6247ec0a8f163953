// The convolution reverb's reference point in `ondrel-host bench`:
// zita-convolver, a library rather than a plug-in, convolving the same 2 s
// stereo response with the same programme in blocks of the same size. Its
// layout is its own non-uniform one with the smallest partition equal to the
// block, so it adds no latency, like ours; the longer partitions run on its
// own threads, whose CPU time counts (the process's CPU clock over the timed
// pass). Only this tool and the tests link it, never a bundle.
#pragma once

#include "AudioFile.h"

#include <optional>
#include <string>

namespace ondrel::host {

// Two seconds of decaying stereo noise (60 dB over the length, uncorrelated
// channels) at `rate`: the same taps on every call.
testhost::Audio benchResponse(double rate);

struct ConvolverCost {
    double cpuNsPerFrame = 0.0;  // every thread of the process, per stereo frame
    double wallNsPerFrame = 0.0; // the calling thread's wait, per stereo frame
};

// zita-convolver on `input` with `response` in blocks of `block`, the median
// of `runs` passes after one untimed pass; nothing and a sentence in `error`
// when it refuses the layout.
std::optional<ConvolverCost> zitaCost(const testhost::Audio& response, const testhost::Audio& input, int block,
                                      int runs, std::string& error);

} // namespace ondrel::host
