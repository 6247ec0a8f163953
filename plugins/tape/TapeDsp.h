// The tape machine's engine. Each channel passes record emphasis, a 2x
// oversampled soft saturation with automatic level compensation,
// de-emphasis, a fixed 20 ms delay whose read position wow, flutter and a
// slow drift modulate (read through a windowed-sinc interpolator), and an
// age chain of filters with dropouts; hiss, dust clicks, rumble, crackle and
// pops are added, and a dry path delayed by the same latency is mixed in.
//
// Drive: prepare(rate, maxBlock) sizes everything and resets; process() per
// block; setParameter from either thread. Controls are recomputed every 32
// samples and ramp across them; wow and flutter glide as TapeMotion says. reset() returns the machine to one fixed
// starting point: random state, phases and histories are reseeded, so the
// same settings and input give the same output after every reset, and the
// next block starts on the values it finds.
//
// Latency: lround(0.02 x rate) + 41 (the oversampler's round trip), 1001
// samples at 48 kHz. The editor reads the published levels, speed, tape
// position and block counter.
#pragma once

#include "TapeMotion.h"
#include "TapeParams.h"

#include "ParamStore.h"
#include "biquad.h"
#include "oversampler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zdtp {

// A delay line read at fractional positions through a 16-tap Kaiser-windowed
// sinc (beta 7), its 257 fractional rows interpolated linearly.
class SincDelay {
public:
    static constexpr int kTaps = 16;
    static constexpr int kRows = 256;

    // (kRows + 1) rows of kTaps taps, each row summing to 1; built on first
    // use by whichever thread gets there first, then shared.
    static const float* table();

    // A buffer of the smallest power of two >= samples + 24.
    void prepare(int samples);
    void reset();

    void write(float x)
    {
        buffer_[size_t(write_)] = x;
        write_ = (write_ + 1) & mask_;
    }

    // The sample `delay` places behind the newest one written (at least 8).
    float read(double delay) const;

    int size() const { return mask_ + 1; }

private:
    std::vector<float> buffer_;
    int mask_ = 0;
    int write_ = 0;
};

// The automatic gain that brings a -12 dBFS sine driven by `driveGain`
// through the shaper back to its own RMS.
float autoGainFor(float driveGain);

class TapeDsp {
public:
    static constexpr int kControlStep = 32;

    TapeDsp();
    TapeDsp(const TapeDsp&) = delete;
    TapeDsp& operator=(const TapeDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // A null inR takes the left input; inL, outL and outR must be given.
    // outR may equal outL, which then ends up holding the right channel.
    void process(const float* inL, const float* inR, float* outL, float* outR, int n);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }

    double sampleRate() const { return fs_; }
    int baseDelay() const { return baseDelay_; }
    int latency() const { return latency_; }
    int delayLineSize() const { return ch_[0].line.size(); }
    int dryLineSize() const { return int(dryMask_) + 1; }

    // Published after every block for the editor.
    float levelDb(int channel) const { return levelDb_[channel & 1].load(std::memory_order_relaxed); }
    float speedPercent() const { return speed_.load(std::memory_order_relaxed); }
    float tapeSeconds() const { return tapePos_.load(std::memory_order_relaxed); }
    uint64_t blockCount() const { return blocks_.load(std::memory_order_acquire); }

    // The xorshift32 generator: a uniform value in [0, 1), and in [-1, 1).
    float rndUnit();
    float rnd() { return 2.0f * rndUnit() - 1.0f; }

private:
    struct Smoother {
        float current = 0.0f;
        float target = 0.0f;
        float coef = 0.0f;
        void step();
    };
    struct Ramp {
        float previous = 0.0f;
        float current = 0.0f;
        float at(float t) const { return previous + (current - previous) * t; }
    };
    // The same for the read position's swings, kept in double like the
    // position itself.
    struct Sweep {
        double previous = 0.0;
        double current = 0.0;
        double at(double t) const { return previous + (current - previous) * t; }
    };
    // s <- x + c (s - x); the low-pass answers s, the high-pass x - s.
    struct OnePole {
        float state = 0.0f;
        float coef = 0.0f;
        float lowpass(float x);
        float highpass(float x) { return x - lowpass(x); }
    };
    // sin 2 pi phase, stepped per sample by a rotation; set from the phase
    // at every control step, so rounding never builds up.
    struct Rotor {
        double s = 0.0, c = 1.0, rs = 0.0, rc = 1.0;
        void set(double phase, double inc);
        float next()
        {
            const double out = s;
            const double ns = s * rc + c * rs;
            c = c * rc - s * rs;
            s = ns;
            return float(out);
        }
    };
    struct Channel {
        zdpdsp::Biquad preEmphasis, deEmphasis;
        OnePole dcBlock, hissHp;
        zdpdsp::Biquad ageHp, headBump, presence, ageLp;
        OnePole ageSmooth;
        zdpdsp::Biquad clickHpBiquad;
        OnePole clickHp, clickLp, rumbleLp, crackleLp, crackleHp;
        zdpdsp::Biquad thumpLp;
        zdpdsp::Oversampler oversampler;
        SincDelay line;
        std::vector<float> dry;
        std::array<float, kControlStep> work{};
    };

    void controlStep();
    // Every smoother, ramp and the motion on the current values, nothing
    // left to glide.
    void land();
    void designFixedFilters();
    void designAgeFilters(float age);
    void runBlock(const float* inL, const float* inR, float* outL, float* outR, int n);

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    int maxBlock_ = 512;
    int baseDelay_ = 960;
    int oversampleLatency_ = 41;
    int latency_ = 1001;
    int position_ = 0;
    std::array<Smoother, kParamCount> smooth_{};
    Ramp mix_, output_, drive_, autoGain_, hiss_, levelMod_;
    float cachedDrive_ = -1.0f;
    float cachedGain_ = 1.0f;
    double wowInc_ = 0.0, flutterInc_ = 0.0;
    Wobble wow_, flutter_;
    double drift_ = 0.0;
    // False after a reset: the next control step lands on the settings.
    bool motionPrimed_ = false;
    // Set by reset: the next block lands on the values it finds.
    bool settleNext_ = true;
    Sweep wowDepth_, flutterDepth_, driftShape_;
    float dustProb_ = 0.0f, clickAmp_ = 0.0f, rumbleLevel_ = 0.0f, crackleLevel_ = 0.0f;
    float popProb_ = 0.0f, popAmp_ = 0.0f;
    float cachedAge_ = -1.0f;
    float ageBlend_ = 1.0f;
    double phWow_ = 0.0, phFlutter_ = 0.0, phDrift1_ = 0.0, phDrift2_ = 0.0, phA_ = 0.0, phB_ = 0.0;
    double incDrift1_ = 0.0, incDrift2_ = 0.0, incA_ = 0.0, incB_ = 0.0;
    Rotor rotWow_, rotFlutter_, rotDrift1_, rotDrift2_, rotA_, rotB_;
    double tapeSeconds_ = 0.0;
    uint32_t random_ = 0x183A8B5u;
    std::array<Channel, 2> ch_;
    uint32_t dryMask_ = 0;
    uint32_t dryWrite_ = 0;
    float held_[2] = {0.0f, 0.0f};

    std::atomic<float> levelDb_[2] = {-120.0f, -120.0f};
    std::atomic<float> speed_{0.0f};
    std::atomic<float> tapePos_{0.0f};
    std::atomic<uint64_t> blocks_{0};
};

} // namespace zdtp
