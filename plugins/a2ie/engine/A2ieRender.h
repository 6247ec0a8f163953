// A whole note of a patch rendered off line into a mono buffer, on the
// caller's thread with a voice of its own (the editor's picture worker runs
// it while the plug-in plays). The voice's output is copied unscaled: no
// velocity, volume or match gain. Allocates its result and its voice.
#pragma once

#include "A2ieKnobs.h"

#include <cstdint>
#include <vector>

namespace a2ie {

struct RenderConfig {
    double sampleRate = 48000.0;
    int32_t note = 60;
    double holdMs = 1000.0;  // held before the release
    double tailMs = 1000.0;  // rendered after the release
    int32_t blockSize = 128; // chunk length while rendering; does not change the result
};

// Samples for a length in ms at a rate, rounded to whole 128-sample units.
int64_t renderUnits(double rate, double ms);

// The whole voice, with denormals flushed for the call.
std::vector<float> renderMono(const Patch& patch, const RenderConfig& config);
// The wavetable layer alone (tone and noise off); flushes denormals only when asked.
std::vector<float> renderSynthMono(const Patch& patch, const RenderConfig& config, bool flush);

} // namespace a2ie
