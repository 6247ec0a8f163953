#pragma once

#include <cstdint>
#include <vector>

// Where a new note or chord begins in singing, melody or harmony, where there
// may be no sharp attack: every 10 ms frame of the signal decimated to about
// 11 kHz is described by level, pitch and chroma; frame boundaries are scored
// for a pitch change, a harmony change or a level rise; the strongest
// well-separated changes are placed where their kind of change suggests.
// Pure functions.
namespace ysampler::melodic {

struct Options {
    double sensitivity = 0.5; // 0..1
};

struct Onset {
    int64_t position = 0; // sample index in the caller's signal
    double score = 0.0;   // 1 or more
};

// Onsets in [first, end) of `samples`, ascending; samples outside are not read.
std::vector<Onset> noteOnsetsScored(const float* samples, int64_t first, int64_t end, double sampleRate,
                                    const Options& options);

// The positions of the `count` highest-scoring onsets, ascending; all of them
// in their given order when there are no more than `count`.
std::vector<int64_t> strongestOnsets(std::vector<Onset> onsets, int count);

} // namespace ysampler::melodic
