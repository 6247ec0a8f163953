#include "Qm1FxChain.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace qm1 {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kToneSplitHz = 700.0f;
constexpr float kTiltDb = 9.0f;
constexpr double kChorusBaseSeconds = 0.012;
constexpr double kChorusWetHz = 9000.0;
constexpr double kDelayDampHz = 6000.0;
constexpr float kMaxLoopGain = 0.92f;

double usableRate(double sampleRate)
{
    return sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kDefaultRate;
}

float flushed(float v)
{
    return v > -1e-25f && v < 1e-25f ? 0.0f : v;
}

float tiltGain(float tone)
{
    return float(std::pow(10.0, double(kTiltDb * tone) / 20.0));
}

// Linear read at a fractional delay behind `newest`: a delay of 0 answers the
// sample at `newest`.
float readBehind(const std::vector<float>& buf, int32_t length, int32_t newest, float delay)
{
    const float d = std::clamp(delay, 0.0f, float(length - 2));
    const auto n = int32_t(d);
    const float f = d - float(n);
    int32_t i0 = newest - n;
    if (i0 < 0)
        i0 += length;
    const int32_t i1 = i0 == 0 ? length - 1 : i0 - 1;
    return (1.0f - f) * buf[size_t(i0)] + f * buf[size_t(i1)];
}

} // namespace

float lowpassCoefficient(double hz, double rate)
{
    return float(std::min(0.9999, std::exp(-kTwoPi * hz / rate)));
}

void ToneStage::prepare(double sampleRate)
{
    rate = usableRate(sampleRate);
    lowCoeff = lowpassCoefficient(kToneSplitHz, rate);
    tone = {0.0f, 0.0f, zdpdsp::Smoother::coefficientFor(0.030, rate)};
    drive = {0.0f, 0.0f, zdpdsp::Smoother::coefficientFor(0.030, rate)};
    gainTone = 0.0f;
    gain = 1.0f;
    reset();
}

void ToneStage::reset()
{
    low[0] = low[1] = 0.0f;
}

void ToneStage::process(float* left, float* right, int frames)
{
    float* io[2] = {left, right};
    for (int i = 0; i < frames; ++i) {
        const float t = tone.step();
        const float d = drive.step();
        if (t != gainTone) {
            gainTone = t;
            gain = tiltGain(t);
        }
        const float g = gain;
        const float m = 1.0f + 3.0f * d;
        for (int c = 0; c < 2; ++c) {
            const float x = io[c][i];
            low[c] = flushed(x + (low[c] - x) * lowCoeff);
            float y = low[c] / g + (x - low[c]) * g;
            if (d > 0.0f) {
                const float ym = y * m;
                y = ym / std::sqrt(ym * ym + 1.0f) / m;
            }
            io[c][i] = y;
        }
    }
}

void StereoChorus::prepare(double sampleRate)
{
    rate = usableRate(sampleRate);
    length = int32_t(0.032 * rate) + 8;
    for (auto& b : buffer)
        b.assign(size_t(length), 0.0f);
    write = 0;
    phase = 0.0;
    setRate(lfoRate);
    const auto baseSamples = float(kChorusBaseSeconds * rate);
    base = {baseSamples, baseSamples, zdpdsp::Smoother::coefficientFor(0.030, rate)};
    depth = {0.0f, 0.0f, zdpdsp::Smoother::coefficientFor(0.030, rate)};
    mix = {0.0f, mix.target, zdpdsp::Smoother::coefficientFor(0.020, rate)};
    wetCoeff = lowpassCoefficient(kChorusWetHz, rate);
    wet[0] = wet[1] = 0.0f;
}

void StereoChorus::reset()
{
    for (auto& b : buffer)
        std::fill(b.begin(), b.end(), 0.0f);
    write = 0;
    wet[0] = wet[1] = 0.0f;
    phase = 0.0;
}

void StereoChorus::setRate(float hz)
{
    lfoRate = hz;
    increment = std::max(double(hz), 0.0) / rate;
}

void StereoChorus::process(float* left, float* right, int frames)
{
    float* io[2] = {left, right};
    for (int i = 0; i < frames; ++i) {
        phase += increment;
        if (phase >= 1.0)
            phase -= std::floor(phase);
        const auto s = float(std::sin(kTwoPi * phase));
        const float b = base.step();
        const float dep = depth.step();
        const float m = mix.step();
        for (int c = 0; c < 2; ++c)
            buffer[c][size_t(write)] = io[c][i];
        const int32_t newest = write;
        write = write + 1 == length ? 0 : write + 1;
        const float delays[2] = {b + dep * s, b - dep * s};
        for (int c = 0; c < 2; ++c) {
            const float tap = readBehind(buffer[c], length, newest, delays[c]);
            wet[c] = flushed(tap + (wet[c] - tap) * wetCoeff);
            const float x = io[c][i];
            io[c][i] = x + (wet[c] - x) * m;
        }
    }
}

void Tremolo::prepare(double sampleRate)
{
    rate = usableRate(sampleRate);
    phase = 0.0;
    setRate(lfoRate);
    depth = {0.0f, depth.target, zdpdsp::Smoother::coefficientFor(0.025, rate)};
}

void Tremolo::reset()
{
    phase = 0.0;
}

void Tremolo::setRate(float hz)
{
    lfoRate = hz;
    increment = std::max(double(hz), 0.0) / rate;
}

void Tremolo::process(float* left, float* right, int frames)
{
    for (int i = 0; i < frames; ++i) {
        phase += increment;
        if (phase >= 1.0)
            phase -= std::floor(phase);
        const float dep = depth.step();
        if (dep <= 0.0f)
            continue;
        if (mode == 0) {
            const float u = 0.5f - 0.5f * (4.0f * std::fabs(float(phase) - 0.5f) - 1.0f);
            const float g = 1.0f - dep * u;
            left[i] *= g;
            right[i] *= g;
        } else {
            const float h = std::clamp(float(std::sin(kTwoPi * phase)) * dep, -1.0f, 1.0f);
            const float angle = (h * 0.5f + 0.5f) * float(std::numbers::pi / 2.0);
            left[i] *= std::cos(angle) * std::numbers::sqrt2_v<float>;
            right[i] *= std::sin(angle) * std::numbers::sqrt2_v<float>;
        }
    }
}

void StereoDelay::prepare(double sampleRate, int /*maxBlock*/)
{
    rate = usableRate(sampleRate);
    length = std::max(int32_t(2.0 * rate) + 4, int32_t(4));
    for (auto& b : buffer)
        b.assign(size_t(length), 0.0f);
    write = 0;
    dampCoeff = lowpassCoefficient(kDelayDampHz, rate);
    damp[0] = damp[1] = 0.0f;
    for (auto& t : time)
        t.coeff = zdpdsp::Smoother::coefficientFor(0.250, rate);
    mix = {0.0f, mix.target, zdpdsp::Smoother::coefficientFor(0.020, rate)};
    primed = false;
    setTimeMs(timeMs);
}

void StereoDelay::reset()
{
    for (auto& b : buffer)
        std::fill(b.begin(), b.end(), 0.0f);
    write = 0;
    damp[0] = damp[1] = 0.0f;
    primed = false;
    setTimeMs(timeMs);
}

void StereoDelay::setTimeMs(float ms)
{
    // A NaN keeps the time it had.
    if (!(ms == ms))
        return;
    timeMs = std::clamp(ms, 1.0f, 1999.0f);
    const double samples = std::clamp(rate * double(timeMs) / 1000.0, 1.0, 2.0 * rate - 2.0);
    for (auto& t : time) {
        t.target = float(samples);
        if (!primed)
            t.current = t.target;
    }
}

void StereoDelay::setFeedback(float amount)
{
    feedback = (amount >= 0.0f ? std::min(amount, 1.0f) : 0.0f) * kMaxLoopGain;
}

void StereoDelay::process(float* left, float* right, int frames)
{
    primed = true;
    float* io[2] = {left, right};
    for (int i = 0; i < frames; ++i) {
        const int32_t newest = write == 0 ? length - 1 : write - 1;
        float read[2];
        for (int c = 0; c < 2; ++c) {
            read[c] = readBehind(buffer[c], length, newest, time[c].step());
            damp[c] = flushed(read[c] + (damp[c] - read[c]) * dampCoeff);
        }
        // Ping-pong feeds each side from the other's echo.
        const int other = pingPong ? 1 : 0;
        buffer[0][size_t(write)] = flushed(io[0][i] + feedback * damp[other]);
        buffer[1][size_t(write)] = flushed(io[1][i] + feedback * damp[1 - other]);
        write = write + 1 == length ? 0 : write + 1;
        const float m = mix.step();
        for (int c = 0; c < 2; ++c)
            io[c][i] = io[c][i] * (1.0f - m) + read[c] * m;
    }
}

void Qm1FxChain::prepare(double sampleRate, int maxBlock)
{
    tone.prepare(sampleRate);
    chorus.prepare(sampleRate);
    tremolo.prepare(sampleRate);
    delay.prepare(sampleRate, maxBlock);
    started = false;
}

void Qm1FxChain::reset()
{
    tone.reset();
    chorus.reset();
    tremolo.reset();
    delay.reset();
}

void Qm1FxChain::process(float* left, float* right, int frames)
{
    if (!started) {
        started = true;
        for (zdpdsp::Smoother* s : {&tone.tone, &tone.drive, &chorus.depth, &chorus.mix, &tremolo.depth, &delay.mix})
            s->settle();
    }
    tone.process(left, right, frames);
    chorus.process(left, right, frames);
    tremolo.process(left, right, frames);
    delay.process(left, right, frames);
}

} // namespace qm1
