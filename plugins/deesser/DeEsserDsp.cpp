#include "DeEsserDsp.h"

#include "DeEsserBands.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace zdde {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Twice the Q of each section of a sixth-order Butterworth, lowest first.
constexpr double kSectionTwoQ[3] = {1.035276180410083, 1.414213562373095, 3.8637033051562737};
// The gain computer's knee: -1.5 dB and +1.5 dB around the threshold.
constexpr float kKneeLow = 0.8413951f;
constexpr float kKneeHigh = 1.1885022f;
constexpr double kPowerSeconds = 0.003;
constexpr double kOutputSeconds = 0.012;
// The split may not come closer to Nyquist than this share of the rate.
constexpr double kHighestSplitShare = 0.45;
constexpr double kLowestSplitHz = 10.0;
constexpr float kDeepestReductionDb = 120.0f;
// A moved Frequency glides on a log scale, covering 1 - 1/e of the way in
// kFrequencyGlideSeconds, with the band and the split redesigned every
// kFrequencyStep frames; within kFrequencyLand octaves it lands.
constexpr double kFrequencyGlideSeconds = 0.02;
constexpr int32_t kFrequencyStep = 32;
constexpr float kFrequencyLand = 0.001f;

// One smoothing step towards `target`; a step that no longer moves the
// value (float resolution) lands on the target, so glides always end.
float glideStep(float current, float target, float coeff)
{
    const float next = zdpdsp::flush(target + (current - target) * coeff);
    return next == current && coeff < 1.0f ? target : next;
}

// The gain for a band at x times the threshold: above +1.5 dB it holds the
// band at the threshold (1/x, an infinite ratio), below -1.5 dB it leaves it
// alone, and a smoothstep blends the two across the knee.
float holdAtThreshold(float x)
{
    if (x >= kKneeHigh)
        return 1.0f / x;
    if (x <= kKneeLow)
        return 1.0f;
    const float t = (x - kKneeLow) / std::max(kKneeHigh - kKneeLow, 1e-9f);
    return 1.0f + (1.0f / x - 1.0f) * t * t * (3.0f - 2.0f * t);
}

// Three sections in series over a buffer, in place, on copies held in
// registers for the pass.
void runThreeSections(zdpdsp::Biquad (&sections)[3], float* x, int n)
{
    zdpdsp::Biquad s0 = sections[0], s1 = sections[1], s2 = sections[2];
    for (int i = 0; i < n; ++i)
        x[i] = s2.process(s1.process(s0.process(x[i])));
    sections[0] = s0;
    sections[1] = s1;
    sections[2] = s2;
}

// Left and right side by side in one register pair: the splitters run the
// same sections on both channels, so one instruction serves both.
using LanePair = __m128d;

// One splitter section on both channels at once (left in the low lane),
// with coefficients and state held for the block. The sums are those of
// zdpdsp::Biquad::process in the same order, so each lane rounds exactly as
// the scalar section does.
struct SectionPair {
    LanePair b0, b1, b2, a1, a2;
    LanePair x1, x2, y1, y2;

    SectionPair(const zdpdsp::Biquad& left, const zdpdsp::Biquad& right)
        : b0(_mm_set_pd(right.coeffs.b0, left.coeffs.b0)), b1(_mm_set_pd(right.coeffs.b1, left.coeffs.b1)),
          b2(_mm_set_pd(right.coeffs.b2, left.coeffs.b2)), a1(_mm_set_pd(right.coeffs.a1, left.coeffs.a1)),
          a2(_mm_set_pd(right.coeffs.a2, left.coeffs.a2)), x1(_mm_set_pd(right.x1, left.x1)),
          x2(_mm_set_pd(right.x2, left.x2)), y1(_mm_set_pd(right.y1, left.y1)), y2(_mm_set_pd(right.y2, left.y2))
    {
    }

    // The input and the answer are float values carried as doubles, as a
    // cascade of scalar sections rounds between sections.
    LanePair process(LanePair x)
    {
        LanePair y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        const LanePair magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), y);
        const LanePair tiny = _mm_cmplt_pd(magnitude, _mm_set1_pd(zdpdsp::Biquad::kFlush));
        // Taken only on the way to silence, so the test stays off the recursion's path.
        if (_mm_movemask_pd(tiny) != 0)
            y = _mm_andnot_pd(tiny, y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return _mm_cvtps_pd(_mm_cvtpd_ps(y));
    }

    void store(zdpdsp::Biquad& s, int lane) const
    {
        s.x1 = x1[lane];
        s.x2 = x2[lane];
        s.y1 = y1[lane];
        s.y2 = y2[lane];
    }
};

} // namespace

DeEsserDsp::DeEsserDsp() : params_(paramTable())
{
    powerCoeff_ = zdpdsp::timeCoef(kPowerSeconds, sampleRate_);
    outputCoeff_ = zdpdsp::timeCoef(kOutputSeconds, sampleRate_);
    frequencyCoeff_ = zdpdsp::timeCoef(kFrequencyGlideSeconds, sampleRate_ / kFrequencyStep);
    clearRunningState();
}

void DeEsserDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float DeEsserDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

DeEsserMeters DeEsserDsp::meters() const
{
    return {reductionDb_.load(kRelaxed), bandLevelDb_.load(kRelaxed), inputPeak_.load(kRelaxed)};
}

void DeEsserDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    for (zdpdsp::Crossover2* x : {&crossoverLeft_, &crossoverRight_}) {
        x->sampleRate = sampleRate_;
        x->applyFrequency();
    }
    frequencyCoeff_ = zdpdsp::timeCoef(kFrequencyGlideSeconds, sampleRate_ / kFrequencyStep);
    powerCoeff_ = zdpdsp::timeCoef(kPowerSeconds, sampleRate_);
    outputCoeff_ = zdpdsp::timeCoef(kOutputSeconds, sampleRate_);
    clearRunningState();
    updateBlock();
}

void DeEsserDsp::reset()
{
    clearRunningState();
}

void DeEsserDsp::clearRunningState()
{
    for (int s = 0; s < kSections; ++s) {
        bandHighpass_[s].reset();
        bandLowpass_[s].reset();
    }
    crossoverLeft_.reset();
    crossoverRight_.reset();
    bandPower_ = 0.0f;
    gain_ = 1.0f;
    outputGain_ = outputTarget_ = zdpdsp::dbToGain(getParameter(kOutput));
    frequencyHz_ = getParameter(kFrequency);
    frequency_ = frequencyTarget_ = std::log2(frequencyHz_);
    frequencyPhase_ = 0;
    designFrequency(frequencyHz_);
    settleNext_ = true;
    reductionDb_.store(0.0f, kRelaxed);
    bandLevelDb_.store(zdpdsp::kFloorDb, kRelaxed);
    inputPeak_.store(0.0f, kRelaxed);
}

void DeEsserDsp::updateBlock()
{
    split_ = std::lround(getParameter(kMode)) == 1;
    listen_ = getParameter(kListen) >= 0.5f;

    frequencyHz_ = getParameter(kFrequency);
    frequencyTarget_ = std::log2(frequencyHz_);

    thresholdGain_ = zdpdsp::dbToGain(getParameter(kThreshold));
    const float range = getParameter(kRange);
    floorGain_ = range > 0.0f ? zdpdsp::dbToGain(-range) : 1.0f;
    attackCoeff_ = zdpdsp::timeCoef(getParameter(kAttack) * 0.001, sampleRate_);
    releaseCoeff_ = zdpdsp::timeCoef(getParameter(kRelease) * 0.001, sampleRate_);
    outputTarget_ = zdpdsp::dbToGain(getParameter(kOutput));
}

void DeEsserDsp::designFrequency(float freq)
{
    float lowHz, highHz;
    detectorBand(freq, lowHz, highHz);
    for (int s = 0; s < kSections; ++s) {
        const double q = kSectionTwoQ[s] / 2.0;
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, lowHz, 0.0, q, sampleRate_, bandHighpass_[s].coeffs);
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowPass, highHz, 0.0, q, sampleRate_, bandLowpass_[s].coeffs);
    }

    const double split = crossoverHz(freq);
    for (zdpdsp::Crossover2* x : {&crossoverLeft_, &crossoverRight_}) {
        const double target = std::max(kLowestSplitHz, std::min(kHighestSplitShare * x->sampleRate, split));
        if (target != x->frequency) {
            x->frequency = target;
            x->applyFrequency();
        }
    }
}

void DeEsserDsp::glideFrequency()
{
    const float f = frequency_;
    frequency_ = std::fabs(f - frequencyTarget_) < kFrequencyLand
                     ? frequencyTarget_
                     : (f - frequencyTarget_) * frequencyCoeff_ + frequencyTarget_;
    designFrequency(frequency_ == frequencyTarget_ ? frequencyHz_ : std::exp2(frequency_));
}

void DeEsserDsp::process(const float* const* in, float* const* out, int frames)
{
    if (in && out)
        process(in[0], in[1], out[0], out[1], frames);
}

void DeEsserDsp::detectAndGain(const float* l, const float* r, float* band, float* gain, float* outputGain, int n,
                               BlockMeters& block)
{
    float largestInput = block.largestInput;
    for (int i = 0; i < n; ++i) {
        band[i] = (l[i] + r[i]) * 0.5f;
        largestInput = std::max(largestInput, std::max(std::fabs(l[i]), std::fabs(r[i])));
    }
    // Sections round to float between them, so a pass per three sections
    // gives the same band as the frame-by-frame cascade, with every state in
    // a register.
    runThreeSections(bandHighpass_, band, n);
    runThreeSections(bandLowpass_, band, n);

    float power = bandPower_;
    float g = gain_;
    float og = outputGain_;
    const float powerCoeff = powerCoeff_, threshold = thresholdGain_, floorGain = floorGain_;
    const float attack = attackCoeff_, release = releaseCoeff_;
    const float outputTarget = outputTarget_, outputCoeff = outputCoeff_;
    float smallestGain = block.smallestGain, largestPower = block.largestPower;
    for (int i = 0; i < n; ++i) {
        const float square = band[i] * band[i];
        power = zdpdsp::flush(square + (power - square) * powerCoeff);
        const float s = power > 0.0f ? holdAtThreshold(std::sqrt(power) / threshold) : 1.0f;
        const float target = std::max(floorGain, s);
        g = glideStep(g, target, target < g ? attack : release);
        gain[i] = g;
        if (og != outputTarget)
            og = glideStep(og, outputTarget, outputCoeff);
        outputGain[i] = og;
        smallestGain = std::min(smallestGain, g);
        largestPower = std::max(largestPower, power);
    }
    bandPower_ = power;
    gain_ = g;
    outputGain_ = og;
    block = {smallestGain, largestPower, largestInput};
}

void DeEsserDsp::splitAndApply(const float* l, const float* r, bool stereo, const float* gain, const float* outputGain,
                               float* outL, float* outR, int n)
{
    zdpdsp::Crossover2& cl = crossoverLeft_;
    zdpdsp::Crossover2& cr = crossoverRight_;
    SectionPair lowA(cl.lowA, cr.lowA), lowB(cl.lowB, cr.lowB);
    SectionPair highA(cl.highA, cr.highA), highB(cl.highB, cr.highB);
    for (int i = 0; i < n; ++i) {
        // Both frames are read before either output is written: outputs may alias inputs.
        const LanePair x = _mm_set_pd(r[i], l[i]);
        const __m128 lo = _mm_cvtpd_ps(lowB.process(lowA.process(x)));
        const __m128 hi = _mm_cvtpd_ps(highB.process(highA.process(x)));
        const __m128 y = _mm_mul_ps(_mm_add_ps(lo, _mm_mul_ps(hi, _mm_set1_ps(gain[i]))), _mm_set1_ps(outputGain[i]));
        outL[i] = _mm_cvtss_f32(y);
        if (outR)
            outR[i] = stereo ? _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)) : outL[i];
    }
    // Mono runs the right lane on the left input; the right splitter keeps its state.
    for (int lane = 0; lane < (stereo ? 2 : 1); ++lane) {
        zdpdsp::Crossover2& c = lane == 0 ? cl : cr;
        lowA.store(c.lowA, lane);
        lowB.store(c.lowB, lane);
        highA.store(c.highA, lane);
        highB.store(c.highB, lane);
    }
}

void DeEsserDsp::process(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (!inL || !outL || n < 1)
        return;
    const bool stereo = inR && outR;
    updateBlock();
    if (settleNext_) {
        // The first block after prepare or reset starts on the values it
        // finds, even those a host set after that call.
        outputGain_ = outputTarget_;
        frequency_ = frequencyTarget_;
        designFrequency(frequencyHz_);
        settleNext_ = false;
    }

    BlockMeters block{std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    float band[kChunk];
    float gain[kChunk];
    float outputGain[kChunk];
    for (int at = 0; at < n;) {
        // While Frequency glides, chunks end on its redesign grid.
        if (frequencyPhase_ == 0 && frequency_ != frequencyTarget_)
            glideFrequency();
        int m = std::min(kChunk, n - at);
        if (frequency_ != frequencyTarget_)
            m = std::min(m, int(kFrequencyStep - frequencyPhase_));
        frequencyPhase_ = int32_t((frequencyPhase_ + m) % kFrequencyStep);
        const float* l = inL + at;
        const float* r = stereo ? inR + at : l;
        detectAndGain(l, r, band, gain, outputGain, m, block);
        if (listen_) {
            for (int i = 0; i < m; ++i)
                outL[at + i] = band[i] * outputGain[i];
            if (outR)
                std::copy_n(outL + at, m, outR + at);
        } else if (split_) {
            splitAndApply(l, r, stereo, gain, outputGain, outL + at, outR ? outR + at : nullptr, m);
        } else if (outR) {
            for (int i = 0; i < m; ++i) {
                const float left = l[i], right = r[i];
                outL[at + i] = left * gain[i] * outputGain[i];
                outR[at + i] = right * gain[i] * outputGain[i];
            }
        } else {
            for (int i = 0; i < m; ++i)
                outL[at + i] = l[i] * gain[i] * outputGain[i];
        }
        at += m;
    }

    const float smallestGain = block.smallestGain;
    reductionDb_.store(smallestGain > zdpdsp::kSilentLevel ? -20.0f * std::log10(smallestGain) : kDeepestReductionDb,
                       kRelaxed);
    bandLevelDb_.store(zdpdsp::levelDb(std::sqrt(block.largestPower)), kRelaxed);
    inputPeak_.store(block.largestInput, kRelaxed);
}

} // namespace zdde
