#pragma once

// What shapes a voice over time: the amplitude, filter and pitch envelopes,
// the filter and the three v1 LFOs, as one region's opcodes give them. Every
// value sits in one flat table (`ShapeParam`) in its opcode's own unit, so a
// controller's `_onccN` amount simply adds to its target. Built by the parser,
// then read only.
//
// Units: envelope times and LFO delay and fade in seconds, envelope start and
// sustain in percent, envelope depth and the filter's cutoff moves in cents,
// cutoff in Hz, resonance in dB, LFO frequency in Hz, amplitude LFO depth in
// dB, pitch and filter LFO depth in cents. A `_vel2X` value is what X gains at
// velocity 127, scaled linearly below it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::sfzengine {

enum class ShapeEg : uint8_t { Amp, Fil, Pitch };
enum class EgField : uint8_t { Delay, Start, Attack, Hold, Decay, Sustain, Release, Depth };
inline constexpr int kEgFields = 8;
enum class ShapeLfo : uint8_t { Amp, Fil, Pitch };
enum class LfoField : uint8_t { Delay, Fade, Freq, Depth };
inline constexpr int kLfoFields = 4;

// Index into SfzVoiceShape::value: for each envelope its fields then their
// vel2 forms, then the filter's values, then each LFO's fields.
inline constexpr int kEgBase = 0;
inline constexpr int kFilterBase = 3 * 2 * kEgFields;
inline constexpr int kCutoff = kFilterBase;
inline constexpr int kResonance = kFilterBase + 1;
inline constexpr int kFilKeytrack = kFilterBase + 2;
inline constexpr int kFilVeltrack = kFilterBase + 3;
inline constexpr int kLfoBase = kFilterBase + 4;
inline constexpr int kShapeParams = kLfoBase + 3 * kLfoFields;

constexpr int egParam(ShapeEg eg, EgField f)
{
    return kEgBase + int(eg) * 2 * kEgFields + int(f);
}
constexpr int egVel2Param(ShapeEg eg, EgField f)
{
    return egParam(eg, f) + kEgFields;
}
constexpr int lfoParam(ShapeLfo lfo, LfoField f)
{
    return kLfoBase + int(lfo) * kLfoFields + int(f);
}

enum class FilterType : uint8_t {
    Lpf1p,
    Hpf1p,
    Lpf2p,
    Hpf2p,
    Bpf2p,
    Brf2p,
    Lpf4p,
    Hpf4p,
    Lpf6p,
    Hpf6p,
};

// The laws a region plays by where the SFZ pages leave them open. Sfz, for
// an SFZ file: those of the player the files are voiced on. Bank, for a
// SoundFont 2 or DLS program translated into SFZ: the laws translated
// programs have always played by here.
//
//                  Sfz                            Bank
//   decay, release e^-9 (78 dB) per stage time    96 dB per stage time
//   two-pole Q     10^(resonance / 20)            10^(resonance / 20) / sqrt 2
//   width 0        each channel at -3 dB          each channel at -6 dB
enum class Laws : uint8_t { Sfz, Bank };

// A controller's move of one value: `amount` at controller value 127.
struct ShapeCc {
    uint8_t param = 0; // a ShapeParam index
    uint8_t cc = 0;
    float amount = 0.0f;
};

struct SfzVoiceShape {
    SfzVoiceShape();

    float value[kShapeParams];
    bool filter = false; // a cutoff was given
    FilterType filterType = FilterType::Lpf2p;
    int filKeycenter = 60;
    bool ampegDynamic = false; // amplitude envelope rates and sustain follow their controllers during a note
    Laws laws = Laws::Sfz;
    std::vector<ShapeCc> ccs;

    float at(int param) const { return value[param]; }
};

inline constexpr size_t kMaxShapeCcs = 64; // per region

enum class ShapeOpcode : uint8_t {
    Unknown, // not one of the shape's opcodes
    Read,
    Refused, // one of them, with a value that cannot be read: `problem` says why
};

// Reads one opcode (name in lower case) into `shape`. Values outside an
// opcode's documented range are clamped.
ShapeOpcode parseShapeOpcode(SfzVoiceShape& shape, std::string_view name, std::string_view value, std::string& problem);

} // namespace ondrel::sfzengine
