#include "EqDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zdq {

namespace {

constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kGlideSeconds = 0.02;
constexpr double kFallbackRate = 44100.0;
constexpr int kFallbackBlock = 512;
// Written samples below this are written as 0. The filter memory needs no
// flush of its own: the skeleton runs blocks with flush-to-zero set.
constexpr float kOutputFlush = 1e-20f;

struct Targets {
    double freq, gain, q;
    int shape, slope;
    bool on;
};

// Frequency, gain and Q held to their rows' ranges; shape and slope rounded.
Targets targetsOf(const ondrel::zdp::ParamStore<kParamCount>& params, int band)
{
    const auto get = [&](ParamOffset offset) { return params.get(bandParam(band, offset)); };
    const float freq = get(kFreq);
    return {freq < 20.0f ? 20.0 : std::min(double(freq), 20000.0),
            std::clamp(double(get(kGain)), -24.0, 24.0),
            std::clamp(double(get(kQ)), double(0.1f), 10.0),
            int(std::lroundf(get(kShape))),
            int(std::lroundf(get(kSlope))),
            ondrel::zdp::isOn(get(kOn))};
}

// |H(e^jw)|^2 of one section in dB; a vanishing denominator counts as a
// flat section and a vanishing response as -300 dB.
double sectionDb(const zdpdsp::BiquadCoeffs& c, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = c.b0 + c.b1 * z1 + c.b2 * z2;
    const std::complex<double> den = 1.0 + c.a1 * z1 + c.a2 * z2;
    const double denNorm = std::norm(den);
    if (denNorm < 1e-300)
        return 0.0;
    const double power = std::norm(num) / denNorm;
    return power < 1e-30 ? -300.0 : 10.0 * std::log10(power);
}

// Log-spaced evaluation frequencies, each at most Nyquist.
template <typename Each> void forEachPoint(int points, double fromHz, double toHz, double rate, Each&& each)
{
    const double u = std::log(std::max(fromHz, 1.0));
    const double step = points >= 2 ? (std::log(std::max(toHz, fromHz + 1.0)) - u) / (points - 1) : 0.0;
    for (int j = 0; j < points; ++j)
        each(j, std::min(std::exp(u + j * step), rate / 2.0));
}

} // namespace

EqDsp::EqDsp() : params_(paramTable()) {}

void EqDsp::prepare(double sampleRate, int maxBlock)
{
    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    maxBlock_ = maxBlock > 0 ? maxBlock : kFallbackBlock;
    sampleRate_.store(rate, std::memory_order_relaxed);
    glideCoef_ = std::exp(-1.0 / std::max(1.0, kGlideSeconds * rate / maxBlock_));
    primed_ = false;
    // The rate may have changed: every band designs afresh.
    for (BandState& band : bands_)
        band.designed = false;
    reset();
}

void EqDsp::reset()
{
    for (BandState& band : bands_)
        for (auto& section : band.memory)
            for (Memory& channel : section)
                channel = {};
}

void EqDsp::setParameter(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    const uint32_t offset = id == kOutput ? kParamsPerBand : id % kParamsPerBand;
    if (offset == kOn)
        value = ondrel::zdp::isOn(value) ? 1.0f : 0.0f;
    else if (offset == kShape || offset == kSlope)
        value = float(std::lround(std::clamp(value, paramTable()[id].minValue, paramTable()[id].maxValue)));
    float stored;
    params_.set(id, value, stored);
}

float EqDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

void EqDsp::buildBand(const BandSpec& spec, int shape, int slope, double freqHz, double gainDb, double q,
                      double sampleRate, zdpdsp::BiquadCoeffs* sections, int& count)
{
    if (spec.isCut) {
        const int n = slope < 0 ? 1 : std::min(slope, 3) + 1;
        for (int k = 0; k < n; ++k) {
            // The section Qs of a Butterworth filter of order 2n.
            double qk = kButterworthQ;
            if (n > 1) {
                const double twoCos = 2.0 * std::cos((2 * k + 1) * std::numbers::pi / (4.0 * n));
                qk = std::abs(twoCos) < 1e-12 ? kButterworthQ : 1.0 / twoCos;
            }
            zdpdsp::biquadCoeffs(shape, freqHz, 0.0, qk, sampleRate, sections[k]);
        }
        count = n;
    } else {
        zdpdsp::biquadCoeffs(shape, freqHz, gainDb, q, sampleRate, sections[0]);
        count = 1;
    }
    for (int k = count; k < kMaxSections; ++k)
        sections[k] = zdpdsp::BiquadCoeffs{};
}

void EqDsp::process(const float* const* in, float* const* out, int frames)
{
    if (in && out)
        process(in[0], in[1], out[0], out[1], frames);
}

void EqDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;

    const double c = primed_ ? glideCoef_ : 0.0;
    primed_ = true;
    const double rate = sampleRate();

    // The sections to run this block, in band order, flattened so the
    // per-sample loop skips bands that are off without testing them.
    struct Running {
        const zdpdsp::BiquadCoeffs* coeffs;
        Memory* memory; // [2]: left, right
        // A 0 dB bell or shelf: its transfer function is exactly 1, so the
        // sample passes untouched (the default setting is bit-exact) while the
        // memory still follows, ready for when the band moves.
        bool flat;
    };
    Running running[kBandCount * kMaxSections];
    int runningCount = 0;

    for (int b = 0; b < kBandCount; ++b) {
        BandState& band = bands_[b];
        const Targets t = targetsOf(params_, b);
        const double freq = std::exp(std::log(t.freq) + c * (std::log(band.freq) - std::log(t.freq)));
        const double gain = t.gain + c * (band.gain - t.gain);
        const double q = t.q + c * (band.q - t.q);
        const bool same = band.designed && freq == band.freq && gain == band.gain && q == band.q &&
                          t.shape == band.shape && t.slope == band.slope;
        band.freq = freq;
        band.gain = gain;
        band.q = q;
        band.shape = t.shape;
        band.slope = t.slope;
        band.on = t.on;
        if (!same) {
            buildBand(bandSpecs()[size_t(b)], band.shape, band.slope, band.freq, band.gain, band.q, rate, band.sections,
                      band.count);
            band.designed = true;
        }
        if (!band.on)
            continue;
        for (int k = 0; k < band.count; ++k) {
            const zdpdsp::BiquadCoeffs& section = band.sections[k];
            const bool flat = section.b0 == 1.0 && section.b1 == section.a1 && section.b2 == section.a2;
            running[runningCount++] = {&section, band.memory[k], flat};
        }
    }

    const float gain = std::pow(10.0f, params_.get(kOutput) / 20.0f);
    if (!inR)
        inR = inL;

    for (int i = 0; i < frames; ++i) {
        double x[2] = {inL[i], inR[i]};
        for (int s = 0; s < runningCount; ++s) {
            const zdpdsp::BiquadCoeffs& k = *running[s].coeffs;
            for (int ch = 0; ch < 2; ++ch) {
                Memory& m = running[s].memory[ch];
                const double y =
                    running[s].flat ? x[ch] : k.b0 * x[ch] + k.b1 * m.x1 + k.b2 * m.x2 - k.a1 * m.y1 - k.a2 * m.y2;
                m.x2 = m.x1;
                m.x1 = x[ch];
                m.y2 = m.y1;
                m.y1 = y;
                x[ch] = y;
            }
        }
        const auto written = [gain](double v) {
            const float f = float(v) * gain;
            return std::abs(f) < kOutputFlush ? 0.0f : f;
        };
        outL[i] = written(x[0]);
        if (outR)
            outR[i] = written(x[1]);
    }
}

double EqDsp::rateForResponse() const
{
    const double rate = sampleRate();
    return rate > 0.0 ? rate : kFallbackRate;
}

void EqDsp::designTargets(int band, zdpdsp::BiquadCoeffs* sections, int& count) const
{
    const Targets t = targetsOf(params_, band);
    buildBand(bandSpecs()[size_t(band)], t.shape, t.slope, t.freq, t.gain, t.q, rateForResponse(), sections, count);
}

double EqDsp::sectionsDbAt(const zdpdsp::BiquadCoeffs* sections, int count, double freqHz, double rate) const
{
    const double w = 2.0 * std::numbers::pi * freqHz / rate;
    double db = 0.0;
    for (int k = 0; k < count; ++k)
        db += sectionDb(sections[k], w);
    return db;
}

double EqDsp::bandDbAt(int band, double freqHz, double rate) const
{
    zdpdsp::BiquadCoeffs sections[kMaxSections];
    int count = 0;
    designTargets(band, sections, count);
    return sectionsDbAt(sections, count, freqHz, rate);
}

void EqDsp::bandMagnitudeResponseDb(int band, float* out, int points, double fromHz, double toHz) const
{
    if (!out || points <= 0)
        return;
    std::fill(out, out + points, 0.0f);
    if (band < 0 || band >= kBandCount || !ondrel::zdp::isOn(params_.get(bandParam(band, kOn))))
        return;
    zdpdsp::BiquadCoeffs sections[kMaxSections];
    int count = 0;
    designTargets(band, sections, count);
    const double rate = rateForResponse();
    forEachPoint(points, fromHz, toHz, rate,
                 [&](int j, double f) { out[j] = float(sectionsDbAt(sections, count, f, rate)); });
}

void EqDsp::magnitudeResponseDb(float* out, int points, double fromHz, double toHz) const
{
    if (!out || points <= 0)
        return;
    std::fill(out, out + points, 0.0f);
    const double rate = rateForResponse();
    zdpdsp::BiquadCoeffs sections[kBandCount][kMaxSections];
    int counts[kBandCount] = {};
    for (int b = 0; b < kBandCount; ++b)
        if (ondrel::zdp::isOn(params_.get(bandParam(b, kOn))))
            designTargets(b, sections[b], counts[b]);
    const double outputDb = params_.get(kOutput);
    forEachPoint(points, fromHz, toHz, rate, [&](int j, double f) {
        double sum = outputDb;
        for (int b = 0; b < kBandCount; ++b)
            sum += sectionsDbAt(sections[b], counts[b], f, rate);
        out[j] = float(sum);
    });
}

double EqDsp::magnitudeDbAt(double freqHz) const
{
    const double rate = rateForResponse();
    // Written so that NaN lands on 0 Hz.
    const double f = freqHz > 0.0 ? std::min(freqHz, rate / 2.0) : 0.0;
    double sum = params_.get(kOutput);
    for (int b = 0; b < kBandCount; ++b)
        if (ondrel::zdp::isOn(params_.get(bandParam(b, kOn))))
            sum += bandDbAt(b, f, rate);
    return sum;
}

} // namespace zdq
