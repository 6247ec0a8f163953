#include "AutoPanDsp.h"

#include <algorithm>
#include <cmath>

namespace zdap {

namespace {

// Beyond this a host position no longer fits a sample index with room for
// the block arithmetic.
constexpr double kMaxPosition = 0x1p62;

// The gains' one-pole coefficient for a Smooth time; 1 (none) at 0 ms.
float smoothingCoef(float ms, double sampleRate)
{
    return ms <= 0.0f ? 1.0f : float(1.0 - std::exp(-1.0 / (double(ms) * 0.001 * sampleRate)));
}

float toward(float value, float target, float coef)
{
    const float next = value + (target - value) * coef;
    return std::fabs(target - value) < 1e-7f ? target : next;
}

} // namespace

AutoPanDsp::AutoPanDsp()
{
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (int id = 0; id < kParamCount; ++id)
        params_[id].store(table[id].defaultValue, std::memory_order_relaxed);
    reset();
    editorDepth_.store(depth_, std::memory_order_relaxed);
}

void AutoPanDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    sampleRate_ = (std::isfinite(sampleRate) && sampleRate > 1000.0) ? sampleRate : 48000.0;
    reset();
}

void AutoPanDsp::reset()
{
    freeCounter_ = 0;
    expectedStart_ = kNone;
    segment_ = kNone;
    latch();
    segStart_ = segEnd_ = smoothed_ = Gains{};
    smoothMs_.coeff = zdpdsp::Smoother::coefficientFor(kSmoothGlideSeconds, sampleRate_ / kSegment);
    smoothMs_.target = getParameter(kSmooth);
    settleOnTargets();
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
}

void AutoPanDsp::settleOnTargets()
{
    depth_ = latched_.depth;
    outputGain_ = outputTarget_;
    smoothMs_.settle();
    smoothCoef_ = smoothingCoef(smoothMs_.current, sampleRate_);
}

void AutoPanDsp::setParameter(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    const ondrel::zdp::ZdpParamInfo& row = paramTable()[id];
    float v = std::clamp(value, row.minValue, row.maxValue);
    if (row.flags & ondrel::zdp::kParamStepped)
        v = std::round(v);
    params_[id].store(v, std::memory_order_relaxed);
}

float AutoPanDsp::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? params_[id].load(std::memory_order_relaxed) : 0.0f;
}

void AutoPanDsp::setTransport(double tempo, double samplePosition, bool playing, bool hasMusicalPosition,
                              double quarterNotes)
{
    setHostTempo(tempo);
    hostPosition_ = samplePosition;
    hostPlaying_ = playing;
    transportFresh_ = true;
    quartersValid_ = hasMusicalPosition && std::isfinite(quarterNotes);
    hostQuarters_ = quarterNotes;
}

void AutoPanDsp::setHostTempo(double bpm)
{
    if (std::isfinite(bpm) && bpm > 0.0)
        hostTempo_.store(bpm, std::memory_order_relaxed);
}

void AutoPanDsp::values(float (&out)[kParamCount]) const
{
    for (int id = 0; id < kParamCount; ++id)
        out[id] = params_[id].load(std::memory_order_relaxed);
}

Settings AutoPanDsp::settings() const
{
    float v[kParamCount];
    values(v);
    return settingsFrom(v);
}

void AutoPanDsp::latch()
{
    float v[kParamCount];
    values(v);
    latched_ = settingsFrom(v);
    followTempo_ = v[kFollowTempo] > 0.5f;
    beatsPerCycle_ = divisionAt(v[kDivision]).beats;
    rate_ = std::max(double(v[kRate]), 0.01);
    tempoInUse_ = std::max(hostTempo(), 1.0);
    outputTarget_ = float(std::pow(10.0, double(v[kOutput]) / 20.0));
}

double AutoPanDsp::cycleAt(int64_t sample) const
{
    const double sr = sampleRate_;
    if (!followTempo_)
        return double(sample) / sr * rate_;
    const double beatsPerSample = tempoInUse_ / (60.0 * sr);
    if (anchored_ && anchorHasQuarters_)
        return (anchorQuarters_ + double(sample - anchorSample_) * beatsPerSample) / beatsPerCycle_;
    if (anchored_)
        return double(sample) * beatsPerSample / beatsPerCycle_;
    return double(sample) / sr * tempoInUse_ / 60.0 / beatsPerCycle_;
}

Gains AutoPanDsp::tickGains(int64_t sample) const
{
    return gainsAtCycle(latched_, cycleAt(sample), depth_);
}

double AutoPanDsp::cycleSeconds() const
{
    if (getParameter(kFollowTempo) > 0.5f)
        return divisionAt(getParameter(kDivision)).beats * 60.0 / std::max(hostTempo(), 1.0);
    return 1.0 / std::max(double(getParameter(kRate)), 0.01);
}

void AutoPanDsp::anchor(int64_t s0, bool keep)
{
    // Re-anchoring every block would tie the wave's rounding to the host's
    // block size, so an anchor stays while the host's grid goes on where the
    // anchor says; a quarter of a sample off is a move, not rounding.
    if (keep && anchorHasQuarters_ == quartersValid_) {
        if (!quartersValid_)
            return;
        const double beatsPerSample = tempoInUse_ / (60.0 * sampleRate_);
        const double expected = anchorQuarters_ + double(s0 - anchorSample_) * beatsPerSample;
        if (std::fabs(hostQuarters_ - expected) <= 0.25 * beatsPerSample)
            return;
    }
    anchorSample_ = s0;
    anchorQuarters_ = hostQuarters_;
    anchorHasQuarters_ = quartersValid_;
}

void AutoPanDsp::stepSmoothing()
{
    const float before = smoothMs_.current;
    if (smoothMs_.step() != before)
        smoothCoef_ = smoothingCoef(smoothMs_.current, sampleRate_);
}

void AutoPanDsp::process(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (!inL || !outL || n < 1)
        return;

    const double lastTempo = tempoInUse_;
    latch();
    const double sr = sampleRate_;
    smoothMs_.target = getParameter(kSmooth);
    if (settleNext_) {
        settleOnTargets();
        settleNext_ = false;
    }
    const float cd = float(1.0 - std::exp(-double(kSegment) / (0.02 * sr)));
    const float co = float(1.0 - std::exp(-1.0 / (0.01 * sr)));

    // The host's position names the block's first sample. One that is not
    // finite, or too far out to index, leaves the wave unanchored.
    const bool wasAnchored = anchored_;
    anchored_ = hostPlaying_ && std::isfinite(hostPosition_) && std::fabs(hostPosition_) < kMaxPosition;
    // A block with no transport of its own is the next piece of a host block
    // the frame hands over in pieces: it goes on from the last.
    const bool piece = anchored_ && wasAnchored && !transportFresh_ && expectedStart_ != kNone;
    transportFresh_ = false;
    int64_t s0 = freeCounter_;
    if (piece)
        s0 = expectedStart_;
    else if (anchored_)
        s0 = std::llround(hostPosition_);
    // A start, stop or jump of the transport computes fresh gains.
    const bool joined = s0 == expectedStart_;
    if (!joined)
        segment_ = kNone;
    if (anchored_ && !piece)
        anchor(s0, joined && wasAnchored && tempoInUse_ == lastTempo);

    const float target = latched_.depth;
    for (int i = 0; i < n; ++i) {
        const int64_t s = s0 + i;
        const int64_t seg = s & ~int64_t(kSegment - 1);
        if (seg != segment_) {
            segStart_ = (segment_ != kNone && seg == segment_ + kSegment) ? segEnd_ : tickGains(seg);
            depth_ += (target - depth_) * cd;
            if (std::fabs(target - depth_) < 1e-6f)
                depth_ = target;
            segEnd_ = tickGains(seg + kSegment);
            segment_ = seg;
            stepSmoothing();
        }
        const float frac = float(s - seg) / float(kSegment);
        smoothed_.LL = toward(smoothed_.LL, segStart_.LL + (segEnd_.LL - segStart_.LL) * frac, smoothCoef_);
        smoothed_.RL = toward(smoothed_.RL, segStart_.RL + (segEnd_.RL - segStart_.RL) * frac, smoothCoef_);
        smoothed_.LR = toward(smoothed_.LR, segStart_.LR + (segEnd_.LR - segStart_.LR) * frac, smoothCoef_);
        smoothed_.RR = toward(smoothed_.RR, segStart_.RR + (segEnd_.RR - segStart_.RR) * frac, smoothCoef_);
        outputGain_ = toward(outputGain_, outputTarget_, co);

        const float l = inL[i];
        const float r = inR ? inR[i] : l;
        outL[i] = (smoothed_.LL * l + smoothed_.RL * r) * outputGain_;
        if (outR)
            outR[i] = (smoothed_.RR * r + smoothed_.LR * l) * outputGain_;
    }

    expectedStart_ = s0 + n;
    if (!anchored_)
        freeCounter_ += n;
    editorCycle_.store(cycleAt(s0 + n), std::memory_order_relaxed);
    editorDepth_.store(depth_, std::memory_order_relaxed);
}

} // namespace zdap
