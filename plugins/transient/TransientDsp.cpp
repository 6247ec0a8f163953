#include "TransientDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>

namespace zdtr {

namespace {

constexpr double kLookaheadSeconds = 0.0015;
// Room behind the longest read, so the newest write never lands on it.
constexpr int32_t kDelaySpare = 8;
constexpr double kCaptureSeconds = 0.16;
constexpr double kGlideSeconds = 0.020;
constexpr double kGainGlideSeconds = 0.001;
constexpr float kDetectorCornerHz = 150.0f;
constexpr double kFastSeconds = 0.0015;
// Keeps the ratio finite on silence.
constexpr float kRatioGuard = 1e-9f;
// A capture arms on a rise at least this steep while the fast envelope is at
// least kArmLevel, so noise and very quiet material leave no picture.
constexpr float kArmRatio = 0.3f;
constexpr float kArmLevel = 0.0001f;
// The attack gain saturates towards 1 + kAttackGain / kAttackKnee.
constexpr float kAttackGain = 0.9f;
constexpr float kAttackKnee = 0.25f;
// How strongly a falling smoothed ratio turns into sustain gain.
constexpr float kSustainDepth = 6.0f;

} // namespace

TransientDsp::TransientDsp() : params_(paramTable())
{
    updateBlock();
    settleGlides();
}

void TransientDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float TransientDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

void TransientDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    const double sr = zdpdsp::preparedRate(sampleRate);
    sampleRate_ = sr;
    lookahead_ = std::max(int32_t(std::lround(kLookaheadSeconds * sr)), int32_t(1));
    delayL_.prepare(std::size_t(lookahead_ + kDelaySpare));
    delayR_.prepare(std::size_t(lookahead_ + kDelaySpare));
    captureDecimation_ = std::max(int32_t(std::lround(kCaptureSeconds * sr / kCaptureFrames)), int32_t(1));
    captureStepMs_ = float(captureDecimation_ * 1000.0 / sr);

    glideCoef_ = zdpdsp::timeCoef(kGlideSeconds, sr);
    attack_.coef = sustain_.coef = mix_.coef = out_.coef = glideCoef_;
    gain_.coef = zdpdsp::timeCoef(kGainGlideSeconds, sr);
    const float hp = zdpdsp::cornerCoef(kDetectorCornerHz, sr);
    hpL1_.coef = hpL2_.coef = hpR1_.coef = hpR2_.coef = hp;

    reset();
    updateBlock();
    settleGlides();
}

void TransientDsp::reset()
{
    delayL_.clear();
    delayR_.clear();
    for (zdpdsp::OnePole* p : {&hpL1_, &hpL2_, &hpR1_, &hpR2_, &envFast_, &envMid_, &envSlow_, &ratioSmoothed_})
        p->state = 0.0f;
    gain_.settle(1.0f);
    captureIndex_ = -1;
    captureCount_ = 0;
    accPeak_ = accRatio_ = accRatioSmoothed_ = 0.0f;
}

void TransientDsp::settleGlides()
{
    for (zdpdsp::Glide* g : {&attack_, &sustain_, &mix_, &out_})
        g->settle(g->target);
}

void TransientDsp::updateBlock()
{
    float p[kParamCount];
    params_.snapshot(p);
    listen_ = ondrel::zdp::isOn(p[kListen]);
    speedMs_ = std::clamp(p[kSpeed], 5.0f, 200.0f);
    attack_.target = std::clamp(p[kAttack] / 100.0f, -1.0f, 1.0f);
    sustain_.target = std::clamp(p[kSustain] / 100.0f, -1.0f, 1.0f);
    mix_.target = std::clamp(p[kMix] / 100.0f, 0.0f, 1.0f);
    out_.target = zdpdsp::dbToGain(std::clamp(p[kOutput], -24.0f, 24.0f));

    const double sr = sampleRate_;
    const double speed = double(speedMs_) / 1000.0;
    envFast_.coef = zdpdsp::timeCoef(kFastSeconds, sr);
    envMid_.coef = zdpdsp::timeCoef(speed / 12.0, sr);
    envSlow_.coef = zdpdsp::timeCoef(speed, sr);
    ratioSmoothed_.coef = zdpdsp::timeCoef(std::max(speed / 4.0, 0.005), sr);
}

void TransientDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    // A mono source still fills a right output, so the host never hears
    // what its buffer held before.
    const bool stereo = outR != nullptr;
    if (!inR)
        inR = inL;
    const int32_t delay = lookahead_;
    const bool capture = captureWanted_.load(std::memory_order_relaxed);
    if (!capture)
        captureIndex_ = -1;

    for (int i = 0; i < frames; ++i) {
        const float x = inL[i];
        const float y = stereo ? inR[i] : x;

        // A non-finite sample would poison every follower for good; the
        // detector hears silence instead while the audio passes as it is.
        const float dx = std::isfinite(x) ? x : 0.0f;
        const float hx = dx - hpL1_.lowpass(dx);
        float rect = std::fabs(hx - hpL2_.lowpass(hx));
        if (stereo) {
            const float dy = std::isfinite(y) ? y : 0.0f;
            const float h = dy - hpR1_.lowpass(dy);
            rect = std::max(rect, std::fabs(h - hpR2_.lowpass(h)));
        }

        envFast_.lowpass(rect);
        envMid_.lowpass(envFast_.state);
        envSlow_.lowpass(envFast_.state);
        const float c = (envMid_.state - envSlow_.state) / (envSlow_.state + kRatioGuard);
        const float r = ratioSmoothed_.lowpass(c);

        attack_.step();
        sustain_.step();
        mix_.step();
        out_.step();

        const float a = attack_.current;
        const float s = sustain_.current;
        float m = 1.0f;
        if (a != 0.0f) {
            const float rise = std::max(c, 0.0f);
            const float shaped = kAttackGain * rise / (1.0f + kAttackKnee * rise);
            m = a > 0.0f ? 1.0f + shaped * a : 1.0f / (1.0f + shaped * -a);
        }
        if (s != 0.0f) {
            const float fall = r < 0.0f ? -kSustainDepth * r : 0.0f;
            m = s > 0.0f ? m * (1.0f + fall * s) : m / (1.0f + fall * -s);
        }
        gain_.target = m;
        gain_.step();
        const float g = gain_.current;

        const float xd = delayL_.push(x, delay);
        const float w = mix_.current;
        const float o = out_.current;
        outL[i] = listen_ ? (g - 1.0f) * xd * o : (xd * (1.0f - w) + g * xd * w) * o;
        float peak = std::fabs(xd);
        if (stereo) {
            const float yd = delayR_.push(y, delay);
            outR[i] = listen_ ? (g - 1.0f) * yd * o : (yd * (1.0f - w) + g * yd * w) * o;
            peak = std::max(peak, std::fabs(yd));
        }
        if (capture)
            captureSample(peak, c, r, envFast_.state);
    }
}

void TransientDsp::process(const float* const* in, float* const* out, int frames)
{
    if (!in || !out)
        return;
    process(in[0], in[1], out[0], out[1], frames);
}

void TransientDsp::captureSample(float peak, float ratio, float ratioSmoothed, float envelope)
{
    if (captureIndex_ < 0) {
        if (!(envelope >= kArmLevel && ratio >= kArmRatio))
            return;
        captureIndex_ = 0;
        captureCount_ = 0;
        accPeak_ = accRatio_ = accRatioSmoothed_ = 0.0f;
    }
    accPeak_ = std::max(accPeak_, peak);
    if (std::fabs(ratio) > std::fabs(accRatio_)) {
        accRatio_ = ratio;
        accRatioSmoothed_ = ratioSmoothed;
    }
    if (++captureCount_ < captureDecimation_)
        return;
    SharedFrame& f = banks_[writeBank_][captureIndex_];
    f.peak.store(accPeak_, std::memory_order_relaxed);
    f.ratio.store(accRatio_, std::memory_order_relaxed);
    f.ratioSmoothed.store(accRatioSmoothed_, std::memory_order_relaxed);
    captureCount_ = 0;
    accPeak_ = accRatio_ = accRatioSmoothed_ = 0.0f;
    if (++captureIndex_ == kCaptureFrames)
        publishCapture();
}

void TransientDsp::publishCapture()
{
    generation_.fetch_add(1, std::memory_order_release);
    // Pairs with the reader's acquire fence: a reader that sees any frame
    // written into the bank from now on also sees the new generation, and so
    // knows its copy may be torn.
    std::atomic_thread_fence(std::memory_order_release);
    writeBank_ ^= 1;
    captureIndex_ = -1;
}

bool TransientDsp::readCapture(HitFrame* out, int maxFrames, int32_t* copied) const
{
    if (!out || maxFrames < 1)
        return false;
    const int32_t before = generation_.load(std::memory_order_acquire);
    if (before == 0)
        return false;
    const int bank = readyBank(before);
    const int n = std::min(maxFrames, kCaptureFrames);
    for (int i = 0; i < n; ++i) {
        const SharedFrame& f = banks_[bank][i];
        out[i] = {f.peak.load(std::memory_order_relaxed), f.ratio.load(std::memory_order_relaxed),
                  f.ratioSmoothed.load(std::memory_order_relaxed)};
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // The bank is rewritten only after the next completion; while the count
    // stands still, the copy holds one capture whole.
    if (generation_.load(std::memory_order_relaxed) != before)
        return false;
    if (copied)
        *copied = before;
    return true;
}

} // namespace zdtr
