// The picture of the sound a patch makes, as the sound-match editor draws
// it: a level envelope and a time-frequency band grid of the whole note, the
// levels of the tone layer's first 32 harmonics, the noise layer's average
// spectrum in 64 bands and two periods of the wavetable layer's wave. Levels
// are dB relative to the loudest value of their own set, 0 down to -96.
// Pure functions of their arguments, meant for a worker thread: they
// allocate and may take the bank cache's lock on the first 48 kHz render.
// Standard library only.
#pragma once

#include "A2ieKnobs.h"
#include "A2ieRender.h"

#include <array>
#include <vector>

namespace a2iei::picture {

constexpr int kLevels = 160;
constexpr int kColumns = 48;
constexpr int kBands = 32;
constexpr int kHarmonics = 32;
constexpr int kNoiseBands = 64;
constexpr int kCyclePoints = 200;

struct Analysis {
    bool valid = false;
    std::array<float, kLevels> levels{};
    std::array<float, kColumns * kBands> grid{}; // column after column, lowest band first
};

Analysis analyse(const float* samples, int count, double sampleRate);
std::vector<float> harmonicLevels(const float* samples, int count, double sampleRate, double fundamentalHz,
                                  int harmonics, double startSeconds);
std::vector<float> averageSpectrum(const float* samples, int count, double sampleRate, int bands);
std::vector<float> twoCycles(const float* samples, int count, double sampleRate, double fundamentalHz, int points,
                             double startSeconds);

namespace detail {
// Power spectrum (bins 0 .. size/2 - 1) of the frame at start under a
// symmetric Hann window; samples outside 0 .. count-1 read as 0.
std::vector<float> powerAt(const float* samples, int count, int start, int size);
} // namespace detail

// Everything the editor draws of a patch, from one render of the whole note
// and three short probes that sound each layer on its own at full level.
struct Picture {
    bool valid = false;
    std::vector<float> levelDb;      // 160
    std::vector<float> spectrum;     // 48 x 32
    std::vector<float> harmonicsDb;  // 32
    std::vector<float> noiseBandsDb; // 64
    std::vector<float> cycle;        // 200, largest magnitude 1
    double fundamentalHz = 0.0;
    double keyUpSec = 0.0;
    double lengthSec = 0.0;
};

Picture renderPicture(const a2ie::Patch& patch, const a2ie::RenderConfig& config);

} // namespace a2iei::picture
