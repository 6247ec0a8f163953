// The drum computer's sound generator: fifteen voices, each playing one mono
// recording at a pitch with a 3 ms tail slot for retriggers, a grit stage
// (mu-law quantiser and sample-and-hold) and one shared gated room. The owner
// writes the block configuration, starts hits at sample-exact positions and
// renders the spans between them; nothing here allocates after
// GatedRoom::prepare.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rzcomp {

constexpr int kVoiceCount = 15;

// One recording as the engine reads it; the owner keeps it alive while a
// slot may still point at it.
struct Sound {
    const float* data = nullptr;
    int64_t frames = 0;
    double sampleRate = 44100.0;
    float gain = 1.0f;
    float tune = 0.0f;
};

using Kit = std::array<Sound, kVoiceCount>;

class GatedRoom {
public:
    // Sizes the lines and computes every coefficient, then resets. The new
    // lines are built aside: when the rate is out of range (std::length_error)
    // or allocation throws, the room keeps its previous lines and rate.
    void prepare(double sampleRate);
    void reset();
    bool prepared() const { return !lines_[0].empty(); }
    // Recomputes hold and release when the Gate value changed.
    void setGate(float gate);
    // One sample of the room send; adds the wet stereo output scaled by
    // `amount` to the accumulators. A room never prepared stays silent.
    void process(float send, float amount, float& left, float& right);
    // The same over `frames` samples of the send, adding into both buffers:
    // the detector and gate run sample by sample, the lines four samples
    // abreast wherever none of them wraps (they are longer than four, so a
    // line never reads a value written in the same four samples).
    void process(const float* send, float amount, float* left, float* right, int frames);

    double sampleRate() const { return sampleRate_; }
    int holdLength() const { return holdLength_; }
    float gateRelease() const { return gateRelease_; }
    float gateEnvelope() const { return gate_; }

private:
    static constexpr int kLines = 8;
    static constexpr int kChunk = 64;

    // The detector, gate, high-pass and pre-delay for one sample: the gate
    // envelope, the lines' input and the high-passed send.
    void front(float send, float& gate, float& in, float& high);
    // The lines for one sample, or for four at once: the outputs L and R.
    void linesOne(float gate, float in, float high, float& left, float& right);
    void linesFour(const float* gate, const float* in, const float* high, float* left, float* right);
    double sampleRate_ = 48000.0;
    std::array<std::vector<float>, kLines> lines_;
    std::vector<float> preDelay_;
    std::array<int32_t, kLines> length_{};
    std::array<int32_t, kLines> write_{};
    std::array<float, kLines> openGain_{};
    std::array<float, kLines> closedGain_{};
    std::array<float, kLines> damp_{};
    int32_t preLength_ = 1;
    int32_t preWrite_ = 0;
    float dampCoef_ = 0.0f;
    float fastAttack_ = 0.0f;
    float fastRelease_ = 0.0f;
    float slowRelease_ = 0.0f;
    float gateAttack_ = 0.0f;
    float gateRelease_ = 0.0f;
    float fast_ = 0.0f;
    float slow_ = 0.0f;
    float gate_ = 0.0f;
    float cachedGate_ = -1.0f;
    float hpCoef_ = 0.0f;
    float hpState_ = 0.0f;
    float limAttack_ = 0.0f;
    float limRelease_ = 0.0f;
    float limLevel_ = 0.0f;
    int32_t countdown_ = 0;
    int32_t holdLength_ = 1;
    int32_t sinceOnset_ = 0;
    int32_t lockout_ = 1;
};

// The grit quantiser: x companded by mu-law (mu = 255), rounded to `levels`
// steps per polarity and expanded again. Tables per level count stand in for
// the logarithm and power: the level boundaries (rounded up to floats, so a
// sample is compared with the exact boundary) and the levels themselves
// (rounded to nearest), both from double-precision recurrences within 1e-12
// relative, so a sample lands on the closed form's nearest level, within
// half a float step.
class GritCurve {
public:
    // At most kMaxLevels steps per polarity; more are clamped.
    static constexpr int kMaxLevels = 2048;
    void setLevels(float levels);
    float levels() const { return levels_; }
    float quantise(float x) const;

private:
    float levels_ = 0.0f;
    int top_ = 0;
    // bounds_[q] lies between levels q - 1 and q.
    std::array<float, kMaxLevels + 2> bounds_{};
    std::array<float, kMaxLevels + 2> values_{};
};

struct Slot {
    const Sound* sample = nullptr;
    double position = 0.0;
    double increment = 1.0;
    float gain = 1.0f;
    double holdPhase = 1.0;
    float held = 0.0f;
    int32_t fadeCounter = -1;
    int32_t fadeLength = 1;
};

struct VoiceMix {
    float left = 1.0f;
    float right = 1.0f;
    float send = 0.0f;
    float tune = 0.0f;
};

class Engine {
public:
    void reset();
    // Writes (not adds) each buffer that is not null.
    void render(float* left, float* right, int frames);
    // Starts a hit; `velocitySense` is the Velocity parameter (0 = every hit
    // at full gain). A sound without data leaves the voice as it is.
    void startHit(int voice, float velocity, float velocitySense, const Sound& sound);
    // Every sounding slot that is not fading yet fades out over 3 ms, as a
    // retriggered voice's tail does; the room rings out what it already has.
    void fadeAll();

    // Block configuration from the plug-in's parameters.
    void setGrit(float grit);
    void setRoom(float room) { roomLevel = room * std::sqrt(room); }
    void setVoiceMix(int voice, float levelDb, float pan, float roomSend, float tune);

    // True while any slot of the voice plays or fades.
    bool sounding(int voice) const
    {
        return playSlots[voice].sample != nullptr || playSlots[kVoiceCount + voice].sample != nullptr;
    }

    double sampleRate = 48000.0;
    std::array<Slot, 2 * kVoiceCount> playSlots{};
    std::array<VoiceMix, kVoiceCount> mix{};
    bool gritOn = false;
    double gritStep = 1.0;
    float gritLevels = 128.0f;
    GritCurve gritCurve;
    GatedRoom room;
    float roomLevel = 0.0f;

private:
    static constexpr int kChunk = 64;

    // The 3 ms fade of a tail or of all-notes-off, in samples (at least 1).
    int32_t fadeLength() const;
    float slotValue(Slot& s);
    // Voice by voice over one chunk of at most kChunk frames.
    void renderChunk(float* left, float* right, int frames);
};

} // namespace rzcomp
