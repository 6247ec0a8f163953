#include "EqDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <emmintrin.h>
#include <numbers>

namespace zdq {

namespace {

constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kGlideSeconds = 0.02;
constexpr double kFallbackRate = 44100.0;
// Written samples below this are written as 0. The filter memory needs no
// flush of its own: the skeleton runs blocks with flush-to-zero set.
constexpr float kOutputFlush = 1e-20f;

float written(float v, float gain)
{
    const float f = v * gain;
    return std::abs(f) < kOutputFlush ? 0.0f : f;
}

__m128 written(__m128 v, __m128 gain)
{
    const __m128 f = _mm_mul_ps(v, gain);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), f);
    return _mm_and_ps(f, _mm_cmpnlt_ps(magnitude, _mm_set1_ps(kOutputFlush)));
}

// Frames of two float channels as stereo pairs of doubles.
void loadPairs(const float* l, const float* r, StereoPair* to, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(l + i);
        const __m128 b = _mm_loadu_ps(r + i);
        const __m128 lo = _mm_unpacklo_ps(a, b);
        const __m128 hi = _mm_unpackhi_ps(a, b);
        to[i] = _mm_cvtps_pd(lo);
        to[i + 1] = _mm_cvtps_pd(_mm_movehl_ps(lo, lo));
        to[i + 2] = _mm_cvtps_pd(hi);
        to[i + 3] = _mm_cvtps_pd(_mm_movehl_ps(hi, hi));
    }
    for (; i < n; ++i)
        to[i] = StereoPair{l[i], r[i]};
}

// Stereo pairs rounded to float, times the frames' gains and written; a
// null r leaves the right one.
void storePairs(const StereoPair* from, const float* gains, float* l, float* r, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 g = _mm_loadu_ps(gains + i);
        const __m128 a = _mm_movelh_ps(_mm_cvtpd_ps(from[i]), _mm_cvtpd_ps(from[i + 1]));
        const __m128 b = _mm_movelh_ps(_mm_cvtpd_ps(from[i + 2]), _mm_cvtpd_ps(from[i + 3]));
        _mm_storeu_ps(l + i, written(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), g));
        if (r)
            _mm_storeu_ps(r + i, written(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), g));
    }
    for (; i < n; ++i) {
        l[i] = written(float(from[i][0]), gains[i]);
        if (r)
            r[i] = written(float(from[i][1]), gains[i]);
    }
}

// The input times the frames' gains, for a span with no section to run.
void storeScaled(const float* inL, const float* inR, const float* gains, float* l, float* r, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 g = _mm_loadu_ps(gains + i);
        // Both inputs are read before either output is written.
        const __m128 a = _mm_loadu_ps(inL + i);
        const __m128 b = _mm_loadu_ps(inR + i);
        _mm_storeu_ps(l + i, written(a, g));
        if (r)
            _mm_storeu_ps(r + i, written(b, g));
    }
    for (; i < n; ++i) {
        const float a = inL[i], b = inR[i];
        l[i] = written(a, gains[i]);
        if (r)
            r[i] = written(b, gains[i]);
    }
}

// The section Qs of a band: one at the band's Q for a bell or shelf, those
// of a Butterworth filter of order 2n for a cut band of n sections.
int sectionQs(const BandSpec& spec, int slope, double q, double* qs)
{
    if (!spec.isCut) {
        qs[0] = q;
        return 1;
    }
    const int n = slope < 0 ? 1 : std::min(slope, 3) + 1;
    for (int k = 0; k < n; ++k) {
        qs[k] = kButterworthQ;
        if (n > 1) {
            const double twoCos = 2.0 * std::cos((2 * k + 1) * std::numbers::pi / (4.0 * n));
            qs[k] = std::abs(twoCos) < 1e-12 ? kButterworthQ : 1.0 / twoCos;
        }
    }
    return n;
}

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

void EqDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    sampleRate_.store(rate, std::memory_order_relaxed);
    glideCoef_ = std::exp(-1.0 / std::max(1.0, kGlideSeconds * rate / kControlStep));
    output_.coef = zdpdsp::timeCoef(kGlideSeconds, rate);
    primed_ = false;
    // The rate may have changed: every band designs afresh.
    for (BandState& band : bands_)
        band.designed = false;
    reset();
}

void EqDsp::reset()
{
    controlPhase_ = 0;
    for (BandState& band : bands_)
        for (Memory& section : band.memory)
            section = {};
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
    double qs[kMaxSections];
    count = sectionQs(spec, slope, q, qs);
    for (int k = 0; k < kMaxSections; ++k)
        sections[k] = zdpdsp::BiquadCoeffs{};
    for (int k = 0; k < count; ++k)
        zdpdsp::biquadCoeffs(shape, freqHz, spec.isCut ? 0.0 : gainDb, qs[k], sampleRate, sections[k]);
}

void EqDsp::buildSvfBand(const BandSpec& spec, int shape, int slope, double freqHz, double gainDb, double q,
                         double sampleRate, zdpdsp::SvfCoeffs* sections, int& count)
{
    double qs[kMaxSections];
    count = sectionQs(spec, slope, q, qs);
    for (int k = 0; k < kMaxSections; ++k)
        sections[k] = zdpdsp::SvfCoeffs{};
    for (int k = 0; k < count; ++k)
        zdpdsp::svfSectionCoeffs(shape, freqHz, spec.isCut ? 0.0 : gainDb, qs[k], sampleRate, sections[k]);
}

void EqDsp::process(const float* const* in, float* const* out, int frames)
{
    if (in && out)
        process(in[0], in[1], out[0], out[1], frames);
}

bool EqDsp::glideBand(int b, double c, double rate)
{
    BandState& band = bands_[b];
    const Targets t = targetsOf(params_, b);
    band.on = t.on;
    band.sliding = false;
    const bool still = band.designed && band.settled && c == band.settledGlide && t.freq == band.settledFreq &&
                       t.gain == band.settledGain && t.q == band.settledQ;
    if (still && t.shape == band.shape && t.slope == band.slope)
        return false;
    if (!still) {
        const double freq = std::exp(std::log(t.freq) + c * (std::log(band.freq) - std::log(t.freq)));
        const double gain = t.gain + c * (band.gain - t.gain);
        const double q = t.q + c * (band.q - t.q);
        band.settled = freq == band.freq && gain == band.gain && q == band.q;
        band.settledFreq = t.freq;
        band.settledGain = t.gain;
        band.settledQ = t.q;
        band.settledGlide = c;
        if (band.designed && band.settled && t.shape == band.shape && t.slope == band.slope)
            return false;
        band.freq = freq;
        band.gain = gain;
        band.q = q;
    }
    // A new design of the same sections is slid into over the coming step;
    // a changed shape or slope (a stepped choice) takes effect at once.
    band.sliding = band.designed && t.shape == band.shape && t.slope == band.slope;
    if (band.sliding)
        std::copy(band.sections, band.sections + kMaxSections, band.from);
    band.shape = t.shape;
    band.slope = t.slope;
    buildSvfBand(bandSpecs()[size_t(b)], band.shape, band.slope, band.freq, band.gain, band.q, rate, band.sections,
                 band.count);
    band.designed = true;
    return true;
}

namespace {

// One trapezoidal state-variable step of a section on both channels.
inline StereoPair svfStep(StereoPair x, StereoPair a1, StereoPair a2, StereoPair a3, StereoPair m0, StereoPair m1,
                          StereoPair m2, StereoPair& ic1, StereoPair& ic2)
{
    const StereoPair v3 = x - ic2;
    const StereoPair v1 = a1 * ic1 + a2 * v3;
    const StereoPair v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    return m0 * x + m1 * v1 + m2 * v2;
}

StereoPair both(double v)
{
    return StereoPair{v, v};
}

} // namespace

void EqDsp::runSections(const PairCoeffs* k, Memory* const* memory, int count, StereoPair* buf, int n)
{
    constexpr int kMaxRunning = kBandCount * kMaxSections;
    StereoPair ic1[kMaxRunning], ic2[kMaxRunning];
    for (int s = 0; s < count; ++s) {
        ic1[s] = memory[s]->ic1;
        ic2[s] = memory[s]->ic2;
    }
    for (int i = 0; i < n; ++i) {
        StereoPair x = buf[i];
        for (int s = 0; s < count; ++s)
            x = svfStep(x, k[s].a1, k[s].a2, k[s].a3, k[s].m0, k[s].m1, k[s].m2, ic1[s], ic2[s]);
        buf[i] = x;
    }
    for (int s = 0; s < count; ++s) {
        memory[s]->ic1 = ic1[s];
        memory[s]->ic2 = ic2[s];
    }
}

void EqDsp::runSliding(const zdpdsp::SvfCoeffs* const* from, const zdpdsp::SvfCoeffs* const* to, Memory* const* memory,
                       int count, StereoPair* buf, int n, int phase)
{
    constexpr double kPerFrame = 1.0 / kControlStep;
    for (int i = 0; i < n; ++i) {
        // The frame's place in the control step sets its design, so any
        // split into host blocks computes the same one.
        const double along = double(phase + i + 1);
        StereoPair x = buf[i];
        for (int s = 0; s < count; ++s) {
            const zdpdsp::SvfCoeffs& f = *from[s];
            const zdpdsp::SvfCoeffs& t = *to[s];
            const auto at = [&](double a, double b) { return a + (b - a) * kPerFrame * along; };
            const double g = at(f.g, t.g);
            const double a1 = 1.0 / (1.0 + g * (g + at(f.k, t.k)));
            const double a2 = g * a1;
            x = svfStep(x, both(a1), both(a2), both(g * a2), both(at(f.m0, t.m0)), both(at(f.m1, t.m1)),
                        both(at(f.m2, t.m2)), memory[s]->ic1, memory[s]->ic2);
        }
        buf[i] = x;
    }
}

void EqDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    if (!inR)
        inR = inL;
    const double rate = sampleRate();
    for (int at = 0; at < frames;) {
        int n = std::min(frames - at, kControlStep - controlPhase_);
        if (controlPhase_ == 0) {
            const double c = primed_ ? glideCoef_ : 0.0;
            bool still = true;
            for (int b = 0; b < kBandCount; ++b)
                still = !glideBand(b, c, rate) && bands_[b].settled && still;
            output_.target = std::pow(10.0f, params_.get(kOutput) / 20.0f);
            if (!primed_)
                output_.settle(output_.target);
            primed_ = true;
            // Nothing glides and the parameters hold until the block ends,
            // so the steps left in it would change nothing: one span runs
            // to its end.
            if (still && output_.current == output_.target)
                n = frames - at;
        }
        runSpan(inL + at, inR + at, outL + at, outR ? outR + at : nullptr, n);
        at += n;
        controlPhase_ = (controlPhase_ + n) % kControlStep;
    }
}

void EqDsp::runSpan(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    // The sections of the bands that are on, in band order. A flat one runs
    // too: unlike a direct form's, its states cannot be rebuilt from the
    // signal when it moves. A band that is off keeps the states it had.
    constexpr int kMaxRunning = kBandCount * kMaxSections;
    const zdpdsp::SvfCoeffs* from[kMaxRunning];
    const zdpdsp::SvfCoeffs* to[kMaxRunning];
    PairCoeffs coeffs[kMaxRunning];
    Memory* memory[kMaxRunning];
    int running = 0;
    bool sliding = false;
    for (BandState& band : bands_) {
        if (!band.on)
            continue;
        for (int s = 0; s < band.count; ++s) {
            const zdpdsp::SvfCoeffs& k = band.sections[s];
            from[running] = band.sliding ? &band.from[s] : &k;
            to[running] = &k;
            const double a1 = 1.0 / (1.0 + k.g * (k.g + k.k));
            coeffs[running] = {both(a1), both(k.g * a1), both(k.g * k.g * a1), both(k.m0), both(k.m1), both(k.m2)};
            memory[running++] = &band.memory[s];
            sliding = sliding || band.sliding;
        }
    }

    // A span runs at most one step while anything slides or glides, and may
    // run a whole block otherwise: a chunk at a time.
    constexpr int kChunk = 256;
    alignas(16) StereoPair buf[kChunk];
    float gains[kChunk];
    for (int at = 0; at < frames; at += kChunk) {
        const int n = std::min(kChunk, frames - at);
        if (output_.current == output_.target) {
            std::fill(gains, gains + n, output_.current);
        } else {
            for (int i = 0; i < n; ++i) {
                output_.step();
                gains[i] = output_.current;
            }
        }
        float* const r = outR ? outR + at : nullptr;
        if (running == 0) {
            // No band is on: the float input rounds through double
            // unchanged, so only the output gain remains.
            storeScaled(inL + at, inR + at, gains, outL + at, r, n);
            continue;
        }
        loadPairs(inL + at, inR + at, buf, n);
        if (sliding)
            runSliding(from, to, memory, running, buf, n, controlPhase_);
        else
            runSections(coeffs, memory, running, buf, n);
        storePairs(buf, gains, outL + at, r, n);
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
