/*
 * Turns a stereo pair into wet reverb one frame at a time: the scaled mono sum enters a ring, and
 * the delayed sample read back drives both sides' combs, whose sum runs through the allpasses and
 * the tone filter. The setters only store values that process reads, leaving the delay lines
 * untouched. Call prepare first, because setPredelay and setTone convert with its rate and
 * setPredelay clamps to the ring it sizes.
 */
#include "room_reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdpdsp {

namespace {

// Freeverb's tunings at 44.1 kHz: mutually prime-ish lengths so the combs'
// echoes do not pile up.
constexpr int kCombTuning[RoomReverb::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[RoomReverb::kAllpasses] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;

// The floor of 1 keeps a line from being empty, since run indexes it unconditionally. At 48 kHz
// and roomScale 1, 1116 becomes 1215 samples and the right side's 1139 becomes 1240.
int scaledLength(int frames, double factor)
{
    return std::max(1, int(std::lround(frames * factor)));
}

} // namespace

void RoomReverb::prepare(double sampleRate, double roomScale, double maxPredelay)
{
    rate_ = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double factor = rate_ / 44100.0 * std::clamp(roomScale, 0.1, 1.0);
    for (int side = 0; side < 2; ++side) {
        const int spread = side * kStereoSpread;
        for (int k = 0; k < kCombs; ++k)
            combs_[side][k].buffer.assign(size_t(scaledLength(kCombTuning[k] + spread, factor)), 0.0f);
        for (int k = 0; k < kAllpasses; ++k)
            allpasses_[side][k].buffer.assign(size_t(scaledLength(kAllpassTuning[k] + spread, factor)), 0.0f);
    }
    // One slot more than the longest delay, since process writes before it reads: 0.5 s at 48 kHz
    // takes 24001 slots.
    predelay_.assign(size_t(std::ceil(std::max(0.0, maxPredelay) * rate_)) + 1, 0.0f);
    predelayFrames_ = std::min(predelayFrames_, int(predelay_.size()) - 1);
    clear();
}

void RoomReverb::setSize(float size)
{
    // Peaks at 0.98; staying below 1 makes the comb loops decay.
    feedback_ = 0.7f + 0.28f * std::clamp(size, 0.0f, 1.0f);
}

void RoomReverb::setDamp(float damp)
{
    damp_ = 0.4f * std::clamp(damp, 0.0f, 1.0f);
}

void RoomReverb::setPredelay(double seconds)
{
    const int most = std::max(0, int(predelay_.size()) - 1);
    predelayFrames_ = std::clamp(int(std::lround(std::max(0.0, seconds) * rate_)), 0, most);
}

void RoomReverb::setTone(double hz)
{
    for (Tone& t : tone_) {
        // Negated so that a NaN corner bypasses too.
        t.bypass = !(hz < 0.45 * rate_);
        if (t.bypass)
            continue;
        // Bilinear image of wc / (s + wc) with the corner prewarped.
        const double k = std::tan(std::numbers::pi * std::max(hz, 1.0) / rate_);
        // Gain at DC is 1. A 12 kHz corner at 48 kHz gives k = 1, b0 = 0.5 and a1 = 0, the mean of
        // two samples.
        t.b0 = float(k / (1.0 + k));
        t.a1 = float((k - 1.0) / (k + 1.0));
    }
}

void RoomReverb::clear()
{
    std::fill(predelay_.begin(), predelay_.end(), 0.0f);
    predelayIndex_ = 0;
    for (auto& side : combs_)
        for (Comb& c : side) {
            std::fill(c.buffer.begin(), c.buffer.end(), 0.0f);
            c.index = 0;
            c.store = 0.0f;
        }
    for (auto& side : allpasses_)
        for (Allpass& a : side) {
            std::fill(a.buffer.begin(), a.buffer.end(), 0.0f);
            a.index = 0;
        }
    for (Tone& t : tone_)
        t.x1 = t.y1 = 0.0f;
}

void RoomReverb::process(const float* inL, const float* inR, float* wetL, float* wetR, unsigned frames)
{
    // Before prepare the combs are empty as well, so this returns silence without running them.
    if (predelay_.empty()) {
        std::fill(wetL, wetL + frames, 0.0f);
        std::fill(wetR, wetR + frames, 0.0f);
        return;
    }
    const int lineSize = int(predelay_.size());
    float* const outs[2] = {wetL, wetR};
    for (unsigned i = 0; i < frames; ++i) {
        predelay_[size_t(predelayIndex_)] = (inL[i] + inR[i]) * kInputGain;
        // A delay of 0 reads the sample just written. With 24001 slots, index 10 and delay 100,
        // -90 wraps to 23911.
        int read = predelayIndex_ - predelayFrames_;
        if (read < 0)
            read += lineSize;
        const float input = predelay_[size_t(read)];
        if (++predelayIndex_ == lineSize)
            predelayIndex_ = 0;
        for (int side = 0; side < 2; ++side) {
            float sum = 0.0f;
            for (Comb& c : combs_[side])
                sum += c.run(input, feedback_, damp_);
            for (Allpass& a : allpasses_[side])
                sum = a.run(sum);
            sum *= kWetScale;
            Tone& t = tone_[side];
            if (!t.bypass) {
                const float y = t.b0 * (sum + t.x1) - t.a1 * t.y1;
                t.x1 = sum;
                t.y1 = y;
                sum = y;
            }
            outs[side][i] = sum;
        }
    }
}

} // namespace zdpdsp
