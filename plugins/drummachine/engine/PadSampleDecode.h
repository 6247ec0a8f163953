// Pad recordings from file images: WAV, AIFF, FLAC or MP3 bytes into one
// mono SampleData of at most 30 s at the file's rate. Decodes in pieces
// through the sampler's libsndfile reader, so neither a header's frame count
// nor a long file sizes anything past the cut. Qt-free; UI thread or any
// loader thread. The drum machine and the drum computer both link it.
#pragma once

#include "DrumEngine.h"

#include <cstddef>
#include <memory>
#include <string>

namespace drumsynth {

constexpr double kMaxSampleSeconds = 30.0;

namespace decodeErrors {
inline constexpr const char* kEmpty = "the file is empty";
inline constexpr const char* kUnreadable = "not an audio file this can read (WAV, AIFF, FLAC or MP3)";
} // namespace decodeErrors

// Null on failure, with the reason in `error` when given.
std::unique_ptr<SampleData> decodeSampleBytes(const void* data, size_t size, std::string* error);

} // namespace drumsynth
