#pragma once

#include <cstddef>
#include <vector>

namespace zdpdsp {

// A stereo room reverb after Jezar's Freeverb (the Schroeder-Moorer design):
// the mono sum of both inputs, after a predelay line, feeds eight parallel
// comb filters per side, each with a one-pole low-pass in its feedback path
// (damping), then four series Schroeder allpasses (feedback 0.5); the right
// side's delays are 23 samples longer at 44.1 kHz. A one-pole low-pass
// (bilinear, corner `toneHz`) shapes the wet output. Delay lengths scale with
// the sample rate and with `roomScale` (1 for a large room, smaller rooms
// below). Every buffer is sized in prepare; process allocates nothing.
class RoomReverb {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    // Freeverb's fixed input gain and wet scale: together unity-ish loudness.
    static constexpr float kInputGain = 0.015f;
    static constexpr float kWetScale = 3.0f;

    // One damped comb: the line's output, fed back through the one-pole
    // low-pass store = (1 - damp) out + damp store, at `feedback`.
    struct Comb {
        std::vector<float> buffer;
        int index = 0;
        float store = 0.0f;

        float run(float in, float feedback, float damp)
        {
            const float out = buffer[size_t(index)];
            store = out * (1.0f - damp) + store * damp;
            buffer[size_t(index)] = in + store * feedback;
            if (++index == int(buffer.size()))
                index = 0;
            return out;
        }
    };
    // Freeverb's allpass: out = delayed - in, line fed in + 0.5 delayed.
    struct Allpass {
        std::vector<float> buffer;
        int index = 0;

        float run(float in)
        {
            const float delayed = buffer[size_t(index)];
            buffer[size_t(index)] = in + delayed * 0.5f;
            if (++index == int(buffer.size()))
                index = 0;
            return delayed - in;
        }
    };

    // Lengths and the predelay line; clears. maxPredelay in seconds.
    void prepare(double sampleRate, double roomScale, double maxPredelay);
    // size 0..1: comb feedback 0.7 + 0.28 size.
    void setSize(float size);
    // damp 0..1: the combs' low-pass coefficient 0.4 damp.
    void setDamp(float damp);
    // Seconds, clamped to the line prepared.
    void setPredelay(double seconds);
    // The wet low-pass corner; at or above 0.45 of the rate it is bypassed.
    void setTone(double hz);
    void clear();
    // Wet only, into wetL/wetR (may alias the inputs).
    void process(const float* inL, const float* inR, float* wetL, float* wetR, unsigned frames);

    float feedback() const { return feedback_; }
    float dampCoef() const { return damp_; }
    int predelayFrames() const { return predelayFrames_; }
    int combLength(int side, int k) const { return int(combs_[side][k].buffer.size()); }
    int allpassLength(int side, int k) const { return int(allpasses_[side][k].buffer.size()); }

private:
    struct Tone {
        bool bypass = true;
        float b0 = 1.0f, a1 = 0.0f; // y = b0 (x + x1) - a1 y1
        float x1 = 0.0f, y1 = 0.0f;
    };

    double rate_ = 44100.0;
    float feedback_ = 0.7f;
    float damp_ = 0.0f;
    std::vector<float> predelay_;
    int predelayIndex_ = 0;
    int predelayFrames_ = 0;
    Comb combs_[2][kCombs];
    Allpass allpasses_[2][kAllpasses];
    Tone tone_[2];
};

} // namespace zdpdsp
