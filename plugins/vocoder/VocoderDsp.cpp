/*
 * Imposes the level of each voice band on the matching band of a carrier, which is a chord of
 * oscillators, noise or a sidechain. setParameter only stores a value and raises a serial; process
 * picks the values up at the start of a block through refreshSettings. It then works in passes
 * that end on a grid of kChunk frames: glideStep moves the filters and band gains, listen and
 * carrier build the inputs, and a bank routine of the width chosen in setBandWidth filters and
 * weights the bands. prepare must run before process, because the filters and followers depend on
 * the rate.
 */
#include "VocoderDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zdvc {
namespace {

constexpr double kDefaultRate = 48000.0;
// The rate whose band shapes every other rate keeps.
constexpr double kDesignRate = 48000.0;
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
// Filter frequencies stop short of half the sample rate, where the tangent in the design runs off
// to infinity.
constexpr double kMaxFreqFraction = 0.45;
constexpr double kLowestSynthesisHz = 25.0;
// These two bound the weight in bankPass: a near-silent carrier band is divided by at least 0.02,
// and the quotient is capped at 24.
constexpr float kLeastCarrierLevel = 0.02f;
constexpr float kMostBandWeight = 24.0f;
constexpr float kWetGain = 1.7f;
constexpr float kConsonantLevel = 0.35f;
constexpr uint32_t kNoiseSeeds[2] = {0x9e3779b9u, 0x7f4a7c15u};
// The time constants of the glides: Low and High (in octaves), slow
// enough that a band's follower lets go of what it heard before its band
// moved on (faster, a band swept up carried the level of the bands below
// it); Formant, Sharpness and the band levels; all stepped on the pass
// grid. Mix and Output glide per sample.
constexpr double kLayoutGlideSeconds = 0.1;
constexpr double kShapeGlideSeconds = 0.02;
constexpr double kGainGlideSeconds = 0.01;

// Intervals are semitones above the carrier note; entries past the voice count are padding that
// controlTick does not read.
constexpr ChordInfo kChords[kChordCount] = {
    {"Single", 1, {0, 0, 0, 0}},   {"Octave", 2, {0, 12, 0, 0}},  {"Fifth", 2, {0, 7, 0, 0}},
    {"Major", 3, {0, 4, 7, 0}},    {"Minor", 3, {0, 3, 7, 0}},    {"Sus 4", 3, {0, 5, 7, 0}},
    {"Major 7", 4, {0, 4, 7, 11}}, {"Minor 7", 4, {0, 3, 7, 10}},
};

// Rounds correctly only for values that are not negative: 2.5 gives 3, but -1 gives 0.
int truncRound(float x)
{
    return int(x + 0.5f);
}

float roundHalfAway(float x)
{
    // The constant is the float just below one half. With 0.5 itself, the largest float under 0.5
    // would round up to 1; this way it gives 0, while 0.5 still gives 1.
    return std::trunc(x + std::copysign(0.49999997f, x));
}

float noteHz(float note)
{
    // Note 69 is 440 Hz and 12 notes make an octave, so 81 is 880 Hz.
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

// The polyBLEP correction of a unit step at phase 0 for increment dt.
float blep(float p, float dt)
{
    // The correction runs from -1 at phase 0 back to 0 at dt, and from 0 up to +1 just before the
    // wrap. The two zones must not overlap, so dt has to stay under 0.5.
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

// The sixteen band slots' sum, in a fixed order.
float slotSum(const float* s)
{
    float half[8];
    // Float addition depends on its order. Adding the slots in one set way gives the same bits
    // whichever vector width filled them.
    for (int j = 0; j < 8; ++j)
        half[j] = s[j] + s[j + 8];
    return ((half[0] + half[4]) + (half[1] + half[5])) + ((half[2] + half[6]) + (half[3] + half[7]));
}

float signedUnit(uint32_t x)
{
    // Reads the bits as a signed integer and scales by 2^-31, so the result lies between -1 and 1.
    return float(int32_t(x)) * 0x1p-31f;
}

} // namespace

float sawSample(float p, float dt)
{
    // The ramp falls by 2 at the wrap, so the correction is subtracted; at phase 0 the result is
    // 0, midway through the jump.
    return 2.0f * p - 1.0f - blep(p, dt);
}

float oscillatorSample(float p, float dt, float shape)
{
    const float saw = sawSample(p, dt);
    // q runs half a cycle ahead, so the square's falling edge at 0.5 lies at q's wrap and the same
    // correction serves both edges.
    float q = p + 0.5f;
    if (q >= 1.0f)
        q -= 1.0f;
    const float square = (p < 0.5f ? 1.0f : -1.0f) + blep(p, dt) - blep(q, dt);
    return saw + (square - saw) * shape;
}

const ChordInfo& chordInfo(int index)
{
    // An index outside the table gives the first chord, a single voice.
    return kChords[index >= 0 && index < kChordCount ? index : 0];
}

double bandCentreHz(int i, int n, double lowHz, double highHz)
{
    if (n <= 1)
        return std::sqrt(lowHz * highHz);
    // Equal ratios between neighbours: 5 bands from 100 to 1600 Hz sit at 100, 200, 400, 800 and
    // 1600.
    return lowHz * std::pow(highHz / lowHz, double(i) / double(n - 1));
}

float bandLevelDb(const float* levels, int i, int n)
{
    // Spreads n bands over the 32 slots and interpolates between the two nearest: with 5 bands,
    // band 1 reads position 7.75, a quarter of slot 7 and three quarters of slot 8. A single band
    // reads the middle.
    const float p = n <= 1 ? 15.5f : float(i) * 31.0f / float(n - 1);
    const int j = std::clamp(int(p), 0, kLevelSlots - 1);
    const float lower = levels[j];
    // At the last slot both ends are slot 31, so the top band stays within the array.
    const float upper = levels[std::min(j, kLevelSlots - 2) + 1];
    return lower + (upper - lower) * (p - float(j));
}

int bandForSlot(int slot, int n)
{
    if (n < 2)
        return 0;
    // The reverse of bandLevelDb's spread, taken to the nearest band: with 20 bands, slot 10 gives
    // 6.13 and so belongs to band 6.
    const float band = roundHalfAway(float(n - 1) * float(slot) / 31.0f);
    return std::clamp(int(band), 0, n - 1);
}

// Solves a state-variable filter for one frequency and Q. The tangent makes up for the frequency
// warping of the digital filter, and k is 1/Q, which bankPass multiplies back onto each stage's
// output.
BandCoef makeCoef(double freqHz, double q, double sampleRate)
{
    const double f = std::min(freqHz, kMaxFreqFraction * sampleRate);
    const double g = std::tan(std::numbers::pi * f / sampleRate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    return {float(a1), float(a2), float(g * a2), float(k)};
}

// Gives a band the same edges in Hz at any rate as it has at kDesignRate. The edges are found at
// the design rate, turned into Hz, and warped again for the real rate; centre and damping then
// follow from the two.
BandCoef designBand(double freqHz, double k, double sampleRate)
{
    constexpr double pi = std::numbers::pi;
    BandCoef plain = makeCoef(freqHz, 1.0 / k, sampleRate);
    // Sets k directly, as taking 1 / (1 / k) could round differently.
    plain.k = float(k);
    if (sampleRate == kDesignRate || freqHz > kMaxFreqFraction * kDesignRate)
        return plain;
    // The edges of a prewarped band-pass lie at g (sqrt(1 + k^2 / 4) -+ k / 2)
    // in the warped frequency, which maps back through atan.
    const double g = std::tan(pi * freqHz / kDesignRate);
    const double spread = std::sqrt(1.0 + 0.25 * k * k);
    const double lowEdge = std::atan(g * (spread - 0.5 * k)) * kDesignRate / pi;
    const double highEdge = std::atan(g * (spread + 0.5 * k)) * kDesignRate / pi;
    // An upper edge this close to half the sample rate has no usable tangent, so the plain design
    // stands in.
    if (highEdge >= 0.49 * sampleRate)
        return plain;
    const double w1 = std::tan(pi * lowEdge / sampleRate), w2 = std::tan(pi * highEdge / sampleRate);
    // The two edges multiply to g squared and differ by g times k, so at an unchanged rate these
    // lines would give back g and k.
    const double centre = std::sqrt(w1 * w2);
    const double damping = (w2 - w1) / centre;
    const double a1 = 1.0 / (1.0 + centre * (centre + damping));
    const double a2 = centre * a1;
    return {float(a1), float(a2), float(centre * a2), float(damping)};
}

VocoderDsp::VocoderDsp() : params_(paramTable())
{
    aK_.fill(1.0f);
    sK_.fill(1.0f);
    gain_.fill(1.0f);
    active_.fill(1.0f);
    scaleFrom_.fill(1.0f);
    scaleTo_.fill(1.0f);
    setBandWidth(16);
}

// Picks the widest vector that both the caller and the processor allow: 16 on a processor with AVX
// but no AVX-512 gives 8. Other architectures stay at 4.
void VocoderDsp::setBandWidth(int lanes)
{
    width_ = 4;
#if defined(__x86_64__)
    if (lanes >= 16 && __builtin_cpu_supports("avx512f"))
        width_ = 16;
    else if (lanes >= 8 && __builtin_cpu_supports("avx"))
        width_ = 8;
#endif
}

void VocoderDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    // Everything below depends on fs_, so it comes first. A rate that is zero, negative or not a
    // number falls back to the default.
    fs_ = sampleRate > 0.0 ? sampleRate : kDefaultRate;
    detector_.prepare(fs_, kDetectorLowHz, kDetectorHighHz);
    // These glides step once per kChunk frames, so their coefficients are worked out at that
    // slower rate; mix and output step per frame and use the full rate.
    low_.coeff = high_.coeff = zdpdsp::Smoother::coefficientFor(kLayoutGlideSeconds, fs_ / kChunk);
    const float shape = zdpdsp::Smoother::coefficientFor(kShapeGlideSeconds, fs_ / kChunk);
    formant_.coeff = sharpness_.coeff = shape;
    for (zdpdsp::Smoother& g : level_)
        g.coeff = shape;
    mix_.coeff = outGain_.coeff = zdpdsp::Smoother::coefficientFor(kGainGlideSeconds, fs_);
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
    // Zero makes the first frame run controlTick, which sets the oscillator increments before any
    // oscillator uses them.
    countdown_ = 0;
    consonantLp_[0] = consonantLp_[1] = 0.0f;
    phase_.fill(0.0f);
    // Drops the record of what was applied, so that refreshSettings works its coefficients out
    // again for a new rate even if no parameter was touched.
    appliedSerial_ = 0;
    refreshSettings();
    landOnValues();
    // The first block lands again on the values it finds, even those set
    // after this call.
    settleNext_ = true;
}

void VocoderDsp::landOnValues()
{
    settleGlides();
    carrierNote_ = followVoice_ ? detectedNote_ : fixedNote_;
}

void VocoderDsp::settleGlides()
{
    // The order matters: settled glides let designBands use the exact set values, and designBands
    // fills active_, which the band levels below multiply in.
    for (zdpdsp::Smoother* g : {&mix_, &outGain_, &low_, &high_, &formant_, &sharpness_})
        g->settle();
    gridPosition_ = 0;
    designBands();
    for (size_t b = 0; b < size_t(kMaxBands); ++b) {
        level_[b].target = gain_[b] * active_[b];
        level_[b].settle();
        // Equal ends make the gain ramp flat until the next glide step.
        scaleFrom_[b] = scaleTo_[b] = level_[b].current;
    }
}

void VocoderDsp::glideStep()
{
    // Filters are redesigned only while one of their glides is moving. The test comes before the
    // step, so the step that arrives is still followed by a design on the final values.
    if (!(low_.settled() && high_.settled() && formant_.settled() && sharpness_.settled())) {
        for (zdpdsp::Smoother* g : {&low_, &high_, &formant_, &sharpness_})
            g->step();
        designBands();
    }
    for (size_t b = 0; b < size_t(kMaxBands); ++b) {
        // Each ramp starts where the last one ended, so a band's gain has no jump between grid
        // steps.
        scaleFrom_[b] = scaleTo_[b];
        level_[b].target = gain_[b] * active_[b];
        scaleTo_[b] = level_[b].step();
    }
}

void VocoderDsp::designBands()
{
    const int n = appliedBands_;
    // Settled, the layout takes the set values themselves.
    const double low = low_.settled() ? lowHz_ : std::exp2(double(low_.current));
    const double high = high_.settled() ? highHz_ : std::exp2(double(high_.current));
    // High counts as at least an octave above Low, so that the ratio stays above 1 and the Q below
    // stays finite even when the two are set the wrong way round.
    const double ratio = std::max(2.0 * low, high) / low;
    const double r = std::pow(ratio, 1.0 / double(n - 1));
    // Q follows the spacing, so bands widen as they move apart. Neighbours an octave apart give
    // about 0.91 at Sharpness 50; 100 doubles that and 0 halves it. The next line holds Q to 0.6
    // to 40.
    const double q = std::sqrt(r) / (r - 1.0) * 0.644 * std::exp2((double(sharpness_.current) - 50.0) / 50.0);
    const double k = q < 0.6 ? 1.0 / 0.6 : 1.0 / std::min(q, 40.0);
    const double top = kMaxFreqFraction * fs_;
    const double shift = std::exp2(double(formant_.current) / 12.0);
    for (int b = 0; b < kMaxBands; ++b) {
        const size_t i = size_t(b);
        // Lanes past the count still run when the last vector is only partly full, so their
        // coefficients are zeroed.
        if (b >= n) {
            aA1_[i] = aA2_[i] = aA3_[i] = 0.0f;
            sA1_[i] = sA2_[i] = sA3_[i] = 0.0f;
            continue;
        }
        const double c = low * std::pow(ratio, double(b) / double(n - 1));
        const BandCoef a = designBand(c, k, fs_);
        aA1_[i] = a.a1;
        aA2_[i] = a.a2;
        aA3_[i] = a.a3;
        aK_[i] = a.k;
        const double s = c * shift;
        // A shifted band that leaves the usable range is faded out through its level glide, while
        // its filter is designed at the nearest frequency allowed.
        active_[i] = s > kLowestSynthesisHz && s < top ? 1.0f : 0.0f;
        const BandCoef y = designBand(std::clamp(s, kLowestSynthesisHz, top), k, fs_);
        sA1_[i] = y.a1;
        sA2_[i] = y.a2;
        sA3_[i] = y.a3;
        sK_[i] = y.k;
    }
}

void VocoderDsp::clearBands(int from)
{
    for (size_t b = size_t(std::max(from, 0)); b < size_t(kMaxBands); ++b) {
        for (size_t s = 0; s < 4; ++s) {
            an_[s][b] = 0.0f;
            synL_[s][b] = 0.0f;
            synR_[s][b] = 0.0f;
        }
        env_[b] = 0.0f;
        carEnv_[b] = 0.0f;
    }
}

void VocoderDsp::setParameter(uint32_t id, float value)
{
    // An unknown id or a value that is not finite is dropped, and the stored value stays.
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    const ondrel::zdp::ZdpParamInfo& row = paramTable()[id];
    value = std::clamp(value, row.minValue, row.maxValue);
    if (row.flags & ondrel::zdp::kParamStepped)
        value = roundHalfAway(value);
    float stored;
    params_.set(id, value, stored);
    // Raised after the store, so when refreshSettings sees the new serial it also sees the new
    // value.
    serial_.fetch_add(1, std::memory_order_acq_rel);
}

int VocoderDsp::carrierTrack() const
{
    // A track matters only when the sidechain is the carrier; -1 stands for none.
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

    // One-pole coefficient for a time constant: 10 ms at 48 kHz is 480 frames and gives about
    // 0.0021 per frame. Attack and release are in milliseconds, held to at least 0.01.
    const auto follower = [this](double seconds) { return float(1.0 - std::exp(-1.0 / (seconds * fs_))); };
    attack_ = follower(std::max(double(v[kAttack]), 0.01) * 0.001);
    release_ = follower(std::max(double(v[kRelease]), 0.01) * 0.001);
    fixed_ = follower(kCarrierFollowSeconds);
    consonants_ = v[kConsonants] * 0.01f;
    consonantCoef_ = float(1.0 - std::exp(-2.0 * std::numbers::pi * kConsonantCornerHz / fs_));
    mix_.target = v[kMix] * 0.01f;
    outGain_.target = float(std::pow(10.0, double(v[kOutput]) / 20.0));
    lowHz_ = v[kLow];
    highHz_ = v[kHigh];
    // Low and High glide as octaves, so a sweep moves evenly in pitch.
    low_.target = float(std::log2(lowHz_));
    high_.target = float(std::log2(highHz_));
    formant_.target = v[kFormant];
    sharpness_.target = v[kSharpness];

    int n = truncRound(v[kBands]);
    n = std::min(n < 5 ? kMinBands : n, kMaxBands);
    for (int b = 0; b < n; ++b)
        gain_[size_t(b)] = std::pow(10.0f, bandLevelDb(v + kBandLevel1, b, n) / 20.0f);
    if (n != appliedBands_) {
        // A new count lays every band out afresh: nothing to glide from.
        clearBands(std::min(n, appliedBands_));
        // Set before designBands, which reads the count from here.
        appliedBands_ = n;
        designBands();
        for (size_t b = 0; b < size_t(kMaxBands); ++b) {
            level_[b].target = gain_[b] * active_[b];
            level_[b].settle();
            scaleFrom_[b] = scaleTo_[b] = level_[b].current;
        }
    }
}

float VocoderDsp::controlTick()
{
    if (followVoice_) {
        const float target = detectedNote_ + transpose_;
        // Snap jumps straight to the nearest semitone. Otherwise each tick covers 4.5% of the
        // distance left, which halves it in about 15 ticks, or 5 ms at 48 kHz.
        if (snap_)
            carrierNote_ = roundHalfAway(target);
        else
            carrierNote_ += (target - carrierNote_) * kGlide;
    } else {
        carrierNote_ = fixedNote_;
    }
    // Half the detune goes each way: 10 puts the left oscillator 0.05 semitones below the note and
    // the right one as far above.
    const float d = detune_ * 0.005f;
    const float rate = float(fs_);
    for (int v = 0; v < voices_; ++v) {
        const float note = carrierNote_ + float(intervals_[v]);
        // Even entries feed the left side and odd ones the right, as carrier expects. The cap at
        // 0.45 keeps the two zones in blep apart.
        inc_[size_t(2 * v)] = std::min(noteHz(note - d) / rate, 0.45f);
        inc_[size_t(2 * v + 1)] = std::min(noteHz(note + d) / rate, 0.45f);
    }
    return noteHz(carrierNote_);
}

uint32_t VocoderDsp::stepNoise(int side)
{
    uint32_t x = noise_[side];
    // A xorshift generator: a state of zero would stay zero for good, so the seed must not be
    // zero.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise_[side] = x;
    return x;
}

void VocoderDsp::listen(float m)
{
    if (!detector_.push(m))
        return;
    // Weak, quiet or very low estimates are ignored, so the carrier holds its last note through
    // consonants and pauses.
    if (detector_.confidence >= kVoicedConfidence && detector_.rms >= kVoicedRms &&
        detector_.pitchHz > kVoicedLowestHz) {
        detectedNote_ = 12.0f * std::log2(detector_.pitchHz / 440.0f) + 69.0f;
        // The first accepted pitch is taken at once; later ones are approached by controlTick.
        if (!firstEstimate_) {
            carrierNote_ = detectedNote_ + transpose_;
            firstEstimate_ = true;
        }
    }
}

// Writes len frames of carrier for both sides. The offset at applies to the sidechain alone, since
// cL and cR already point at the stretch, and oscillator phases carry over to the next call.
void VocoderDsp::carrier(int mode, const float* scL, const float* scR, int at, int len, float* cL, float* cR)
{
    if (mode == 1) {
        for (int i = 0; i < len; ++i)
            cL[i] = signedUnit(stepNoise(0)) * 0.5f;
        for (int i = 0; i < len; ++i)
            cR[i] = signedUnit(stepNoise(1)) * 0.5f;
        return;
    }
    if (mode == 2) {
        std::copy(scL + at, scL + at + len, cL);
        std::copy(scR + at, scR + at + len, cR);
    } else {
        // Each side sums its voices in order, one oscillator at a time.
        std::fill(cL, cL + len, 0.0f);
        std::fill(cR, cR + len, 0.0f);
        const float shape = shape_;
        for (int o = 0; o < 2 * voices_; ++o) {
            float* side = o & 1 ? cR : cL;
            float p = phase_[size_t(o)];
            const float dt = inc_[size_t(o)];
            // A plain saw is the blend at shape 0, to the bit.
            for (int i = 0; i < len; ++i) {
                side[i] += shape == 0.0f ? sawSample(p, dt) : oscillatorSample(p, dt, shape);
                p += dt;
                if (p >= 1.0f)
                    p -= 1.0f;
            }
            phase_[size_t(o)] = p;
        }
        // Scaling by the root of the voice count keeps chords near the loudness of one note: four
        // voices are each scaled by 0.25.
        const float norm = 0.5f / std::sqrt(float(voices_));
        for (int i = 0; i < len; ++i) {
            cL[i] *= norm;
            cR[i] *= norm;
        }
    }
    if (consonants_ > 0.0f) {
        // The two sides' generators and low-passes are independent.
        const float amount = consonants_, coef = consonantCoef_;
        for (int s = 0; s < 2; ++s) {
            float* side = s == 0 ? cL : cR;
            float lp = consonantLp_[s];
            for (int i = 0; i < len; ++i) {
                const float w = signedUnit(stepNoise(s));
                lp += (w - lp) * coef;
                // What the low-pass leaves out is the noise above its corner, and it is added to
                // whichever carrier is in use.
                side[i] += amount * (w - lp) * kConsonantLevel;
            }
            consonantLp_[s] = lp;
        }
    }
}

// Runs the bands in vectors of kWidth, each through all len frames before the next, with filter
// state held in locals and written back at the end. The range must be a whole number of vectors,
// and sums must hold 32 floats per frame, left in the first 16 and right in the rest, cleared
// beforehand because bands add to it.
template <typename V>
[[gnu::always_inline]] inline void VocoderDsp::bankPass(int from, int to, const float* m, const float* cL,
                                                        const float* cR, const float* ramp, int len, float* sums)
{
    constexpr int kWidth = int(sizeof(V) / sizeof(float));
    using U = decltype(V{} < V{}); // the same lanes as integers
    // memcpy loads the lanes without asking the rows for the vector's alignment.
    const auto load = [](V& v, const Row& row, int b) { std::memcpy(&v, row.data() + b, sizeof v); };
    const auto store = [](Row& row, int b, const V& v) { std::memcpy(row.data() + b, &v, sizeof v); };
    const bool freeze = freeze_;
    for (int b = from; b < to; b += kWidth) {
        V a1, a2, a3, ak, y1, y2, y3, sk, scaleFrom, scaleTo;
        load(a1, aA1_, b), load(a2, aA2_, b), load(a3, aA3_, b), load(ak, aK_, b);
        load(y1, sA1_, b), load(y2, sA2_, b), load(y3, sA3_, b), load(sk, sK_, b);
        load(scaleFrom, scaleFrom_, b), load(scaleTo, scaleTo_, b);
        const V scaleStep = scaleTo - scaleFrom;
        V n0, n1, n2, n3, l0, l1, l2, l3, r0, r1, r2, r3, e, c;
        load(n0, an_[0], b), load(n1, an_[1], b), load(n2, an_[2], b), load(n3, an_[3], b);
        load(l0, synL_[0], b), load(l1, synL_[1], b), load(l2, synL_[2], b), load(l3, synL_[3], b);
        load(r0, synR_[0], b), load(r1, synR_[1], b), load(r2, synR_[2], b), load(r3, synR_[3], b);
        load(e, env_, b), load(c, carEnv_, b);
        const V attack = V{} + attack_, release = V{} + release_;
        // The carrier follower rises four times as fast as it falls, so the weight drops quickly
        // when a carrier band comes in.
        const V rise = V{} + 4.0f * fixed_, fall = V{} + fixed_;
        const V least = V{} + kLeastCarrierLevel, most = V{} + kMostBandWeight;
        // Band 16h + j sums into slot j, whatever the width.
        float* lane = sums + (b & 15);
        for (int i = 0; i < len; ++i, lane += 32) {
            V x = V{} + m[i];
            // Two equal stages in series give steeper band edges than one.
            bandPassInPlace(x, a1, a2, a3, n0, n1);
            x = ak * x;
            bandPassInPlace(x, a1, a2, a3, n2, n3);
            x = ak * x;
            // Freeze holds the envelopes alone. The filters keep running, so the followers find
            // current filter state when it is released.
            if (!freeze) {
                // Clearing the sign bit takes the absolute value of each lane.
                const V level = (V)((U)x & 0x7fffffff);
                e += (level - e) * (level > e ? attack : release);
            }
            V yL = V{} + cL[i];
            bandPassInPlace(yL, y1, y2, y3, l0, l1);
            yL = sk * yL;
            bandPassInPlace(yL, y1, y2, y3, l2, l3);
            yL = sk * yL;
            V yR = V{} + cR[i];
            bandPassInPlace(yR, y1, y2, y3, r0, r1);
            yR = sk * yR;
            bandPassInPlace(yR, y1, y2, y3, r2, r3);
            yR = sk * yR;
            const V aL = (V)((U)yL & 0x7fffffff), aR = (V)((U)yR & 0x7fffffff);
            // One follower on the louder side gives both sides the same weight and so keeps the
            // carrier's stereo balance.
            const V peak = aL > aR ? aL : aR;
            c += (peak - c) * (peak > c ? rise : fall);
            // Dividing by the carrier's own level leaves the voice's level on the band: voice 0.1
            // over carrier 0.5 gives 0.2. Voice 0.6 over a silent carrier would give 30 and is
            // held to 24.
            V w = e / (c > least ? c : least);
            w = (w < most ? w : most) * (scaleFrom + scaleStep * ramp[i]);
            V sumL, sumR;
            std::memcpy(&sumL, lane, sizeof sumL);
            std::memcpy(&sumR, lane + 16, sizeof sumR);
            sumL += w * yL;
            sumR += w * yR;
            std::memcpy(lane, &sumL, sizeof sumL);
            std::memcpy(lane + 16, &sumR, sizeof sumR);
        }
        store(an_[0], b, n0), store(an_[1], b, n1), store(an_[2], b, n2), store(an_[3], b, n3);
        store(synL_[0], b, l0), store(synL_[1], b, l1), store(synL_[2], b, l2), store(synL_[3], b, l3);
        store(synR_[0], b, r0), store(synR_[1], b, r1), store(synR_[2], b, r2), store(synR_[3], b, r3);
        store(env_, b, e), store(carEnv_, b, c);
    }
}

namespace {
using Lanes4 = float __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
using Lanes16 = float __attribute__((vector_size(64)));
} // namespace

void VocoderDsp::bankPlain(const float* m, const float* cL, const float* cR, const float* ramp, int len, float* sums)
{
    // Rounded up to whole vectors: 18 bands run as 20 lanes.
    bankPass<Lanes4>(0, (appliedBands_ + 3) / 4 * 4, m, cL, cR, ramp, len, sums);
}

#if defined(__x86_64__)
// Each lane runs the plain pass's operations (no fused multiply-adds), so
// the sums match it bit for bit. The bands past the last full vector run in
// the narrowest vector that holds them.
__attribute__((target("avx"))) void VocoderDsp::bankWide(const float* m, const float* cL, const float* cR,
                                                         const float* ramp, int len, float* sums)
{
    // With 21 bands, 0 to 15 run in two vectors of eight and the rest in two of four.
    const int full = appliedBands_ / 8 * 8;
    bankPass<Lanes8>(0, full, m, cL, cR, ramp, len, sums);
    bankPass<Lanes4>(full, (appliedBands_ + 3) / 4 * 4, m, cL, cR, ramp, len, sums);
}

// AVX-512 brings fused multiply-adds, which round once instead of twice. Contraction is turned off
// so that the sums keep the plain pass's bits.
__attribute__((target("avx512f"), optimize("fp-contract=off"))) void
VocoderDsp::bankWidest(const float* m, const float* cL, const float* cR, const float* ramp, int len, float* sums)
{
    const int full = appliedBands_ / 16 * 16;
    // With 26 bands, the 10 left over take another full vector; with 20, the 4 left over take one
    // of four.
    const int rest = appliedBands_ - full;
    bankPass<Lanes16>(0, full, m, cL, cR, ramp, len, sums);
    if (rest > 8)
        bankPass<Lanes16>(full, full + 16, m, cL, cR, ramp, len, sums);
    else if (rest > 4)
        bankPass<Lanes8>(full, full + 8, m, cL, cR, ramp, len, sums);
    else if (rest > 0)
        bankPass<Lanes4>(full, full + 4, m, cL, cR, ramp, len, sums);
}
#else
void VocoderDsp::bankWide(const float* m, const float* cL, const float* cR, const float* ramp, int len, float* sums)
{
    bankPlain(m, cL, cR, ramp, len, sums);
}

void VocoderDsp::bankWidest(const float* m, const float* cL, const float* cR, const float* ramp, int len, float* sums)
{
    bankPlain(m, cL, cR, ramp, len, sums);
}
#endif

void VocoderDsp::process(const float* inL, const float* inR, float* outL, float* outR, const float* const* sidechain,
                         int n)
{
    // inR and outR may be null, but without a left input and output nothing is done.
    if (n <= 0 || !inL || !outL)
        return;
    refreshSettings();
    // Runs after refreshSettings, so the first block starts on the values just read instead of
    // gliding to them.
    if (settleNext_) {
        landOnValues();
        settleNext_ = false;
    }
    const float* scL = sidechain ? sidechain[0] : nullptr;
    // A sidechain with one channel feeds both sides; with none, the next line falls back to the
    // oscillators.
    const float* scR = sidechain && sidechain[1] ? sidechain[1] : scL;
    const int mode = mode_ == 2 && !scL ? 0 : mode_;
    float hz = carrierHz_.load(std::memory_order_relaxed);

    // Passes end on the grid, so the glides step at the same frames
    // whatever the host's block.
    for (int from = 0, len = 0; from < n; from += len) {
        if (gridPosition_ == 0)
            glideStep();
        len = std::min(kChunk - gridPosition_, n - from);
        alignas(32) float m[kChunk], cL[kChunk], cR[kChunk], ramp[kChunk];
        // Counted from the grid, not from the pass, so a ramp split between two blocks carries on
        // and reaches 1 on the last frame before the next glide step.
        for (int i = 0; i < len; ++i)
            ramp[i] = float(gridPosition_ + i + 1) / float(kChunk);
        gridPosition_ = (gridPosition_ + len) % kChunk;
        for (int i = 0; i < len; ++i)
            m[i] = (inL[from + i] + (inR ? inR[from + i] : inL[from + i])) * 0.5f;
        // Between control ticks the oscillators' increments hold, so the
        // carrier runs a stretch at a time; the detector's estimates within
        // a stretch reach the carrier at the next tick, as sample by sample.
        for (int i = 0; i < len;) {
            // The stretch's first frame is heard before the tick, so an estimate that it completes
            // already counts in that tick.
            listen(m[i]);
            if (countdown_ == 0) {
                hz = controlTick();
                countdown_ = kControlInterval;
            }
            const int stretch = std::min(countdown_, len - i);
            for (int j = i + 1; j < i + stretch; ++j)
                listen(m[j]);
            countdown_ -= stretch;
            carrier(mode, scL, scR, from + i, stretch, cL + i, cR + i);
            i += stretch;
        }

        // Only the pass's own rows are cleared: a short block need not pay
        // for the whole buffer.
        alignas(64) float sums[kChunk * 32];
        std::fill(sums, sums + 32 * len, 0.0f);
        if (width_ == 16)
            bankWidest(m, cL, cR, ramp, len, sums);
        else if (width_ == 8)
            bankWide(m, cL, cR, ramp, len, sums);
        else
            bankPlain(m, cL, cR, ramp, len, sums);

        for (int i = 0; i < len; ++i) {
            const int at = from + i;
            const float wL = slotSum(sums + 32 * i) * kWetGain;
            const float wR = slotSum(sums + 32 * i + 16) * kWetGain;
            // Both inputs of a frame are read before either output is written, so the outputs may
            // be the input buffers.
            const float xL = inL[at];
            const float xR = inR ? inR[at] : xL;
            // Stepped once per frame for both sides, so left and right always share the same mix
            // and gain.
            const float mix = mix_.step(), gain = outGain_.step();
            outL[at] = gain * (xL * (1.0f - mix) + wL * mix);
            if (outR)
                outR[at] = gain * (xR * (1.0f - mix) + wR * mix);
        }
    }
    // Each value is atomic by itself but not as a set, so a reader may see levels from two
    // neighbouring blocks together.
    liveBands_.store(appliedBands_, std::memory_order_relaxed);
    for (int b = 0; b < kMaxBands; ++b)
        liveLevels_[size_t(b)].store(b < appliedBands_ ? lane(env_, b) : 0.0f, std::memory_order_relaxed);
    carrierHz_.store(hz, std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace zdvc
