#pragma once

#include <cmath>

namespace zdpdsp {

// Second-order filter section and its coefficient design (RBJ Audio EQ
// Cookbook). Design with biquadCoeffs() whenever a frequency, gain or Q has
// changed (one sin, one cos, one pow), then run samples through
// Biquad::process; reset() clears the state and keeps the coefficients.
// Direct form I: coefficients and state in double, audio in float, so a
// cascade rounds to float between sections while every state stays double.
// Character, measured on impulse responses against the cookbook evaluated by
// scipy: no latency; within 1e-4 dB and 1e-5 rad of the prototype down to
// -40 dB, and within 1e-6 of full scale (float output rounding) below; the
// all-pass is flat within 1e-5 dB. Cost: 5 multiplies, 4 adds and a compare
// per sample. Plain value type: copies carry coefficients and state.

// Filter types accepted by biquadCoeffs; any other value designs the identity.
constexpr int kBiquadPeaking = 0;
constexpr int kBiquadLowShelf = 1;
constexpr int kBiquadHighShelf = 2;
constexpr int kBiquadHighPass = 3;
constexpr int kBiquadLowPass = 4;
constexpr int kBiquadAllPass = 5;
// Constant 0 dB peak gain at the centre frequency.
constexpr int kBiquadBandPass = 6;

// Normalised by a0, which is not stored. Default is the identity.
struct BiquadCoeffs {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// Frequency is held within [5 Hz, 0.49 x sampleRate], q within [0.05, 40]; a
// sample rate not above 0 designs at 44100 Hz. gainDb is used by the peaking
// and shelving types only. Inputs that would give non-finite coefficients
// design the identity, so a bad parameter can never poison a section's state.
void biquadCoeffs(int type, double freqHz, double gainDb, double q, double sampleRate, BiquadCoeffs& out);

// The rate and frequency rules every section design of the kit follows: a
// sample rate not above 0 (or not finite) means 44100 Hz, and a frequency is
// held within [5 Hz, 0.49 x rate] (NaN becomes 5 Hz).
double designSampleRate(double sampleRate);
double designFrequency(double freqHz, double rate);

struct Biquad {
    BiquadCoeffs coeffs;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    float process(float in) { return static_cast<float>(processDouble(in)); }

    // The same step without rounding to float, for cascades that round only
    // once, at their end.
    double processDouble(double x)
    {
        double y = coeffs.b0 * x + coeffs.b1 * x1 + coeffs.b2 * x2 - coeffs.a1 * y1 - coeffs.a2 * y2;
        // One test on the magnitude: a test per sign would branch on the
        // audio's sign, which no predictor can follow.
        if (std::fabs(y) < kFlush)
            y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void reset()
    {
        x1 = 0.0;
        x2 = 0.0;
        y1 = 0.0;
        y2 = 0.0;
    }

    // Keeps the recursion out of the denormal range.
    static constexpr double kFlush = 1e-200;
};

} // namespace zdpdsp
