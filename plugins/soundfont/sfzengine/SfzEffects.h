#pragma once

// Effects of an instrument's buses. Drive: setSampleRate and
// setSamplesPerBlock from the loading side (the chorus sizes its line there),
// clear, then process per block on the audio thread; inputs and outputs may be
// the same buffers. process allocates nothing.

#include "SfzModel.h"
#include "room_reverb.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ondrel::sfzengine {

class Effect {
public:
    virtual ~Effect() = default;
    virtual void setSampleRate(double rate) = 0;
    virtual void setSamplesPerBlock(int frames) = 0;
    virtual void clear() = 0;
    virtual void process(const float* const inputs[2], float* const outputs[2], unsigned frames) = 0;
};

// A multi-voice chorus, wet only: up to four taps of a mono delay line swept
// by sines k/n of a cycle apart between `delay` and `delay` + `depth` ms,
// spread from 9 to 81 degrees across the stereo field at gains level x
// sqrt(2 / n) x (cos, sin). Cost per frame: one double sine and one linear
// interpolation per voice. The line is a power of two sized in setSampleRate.
class Chorus final : public Effect {
public:
    int voices = 3;
    float rate = 0.3f;   // Hz
    float depth = 4.0f;  // ms
    float delay = 10.0f; // ms
    float level = 1.0f;
    double sampleRate = 44100.0;
    std::vector<float> line;
    int mask = 0;
    uint32_t writeIndex = 0;
    double phase = 0.0;

    // A chorus with the defaults and then the block's "chorus_*" opcodes in
    // order (clamped; a value that is not a number is skipped).
    static std::unique_ptr<Chorus> makeInstance(const std::vector<Opcode>& opcodes);

    void setSampleRate(double rate) override;
    void setSamplesPerBlock(int) override {}
    void clear() override;
    void process(const float* const inputs[2], float* const outputs[2], unsigned frames) override;
};

// "fverb": the kit's room reverb. out = dry x in + wet x reverb(input x in),
// all in percent; size, tone and damp in percent too (tone maps 0..100 to a
// wet low-pass corner of 20 Hz x 1000^(tone/100), 100 leaving it open); the
// predelay in seconds. reverb_type "chamber" shortens every delay to 0.7 of
// the large room's.
class Fverb final : public Effect {
public:
    static constexpr double kChamberScale = 0.7;
    bool chamber = false;
    float input = 1.0f;
    float dry = 1.0f;
    float wet = 0.25f;
    float size = 0.5f;
    float tone = 1.0f;
    float damp = 0.5f;
    double predelay = 0.0; // s
    zdpdsp::RoomReverb reverb;
    std::vector<float> scratchL, scratchR, wetL, wetR;

    // A reverb with the defaults and then the block's "reverb_*" opcodes in
    // order (clamped; a value that is not a number is skipped).
    static std::unique_ptr<Fverb> makeInstance(const std::vector<Opcode>& opcodes);

    void setSampleRate(double rate) override;
    void setSamplesPerBlock(int frames) override;
    void clear() override;
    void process(const float* const inputs[2], float* const outputs[2], unsigned frames) override;
};

// "strings": sympathetic resonance. A bank of `count` (0..88) two-pole
// resonators tuned to the equal-tempered keys from MIDI 24 up (keys at or
// above 0.45 of the rate are left out), each 1 Hz wide: pole radius
// r = exp(-pi x 1 Hz / rate), so a ringing key falls to 1/e in 1 / pi s.
// The width decides the ring: a 50 ms decay would need a 6.4 Hz band and
// would damp the sympathetic ring to a thud, so the 1 Hz band stands.
// Each resonator's input is scaled by (1 - r) |1 - r e^(-2jw)|, the inverse
// of its bare gain at its centre w: unscaled, a 1 Hz band rings some 1e5
// times louder than a tone on its key. The bank hears (L + R) / sqrt 2 at
// gain 1e-3 and adds wet x its sum to both sides over the dry signal, so the
// ring stays below the dry level. State in double: r is within 1e-4 of 1.
class Strings final : public Effect {
public:
    static constexpr int kMaxResonators = 88;
    static constexpr int kLowestKey = 24;
    static constexpr double kBandwidth = 1.0; // Hz
    static constexpr double kGain = 1e-3;
    int count = 88;
    float wet = 0.0f;
    int active = 0; // resonators below the rate's limit
    double b0[kMaxResonators] = {};
    double a1[kMaxResonators] = {};
    double a2 = 0.0;
    double y1[kMaxResonators] = {};
    double y2[kMaxResonators] = {};

    // A bank with the defaults and then the block's "strings_*" opcodes in
    // order (clamped; a value that is not a number is skipped).
    static std::unique_ptr<Strings> makeInstance(const std::vector<Opcode>& opcodes);

    void setSampleRate(double rate) override;
    void setSamplesPerBlock(int) override {}
    void clear() override;
    void process(const float* const inputs[2], float* const outputs[2], unsigned frames) override;
};

// The effect an <effect> block's type names; null for a type this engine does
// not have.
std::unique_ptr<Effect> makeEffect(const EffectBlock& block);

} // namespace ondrel::sfzengine
