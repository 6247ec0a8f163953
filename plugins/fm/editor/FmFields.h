// The editor's vocabulary for the patch bytes: one description per editable
// field (offset, labels, range, display form, matrix facet) and the text
// each value is shown as. Shared by the operator matrix, the cell grids and
// the views.
#pragma once

#include <cstdint>

namespace ondrelfm {

// Byte offsets inside a 21-byte operator block.
enum OpField : int32_t {
    kAttackRate = 0,
    kDecayRate = 1,
    kSustainRate = 2,
    kReleaseRate = 3,
    kPeakLevel = 4,
    kDecayLevel = 5,
    kSustainLevel = 6,
    kEndLevel = 7,
    kBreakPoint = 8,
    kLeftDepth = 9,
    kRightDepth = 10,
    kLeftCurve = 11,
    kRightCurve = 12,
    kRateScaling = 13,
    kAmpModSens = 14,
    kOpVelSens = 15,
    kOutput = 16,
    kMode = 17,
    kCoarse = 18,
    kFine = 19,
    kDetune = 20
};

enum class Facet : int32_t { Freq = 0, Env = 1, Level = 2, Scaling = 3, Mod = 4, Operator = 5 };

enum class FieldKind : int32_t {
    Number = 0,
    Signed = 1,
    OnOff = 2,
    Mode = 3,
    Curve = 4,
    Wave = 5,
    Note = 6,
    Algorithm = 7
};

struct FieldSpec {
    int32_t field; // operator byte offset, or absolute patch offset for a global field
    const char* name;
    const char* shortName;
    int32_t minValue;
    int32_t maxValue;
    FieldKind kind;
    int32_t bias; // subtracted for display by FieldKind::Signed
    Facet facet;
};

constexpr int kOpFieldCount = 21;
constexpr int kGlobalFieldCount = 19;

const FieldSpec* opFields();
const FieldSpec* globalFields();

// Pitch-class name of note % 12, sharps only.
const char* noteName(int note);

// The display text of value (clamped to the field's range), cut to `size`
// bytes with its terminator; nothing for a null buffer or size <= 0.
void formatField(const FieldSpec& spec, int value, char* buf, int size);

} // namespace ondrelfm
