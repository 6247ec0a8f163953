// The drum machine's sound generator: sixteen pads, each one of fifteen
// synthesized drum models or a sample player, played as one-shot hits on
// forty voices, with choke groups, 3 ms retrigger fades, voice stealing, a
// per-pad post stage (drive, one-knob low/high-pass, level, constant-power
// pan) and a stereo mix.
//
// Drive: write the pads, sample pointers and velocity sensitivity, then
// trigger hits and render the spans between them, all on one thread. Renders
// in chunks of at most 128 samples; voice housekeeping runs at each voice's
// own 64-sample checkpoints. Allocates nothing and owns nothing on the heap;
// only the hit counters are read from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drumsynth {

constexpr int kPadCount = 16;
constexpr int kVoiceCount = 40;
constexpr int kModelCount = 16;
constexpr int kSampleModel = 15;

struct ModelSpec {
    const char* name;
    float decayMinMs;
    float decayMaxMs;
    float gain;
    float drive; // saturation of the Snare and Clap models
};

// The row of a model number (clamped to 0..15).
const ModelSpec& modelSpec(int model);

struct PadParams {
    int32_t sound = 0;
    float level = 0.0f; // dB
    float pan = 0.0f;
    float tune = 0.0f; // semitones
    float decay = 0.5f;
    float tone = 0.5f;
    float snap = 0.3f;
    float drive = 0.0f;
    float filter = 0.0f; // negative low-pass, positive high-pass
    int32_t choke = 0;
};

// One decoded pad sample, mono at its own rate; immutable once published.
struct SampleData {
    std::vector<float> samples;
    double sampleRate = 44100.0;
    float peak = 1e-6f;
};

// A trapezoidal state-variable filter's coefficients; the states live with
// each user.
struct SvfCoef {
    float k = 1.414f;
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;

    void set(float cutoffHz, float q, double sampleRate);
};

struct SvfOut {
    float low, band, high;
};

inline SvfOut svfStep(const SvfCoef& c, float& ic1, float& ic2, float x)
{
    const float d = x - ic2;
    const float band = c.a1 * ic1 + c.a2 * d;
    const float low = ic2 + c.a2 * ic1 + c.a3 * d;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return {low, band, x - c.k * band - low};
}

// 1 above 3, -1 below -3, a cubic knee between.
inline float softclip(float x)
{
    if (x > 3.0f)
        return 1.0f;
    if (x < -3.0f)
        return -1.0f;
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

struct PostParams {
    float drivePre = 1.0f;
    float driveMakeup = 1.0f;
    bool driveOn = false;
    int32_t filterMode = 0; // 0 off, 1 low-pass, 2 high-pass
    SvfCoef filter;
    float leftGain = 1.0f;
    float rightGain = 1.0f;

    void compute(const PadParams& pad, double sampleRate);
};

struct SquareOsc {
    float phase = 0.0f;
    float inc = 0.0f;
};

struct Voice {
    bool active = false;
    bool fading = false;
    int32_t pad = -1;
    int32_t choke = 0;
    int32_t model = 0;
    uint32_t stamp = 0;
    double sampleRate = 48000.0;
    float invRate = 1.0f / 48000.0f;
    float amplitude = 0.0f;
    int32_t age = 0;
    int32_t maxAge = 0;
    float fade = 1.0f;
    float fadeStep = 0.0f;
    uint32_t noise = 0x9e3779b9u;
    // White noise of one density at every rate, so the filtered noise of the
    // snares, claps, hats and cymbals keeps its level: 1 at 48 kHz.
    float noiseGain = 1.0f;
    float padIc1 = 0.0f, padIc2 = 0.0f;

    // Model state.
    float phase[2] = {0.0f, 0.0f};
    float freq[2] = {0.0f, 0.0f};
    SquareOsc square[6];
    float depth = 0.0f, pitchEnv = 0.0f, pitchCoef = 0.0f;
    float body = 1.0f, bodyCoef = 0.0f;
    float second = 0.0f, secondCoef = 0.0f;
    float transient = 0.0f, transientCoef = 0.0f;
    float mixA = 0.0f, mixB = 0.0f, mixC = 0.0f;
    float ramp = 1.0f, rampStep = 0.0f;
    int32_t burstSpacing = 0, nextBurst = 0, burstIndex = 0;
    SvfCoef filterA, filterB, filterC;
    const SampleData* sample = nullptr;
    double samplePos = 0.0;
    double sampleInc = 0.0;
    float sampleNorm = 1.0f;
    float samplePeak = 1.0f;
    float sampleTone = 0.0f;
    float aIc1 = 0.0f, aIc2 = 0.0f, bIc1 = 0.0f, bIc2 = 0.0f, cIc1 = 0.0f, cIc2 = 0.0f;

    void trigger(int padIndex, const PadParams& params, float amp, double rate, uint32_t seed, uint32_t hitStamp,
                 const SampleData* sampleData);
    // Writes frames samples of this voice after its pad's post stage into
    // out; frames never crosses the next 64-sample checkpoint.
    void renderSpan(float* out, int frames, const PostParams& post);
    void startFade();

private:
    float nextNoise();
    // The next noise value times noiseGain: the models' audio noise.
    float whiteNoise();
    float sweptSine(int index);
    void renderSwept(float* out, int frames);
    void renderSnare(float* out, int frames);
    void renderClap(float* out, int frames);
    void renderRim(float* out, int frames);
    void renderMetal(float* out, int frames);
    void renderCowbell(float* out, int frames);
    void renderClave(float* out, int frames);
    void renderShaker(float* out, int frames);
    void renderSample(float* out, int frames);
};

class Engine {
public:
    static constexpr int kChunk = 128;
    static constexpr uint32_t kRandomSeed = 0x2545f491u;

    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void reset();
    void trigger(int pad, float velocity);
    // Every sounding voice starts its 3 ms fade.
    void fadeAll();
    // Overwrites frames samples of each non-null output.
    void render(float* left, float* right, int frames);
    int padForNote(int note) const;

    double sampleRate = 48000.0;
    PadParams pads[kPadCount];
    const SampleData* samples[kPadCount] = {};
    Voice voices[kVoiceCount];
    uint32_t random = kRandomSeed;
    uint32_t triggerCounter = 0;
    float velocitySensitivity = 0.75f;
    std::atomic<uint32_t> hitCounters[kPadCount] = {};
};

// The display name of one pad among all sixteen (arrays of 16): same-named
// toms, congas and the like ranked Low..Hi by tune, others numbered.
std::string padNameAmong(int pad, const std::string* names, const PadParams* params, const bool* keepAsIs);

} // namespace drumsynth
