/*
 * Describes the editable patch bytes in two constant tables and turns a byte value into its
 * display text. Widgets fetch a table through opFields or globalFields, pick an entry by index,
 * use its offset and range to read and change the byte, and pass the same entry to formatField for
 * the text. Nothing here changes at run time, so the calls need no particular order.
 */
#include "FmFields.h"

#include <algorithm>
#include <cstdio>

namespace ondrelfm {

namespace {
using K = FieldKind;
using F = Facet;

// The order here is the order on screen, both for the columns of a facet and for the cells of an
// operator grid. It differs from the byte order (Mode comes first but is byte 17), so bytes must
// be addressed through the field member, not the index.
constexpr FieldSpec kOpFields[kOpFieldCount] = {
    {kMode, "Mode", "MODE", 0, 1, K::Mode, 0, F::Freq},
    {kCoarse, "Coarse", "CRS", 0, 31, K::Number, 0, F::Freq},
    {kFine, "Fine", "FINE", 0, 99, K::Number, 0, F::Freq},
    {kDetune, "Detune", "DET", 0, 14, K::Signed, 7, F::Freq},
    {kAttackRate, "Attack Rate", "R1", 0, 99, K::Number, 0, F::Env},
    {kDecayRate, "Decay Rate", "R2", 0, 99, K::Number, 0, F::Env},
    {kSustainRate, "Sustain Rate", "R3", 0, 99, K::Number, 0, F::Env},
    {kReleaseRate, "Release Rate", "R4", 0, 99, K::Number, 0, F::Env},
    {kPeakLevel, "Peak Level", "L1", 0, 99, K::Number, 0, F::Env},
    {kDecayLevel, "Decay Level", "L2", 0, 99, K::Number, 0, F::Env},
    {kSustainLevel, "Sustain Level", "L3", 0, 99, K::Number, 0, F::Env},
    {kEndLevel, "End Level", "L4", 0, 99, K::Number, 0, F::Env},
    {kOutput, "Output", "OUT", 0, 99, K::Number, 0, F::Level},
    {kOpVelSens, "Vel Sens", "VEL", 0, 7, K::Number, 0, F::Level},
    {kBreakPoint, "Break Point", "BP", 0, 99, K::Note, 0, F::Scaling},
    {kLeftDepth, "Left Depth", "LD", 0, 99, K::Number, 0, F::Scaling},
    {kRightDepth, "Right Depth", "RD", 0, 99, K::Number, 0, F::Scaling},
    {kLeftCurve, "Left Curve", "LC", 0, 3, K::Curve, 0, F::Scaling},
    {kRightCurve, "Right Curve", "RC", 0, 3, K::Curve, 0, F::Scaling},
    {kRateScaling, "Rate Scaling", "RS", 0, 7, K::Number, 0, F::Scaling},
    {kAmpModSens, "Amp Mod Sens", "AMS", 0, 3, K::Number, 0, F::Mod},
};

// Offsets are absolute and start at 126, right after the six 21-byte operator blocks. The pitch
// envelope bytes 126 to 133 are listed last, so they appear after the others. Transpose is stored
// with a bias of 24: byte 24 shows +0 and byte 48 shows +24.
constexpr FieldSpec kGlobalFields[kGlobalFieldCount] = {
    {134, "Algorithm", "ALG", 0, 31, K::Algorithm, 0, F::Operator},
    {135, "Feedback", "FB", 0, 7, K::Number, 0, F::Operator},
    {136, "Osc Key Sync", "SYNC", 0, 1, K::OnOff, 0, F::Operator},
    {137, "LFO Speed", "SPD", 0, 99, K::Number, 0, F::Operator},
    {138, "LFO Delay", "DLY", 0, 99, K::Number, 0, F::Operator},
    {139, "LFO Pitch", "PMD", 0, 99, K::Number, 0, F::Operator},
    {140, "LFO Amp", "AMD", 0, 99, K::Number, 0, F::Operator},
    {141, "LFO Key Sync", "LSYN", 0, 1, K::OnOff, 0, F::Operator},
    {142, "LFO Wave", "WAVE", 0, 5, K::Wave, 0, F::Operator},
    {143, "Pitch Mod Sens", "PMS", 0, 7, K::Number, 0, F::Operator},
    {144, "Transpose", "TRNS", 0, 48, K::Signed, 24, F::Operator},
    {126, "Pitch R1", "PR1", 0, 99, K::Number, 0, F::Operator},
    {127, "Pitch R2", "PR2", 0, 99, K::Number, 0, F::Operator},
    {128, "Pitch R3", "PR3", 0, 99, K::Number, 0, F::Operator},
    {129, "Pitch R4", "PR4", 0, 99, K::Number, 0, F::Operator},
    {130, "Pitch L1", "PL1", 0, 99, K::Number, 0, F::Operator},
    {131, "Pitch L2", "PL2", 0, 99, K::Number, 0, F::Operator},
    {132, "Pitch L3", "PL3", 0, 99, K::Number, 0, F::Operator},
    {133, "Pitch L4", "PL4", 0, 99, K::Number, 0, F::Operator},
};

// The stored byte is the index into these names, so their order must not change.
constexpr const char* kCurveNames[4] = {"-LIN", "-EXP", "+EXP", "+LIN"};
constexpr const char* kWaveNames[6] = {"TRI", "SAW DN", "SAW UP", "SQR", "SINE", "S&H"};
} // namespace

// Points at the first of kOpFieldCount entries; there is no end marker, so callers must bound the
// index themselves.
const FieldSpec* opFields()
{
    return kOpFields;
}

const FieldSpec* globalFields()
{
    return kGlobalFields;
}

const char* noteName(int note)
{
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The second modulo brings negative notes into range: -1 leaves -1, plus 12 is 11, which is B.
    return kNames[((note % 12) + 12) % 12];
}

void formatField(const FieldSpec& spec, int value, char* buf, int size)
{
    if (!buf || size <= 0)
        return;
    // Clamping first keeps the name lookups below inside their tables even for a stray patch byte.
    const int v = std::clamp(value, spec.minValue, spec.maxValue);
    const auto n = static_cast<size_t>(size);
    switch (spec.kind) {
    case FieldKind::Signed:
        // The sign is printed for zero and positive values too: detune byte 10 with bias 7 shows
        // +3, byte 7 shows +0.
        std::snprintf(buf, n, "%+d", v - spec.bias);
        break;
    case FieldKind::OnOff:
        std::snprintf(buf, n, "%s", v ? "ON" : "OFF");
        break;
    case FieldKind::Mode:
        std::snprintf(buf, n, "%s", v ? "FIXED" : "RATIO");
        break;
    case FieldKind::Curve:
        std::snprintf(buf, n, "%s", kCurveNames[v & 3]);
        break;
    case FieldKind::Wave:
        std::snprintf(buf, n, "%s", kWaveNames[v % 6]);
        break;
    case FieldKind::Note: {
        // Break point 0 is F0 (note 17).
        const int note = std::clamp(v, 0, 99) + 17;
        // Value 39 is note 56: 56 % 12 = 8 gives G# and 56 / 12 - 1 = 3 the octave, so the text is
        // G#3. The top value 99 gives G#8.
        std::snprintf(buf, n, "%s%d", noteName(note), note / 12 - 1);
        break;
    }
    case FieldKind::Algorithm:
        // Algorithms are stored from 0 but shown from 1, so byte 31 reads 32.
        std::snprintf(buf, n, "%d", v + 1);
        break;
    default:
        std::snprintf(buf, n, "%d", v);
        break;
    }
}

} // namespace ondrelfm
