// Measures what a plug-in's process() costs: one warm-up pass over the
// signal, then repeated timed passes of which the median counts.
#pragma once

#include "AudioFile.h"
#include "OndrelAbi.h"

#include <cmath>
#include <vector>

namespace ondrel::testhost {

struct BenchResult {
    int blockSize = 0;
    double seconds = 0.0;           // median wall time of one pass
    double realTimeFactor = 0.0;    // processing time / audio duration; below 1 keeps up
    double nsPerFrame = 0.0;        // per stereo frame
    double outputRmsDb = -INFINITY; // of the untimed pass, both channels: the plug-in played
};

// Held notes, struck right after prepare and, when `strikeEvery` is above 0,
// released and struck again at every multiple of that many frames counted
// from prepare, across passes. With a `length` (frames, below strikeEvery)
// each strike is released that long after it, as in a played line.
// A pattern instead plays its hits at their frames within a loop of
// `patternLength` frames, repeated from prepare on (note-ons only: the drum
// instruments it is for play one-shots).
struct HeldNotes {
    struct Hit {
        long long frame;
        int note;
        float velocity;
    };
    std::vector<int> notes;
    long long strikeEvery = 0;
    long long length = 0;
    std::vector<Hit> pattern;
    long long patternLength = 0;
};

// One bar of 16ths at 120 BPM on the General MIDI drum keys: hats on every
// step (an open one on the 15th), kick, snare and a three-tom fill.
HeldNotes drumPattern(double sampleRate);

class Bench {
public:
    // Prepares the plug-in for `blockSize` and processes `in` (two channels) in
    // blocks of that size `runs` times after one untimed pass. An instrument
    // gets the held notes pressed (velocity 0.8) right after prepare and held
    // (or re-struck) through every pass, so its voices stay busy.
    static BenchResult run(zdp::IOndrelPlugin& plugin, const Audio& in, int blockSize, int runs = 5,
                           const HeldNotes& held = {});
};

} // namespace ondrel::testhost
