#pragma once

#include "biquad.h"

#include <cstdint>
#include <vector>

namespace zdpdsp {

// Shifts the pitch of a monophonic voice by time-domain pitch-synchronous
// overlap-add. Analysis marks sit one period apart on the peaks of a 900 Hz
// low-passed copy of the input; at each mark Hann grains are cut and
// overlap-added `ratio` times per period, period/ratio apart, normalised by
// the summed window weight and crossfaded to the equally delayed dry input
// where grains do not cover it. For downward shifts a grain reaches
// period/ratio either side for the weight sum but carries only a two-period
// Hann cut of the signal, so the gaps between grains make the lower pitch.
// Drive it with prepare(sampleRate, minHz, maxHz) once (the only call that
// allocates), setRange(minHz, maxHz, minRatio) when the range or the lowest
// ratio changes (restarts), then process() per sample with the current
// period in samples (<= 0 when unvoiced), the pitch ratio and the formant
// factor. Delay the dry path by `latency`.
// Character, measured: latency ceil(maxPeriod/minRatio) plus 1.2 times that
// (1765 samples for 60..1000 Hz at 48 kHz and minRatio 1); the first
// `latency` outputs are 0; ratio 1 returns the delayed input to float
// rounding; on buzzes from 100 to 300 Hz, ratios from 0.4 to 2.5 (0.5
// included) read within 0.2% of the target pitch. Level drops with the
// shift: about -3.6 dB at ratio 0.5 and -6 dB at 2 on a buzz.
// Cost: 2*half+1 multiply-adds per grain, about `ratio` grains per period.
// Copying is deleted (four rings); moves are kept.
class PsolaShifter {
public:
    PsolaShifter() = default;
    PsolaShifter(const PsolaShifter&) = delete;
    PsolaShifter& operator=(const PsolaShifter&) = delete;
    PsolaShifter(PsolaShifter&&) noexcept = default;
    PsolaShifter& operator=(PsolaShifter&&) noexcept = default;

    static constexpr int kWindowLength = 2048;

    void prepare(double sampleRate, float minHz, float maxHz);
    void setRange(float minHz, float maxHz, float minRatio);
    float process(float x, float period, float ratio, float formant);

    double sampleRate = 48000.0;
    float floorHz = 20.0f;
    int maxPeriod = 0;
    int minPeriod = 0;
    int defaultPeriod = 0;
    int latency = 0;
    float minRatio = 1.0f;
    int ringSize = 0;
    int ringMask = 0;
    int outSize = 0;
    int outMask = 0;
    std::vector<float> input;
    std::vector<float> marks;
    std::vector<float> output;
    std::vector<float> weight;
    std::vector<float> window;
    Biquad markFilter;
    int analysisLead = 0;
    int outputLead = 0;
    std::int64_t count = 0;
    std::int64_t lastMark = 0;
    int lastPeriod = 0;
    float grainPhase = 0.0f;
    float grainOffset = 0.0f; // in periods
    bool active = false;

private:
    void emitGrains(std::int64_t mark, int period, float ratio, float formant, int half, int cutHalf,
                    std::int64_t outPos);
};

} // namespace zdpdsp
