// The 156-byte FM patch: six operator blocks of 21 bytes (block k is
// operator 6 - k), the pitch envelope, algorithm, feedback, LFO, transpose
// and a 10-character name; one small unsigned value per byte. The voice,
// the state blob, the editor and its views share this one format.
#pragma once

#include "FmEngine.h"

#include <cstdint>

namespace ondrelfm {

constexpr int kOperatorBytes = 21;
constexpr int kPitchRateBytes = 126;
constexpr int kPitchLevelBytes = 130;
constexpr int kAlgorithmByte = 134;
constexpr int kFeedbackByte = 135;
constexpr int kOscSyncByte = 136;
constexpr int kLfoBytes = 137; // speed, delay, pitch depth, amp depth, key sync, wave
constexpr int kPitchModSensByte = 143;
constexpr int kTransposeByte = 144;
constexpr int kNameBytes = 145;
constexpr int kNameLength = 10;
constexpr int kSpareByte = 155;
constexpr int kFactoryCount = 29;
constexpr int kDefaultProgram = 28;

// Block offset of operator n (1..6).
constexpr int operatorBlock(int n)
{
    return (6 - n) * kOperatorBytes;
}

// The largest value byte i may hold; the name bytes and the spare byte
// carry any value.
int patchByteMax(int i);

// Brings every byte into its range in place (values above the range become
// its top); name bytes and byte 155 are kept.
void clampPatch(uint8_t* patch);

struct FactoryPatch {
    const char* name;
    const char* category;
    const char* comment; // empty in every row
    const uint8_t* bytes;
};

// Row i is program i of the Program parameter.
const FactoryPatch* factoryPatches();

} // namespace ondrelfm
