#pragma once

// Sample files into SampleBuffers. With the host's decoding service every
// file goes to the host; without it WAV and AIFF (RIFX and RF64 too), FLAC and
// MP3 are read here, from memory, through libsndfile. Both roads keep at most
// 900 s and two channels and build six levels. Failures answer null with a
// short message for the editor. Safe to call from several threads at once.

#include "SampleBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ysampler {

// The longest sample kept, in seconds.
inline constexpr double kMaxSampleSeconds = 900.0;
inline constexpr int kSampleLevels = 6;

using HostDecodeFn = int (*)(const char* utf8Path, float** interleaved, int64_t* frames, int32_t* channels,
                             double* sampleRate, char* errorText, int capacity);
using HostFreeFn = void (*)(float* interleaved);

struct HostDecoder {
    HostDecodeFn decode = nullptr;
    HostFreeFn free = nullptr;
    bool present() const { return decode != nullptr && free != nullptr; }
};

// The host's service, looked up once per process from the Qt application's
// properties. The first call reads QObject properties, so make it on the UI
// thread (the plug-in does so before it starts decoding workers).
const HostDecoder& hostDecoder();

std::shared_ptr<const SampleBuffer> decodeSampleFile(const std::string& path, std::string* error);
std::shared_ptr<const SampleBuffer> decodeAudioBytes(const void* data, size_t size, std::string* error);
// The bundle's own road for a file, whether or not the host offers its
// service: the file read whole and decoded by decodeAudioBytes' rules.
std::shared_ptr<const SampleBuffer> decodeWithoutHost(const std::string& path, std::string* error);

// Sample rates a sample may have: those the plug-ins may be prepared at. A
// file claiming another is refused as undecodable, so that nothing sizes
// buffers or analysis windows from an absurd rate.
bool usableSampleRate(double rate);

namespace messages {
inline constexpr const char* kNoFile = "no file";
inline constexpr const char* kNotDecoded = "the file could not be decoded";
inline constexpr const char* kMissing = "the file is missing";
inline constexpr const char* kNotOpened = "the file could not be opened";
inline constexpr const char* kTooLarge = "the file is too large to load";
inline constexpr const char* kEmpty = "the file is empty";
inline constexpr const char* kUnreadable = "not an audio file this can read without the host (WAV, AIFF, FLAC or MP3)";
} // namespace messages

} // namespace ysampler
