/*
 * Converts parameter values to working units, evaluates the modulation wave at a cycle position
 * and turns wave values into a two-by-two gain matrix. gainsAtCycle resolves the law, samples the
 * wave for each channel and hands the values to gainsFor; positionOf reads a finished matrix back
 * as pan and level. Nothing is kept between calls, so equal arguments give equal results.
 */
#include "AutoPanWave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace zdap {

namespace {

// A uniform value in [0, 1) for a cycle index: a Weyl step and the
// MurmurHash3 64-bit finaliser, with wrap-around arithmetic.
float uniformFor(int64_t n)
{
    // Unsigned wrap-around makes negative indices valid too, and the added constant keeps index 0
    // from hashing to 0.
    uint64_t z = uint64_t(n) * 0x9e3779b97f4a7c15ull + 0x2545f4914f6cdd1dull;
    z ^= z >> 33;
    z *= 0xff51afd7ed558ccdull;
    z ^= z >> 33;
    z *= 0xc4ceb9fe1a85ec53ull;
    z ^= z >> 33;
    return float(double(z >> 11) * 0x1p-53);
}

bool shaped(int wave)
{
    return wave != kSquare && wave != kRandom && wave != kSteps;
}

} // namespace

Settings settingsFrom(const float (&v)[kParamCount])
{
    Settings s;
    s.mode = int(v[kMode]);
    s.panLaw = int(v[kPanLaw]);
    s.wave = int(v[kWave]);
    s.depth = v[kDepth] * 0.01f;
    s.shape = v[kShape] * 0.01f;
    s.skew = v[kSkew] * 0.01f;
    s.invert = v[kInvert] > 0.5f;
    s.stereoPhase = v[kStereoPhase] / 360.0f;
    s.start = v[kStart] / 360.0f;
    s.spin = v[kSpin] * 0.01f;
    for (int i = 0; i < kStepCount; ++i)
        s.steps[i] = v[kStep1 + i] * 0.01f;
    return s;
}

float waveAt(const Settings& s, double x)
{
    // A position too far out for a 64-bit cycle index reads as cycle 0.
    const double whole = std::floor(x);
    // Converting a double outside the int64 range is undefined, and NaN fails this comparison too.
    // The bound of 2^62 also leaves room for the n + 1 of Wander.
    const bool indexable = std::fabs(whole) < 0x1p62;
    const int64_t n = indexable ? int64_t(whole) : 0;
    const double f = indexable ? x - whole : 0.0;

    double t = f;
    if (s.skew != 0.0f) {
        const double k = std::clamp(double(s.skew), -1.0, 1.0);
        // The midpoint stays within 0.05 to 0.95, so neither division meets zero. At skew 0.5, m
        // is 0.725 and f = 0.725 maps to t = 0.5.
        const double m = 0.5 + 0.45 * k;
        t = f < m ? 0.5 * f / m : 0.5 + 0.5 * (f - m) / (1.0 - m);
    }

    const int wave = (s.wave >= 1 && s.wave <= 8) ? s.wave : kSine;
    double v = 0.0;
    switch (wave) {
    case kTriangle:
        v = 1.0 - 4.0 * std::min(t, 1.0 - t);
        break;
    case kSawUp:
        v = 2.0 * t - 1.0;
        break;
    case kSawDown:
        v = 1.0 - 2.0 * t;
        break;
    case kSquare:
        v = t < 0.5 ? 1.0 : -1.0;
        break;
    case kSharkTooth:
        v = t < 0.5 ? 2.0 * (1.0 - (1.0 - 2.0 * t) * (1.0 - 2.0 * t)) - 1.0 : 1.0 - 4.0 * (t - 0.5);
        break;
    case kRandom:
        v = 2.0 * double(uniformFor(n)) - 1.0;
        break;
    case kWander: {
        const double first = 2.0 * double(uniformFor(n)) - 1.0;
        const double next = 2.0 * double(uniformFor(n + 1)) - 1.0;
        // The next cycle starts from the value this one ends on, so the curve has no jump.
        v = first + (next - first) * t * t * (3.0 - 2.0 * t);
        break;
    }
    case kSteps: {
        // The pattern keeps its grid: steps ignore the skew.
        const int i = std::clamp(int(16.0 * f), 0, kStepCount - 1);
        v = 2.0 * std::clamp(double(s.steps[i]), 0.0, 1.0) - 1.0;
        break;
    }
    default:
        v = std::cos(2.0 * std::numbers::pi * t);
        break;
    }

    if (shaped(wave) && v != 0.0 && s.shape != 0.0f) {
        const double k = std::clamp(double(s.shape), -1.0, 1.0);
        // Shape 1 gives exponent 1/8, lifting 0.5 to about 0.92; shape -1 gives 4, lowering it to
        // 0.0625. The peaks stay at 1 and -1.
        const double g = k > 0.0 ? 1.0 / (1.0 + 7.0 * k) : 1.0 - 3.0 * k;
        v = std::copysign(std::pow(std::fabs(v), g), v);
    }
    if (s.invert)
        v = -v;
    return float(v);
}

Gains gainsFor(int law, float depth, float a, float b)
{
    if (!(depth > 0.0f))
        return Gains{};
    const float d = std::min(depth, 1.0f);
    if (law == kLawConstantPower) {
        constexpr double kHalfPi = std::numbers::pi / 2.0;
        const auto gain = [d](float w) {
            // A wave of 0 gives sin 45 degrees times 1.414, so the centre stays at unity whatever
            // the depth; full depth spans 0 to 1.414.
            return float((1.0 - d) + d * 1.4142135 * std::sin(kHalfPi * (double(w) + 1.0) / 2.0));
        };
        return {gain(a), 0.0f, 0.0f, gain(b)};
    }
    if (law == kLawCrossfeed) {
        // At m = 1 the left output is the average of both inputs and the right is silent; m = -1
        // mirrors that.
        const float m = d * std::clamp(a, -1.0f, 1.0f);
        if (m >= 0.0f)
            return {1.0f - m / 2.0f, m / 2.0f, 0.0f, 1.0f - m};
        return {1.0f + m, 0.0f, -m / 2.0f, 1.0f + m / 2.0f};
    }
    return {1.0f - d * (1.0f - a) / 2.0f, 0.0f, 0.0f, 1.0f - d * (1.0f - b) / 2.0f};
}

int resolvedLaw(int panLaw, int mode)
{
    if (panLaw >= kLawLinear && panLaw <= kLawCrossfeed)
        return panLaw;
    return mode == kTremolo ? kLawLinear : kLawConstantPower;
}

Gains gainsAtCycle(const Settings& s, double x, float depth)
{
    const int law = resolvedLaw(s.panLaw, s.mode);
    const float a = waveAt(s, x + double(s.start));
    // The crossfeed moves the whole image; the right channel's wave is unused.
    if (law == kLawCrossfeed)
        return gainsFor(law, depth, a, 0.0f);
    // Spin scales the position itself, so the channels drift apart: at 0.01 the right gains a full
    // cycle every 100.
    const float b = waveAt(s, x * (1.0 + double(s.spin)) + double(s.start) + double(s.stereoPhase));
    return gainsFor(law, depth, a, b);
}

void positionOf(const Gains& g, float& pan, float& level)
{
    const float l = g.LL + g.RL;
    const float r = g.LR + g.RR;
    const float q = l * l + r * r;
    pan = q > 1e-12f ? (r * r - l * l) / q : 0.0f;
    level = std::sqrt(q / 2.0f);
}

} // namespace zdap
