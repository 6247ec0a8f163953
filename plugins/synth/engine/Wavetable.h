// Band-limited multi-frame wavetables, the built-in bank shared per sample
// rate, and the unison oscillator that reads them.
//
// A table holds every frame at up to 48 mip levels: level f keeps the
// harmonics up to floor(1024 * 2^(-f/4)) (a brick-wall cut, DC removed) at a
// power-of-two length of at least 8 samples per kept harmonic. The oscillator
// picks the level by frequency, so the top harmonic of the lower level read
// lies near 0.84 of the Nyquist frequency, and crossfades the two neighbouring
// levels; four-point cubic reading keeps the interpolation images more than
// 70 dB under the fundamental. Tables are immutable after build and shared
// read-only; building is heavy (an FFT per frame and one per level and frame)
// and never runs on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ysynth {

struct Wavetable {
    static constexpr int kMaxLevels = 48;
    static constexpr int kFrameLength = 2048;
    static constexpr int kMaxFrames = 256;

    std::vector<float> data;
    int64_t levelOffset[kMaxLevels] = {};
    int32_t levelLength[kMaxLevels] = {};
    int32_t levelHarmonics[kMaxLevels] = {};
    int32_t frameCount = 0;
    int32_t levelCount = 0; // 0: unusable
    double sampleRate = 0.0;
    float levelsPerLn = 0.0f;
    float levelBias = 0.0f;

    // frames: frameCount x 2048 samples, one cycle each. False (and an unusable
    // table) for 0 or more than 256 frames, a null input or a rate not above 0.
    bool build(const float* frames, int frameCount, double sampleRate, int oversample, int minLength);
    // The fractional level a note at `frequency` Hz reads, in [0, levelCount - 1].
    float levelPosition(float frequency) const;
    const float* level(int f, int frame) const
    {
        return data.data() + levelOffset[f] + int64_t(frame) * levelLength[f];
    }
};

enum class Shape : int { Sine = 0, Triangle = 1, Square = 2, Saw = 3 };

double shapeHarmonic(Shape shape, int k);
double pulseHarmonic(int k, double width);
// out[n] = sum over k = 1 .. min(count, 1023) of amplitudes[k-1] sin(2 pi k n / 2048).
void synthesizeFrame(const double* amplitudes, int count, float* out);

struct WavetableBank {
    static constexpr int kTableCount = 5;
    std::vector<Wavetable> tables;
    std::vector<const char*> names;

    bool build(double sampleRate);
};

// One bank per whole sample rate for the whole process, freed with its last
// user; null for a rate not above 0 or a failed build. Takes a mutex: never
// from the audio thread.
std::shared_ptr<const WavetableBank> sharedWavetableBank(double sampleRate);
int liveWavetableBankCount();

// Up to 16 detuned copies of one table, panned across the stereo field,
// optionally phase-modulated. Frequency and frame position glide from their
// current values to the targets over a span of samples, a whole render or a
// control segment rendered in pieces. Allocation-free.
struct WavetableOsc {
    static constexpr int kMaxUnison = 16;

    const Wavetable* table = nullptr;
    int32_t interpolation = 1;
    bool mipmapping = true;
    double sampleRate = 48000.0;
    float frequency = 440.0f;
    float position = 0.0f;
    float currentFrequency = 440.0f;
    float currentPosition = 0.0f;
    int32_t unison = 1;
    float detune = 0.0f;
    float spread = 0.0f;
    float ratio[kMaxUnison] = {};
    float gainLeft[kMaxUnison] = {};
    float gainRight[kMaxUnison] = {};
    double phase[kMaxUnison] = {};
    bool layoutDirty = true;

    void prepare(double rate);
    void reset();
    void resetPhases();
    void setUnison(int count, float detuneCents, float spreadAmount);
    // Clears left and right, then adds every unison voice. With fm and a
    // fmDepth other than 0 the read phase is offset by fm[i] * fmDepth cycles.
    // The frames are samples offset .. offset + frames of a glide over `span`
    // samples (0: the glide spans this render), so a span rendered in pieces
    // gives the samples it gives in one; the targets become current at its end.
    void render(float* left, float* right, int frames, const float* fm, float fmDepth, int offset = 0, int span = 0);
    float readLevel(int level, int frameA, int frameB, float frameMix, double phase) const;
    float readTable(double phase, float levelPosition, int frameA, int frameB, float frameMix) const;

private:
    void layout();
    template <bool Fm>
    void renderVoices(float* left, float* right, int frames, const float* fm, float fmDepth, int offset, int span);
};

} // namespace ysynth
