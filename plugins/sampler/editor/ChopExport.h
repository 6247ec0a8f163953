// Chops leaving the sampler: as notes in beats for a host pattern or track,
// and as 32-bit float WAV files dragged onto a host track. Pure functions on
// the model and a decoded sample; the editor wraps them in its hand-over and
// drag gestures. No Qt.
#pragma once

#include "SamplerModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ysampler {

struct ChopNote {
    int32_t key = 0;
    double startBeat = 0.0;   // from the earliest chop start
    double lengthBeats = 0.0; // never negative
};

// One note per zone in zone order, positions counted at `sampleRate` and a
// negative end meaning `frames`; empty without zones, tempo or rate.
std::vector<ChopNote> chopNotes(const State& model, double bpm, double sampleRate, int64_t frames);

// The cache folder's key of a chop: FNV-1a over the path, start, end and,
// when it transposes, the transposition's bits.
uint64_t chopFileKey(const std::string& path, int64_t start, int64_t end, double semitones);

// A WAV file's data may not exceed this many bytes (its sizes are 32 bits).
inline constexpr uint64_t kMaxChopDataBytes = 0xFFFFFF00u;

namespace wavdetail {
void put16(std::vector<uint8_t>& bytes, uint16_t value);
void put32(std::vector<uint8_t>& bytes, uint32_t value);
} // namespace wavdetail

// Appends the 56-byte header of a float WAV (fmt, fact and data chunks);
// false, appending nothing, when the data would not fit its 32-bit size.
bool writeFloatWavHeader(std::vector<uint8_t>& bytes, int channels, uint32_t rate, int64_t frames);

// Frames start..end of the first level as a float WAV at the sample's rate;
// empty for an empty region or one too large for the format.
std::vector<uint8_t> encodeChopWav(const SampleBuffer& sample, int64_t start, int64_t end);

// The same region played `semitones` higher, like tape: the length changes by
// the inverse of the speed. Interpolated by the sample's own windowed sinc.
std::vector<uint8_t> encodeChopWavPitched(const SampleBuffer& sample, int64_t start, int64_t end, double semitones);

} // namespace ysampler
