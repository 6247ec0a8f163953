#include "VocoderDsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdvc {
namespace {

constexpr double kDefaultRate = 48000.0;
constexpr float kDetectorLowHz = 70.0f;
constexpr float kDetectorHighHz = 900.0f;
constexpr float kVoicedConfidence = 0.55f;
constexpr float kVoicedRms = 0.004f;
constexpr float kVoicedLowestHz = 40.0f;
constexpr int kControlInterval = 16;
// How far the carrier note moves towards its target per control step.
constexpr float kGlide = 0.045f;
constexpr double kCarrierFollowSeconds = 0.04;
constexpr double kConsonantCornerHz = 3500.0;
constexpr double kMaxFreqFraction = 0.45;
constexpr double kLowestSynthesisHz = 25.0;
constexpr float kLeastCarrierLevel = 0.02f;
constexpr float kMostBandWeight = 24.0f;
constexpr float kWetGain = 1.7f;
constexpr float kConsonantLevel = 0.35f;
constexpr uint32_t kNoiseSeeds[2] = {0x9e3779b9u, 0x7f4a7c15u};

constexpr ChordInfo kChords[kChordCount] = {
    {"Single", 1, {0, 0, 0, 0}},   {"Octave", 2, {0, 12, 0, 0}},  {"Fifth", 2, {0, 7, 0, 0}},
    {"Major", 3, {0, 4, 7, 0}},    {"Minor", 3, {0, 3, 7, 0}},    {"Sus 4", 3, {0, 5, 7, 0}},
    {"Major 7", 4, {0, 4, 7, 11}}, {"Minor 7", 4, {0, 3, 7, 10}},
};

int truncRound(float x)
{
    return int(x + 0.5f);
}

float roundHalfAway(float x)
{
    return std::trunc(x + std::copysign(0.49999997f, x));
}

float noteHz(float note)
{
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

// The polyBLEP correction of a unit step at phase 0 for increment dt.
float blep(float p, float dt)
{
    if (p < dt) {
        const float t = p / dt;
        return 2.0f * t - t * t - 1.0f;
    }
    if (p > 1.0f - dt) {
        const float t = (p - 1.0f) / dt;
        return t * t + 2.0f * t + 1.0f;
    }
    return 0.0f;
}

float signedUnit(uint32_t x)
{
    return float(int32_t(x)) * 0x1p-31f;
}

} // namespace

float oscillatorSample(float p, float dt, float shape)
{
    const float saw = 2.0f * p - 1.0f - blep(p, dt);
    float q = p + 0.5f;
    if (q >= 1.0f)
        q -= 1.0f;
    const float square = (p < 0.5f ? 1.0f : -1.0f) + blep(p, dt) - blep(q, dt);
    return saw + (square - saw) * shape;
}

const ChordInfo& chordInfo(int index)
{
    return kChords[index >= 0 && index < kChordCount ? index : 0];
}

double bandCentreHz(int i, int n, double lowHz, double highHz)
{
    if (n <= 1)
        return std::sqrt(lowHz * highHz);
    return lowHz * std::pow(highHz / lowHz, double(i) / double(n - 1));
}

float bandLevelDb(const float* levels, int i, int n)
{
    const float p = n <= 1 ? 15.5f : float(i) * 31.0f / float(n - 1);
    const int j = std::clamp(int(p), 0, kLevelSlots - 1);
    const float lower = levels[j];
    const float upper = levels[std::min(j, kLevelSlots - 2) + 1];
    return lower + (upper - lower) * (p - float(j));
}

int bandForSlot(int slot, int n)
{
    if (n < 2)
        return 0;
    const float band = roundHalfAway(float(n - 1) * float(slot) / 31.0f);
    return std::clamp(int(band), 0, n - 1);
}

BandCoef makeCoef(double freqHz, double q, double sampleRate)
{
    const double f = std::min(freqHz, kMaxFreqFraction * sampleRate);
    const double g = std::tan(std::numbers::pi * f / sampleRate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    return {float(a1), float(a2), float(g * a2), float(k)};
}

VocoderDsp::VocoderDsp() : params_(paramTable())
{
    for (int b = 0; b < kMaxBands; ++b) {
        aK_[size_t(b >> 2)][b & 3] = 1.0f;
        sK_[size_t(b >> 2)][b & 3] = 1.0f;
        gain_[size_t(b >> 2)][b & 3] = 1.0f;
        active_[size_t(b >> 2)][b & 3] = 1.0f;
    }
}

void VocoderDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    fs_ = sampleRate > 0.0 ? sampleRate : kDefaultRate;
    detector_.prepare(fs_, kDetectorLowHz, kDetectorHighHz);
    clearRunning();
}

void VocoderDsp::reset()
{
    // The detector's range call clears its rings and filters without
    // allocating; an unprepared detector has nothing to clear.
    if (detector_.windowLength > 0)
        detector_.setRange(kDetectorLowHz, kDetectorHighHz);
    clearRunning();
}

void VocoderDsp::clearRunning()
{
    clearBands(0);
    detector_.pitchHz = 0.0f;
    detector_.confidence = 0.0f;
    detector_.rms = 0.0f;
    firstEstimate_ = false;
    countdown_ = 0;
    consonantLp_[0] = consonantLp_[1] = 0.0f;
    phase_.fill(0.0f);
    appliedSerial_ = 0;
    refreshSettings();
    mix_ = mixTarget_;
    outGain_ = gainTarget_;
    carrierNote_ = followVoice_ ? detectedNote_ : fixedNote_;
}

void VocoderDsp::clearBands(int from)
{
    for (int b = std::max(from, 0); b < kMaxBands; ++b) {
        const size_t g = size_t(b >> 2);
        const int j = b & 3;
        for (int s = 0; s < 4; ++s) {
            an_[size_t(s)][g][j] = 0.0f;
            synL_[size_t(s)][g][j] = 0.0f;
            synR_[size_t(s)][g][j] = 0.0f;
        }
        env_[g][j] = 0.0f;
        carEnv_[g][j] = 0.0f;
    }
}

void VocoderDsp::setParameter(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    const ondrel::zdp::ZdpParamInfo& row = paramTable()[id];
    value = std::clamp(value, row.minValue, row.maxValue);
    if (row.flags & ondrel::zdp::kParamStepped)
        value = roundHalfAway(value);
    float stored;
    params_.set(id, value, stored);
    serial_.fetch_add(1, std::memory_order_acq_rel);
}

int VocoderDsp::carrierTrack() const
{
    if (truncRound(params_.get(kCarrier)) != 2)
        return -1;
    return int(std::lround(params_.get(kCarrierTrack)));
}

BandCoef VocoderDsp::analysisCoef(int band) const
{
    if (band < 0 || band >= kMaxBands)
        return {};
    return {lane(aA1_, band), lane(aA2_, band), lane(aA3_, band), lane(aK_, band)};
}

BandCoef VocoderDsp::synthesisCoef(int band) const
{
    if (band < 0 || band >= kMaxBands)
        return {};
    return {lane(sA1_, band), lane(sA2_, band), lane(sA3_, band), lane(sK_, band)};
}

void VocoderDsp::refreshSettings()
{
    const uint32_t serial = serial_.load(std::memory_order_acquire);
    if (serial == appliedSerial_)
        return;
    // Recorded before the values are read: a store that lands meanwhile
    // moves the serial again and is applied next block.
    appliedSerial_ = serial;
    float v[kParamCount];
    params_.snapshot(v);

    mode_ = std::clamp(truncRound(v[kCarrier]), 0, 2);
    followVoice_ = truncRound(v[kCarrierPitch]) == 0;
    snap_ = v[kSnap] >= 0.5f;
    freeze_ = v[kFreeze] >= 0.5f;
    const ChordInfo& chord = chordInfo(truncRound(v[kChord]));
    voices_ = chord.voices;
    std::copy(std::begin(chord.intervals), std::end(chord.intervals), intervals_);
    transpose_ = v[kTranspose];
    fixedNote_ = v[kNote];
    detune_ = v[kDetune];
    shape_ = v[kShape] * 0.01f;

    const auto follower = [this](double seconds) { return float(1.0 - std::exp(-1.0 / (seconds * fs_))); };
    attack_ = follower(std::max(double(v[kAttack]), 0.01) * 0.001);
    release_ = follower(std::max(double(v[kRelease]), 0.01) * 0.001);
    fixed_ = follower(kCarrierFollowSeconds);
    consonants_ = v[kConsonants] * 0.01f;
    consonantCoef_ = float(1.0 - std::exp(-2.0 * std::numbers::pi * kConsonantCornerHz / fs_));
    mixTarget_ = v[kMix] * 0.01f;
    gainTarget_ = float(std::pow(10.0, double(v[kOutput]) / 20.0));

    int n = truncRound(v[kBands]);
    n = std::min(n < 5 ? kMinBands : n, kMaxBands);
    const double low = v[kLow];
    const double ratio = std::max(2.0 * low, double(v[kHigh])) / low;
    const double r = std::pow(ratio, 1.0 / double(n - 1));
    const double q = std::sqrt(r) / (r - 1.0) * 0.644 * std::exp2((double(v[kSharpness]) - 50.0) / 50.0);
    const double k = q < 0.6 ? 1.0 / 0.6 : 1.0 / std::min(q, 40.0);
    const double top = kMaxFreqFraction * fs_;
    const double shift = std::exp2(double(v[kFormant]) / 12.0);
    for (int b = 0; b < kMaxBands; ++b) {
        const size_t g = size_t(b >> 2);
        const int j = b & 3;
        if (b >= n) {
            aA1_[g][j] = aA2_[g][j] = aA3_[g][j] = 0.0f;
            sA1_[g][j] = sA2_[g][j] = sA3_[g][j] = 0.0f;
            continue;
        }
        const double c = low * std::pow(ratio, double(b) / double(n - 1));
        const BandCoef a = makeCoef(c, 1.0 / k, fs_);
        aA1_[g][j] = a.a1;
        aA2_[g][j] = a.a2;
        aA3_[g][j] = a.a3;
        aK_[g][j] = float(k);
        const double s = c * shift;
        active_[g][j] = s > kLowestSynthesisHz && s < top ? 1.0f : 0.0f;
        const BandCoef y = makeCoef(std::clamp(s, kLowestSynthesisHz, top), 1.0 / k, fs_);
        sA1_[g][j] = y.a1;
        sA2_[g][j] = y.a2;
        sA3_[g][j] = y.a3;
        sK_[g][j] = float(k);
        gain_[g][j] = std::pow(10.0f, bandLevelDb(v + kBandLevel1, b, n) / 20.0f);
    }
    if (n != appliedBands_) {
        clearBands(std::min(n, appliedBands_));
        appliedBands_ = n;
    }
}

float VocoderDsp::controlTick()
{
    if (followVoice_) {
        const float target = detectedNote_ + transpose_;
        if (snap_)
            carrierNote_ = roundHalfAway(target);
        else
            carrierNote_ += (target - carrierNote_) * kGlide;
    } else {
        carrierNote_ = fixedNote_;
    }
    const float d = detune_ * 0.005f;
    const float rate = float(fs_);
    for (int v = 0; v < voices_; ++v) {
        const float note = carrierNote_ + float(intervals_[v]);
        inc_[size_t(2 * v)] = std::min(noteHz(note - d) / rate, 0.45f);
        inc_[size_t(2 * v + 1)] = std::min(noteHz(note + d) / rate, 0.45f);
    }
    return noteHz(carrierNote_);
}

uint32_t VocoderDsp::stepNoise(int side)
{
    uint32_t x = noise_[side];
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise_[side] = x;
    return x;
}

void VocoderDsp::carrier(int mode, const float* scL, const float* scR, int at, float& cL, float& cR)
{
    if (mode == 1) {
        cL = signedUnit(stepNoise(0)) * 0.5f;
        cR = signedUnit(stepNoise(1)) * 0.5f;
        return;
    }
    if (mode == 2) {
        cL = scL[at];
        cR = scR[at];
    } else {
        float side[2] = {0.0f, 0.0f};
        for (int o = 0; o < 2 * voices_; ++o) {
            float& p = phase_[size_t(o)];
            const float dt = inc_[size_t(o)];
            side[o & 1] += oscillatorSample(p, dt, shape_);
            p += dt;
            if (p >= 1.0f)
                p -= 1.0f;
        }
        const float norm = 0.5f / std::sqrt(float(voices_));
        cL = side[0] * norm;
        cR = side[1] * norm;
    }
    if (consonants_ > 0.0f) {
        for (int s = 0; s < 2; ++s) {
            const float w = signedUnit(stepNoise(s));
            consonantLp_[s] += (w - consonantLp_[s]) * consonantCoef_;
            (s == 0 ? cL : cR) += consonants_ * (w - consonantLp_[s]) * kConsonantLevel;
        }
    }
}

void VocoderDsp::bands(float m, float cL, float cR, float& wL, float& wR)
{
    using L = Lanes;
    const int groups = (appliedBands_ + 3) >> 2;
    const L attack = L{} + attack_;
    const L release = L{} + release_;
    const L rise = L{} + 4.0f * fixed_;
    const L fall = L{} + fixed_;
    const L least = L{} + kLeastCarrierLevel;
    const L most = L{} + kMostBandWeight;
    const auto absL = [](L x) {
        using U = uint32_t __attribute__((vector_size(16)));
        return (L)((U)x & 0x7fffffffu);
    };
    // Two cascaded stages; the band signal is k times the second's band-pass.
    const auto twoStages = [](L x, L a1, L a2, L a3, L k, L& s0, L& s1, L& s2, L& s3) {
        return k * bandPassStage(k * bandPassStage(x, a1, a2, a3, s0, s1), a1, a2, a3, s2, s3);
    };
    L sumL{}, sumR{};
    for (int g = 0; g < groups; ++g) {
        const size_t i = size_t(g);
        const L b = twoStages(L{} + m, aA1_[i], aA2_[i], aA3_[i], aK_[i], an_[0][i], an_[1][i], an_[2][i], an_[3][i]);
        L e = env_[i];
        if (!freeze_) {
            const L level = absL(b);
            e += (level - e) * (level > e ? attack : release);
            env_[i] = e;
        }
        const L yL =
            twoStages(L{} + cL, sA1_[i], sA2_[i], sA3_[i], sK_[i], synL_[0][i], synL_[1][i], synL_[2][i], synL_[3][i]);
        const L yR =
            twoStages(L{} + cR, sA1_[i], sA2_[i], sA3_[i], sK_[i], synR_[0][i], synR_[1][i], synR_[2][i], synR_[3][i]);
        const L aL = absL(yL), aR = absL(yR);
        const L peak = aL > aR ? aL : aR;
        L c = carEnv_[i];
        c += (peak - c) * (peak > c ? rise : fall);
        carEnv_[i] = c;
        L w = e / (c > least ? c : least);
        w = (w < most ? w : most) * gain_[i] * active_[i];
        sumL += w * yL;
        sumR += w * yR;
    }
    wL = (sumL[0] + sumL[1] + sumL[2] + sumL[3]) * kWetGain;
    wR = (sumR[0] + sumR[1] + sumR[2] + sumR[3]) * kWetGain;
}

void VocoderDsp::process(const float* inL, const float* inR, float* outL, float* outR, const float* const* sidechain,
                         int n)
{
    if (n <= 0 || !inL || !outL)
        return;
    refreshSettings();
    const float* scL = sidechain ? sidechain[0] : nullptr;
    const float* scR = sidechain && sidechain[1] ? sidechain[1] : scL;
    const int mode = mode_ == 2 && !scL ? 0 : mode_;
    const float mixStep = (mixTarget_ - mix_) / float(n);
    const float gainStep = (gainTarget_ - outGain_) / float(n);
    float hz = carrierHz_.load(std::memory_order_relaxed);

    for (int at = 0; at < n; ++at) {
        const float xL = inL[at];
        const float xR = inR ? inR[at] : xL;
        const float m = (xL + xR) * 0.5f;
        if (detector_.push(m)) {
            if (detector_.confidence >= kVoicedConfidence && detector_.rms >= kVoicedRms &&
                detector_.pitchHz > kVoicedLowestHz) {
                detectedNote_ = 12.0f * std::log2(detector_.pitchHz / 440.0f) + 69.0f;
                if (!firstEstimate_) {
                    carrierNote_ = detectedNote_ + transpose_;
                    firstEstimate_ = true;
                }
            }
        }
        if (countdown_ == 0) {
            hz = controlTick();
            countdown_ = kControlInterval;
        }
        --countdown_;

        float cL, cR;
        carrier(mode, scL, scR, at, cL, cR);
        float wL, wR;
        bands(m, cL, cR, wL, wR);

        mix_ += mixStep;
        outGain_ += gainStep;
        outL[at] = outGain_ * (xL * (1.0f - mix_) + wL * mix_);
        if (outR)
            outR[at] = outGain_ * (xR * (1.0f - mix_) + wR * mix_);
    }
    mix_ = mixTarget_;
    outGain_ = gainTarget_;
    liveBands_.store(appliedBands_, std::memory_order_relaxed);
    for (int b = 0; b < kMaxBands; ++b)
        liveLevels_[size_t(b)].store(b < appliedBands_ ? lane(env_, b) : 0.0f, std::memory_order_relaxed);
    carrierHz_.store(hz, std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace zdvc
