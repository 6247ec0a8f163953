// Measures what a plug-in's process() costs: one warm-up pass over the
// signal, then repeated timed passes of which the median counts.
#pragma once

#include "AudioFile.h"
#include "OndrelAbi.h"

#include <vector>

namespace ondrel::testhost {

struct BenchResult {
    int blockSize = 0;
    double seconds = 0.0;        // median wall time of one pass
    double realTimeFactor = 0.0; // processing time / audio duration; below 1 keeps up
    double nsPerFrame = 0.0;     // per stereo frame
};

class Bench {
public:
    // Prepares the plug-in for `blockSize` and processes `in` (two channels) in
    // blocks of that size `runs` times after one untimed pass. An instrument
    // gets `heldNotes` pressed (velocity 0.8) right after prepare and held
    // through every pass, so a sustaining sound keeps its voices busy.
    static BenchResult run(zdp::IOndrelPlugin& plugin, const Audio& in, int blockSize, int runs = 5,
                           const std::vector<int>& heldNotes = {});
};

} // namespace ondrel::testhost
