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

bool isFlat(const zdpdsp::BiquadCoeffs& k)
{
    return k.b0 == 1.0 && k.b1 == k.a1 && k.b2 == k.a2;
}

// What a sliding section adds per frame to go from `from` to `to` in one
// control step.
zdpdsp::BiquadCoeffs slideStep(const zdpdsp::BiquadCoeffs& from, const zdpdsp::BiquadCoeffs& to)
{
    constexpr double kPerFrame = 1.0 / EqDsp::kControlStep;
    return {(to.b0 - from.b0) * kPerFrame, (to.b1 - from.b1) * kPerFrame, (to.b2 - from.b2) * kPerFrame,
            (to.a1 - from.a1) * kPerFrame, (to.a2 - from.a2) * kPerFrame};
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
    buildBand(bandSpecs()[size_t(b)], band.shape, band.slope, band.freq, band.gain, band.q, rate, band.sections,
              band.count);
    band.designed = true;
    return true;
}

template <int Count> void EqDsp::runSections(const PairCoeffs* k, Memory* m, StereoPair* buf, int n)
{
    int i = 0;
    // A band switched on or off since the last span leaves a section's
    // memory of its input apart from its neighbour's memory of its output,
    // so the first two frames run each section on its own memory.
    for (; i < n && i < 2; ++i) {
        StereoPair x = buf[i];
        for (int s = 0; s < Count; ++s) {
            const StereoPair y =
                k[s].b0 * x + k[s].b1 * m[s].x1 + k[s].b2 * m[s].x2 - k[s].a1 * m[s].y1 - k[s].a2 * m[s].y2;
            m[s].x2 = m[s].x1;
            m[s].x1 = x;
            m[s].y2 = m[s].y1;
            m[s].y1 = y;
            x = y;
        }
        buf[i] = x;
    }
    if (i == n)
        return;
    // From here a section's past inputs are the past outputs of the one
    // before it, so the chain's state fits in registers.
    StereoPair x1 = m[0].x1, x2 = m[0].x2;
    StereoPair y1[Count], y2[Count];
    for (int s = 0; s < Count; ++s) {
        y1[s] = m[s].y1;
        y2[s] = m[s].y2;
    }
    for (; i < n; ++i) {
        StereoPair x = buf[i], u1 = x1, u2 = x2;
        x2 = x1;
        x1 = x;
#pragma GCC unroll 4
        for (int s = 0; s < Count; ++s) {
            const StereoPair y = k[s].b0 * x + k[s].b1 * u1 + k[s].b2 * u2 - k[s].a1 * y1[s] - k[s].a2 * y2[s];
            u1 = y1[s];
            u2 = y2[s];
            y2[s] = y1[s];
            y1[s] = y;
            x = y;
        }
        buf[i] = x;
    }
    m[0].x1 = x1;
    m[0].x2 = x2;
    for (int s = 0; s < Count; ++s) {
        if (s > 0) {
            m[s].x1 = y1[s - 1];
            m[s].x2 = y2[s - 1];
        }
        m[s].y1 = y1[s];
        m[s].y2 = y2[s];
    }
}

void EqDsp::runSliding(const PairCoeffs* from, const PairCoeffs* step, Memory* m, int count, StereoPair* buf, int n,
                       int phase)
{
    for (int i = 0; i < n; ++i) {
        // The frame's place in the control step sets its coefficients, so
        // any split into host blocks computes the same ones.
        const double along = double(phase + i + 1);
        const StereoPair t = {along, along};
        StereoPair x = buf[i];
        for (int s = 0; s < count; ++s) {
            const PairCoeffs& f = from[s];
            const PairCoeffs& d = step[s];
            const StereoPair y = (f.b0 + d.b0 * t) * x + (f.b1 + d.b1 * t) * m[s].x1 + (f.b2 + d.b2 * t) * m[s].x2 -
                                 (f.a1 + d.a1 * t) * m[s].y1 - (f.a2 + d.a2 * t) * m[s].y2;
            m[s].x2 = m[s].x1;
            m[s].x1 = x;
            m[s].y2 = m[s].y1;
            m[s].y1 = y;
            x = y;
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
    // The sections to run, in band order, with their memory copied in for
    // the span. A 0 dB bell or shelf has a transfer function of exactly 1
    // for the whole span (the glide moves between spans), so it stays out
    // of the loop; its memory is brought up to date after the span from the
    // signal at its place, ready for when the band moves.
    constexpr int kMaxRunning = kBandCount * kMaxSections;
    PairCoeffs coeffs[kMaxRunning];
    PairCoeffs steps[kMaxRunning];
    Memory memory[kMaxRunning];
    Memory* home[kMaxRunning];
    int running = 0;
    struct Flat {
        Memory* memory;
        int after; // how many running sections come before it
    };
    Flat flats[kMaxRunning];
    int flatCount = 0;

    const auto pairOf = [](const zdpdsp::BiquadCoeffs& k) {
        return PairCoeffs{StereoPair{k.b0, k.b0}, StereoPair{k.b1, k.b1}, StereoPair{k.b2, k.b2},
                          StereoPair{k.a1, k.a1}, StereoPair{k.a2, k.a2}};
    };
    bool sliding = false;
    for (BandState& band : bands_) {
        if (!band.on)
            continue;
        for (int s = 0; s < band.count; ++s) {
            const zdpdsp::BiquadCoeffs& k = band.sections[s];
            const zdpdsp::BiquadCoeffs& f = band.sliding ? band.from[s] : k;
            if (isFlat(k) && isFlat(f)) {
                flats[flatCount++] = {&band.memory[s], running};
                continue;
            }
            coeffs[running] = pairOf(f);
            // A sliding section moves a 32nd of the way per frame from the
            // last design to the new one.
            steps[running] = band.sliding ? pairOf(slideStep(f, k)) : PairCoeffs{};
            sliding = sliding || band.sliding;
            memory[running] = band.memory[s];
            home[running++] = &band.memory[s];
        }
    }

    // The last two input frames, for flat sections ahead of every running
    // one; read first, since out may alias in.
    const StereoPair in1{inL[frames - 1], inR[frames - 1]};
    const StereoPair in2 = frames > 1 ? StereoPair{inL[frames - 2], inR[frames - 2]} : in1;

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
            // Every section is flat: the float input rounds through double
            // unchanged, so only the output gain remains.
            storeScaled(inL + at, inR + at, gains, outL + at, r, n);
            continue;
        }
        loadPairs(inL + at, inR + at, buf, n);
        if (sliding)
            runSliding(coeffs, steps, memory, running, buf, n, controlPhase_);
        for (int s = sliding ? running : 0; s < running;) {
            switch (std::min(running - s, 4)) {
            case 1:
                runSections<1>(coeffs + s, memory + s, buf, n);
                s += 1;
                break;
            case 2:
                runSections<2>(coeffs + s, memory + s, buf, n);
                s += 2;
                break;
            case 3:
                runSections<3>(coeffs + s, memory + s, buf, n);
                s += 3;
                break;
            default:
                runSections<4>(coeffs + s, memory + s, buf, n);
                s += 4;
                break;
            }
        }
        storePairs(buf, gains, outL + at, r, n);
    }

    for (int s = 0; s < running; ++s)
        *home[s] = memory[s];
    // A flat section's output is its input: both memories hold the signal at
    // its place, which is the output of the running section before it.
    for (int f = 0; f < flatCount; ++f) {
        Memory& m = *flats[f].memory;
        const StereoPair last = flats[f].after > 0 ? memory[flats[f].after - 1].y1 : in1;
        const StereoPair before = flats[f].after > 0 ? memory[flats[f].after - 1].y2 : in2;
        if (frames > 1) {
            m.x2 = m.y2 = before;
        } else {
            m.x2 = m.x1;
            m.y2 = m.y1;
        }
        m.x1 = m.y1 = last;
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
