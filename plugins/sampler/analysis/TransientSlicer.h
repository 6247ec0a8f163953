#pragma once

#include <cstdint>
#include <vector>

// Attacks of a sample (drum hits, plucks, any sharp onset) as slices: a
// three-band envelope novelty at about 344 frames per second, peaks above a
// local mean, echoes and flams of a stronger hit dropped, each slice described
// and classified so that a limited set keeps the loudest hits of every kind.
// Pure functions.
namespace slicer {

struct Options {
    double sensitivity = 0.5; // 0..1, higher finds more and softer attacks
    double minGapMs = 45.0;
    int32_t maxSlices = 0; // 0 or less: no limit
};

struct Slice {
    int64_t start = 0;
    int64_t end = 0;
    int32_t hitClass = 7; // 0..6, 7 until classified
    float confidence = 0.0f;
    float peak = 0.0f; // largest |x| in the first 120 ms
    float low = 0.0f;  // shares of the attack's level rise per band
    float mid = 0.0f;
    float high = 0.0f;
    float decayMs = 0.0f; // from the peak until the level is a tenth
};

std::vector<Slice> detectSlices(const float* samples, int64_t count, int32_t sampleRate, const Options& options);

namespace detail {

struct BandFrame {
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
};

// The largest value of each band envelope per hop, a last partial hop included.
std::vector<BandFrame> analyseBands(const float* samples, int64_t count, int32_t sampleRate, int32_t hop);

// Kind of hit 0..6: 0 low and dark, 1 bright and noisy middle, 2 short high,
// 3 ringing high, 4 tonal low-middle, 5 long high, 6 anything else.
int32_t classify(float low, float mid, float high, float decayMs, float zeroCrossingRate, float* confidence);

} // namespace detail
} // namespace slicer
