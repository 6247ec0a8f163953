// Chop cutting: the cut list of a region under the chop settings, and the
// row of chop zones one key apart that a cut list becomes. Pure functions on
// the model; the plug-in's rechop feeds them the decoded sample's onsets.
#pragma once

#include "SamplerModel.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ysampler {

// Chops the key range above the first chop key holds: 128 - firstKey, the
// key clamped to 0..127.
int chopLimit(const ChopSettings& chop);

// Strictly ascending frames from start to end (n + 1 entries for n chops, at
// most chopLimit chops); {start, start} for an empty region. `snap` may be empty.
std::vector<long long> chopCuts(const ChopSettings& chop, long long start, long long end, double sampleRate,
                                const std::vector<long long>& onsets, const std::function<long long(long long)>& snap);

// Replaces the zones by one untuned chop zone per cut pair built from
// `prototype`; chop i keeps the user's settings of old chop i of the same file.
void applyChops(State& state, const Zone& prototype, const std::vector<long long>& cuts);

// Re-picks the method or step when the settings would give no chops or more
// than about 16 over `frames` frames at `rate` (entering Chop mode, loading).
void fitChopsToLength(ChopSettings& chop, long long frames, double rate);

} // namespace ysampler
