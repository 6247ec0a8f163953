#pragma once

#include "biquad.h"

#include <vector>

namespace zdpdsp {

// Estimates the fundamental of a monophonic signal, sample by sample, with the
// YIN method on a copy low-passed and decimated to about 6 kHz, then refines
// the period at the full rate with a parabolic fit against a raw-input ring.
// Drive it with prepare(sampleRate, minHz, maxHz) once per rate (the only
// call that allocates), setRange to narrow the search (restarts detection),
// then push() every input sample; when push returns true, pitchHz (0 = none),
// confidence (0..1) and rms were just updated.
// Character, measured: a new estimate every 5 ms once the first window is in
// (three of the longest periods: 51 ms for a 60 Hz floor at 48 kHz); pure
// tones from 55 Hz to 1 kHz read within 0.01% with confidence above 0.9;
// on synthesised speech 96% or more of the estimates with confidence >= 0.85
// agree within 2% with an autocorrelation track (mean error 0.3 to 0.6%);
// silence reads confidence 0, white noise at most 0.25. Cost: O(lags x
// window) at the decimated rate every 5 ms. Copying is deleted (the rings can
// be large); moves are kept.
class PitchDetector {
public:
    PitchDetector();
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;
    PitchDetector(PitchDetector&&) noexcept = default;
    PitchDetector& operator=(PitchDetector&&) noexcept = default;
    ~PitchDetector() = default;

    void prepare(double sampleRate, float minHz, float maxHz);
    void setRange(float minHz, float maxHz);
    bool push(float x);
    // Whether the difference sums run in AVX vectors: on from construction
    // where the CPU has AVX, never where it lacks it. Either way the
    // estimates are the same to the last bit.
    void setWideSums(bool on);
    bool wideSums() const { return wide; }

    double sampleRate = 48000.0;
    double decimatedRate = 48000.0;
    float minHz = 0.0f;
    float maxHz = 0.0f;
    float floorHz = 20.0f;
    int capacity = 0;
    int decimation = 1;
    int minLag = 0;
    int lagCount = 0;
    int diffWindow = 0;
    int windowLength = 0;
    int hop = 1;
    int filled = 0;
    int decimCounter = 0;
    int ringSize = 0;
    int ringMask = 0;
    int ringPos = 0;
    int searchRadius = 0;
    Biquad lowpassA;
    Biquad lowpassB;
    std::vector<float> buffer;
    std::vector<float> diff;
    std::vector<float> cmnd;
    std::vector<float> ring;
    std::vector<float> refineScores;
    std::vector<double> refineSums; // per candidate lag, while refining
    std::vector<double> refineSpan; // the ring unwrapped, while refining
    std::vector<double> wideWindow; // the window widened, for the AVX sums
    float pitchHz = 0.0f;
    float confidence = 0.0f;
    float rms = 0.0f;

private:
    bool wide = false;

    void analyse();
    double refineFullRate(int lag);
};

} // namespace zdpdsp
