#pragma once

#include "SampleBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

// The root key and the tempo of a decoded sample, from the mean of its
// channels at the unfiltered level. Pure functions on bounded input: the
// first 20 s for the root, the first 120 s for the tempo.
namespace ysampler {

struct RootResult {
    bool found = false;
    int32_t key = 60;
    float cents = 0.0f;       // positive when the sample is sharp of key
    float voicedShare = 0.0f; // share of the level that was confidently pitched
};

// (left + right) / 2 of frames [from, to) of the first level (mono read as both).
std::vector<float> monoMix(const SampleBuffer& sample, int64_t from, int64_t to);

RootResult detectRoot(const SampleBuffer& sample);

// The tempo in BPM, 0 when none; the path's name may name it, hintBpm (the
// host's tempo, or 0) leans the choice.
double detectBpm(const SampleBuffer& sample, const std::string& path, double hintBpm);

} // namespace ysampler
