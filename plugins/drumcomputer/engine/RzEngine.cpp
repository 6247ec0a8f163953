/*
 * Turns hits on the fifteen voices into stereo audio: each voice reads its recording at a pitch,
 * may be coarsened by the grit stage, and is mixed left, right and into the send of one shared
 * room. startHit fills a slot, render walks the slots in chunks of at most 64 frames, and the room
 * adds its gated tail to the finished mix. The first fifteen slots hold the current hits, the next
 * fifteen their fading predecessors. sampleRate must be set before setGrit or startHit, and
 * setGate must follow GatedRoom::prepare, because their results are counted in samples.
 */
#include "RzEngine.h"

#include "float4.h"
#include "log_exp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace rzcomp {

namespace {

// Length of the fade at a recording's end in output samples, so it lasts equally long at any
// pitch.
constexpr int kEndFade = 44;

// Per-sample factor of a one-pole follower: after `seconds` the distance to the target has shrunk
// to 1/e. 0.02 s at 48 kHz is 960 samples and gives about 0.99896.
float expCoef(double seconds, double sr)
{
    return float(std::exp(-1.0 / (seconds * sr)));
}

} // namespace

// The level count need not be whole: 11.31 gives top_ = 11, and full scale then lands on (256^(11
// / 11.31) - 1) / 255, about 0.857.
void GritCurve::setLevels(float levels)
{
    levels = std::clamp(levels, 1.0f, float(kMaxLevels));
    if (levels == levels_)
        return;
    levels_ = levels;
    // The companded value t = log256(1 + 255 m) x levels rounds to q from
    // t = q - 1/2 on; level q is (256^(q / levels) - 1) / 255.
    top_ = int(levels + 0.5f);
    // Both run on 256^x - 1 itself (d' = d step + (step - 1)), so that the
    // small ones keep their precision.
    const double lnStep = std::log(256.0) / double(levels);
    const double stepLess = std::expm1(lnStep);
    // Starts at t = -1/2, half a step below zero, so the first pass of the loop yields the
    // boundary at t = 1/2.
    double bound = std::expm1(-0.5 * lnStep);
    double value = 0.0;
    values_[0] = 0.0f;
    bounds_[0] = 0.0f;
    for (int q = 1; q <= top_; ++q) {
        bound += bound * stepLess + stepLess;
        value += value * stepLess + stepLess;
        const double b = bound / 255.0;
        float up = float(b);
        // Rounding may land just below the exact boundary; one float up keeps m >= bounds_[q] true
        // only when m really reaches it.
        if (double(up) < b)
            up = std::nextafter(up, 2.0f);
        bounds_[size_t(q)] = up;
        values_[size_t(q)] = float(value / 255.0);
    }
}

// With 128 levels, 0.5 compands to t = 112.1 and picks level 112, whose value is (2^7 - 1) / 255 =
// 0.498. Magnitudes above 1 count as 1.
float GritCurve::quantise(float x) const
{
    const float m = std::min(std::fabs(x), 1.0f);
    // A first guess from the float's bits: log2(1 + 255 m) within 0.005 as
    // exponent plus fraction f + 0.3466 f (1 - f); then the bounds decide.
    const float a = 1.0f + 255.0f * m;
    int32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const float f = float(bits & 0x7fffff) * (1.0f / 8388608.0f);
    // a runs from 1 to 256, so the sign bit is clear and the exponent is 0 to 8. The factor 0.125
    // below turns log2 into log256.
    const float log2a = float((bits >> 23) - 127) + f + 0.3466f * f * (1.0f - f);
    int q = std::clamp(int(log2a * 0.125f * levels_ + 0.5f), 0, top_);
    while (q < top_ && m >= bounds_[size_t(q + 1)])
        ++q;
    while (q > 0 && m < bounds_[size_t(q)])
        --q;
    const float y = values_[size_t(q)];
    return x < 0.0f ? -y : y;
}

// Each line's gains are set per pass, so that it loses 60 dB in 3.2 s while open and in 0.1 s once
// closed. At 48 kHz the first line has 542 samples, which gives about 0.976 and 0.458.
void GatedRoom::prepare(double sr)
{
    static constexpr double kSeconds[kLines] = {0.0113, 0.0137, 0.0179, 0.0191, 0.0233, 0.0271, 0.0317, 0.0379};
    std::array<std::vector<float>, kLines> lines;
    std::array<int32_t, kLines> lengths{};
    // A rate whose lines would not fit their int32 positions is refused
    // before anything changes.
    if (!(sr > 0.0) || kSeconds[kLines - 1] * sr >= 2147483647.0)
        throw std::length_error("sample rate out of the room's range");
    for (int k = 0; k < kLines; ++k) {
        int32_t n = int32_t(kSeconds[k] * sr);
        if (n < 9)
            n = 8;
        lengths[size_t(k)] = n;
        lines[size_t(k)].assign(size_t(n), 0.0f);
    }
    int32_t pre = int32_t(0.008 * sr);
    if (pre < 2)
        pre = 1;
    std::vector<float> preLine(size_t(pre), 0.0f);

    // Nothing below throws: the room changes only once every line exists.
    lines_ = std::move(lines);
    preDelay_ = std::move(preLine);
    sampleRate_ = sr;
    for (int k = 0; k < kLines; ++k) {
        const double L = lengths[size_t(k)];
        length_[size_t(k)] = lengths[size_t(k)];
        write_[size_t(k)] = 0;
        openGain_[size_t(k)] = float(std::pow(10.0, -3.0 * L / (3.2 * sr)));
        closedGain_[size_t(k)] = float(std::pow(10.0, -3.0 * L / (0.1 * sr)));
    }
    preLength_ = pre;
    dampCoef_ = float(std::exp(-53407.07511102643 / sr));
    fastAttack_ = expCoef(0.0005, sr);
    fastRelease_ = expCoef(0.02, sr);
    slowRelease_ = expCoef(0.15, sr);
    gateAttack_ = expCoef(0.0008, sr);
    gateRelease_ = expCoef(0.10826322986373658, sr);
    lockout_ = int32_t(0.03 * sr);
    hpCoef_ = float(1.0 - std::exp(-1130.9733552923244 / sr));
    limAttack_ = expCoef(0.0003, sr);
    limRelease_ = expCoef(0.08, sr);
    // Forgets the last Gate value, so the next setGate works out hold and release for this rate;
    // holdLength_ keeps its old count until then.
    cachedGate_ = -1.0f;
    reset();
}

void GatedRoom::reset()
{
    for (auto& line : lines_)
        std::fill(line.begin(), line.end(), 0.0f);
    std::fill(preDelay_.begin(), preDelay_.end(), 0.0f);
    damp_.fill(0.0f);
    fast_ = slow_ = gate_ = 0.0f;
    hpState_ = 0.0f;
    limLevel_ = 0.0f;
    countdown_ = 0;
    preWrite_ = 0;
    // The lockout counts as already served, so the first hit after a reset can open the gate at
    // once.
    sinceOnset_ = lockout_;
}

// The hold grows exponentially from 0.12 s at 0 to 1.5 s at 1. The release falls by 60 dB in twice
// the hold, but at least 0.3 s; dividing by 6.9078, the natural logarithm of 1000, turns that into
// a time constant.
void GatedRoom::setGate(float g)
{
    if (g == cachedGate_)
        return;
    cachedGate_ = g;
    const double w = 0.12 * std::pow(12.5, double(g));
    holdLength_ = int32_t(w * sampleRate_);
    gateRelease_ = float(std::exp(-1.0 / (std::max(2.0 * w, 0.3) / 6.9078 * sampleRate_)));
}

void GatedRoom::process(float s, float amount, float& left, float& right)
{
    process(&s, amount, &left, &right, 1);
}

// Finds onsets by comparing a fast follower with a slow one, which lags behind on a hit. The
// detector hears the raw send, while the lines get it high-passed and pre-delayed.
void GatedRoom::front(float s, float& gate, float& in, float& high)
{
    const float e = std::fabs(s);
    fast_ = e + (fast_ - e) * (fast_ < e ? fastAttack_ : fastRelease_);
    if (slow_ < fast_)
        slow_ += (fast_ - slow_) * 0.0008f;
    else
        slow_ = fast_ + (slow_ - fast_) * slowRelease_;

    // Stops at lockout_, so the count cannot overflow during a long pause.
    if (sinceOnset_ < lockout_)
        ++sinceOnset_;
    // A new onset during the hold starts the full hold again, but not within 30 ms of the last
    // one.
    if (fast_ > 0.003f && fast_ > 1.6f * slow_ && sinceOnset_ >= lockout_) {
        countdown_ = holdLength_;
        sinceOnset_ = 0;
    }
    float target = 0.0f;
    // The sample that uses up the count already aims at 0: a hold of 3 gives the targets 1, 1, 0.
    if (countdown_ > 0)
        target = countdown_-- == 1 ? 0.0f : 1.0f;
    gate_ = target + (gate_ - target) * (target > gate_ ? gateAttack_ : gateRelease_);
    gate = gate_;

    hpState_ += (s - hpState_) * hpCoef_;
    high = s - hpState_;

    // Reading the cell before overwriting it makes the delay exactly preLength_ samples.
    const float d = preDelay_[size_t(preWrite_)];
    preDelay_[size_t(preWrite_)] = high;
    if (++preWrite_ >= preLength_)
        preWrite_ = 0;
    in = d * 0.35f;
}

void GatedRoom::linesOne(float gate, float in, float h, float& left, float& right)
{
    float o[kLines];
    float sum = 0.0f;
    for (int k = 0; k < kLines; ++k) {
        o[k] = lines_[size_t(k)][size_t(write_[size_t(k)])];
        sum += o[k];
    }
    // This is twice the average of the eight lines. Subtracting it mixes them without changing
    // their total energy (eight ones become eight minus ones), so the decay depends on the gains
    // and the damping alone.
    const float mean = sum * 0.25f;
    // The long decay holds while the gate envelope is above 0.001; below that the gain slides down
    // to the closed one.
    const float open = std::min(1000.0f * gate, 1.0f);
    for (int k = 0; k < kLines; ++k) {
        const size_t i = size_t(k);
        const float g = open * (openGain_[i] - closedGain_[i]) + closedGain_[i];
        const float x = (o[k] - mean) * g;
        damp_[i] = x + (damp_[i] - x) * dampCoef_;
        // Adding and removing 1e-20 rounds vanishing values to zero, so a decaying line does not
        // fill up with slow denormals.
        lines_[i][size_t(write_[i])] = (damp_[i] + in + 1e-20f) - 1e-20f;
        if (++write_[i] >= length_[i])
            write_[i] = 0;
    }
    left = o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] + o[7] + h;
    right = o[0] + o[1] - o[2] + o[3] + o[4] - o[5] - o[6] - o[7] + h;
}

// Must stay in step with linesOne, since process switches between them mid-chunk. The caller
// ensures that four cells are left before the end of each line, so a write position that wraps
// lands exactly on 0.
void GatedRoom::linesFour(const float* gate, const float* in, const float* high, float* left, float* right)
{
    using zdpdsp::Float4;
    Float4 o[kLines];
    Float4 sum{};
    for (int k = 0; k < kLines; ++k) {
        o[k] = zdpdsp::loadFloat4(lines_[size_t(k)].data() + write_[size_t(k)]);
        sum += o[k];
    }
    const Float4 mean = sum * 0.25f;
    Float4 open = zdpdsp::loadFloat4(gate) * 1000.0f;
    open = open < 1.0f ? open : Float4{} + 1.0f;
    const Float4 input = zdpdsp::loadFloat4(in);
    for (int k = 0; k < kLines; ++k) {
        const size_t i = size_t(k);
        const Float4 g = open * (openGain_[i] - closedGain_[i]) + closedGain_[i];
        const Float4 x = (o[k] - mean) * g;
        // The damping filter runs along the four samples of its line.
        Float4 d;
        float state = damp_[i];
        for (int j = 0; j < 4; ++j) {
            state = x[j] + (state - x[j]) * dampCoef_;
            d[j] = state;
        }
        damp_[i] = state;
        zdpdsp::storeFloat4(lines_[i].data() + write_[i], (d + input + 1e-20f) - 1e-20f);
        write_[i] += 4;
        if (write_[i] >= length_[i])
            write_[i] -= length_[i];
    }
    const Float4 h = zdpdsp::loadFloat4(high);
    zdpdsp::storeFloat4(left, o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] + o[7] + h);
    zdpdsp::storeFloat4(right, o[0] + o[1] - o[2] + o[3] + o[4] - o[5] - o[6] - o[7] + h);
}

void GatedRoom::process(const float* send, float amount, float* left, float* right, int frames)
{
    using zdpdsp::Float4;
    if (!prepared())
        return;
    alignas(16) float gates[kChunk];
    alignas(16) float ins[kChunk];
    alignas(16) float highs[kChunk];
    alignas(16) float ls[kChunk];
    alignas(16) float rs[kChunk];
    alignas(16) float levels[kChunk];
    for (int done = 0; done < frames; done += kChunk) {
        const int count = std::min(kChunk, frames - done);
        for (int n = 0; n < count; ++n)
            front(send[done + n], gates[n], ins[n], highs[n]);

        int n = 0;
        while (n < count) {
            bool clear = count - n >= 4;
            // A single line about to wrap sends all eight through linesOne until it has passed its
            // end.
            for (int k = 0; k < kLines && clear; ++k)
                clear = write_[size_t(k)] + 4 <= length_[size_t(k)];
            if (clear) {
                linesFour(gates + n, ins + n, highs + n, ls + n, rs + n);
                n += 4;
            } else {
                linesOne(gates[n], ins[n], highs[n], ls[n], rs[n]);
                ++n;
            }
        }

        for (n = 0; n < count; ++n) {
            // The level is taken before the gate is applied, so a closing gate does not make the
            // limiter turn up.
            const float m = std::max(std::fabs(ls[n]), std::fabs(rs[n]));
            limLevel_ = m + (limLevel_ - m) * (limLevel_ < m ? limAttack_ : limRelease_);
            levels[n] = limLevel_;
        }
        // Rounds up to whole groups of four, such as 61 to 64, and zeroes the spare lanes so that
        // the vector loop reads defined values.
        const int lanes = (count + 3) & ~3;
        for (n = count; n < lanes; ++n)
            levels[n] = gates[n] = ls[n] = rs[n] = 0.0f;
        // The limiter's (0.01 / level)^(5/6) above 0.01, four samples at once
        // on the kit's logarithm and power: within 1.3e-6 relative of the
        // closed form for levels up to 1e4.
        for (n = 0; n < lanes; n += 4) {
            const Float4 level = zdpdsp::loadFloat4(levels + n);
            // The floor avoids a division by zero in silence. A level of 0.64 is 64 times the
            // threshold, gets (1/64)^(5/6) = 1/32 and comes out at 0.02.
            const Float4 loud = level > 0.01f ? level : Float4{} + 0.01f;
            const Float4 power = zdpdsp::exp2Approx(zdpdsp::log2Approx(0.01f / loud) * 0.8333333f);
            const Float4 c = level > 0.01f ? power : Float4{} + 1.0f;
            const Float4 k = zdpdsp::loadFloat4(gates + n) * c * (amount * 10.0f);
            zdpdsp::storeFloat4(ls + n, zdpdsp::loadFloat4(ls + n) * k);
            zdpdsp::storeFloat4(rs + n, zdpdsp::loadFloat4(rs + n) * k);
        }
        for (n = 0; n < count; ++n) {
            left[done + n] += ls[n];
            right[done + n] += rs[n];
        }
    }
}

void Engine::reset()
{
    playSlots.fill(Slot{});
    room.reset();
}

void Engine::setGrit(float g)
{
    if (!(g > 0.001f)) {
        gritOn = false;
        gritStep = 1.0;
        gritLevels = 128.0f;
        return;
    }
    gritOn = true;
    gritStep = std::min(1.0, std::pow(0.6349206349206349, 2.0 * double(g)) * 44100.0 / sampleRate);
    const double bits = std::max(12.0 - 8.0 * double(g), 4.5);
    gritLevels = float(std::pow(2.0, bits - 1.0));
    gritCurve.setLevels(gritLevels);
}

// The factor 1.414 makes the centre come out at gain 1 on both sides, and a hard-panned voice at
// 1.414 on one. The send follows the level but not the pan. A new tune is heard from the next hit
// on, because startHit fixes the increment.
void Engine::setVoiceMix(int voice, float levelDb, float pan, float roomSend, float tune)
{
    const float gain = levelDb <= -60.0f ? 0.0f : float(std::pow(10.0, double(levelDb) / 20.0));
    const float angle = (pan + 1.0f) * 0.7853982f;
    VoiceMix& m = mix[size_t(voice)];
    m.left = std::cos(angle) * gain * 1.4142135f;
    m.right = std::sin(angle) * gain * 1.4142135f;
    m.send = gain * roomSend;
    m.tune = tune;
}

// Velocity 0.25 gives p = 0.125, so the gain is 0.125 at full sense and 0.5625 at half.
void Engine::startHit(int voice, float velocity, float velocitySense, const Sound& sound)
{
    const float w = velocity > 0.0f ? std::min(velocity, 1.0f) : 0.0f;
    const float p = w * std::sqrt(w);
    if (sound.data == nullptr || sound.frames <= 0)
        return;
    Slot& slot = playSlots[size_t(voice)];
    if (slot.sample != nullptr) {
        // The copy keeps position and grit state, so the old hit goes on without a jump. Each
        // voice has one tail slot, and a newer tail replaces an older one.
        Slot& tail = playSlots[size_t(kVoiceCount + voice)];
        tail = slot;
        tail.fadeCounter = tail.fadeLength = fadeLength();
    }
    slot = Slot{};
    slot.sample = &sound;
    slot.gain = 1.0f - velocitySense * (1.0f - p);
    slot.increment =
        std::exp2((double(mix[size_t(voice)].tune) + double(sound.tune)) / 12.0) * sound.sampleRate / sampleRate;
}

int32_t Engine::fadeLength() const
{
    const int32_t n = int32_t(0.003 * sampleRate);
    return n < 2 ? 1 : n;
}

// Slots already fading are left alone, as a restart would jump them back to full level.
void Engine::fadeAll()
{
    for (Slot& s : playSlots)
        if (s.sample != nullptr && s.fadeCounter < 0)
            s.fadeCounter = s.fadeLength = fadeLength();
}

float Engine::slotValue(Slot& s)
{
    const Sound& snd = *s.sample;
    const int64_t frames = snd.frames;
    const int64_t i = int64_t(s.position);
    if (i >= frames) {
        s = Slot{};
        return 0.0f;
    }
    const float* d = snd.data;
    const float f = float(s.position - double(i));
    float x;
    // On whole positions the sample passes unchanged. Elsewhere a cubic through four neighbours is
    // used, with the first sample repeated before the start and silence assumed past the end.
    if (f == 0.0f) {
        x = d[i];
    } else {
        const float xm1 = i > 0 ? d[i - 1] : d[i];
        const float x0 = d[i];
        const float x1 = i + 1 < frames ? d[i + 1] : 0.0f;
        const float x2 = i + 2 < frames ? d[i + 2] : 0.0f;
        const float c = (x1 - xm1) * 0.5f;
        const float a1 = x0 - x1;
        const float b1 = c + a1;
        const float a = b1 + a1 + (x2 - x0) * 0.5f;
        const float b = b1 + a;
        x = ((a * f - b) * f + c) * f + x0;
    }
    s.position += s.increment;
    x *= snd.gain;
    if (gritOn) {
        // A new slot starts with phase 1, so its first sample is captured at once. With a step of
        // 0.37 the captures fall on samples 0, 2 and 5.
        s.holdPhase += gritStep;
        if (s.holdPhase >= 1.0) {
            s.holdPhase -= 1.0;
            s.held = gritCurve.quantise(x);
        }
        x = s.held;
    }
    // Measured after the advance, so the last sample reaches 0: for 100 frames at increment 1,
    // frame 56 is scaled by 43/44 and frame 99 by 0.
    const double left = double(frames) - s.position;
    const double fadeSpan = s.increment * kEndFade;
    if (fadeSpan > left)
        x *= float(std::max(0.0, left / fadeSpan));
    x *= s.gain;
    // A length of 3 scales by 1, 2/3, 1/3 and 0, then frees the slot.
    if (s.fadeCounter >= 0) {
        x *= float(s.fadeCounter) / float(s.fadeLength);
        if (s.fadeCounter-- == 0)
            s = Slot{};
    }
    return x;
}

void Engine::render(float* left, float* right, int frames)
{
    for (int done = 0; done < frames; done += kChunk)
        renderChunk(left != nullptr ? left + done : nullptr, right != nullptr ? right + done : nullptr,
                    std::min(kChunk, frames - done));
}

// Mixes into local buffers even when an output is null, so slots and room advance the same either
// way.
void Engine::renderChunk(float* left, float* right, int frames)
{
    alignas(16) float l[kChunk] = {};
    alignas(16) float r[kChunk] = {};
    alignas(16) float send[kChunk] = {};
    alignas(16) float sum[kChunk];
    for (int v = 0; v < kVoiceCount; ++v) {
        // The hit, then its tail added: a slot that falls idle gives 0 from
        // there on.
        bool sounding = false;
        for (Slot* s : {&playSlots[size_t(v)], &playSlots[size_t(kVoiceCount + v)]}) {
            if (s->sample == nullptr)
                continue;
            for (int n = 0; n < frames; ++n) {
                const float x = s->sample != nullptr ? slotValue(*s) : 0.0f;
                sum[n] = sounding ? sum[n] + x : x;
            }
            sounding = true;
        }
        if (!sounding)
            continue;
        const VoiceMix& m = mix[size_t(v)];
        for (int n = 0; n < frames; ++n) {
            l[n] += sum[n] * m.left;
            r[n] += sum[n] * m.right;
            send[n] += sum[n] * m.send;
        }
    }
    // At room level 0 the room is skipped and its state stands still until the level rises again.
    if (roomLevel > 0.0f && room.prepared())
        room.process(send, roomLevel, l, r, frames);
    if (left != nullptr)
        std::copy(l, l + frames, left);
    if (right != nullptr)
        std::copy(r, r + frames, right);
}

} // namespace rzcomp
