/*
 * Builds one bank of band-limited single-cycle tables per sample rate by summing harmonics in an
 * inverse FFT, and plays them back as a note. noteOn picks the two waveforms around the shape
 * setting, bakes their mix into scratch tables and fixes the gains, filter blend and starting
 * amplitude. block then adds 32 samples per call to the output, taking pitch and filter from the
 * knot at its start and ramping the amplitude to the knot at its end. It continues from the phase,
 * filter memory and amplitude of the previous call, so a note needs noteOn first and then its
 * blocks in time order.
 */
#include "A2ieWavetable.h"

#include "fft.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace a2ie {

namespace synth {

namespace {

double topFrequency(double rate)
{
    // The fixed 18 kHz limit applies from about 43.5 kHz upwards; at 32 kHz the limit is 0.414 *
    // 32000 = 13248 Hz.
    return std::min(0.414 * rate, 18000.0);
}

// Duty cycle of the three pulse waves (square, pulse, narrow pulse).
double dutyOf(int waveform)
{
    return waveform == 3 ? 0.5 : waveform == 4 ? 0.25 : 0.12;
}

} // namespace

double tableFundamental(int t)
{
    return 16.0 * std::pow(2.0, t / 2.0);
}

void harmonic(int waveform, int k, double& a, double& b)
{
    a = 0.0;
    b = 0.0;
    switch (waveform) {
    case 0:
        b = k == 1 ? 1.0 : 0.0;
        break;
    case 1:
        // Odd harmonics fall with k squared and alternate in sign: k = 3 gives -8 / (9 pi^2), k =
        // 5 a positive value, and even k stays at zero.
        if (k % 2 == 1)
            b = (k % 4 == 1 ? 8.0 : -8.0) / (kPi * kPi * k * k);
        break;
    case 2:
        b = 2.0 / (kPi * k);
        break;
    default: {
        // With d = 0.5 the sine term vanishes and b is 4 / (pi k) for odd k and 0 for even k, the
        // square wave. The constant term of the pulse is not produced, so the tables carry no DC.
        const double d = dutyOf(waveform);
        a = 2.0 / (kPi * k) * std::sin(2.0 * kPi * k * d);
        b = 2.0 / (kPi * k) * (1.0 - std::cos(2.0 * kPi * k * d));
        break;
    }
    }
}

std::shared_ptr<Bank> buildBank(double rate)
{
    auto bank = std::make_shared<Bank>();
    bank->sampleRate = rate;
    const double top = topFrequency(rate);
    // At 48 kHz table 0 gets 18000 / 16 = 1125 harmonics and table 20 (16384 Hz) gets one. The
    // lower limit keeps the fundamental in every table; the upper one stays below bin 4096, where
    // k and kCycle - k would meet.
    for (int t = 0; t < kTables; ++t)
        bank->harmonics[size_t(t)] = std::clamp(int(std::floor(top / tableFundamental(t))), 1, 4095);
    bank->tables.assign(size_t(kWaveforms) * kTables * kTableSize, 0.0f);

    zdpdsp::Fft fft;
    fft.prepare(kCycle);
    std::vector<double> re(kCycle), im(kCycle);
    constexpr double half = kCycle / 2;
    for (int w = 0; w < kWaveforms; ++w) {
        for (int t = 0; t < kTables; ++t) {
            std::fill(re.begin(), re.end(), 0.0);
            std::fill(im.begin(), im.end(), 0.0);
            for (int k = 1; k <= bank->harmonics[size_t(t)]; ++k) {
                double a, b;
                harmonic(w, k, a, b);
                // Bins k and kCycle - k are complex conjugates, so the inverse transform is real.
                // The pair adds up to kCycle * (a cos + b sin), and the division by kCycle below
                // brings that back to the harmonic's amplitude.
                re[size_t(k)] = half * a;
                im[size_t(k)] = -half * b;
                re[size_t(kCycle - k)] = half * a;
                im[size_t(kCycle - k)] = half * b;
            }
            fft.transform(re.data(), im.data(), true);
            float* dst = bank->tables.data() + size_t(w * kTables + t) * kTableSize;
            for (int j = 0; j < kCycle; ++j)
                dst[j + 1] = float(re[size_t(j)] / kCycle);
            // These copies let readBlock fetch four neighbours without wrapping: its highest
            // index, 8191 + 3, is the last guard point. They must follow the loop that fills
            // dst[1] to dst[kCycle].
            dst[0] = dst[kCycle];
            dst[kCycle + 1] = dst[1];
            dst[kCycle + 2] = dst[2];
        }
    }
    return bank;
}

std::shared_ptr<const Bank> bankFor(double rate)
{
    static std::mutex mu;
    static std::map<double, std::shared_ptr<const Bank>> cache;
    const std::lock_guard<std::mutex> lock(mu);
    // The bank is built while the lock is held, so a caller asking for another rate waits too.
    // Entries stay in the cache for the life of the process.
    auto& slot = cache[rate];
    if (!slot)
        slot = buildBank(rate);
    return slot;
}

void readBlock(const float* a, const float* b, float c, uint32_t phase, uint32_t inc, float gain, float* acc)
{
    constexpr float kFrac = 1.0f / float(1u << 19);
    for (int j = 0; j < 32; ++j) {
        // The upper 13 bits of the phase select one of 8192 samples and the lower 19 are the
        // fraction. Unsigned overflow of phase is the wrap to the next cycle.
        const uint32_t i = phase >> 19;
        const float f = float(phase & 0x7FFFFu) * kFrac;
        float ym = a[i], y0 = a[i + 1], y1 = a[i + 2], y2 = a[i + 3];
        if (b) {
            ym += (b[i] - ym) * c;
            y0 += (b[i + 1] - y0) * c;
            y1 += (b[i + 2] - y1) * c;
            y2 += (b[i + 3] - y2) * c;
        }
        // The polynomial gives y0 at f = 0 and y1 at f = 1, so consecutive segments join without a
        // step.
        const float s = y0 + f * (0.5f * (y1 - ym) + f * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                                          f * (0.5f * (y2 - ym) + 1.5f * (y0 - y1))));
        acc[j] += s * gain;
        phase += inc;
    }
}

} // namespace synth

namespace {

constexpr int kReservedTables = synth::kTables;

// Table position of a fundamental in half-octave steps from 16 Hz.
double tablePosition(double f)
{
    // 440 Hz gives 2 * log2(27.5), about 9.56: between tables 9 and 10, a little nearer to 10. The
    // test keeps zero and negative frequencies out of the logarithm.
    return f > 0.0 ? 2.0 * std::log2(f / 16.0) : 0.0;
}

int tableIndex(double u)
{
    // Stopping at the last table but one means index + 1 is a valid table for the crossfade.
    return std::clamp(int(std::floor(u)), 0, synth::kTables - 2);
}

} // namespace

void SynthLayer::prewarm(double rate)
{
    rate_ = rate > 0.0 ? rate : 48000.0;
    bank_ = synth::bankFor(rate_);
    bankRate_ = rate_;
    // A note with a wide pitch range can need all the tables, so reserving for that many lets the
    // resize calls in noteOn stay within capacity.
    const size_t want = size_t(kReservedTables) * synth::kTableSize;
    if (scratch_.capacity() < want)
        scratch_.reserve(want);
}

double SynthLayer::env(double t) const
{
    if (t < p_.attack)
        return attackCurve(t / p_.attack);
    const double s = std::clamp(p_.sustain, 0.0, 1.0);
    // Falls from 1 at the end of the attack towards s: with s = 0.5, one decay time later the
    // value is 0.5 + 0.5 * 0.368 = 0.684.
    return s + (1.0 - s) * std::exp(-(t - p_.attack) / p_.decay);
}

void SynthLayer::morphInto(float* dst, int t) const
{
    const float* a = bank_->table(first_, t);
    const float* b = bank_->table(first_ + 1, t);
    const float m = float(morph_);
    for (int i = 0; i < synth::kTableSize; ++i)
        dst[i] = a[i] + (b[i] - a[i]) * m;
}

void SynthLayer::noteOn(double f0, const SynthParams& sp, const Params& params, double rate, const SynthKnot& knot0)
{
    p_ = sp;
    rate_ = rate > 0.0 ? rate : 48000.0;
    active_ = p_.level > 0.0;
    acc_ = 0.0;
    if (!active_)
        return;
    if (!bank_ || bankRate_ != rate_) {
        bank_ = synth::bankFor(rate_);
        bankRate_ = rate_;
    }

    const double v = std::clamp(p_.shape, 0.0, 1.0) * 5.0;
    // A shape of 0.5 gives v = 2.5, halfway between waveforms 2 and 3. At shape 1 the index stops
    // at 4 and morph_ becomes 1, so first_ + 1 is still a valid waveform.
    first_ = std::min(int(std::floor(v)), 4);
    morph_ = v - first_;

    const double spread = std::clamp(p_.spread, 0.0, 1.0);
    const double width = 3.0 + 47.0 * spread;
    static constexpr double kStartPhases[6] = {0.618034, 0.236068, 0.854102, 0.472136, 0.09017, 0.708204};
    unison_ = 1;
    ratio_[0] = 1.0;
    startPhase_[0] = 0.0;
    gain_[0] = 1.0f;
    double pairPower = 0.0;
    for (int pair = 0; pair < 3; ++pair) {
        // Pairs fade in one after another as spread grows: at 0.5 the gains are 1, 0.5 and 0,
        // which makes five copies with the centre one.
        const double g = std::clamp(3.0 * spread - pair, 0.0, 1.0);
        if (!(g > 0.0))
            continue;
        const double detune = width * (pair + 1) / 3.0;
        for (int side = 0; side < 2; ++side) {
            ratio_[size_t(unison_)] = std::pow(2.0, (side == 0 ? detune : -detune) / 1200.0);
            startPhase_[size_t(unison_)] = kStartPhases[2 * pair + side];
            gain_[size_t(unison_)] = float(g);
            ++unison_;
        }
        pairPower += g * g;
    }

    const double u = tablePosition(f0);
    const int I = tableIndex(u);
    const double J = std::clamp(u - I, 0.0, 1.0);
    const int nI = bank_->harmonics[size_t(I)];
    const int nNext = bank_->harmonics[size_t(I + 1)];
    double sum = 0.0;
    for (int k = 1; k <= nI; ++k) {
        double a0, b0, a1, b1;
        synth::harmonic(first_, k, a0, b0);
        synth::harmonic(first_ + 1, k, a1, b1);
        const double a = (1.0 - morph_) * a0 + morph_ * a1;
        const double b = (1.0 - morph_) * b0 + morph_ * b1;
        // Weights follow the playback crossfade: a harmonic found in both tables keeps weight 1,
        // while one missing from the next table counts as 1 - J.
        const double w = (1.0 - J) + (k <= nNext ? J : 0.0);
        sum += 0.5 * (a * a + b * b) * w * w;
    }
    meanPower_ = sum > 0.0 ? sum : 0.5;

    const double sub = std::clamp(p_.sub, 0.0, 1.0);
    // A sine of this amplitude has the power sub^2 * meanPower_, so the sum below can count it in
    // units of the centre copy's power. For sub = 1 and no pairs the total is twice meanPower_,
    // and outGain_ scales it to level^2 / 2.
    subGain_ = sub * std::sqrt(2.0 * meanPower_);
    outGain_ = p_.level * std::sqrt(0.5 / ((sub * sub + 2.0 * pairPower + 1.0) * meanPower_));

    staticPitch_ = params.pitchDrop == 0.0 && params.vibrato == 0.0;
    // With a fixed pitch the crossfade between neighbouring tables is constant too, so it is baked
    // into a single table and block reads no second one.
    if (staticPitch_) {
        tableBegin_ = I;
        tableEnd_ = I + 1;
        scratch_.resize(synth::kTableSize);
        std::vector<float>& dst = scratch_;
        morphInto(dst.data(), I);
        const float* a = bank_->table(first_, I + 1);
        const float* b = bank_->table(first_ + 1, I + 1);
        const float m = float(morph_), j = float(J);
        for (int i = 0; i < synth::kTableSize; ++i) {
            const float next = a[i] + (b[i] - a[i]) * m;
            dst[size_t(i)] += (next - dst[size_t(i)]) * j;
        }
    } else {
        const double lowest = f0 * std::pow(2.0, std::min(params.pitchDrop, 0.0) / 12.0 - params.vibrato / 1200.0);
        const double highest = f0 * std::pow(2.0, std::max(params.pitchDrop, 0.0) / 12.0 + params.vibrato / 1200.0);
        tableBegin_ = tableIndex(tablePosition(lowest));
        // The end is exclusive and includes the upper neighbour. For 440 Hz with a pitch drop of
        // 12 and no vibrato the positions run from 9.56 to 11.56, so tables 9 to 12 are prepared.
        tableEnd_ = tableIndex(tablePosition(highest)) + 2;
        scratch_.resize(size_t(tableEnd_ - tableBegin_) * synth::kTableSize);
        for (int t = tableBegin_; t < tableEnd_; ++t)
            morphInto(scratch_.data() + size_t(t - tableBegin_) * synth::kTableSize, t);
    }

    const double f = std::clamp(p_.filterShape, 0.0, 1.0);
    lp_ = f <= 0.5 ? 1.0 - 2.0 * f : 0.0;
    bp_ = f <= 0.5 ? 2.0 * f : 2.0 - 2.0 * f;
    hp_ = f <= 0.5 ? 0.0 : 2.0 * f - 1.0;
    k_ = 2.0 * (1.0 - std::clamp(p_.resonance, 0.0, 0.95));
    peakBound_ = 1.0 / k_ + 1.0;
    // Forces setCoefficients to run in full for the new note, whose damping and blend may differ
    // even when its cutoff equals the last one.
    lastCutoff_ = -1.0;
    s_ = 0.0f;
    r_ = 0.0f;

    const double a0 = outGain_ * env(knot0.t) * knot0.release * knot0.tremolo;
    amp_ = a0 < 1e-20 ? 0.0f : float(a0);
}

void SynthLayer::setCoefficients(const SynthKnot& k0)
{
    double e = 0.0;
    if (p_.filterEnv != 0.0) {
        const double g = k0.t < p_.attack ? attackCurve(k0.t / p_.attack) : std::exp(-(k0.t - p_.attack) / p_.envDecay);
        e = p_.filterEnv * g;
    }
    const double o = p_.wobble != 0.0 ? e + p_.wobble * k0.lfo : e;
    // The offset is in octaves: 1000 Hz with an offset of 2 becomes 4000 Hz.
    double cutoff = p_.cutoff * std::exp2(o);
    cutoff = cutoff < 20.0 ? 20.0 : std::min(cutoff, 0.45 * rate_);
    if (cutoff == lastCutoff_)
        return;
    lastCutoff_ = cutoff;
    const double g = std::tan(kPi * cutoff / rate_);
    const double a1 = 1.0 / (g * (g + k_) + 1.0);
    const double a2 = g * a1;
    const double a3 = g * a2;
    c1_ = float(a1);
    c2_ = float(a2);
    c3_ = float(a3);
    // High-pass is x - k_ * band - low, so the three-way blend collapses to one factor each for
    // the input, band and low outputs.
    cHp_ = float(hp_);
    cBand_ = float(k_ * (bp_ - hp_));
    cLow_ = float(lp_ - hp_);
}

void SynthLayer::block(const SynthKnot& k0, const SynthKnot& k1, float* out)
{
    if (!active_)
        return;
    const double d = k0.t < p_.attack ? 1.0 : env(k0.t);
    // During the attack a small envelope does not end the note, since it is still rising; there
    // only the release gain can. peakBound_ allows for resonance lifting the level.
    if ((d * k0.release * peakBound_ < 1e-5 && k0.t >= p_.attack) || k0.release * peakBound_ < 1e-5) {
        active_ = false;
        return;
    }
    const double target = outGain_ * env(k1.t) * k1.release * k1.tremolo;
    const float next = target < 1e-20 ? 0.0f : float(target);
    setCoefficients(k0);

    const float* ta = scratch_.data();
    const float* tb = nullptr;
    float cross = 0.0f;
    if (!staticPitch_) {
        const double u = tablePosition(k0.freq);
        const int A = tableIndex(u);
        cross = float(std::clamp(u - A, 0.0, 1.0));
        const int index = A < tableBegin_ ? 0 : std::min(A, tableEnd_ - 2) - tableBegin_;
        ta = scratch_.data() + size_t(index) * synth::kTableSize;
        tb = ta + synth::kTableSize;
    }

    float acc[32] = {};
    constexpr double kTwo32 = 4294967296.0;
    for (int v = 0; v < unison_; ++v) {
        // Each copy's phase is derived from the one running count acc_, so rounding in the 32-bit
        // increment lasts no longer than a block.
        const double cycles = acc_ * ratio_[size_t(v)] + startPhase_[size_t(v)];
        const double phase = std::min((cycles - std::floor(cycles)) * kTwo32, 4294967295.0);
        const double inc = std::nearbyint(ratio_[size_t(v)] * k0.freq / rate_ * kTwo32);
        synth::readBlock(ta, tb, cross, uint32_t(phase), uint32_t(uint64_t(inc)), gain_[size_t(v)], acc);
    }
    if (subGain_ > 0.0) {
        const double w = kPi * k0.freq / rate_;
        const double half = acc_ * 0.5;
        const double ph = 2.0 * kPi * (half - std::floor(half));
        const double sw = std::sin(0.5 * w);
        const double q = 4.0 * sw * sw;
        double y = std::sin(ph);
        // vel starts as the difference between the next sample and this one, and the recursion
        // then yields a sine at half the note's frequency without a libm call per sample.
        double vel = std::sin(w) * std::cos(ph) - 0.5 * q * y;
        const float g = float(subGain_);
        for (int j = 0; j < 32; ++j) {
            acc[j] += float(y) * g;
            y += vel;
            vel -= q * y;
        }
    }

    float s = s_, r = r_, amp = amp_;
    const float step = (next - amp_) / 32.0f;
    for (int j = 0; j < 32; ++j) {
        const float x = acc[j];
        const float dd = x - r;
        const float band = c1_ * s + c2_ * dd;
        const float low = r + c2_ * s + c3_ * dd;
        s = 2.0f * band - s;
        r = 2.0f * low - r;
        out[j] += (cHp_ * x + cLow_ * low + cBand_ * band) * amp;
        amp += step;
    }
    s_ = s;
    r_ = r;
    // Storing the target instead of the summed ramp drops the rounding error, so the next block
    // starts exactly on its knot.
    amp_ = next;
    // acc_ is not wrapped to one cycle: the sub needs half of it and the detuned copies need
    // multiples that are not whole, so a wrap would make them jump.
    acc_ += k0.freq * 32.0 / rate_;
}

} // namespace a2ie
