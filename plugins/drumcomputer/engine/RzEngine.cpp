#include "RzEngine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace rzcomp {

namespace {

constexpr float kLn256 = 5.5451775f;
constexpr int kEndFade = 44;

float expCoef(double seconds, double sr)
{
    return float(std::exp(-1.0 / (seconds * sr)));
}

} // namespace

float muLawQuantise(float x, float levels)
{
    const float m = std::min(std::fabs(x), 1.0f);
    const float t = std::log(1.0f + 255.0f * m) / kLn256 * levels;
    const float q = float(int(t + 0.49999997f));
    const float y = (std::exp(q / levels * kLn256) - 1.0f) / 255.0f;
    return x < 0.0f ? -y : y;
}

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
    sinceOnset_ = lockout_;
}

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
    if (!prepared())
        return;
    const float e = std::fabs(s);
    fast_ = e + (fast_ - e) * (fast_ < e ? fastAttack_ : fastRelease_);
    if (slow_ < fast_)
        slow_ += (fast_ - slow_) * 0.0008f;
    else
        slow_ = fast_ + (slow_ - fast_) * slowRelease_;

    if (sinceOnset_ < lockout_)
        ++sinceOnset_;
    if (fast_ > 0.003f && fast_ > 1.6f * slow_ && sinceOnset_ >= lockout_) {
        countdown_ = holdLength_;
        sinceOnset_ = 0;
    }
    float target = 0.0f;
    if (countdown_ > 0)
        target = countdown_-- == 1 ? 0.0f : 1.0f;
    gate_ = target + (gate_ - target) * (target > gate_ ? gateAttack_ : gateRelease_);

    hpState_ += (s - hpState_) * hpCoef_;
    const float h = s - hpState_;

    const float d = preDelay_[size_t(preWrite_)];
    preDelay_[size_t(preWrite_)] = h;
    if (++preWrite_ >= preLength_)
        preWrite_ = 0;
    const float in = d * 0.35f;

    float o[kLines];
    float sum = 0.0f;
    for (int k = 0; k < kLines; ++k) {
        o[k] = lines_[size_t(k)][size_t(write_[size_t(k)])];
        sum += o[k];
    }
    const float mean = sum * 0.25f;
    const float open = std::min(1000.0f * gate_, 1.0f);
    for (int k = 0; k < kLines; ++k) {
        const size_t i = size_t(k);
        const float g = open * (openGain_[i] - closedGain_[i]) + closedGain_[i];
        const float x = (o[k] - mean) * g;
        damp_[i] = x + (damp_[i] - x) * dampCoef_;
        lines_[i][size_t(write_[i])] = (damp_[i] + in + 1e-20f) - 1e-20f;
        if (++write_[i] >= length_[i])
            write_[i] = 0;
    }

    const float L = o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] + o[7] + h;
    const float R = o[0] + o[1] - o[2] + o[3] + o[4] - o[5] - o[6] - o[7] + h;
    const float m = std::max(std::fabs(L), std::fabs(R));
    limLevel_ = m + (limLevel_ - m) * (limLevel_ < m ? limAttack_ : limRelease_);
    const float c = limLevel_ > 0.01f ? std::pow(0.01f / limLevel_, 0.8333333f) : 1.0f;
    const float k = amount * gate_ * c * 10.0f;
    left += L * k;
    right += R * k;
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
}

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

void Engine::startHit(int voice, float velocity, float velocitySense, const Sound& sound)
{
    const float w = velocity > 0.0f ? std::min(velocity, 1.0f) : 0.0f;
    const float p = w * std::sqrt(w);
    if (sound.data == nullptr || sound.frames <= 0)
        return;
    Slot& slot = playSlots[size_t(voice)];
    if (slot.sample != nullptr) {
        Slot& tail = playSlots[size_t(kVoiceCount + voice)];
        tail = slot;
        int32_t n = int32_t(0.003 * sampleRate);
        if (n < 2)
            n = 1;
        tail.fadeCounter = tail.fadeLength = n;
    }
    slot = Slot{};
    slot.sample = &sound;
    slot.gain = 1.0f - velocitySense * (1.0f - p);
    slot.increment =
        std::exp2((double(mix[size_t(voice)].tune) + double(sound.tune)) / 12.0) * sound.sampleRate / sampleRate;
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
        s.holdPhase += gritStep;
        if (s.holdPhase >= 1.0) {
            s.holdPhase -= 1.0;
            s.held = muLawQuantise(x, gritLevels);
        }
        x = s.held;
    }
    const double left = double(frames) - s.position;
    const double fadeSpan = s.increment * kEndFade;
    if (fadeSpan > left)
        x *= float(std::max(0.0, left / fadeSpan));
    x *= s.gain;
    if (s.fadeCounter >= 0) {
        x *= float(s.fadeCounter) / float(s.fadeLength);
        if (s.fadeCounter-- == 0)
            s = Slot{};
    }
    return x;
}

void Engine::render(float* left, float* right, int frames)
{
    if (frames < 1)
        return;
    const bool wet = roomLevel > 0.0f && room.prepared();
    for (int n = 0; n < frames; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        float send = 0.0f;
        for (int v = 0; v < kVoiceCount; ++v) {
            float sum = 0.0f;
            Slot& a = playSlots[size_t(v)];
            if (a.sample != nullptr)
                sum += slotValue(a);
            Slot& b = playSlots[size_t(kVoiceCount + v)];
            if (b.sample != nullptr)
                sum += slotValue(b);
            if (sum != 0.0f) {
                const VoiceMix& m = mix[size_t(v)];
                l += sum * m.left;
                r += sum * m.right;
                send += sum * m.send;
            }
        }
        if (wet)
            room.process(send, roomLevel, l, r);
        if (left != nullptr)
            left[n] = l;
        if (right != nullptr)
            right[n] = r;
    }
}

} // namespace rzcomp
