// Loading an impulse-response file through the host's audio decoder, for any
// bundle that convolves with a user's file (the reverb's responses, the amp's
// cabinets). Standard library only: the caller looks the two host functions
// up and passes them in, so the decoding itself stays testable headless.
//
// Nothing reaches the decoder unless the path is valid UTF-8 without NUL
// bytes and names a regular file (a FIFO or device would block the UI thread
// inside the decoder). The decoder's answers are untrusted: counts, pointer
// and rate are checked before a sample is read, indices are 64-bit, samples
// that are not finite become silence, and the buffer goes back to the host on
// every path that received one.
#pragma once

#include "IrData.h"

#include <cstdint>
#include <string>

namespace zdcv {

// The host's "zdpHostDecodeAudio": path, interleaved samples (host-owned),
// frames, channels, rate, a zero-filled error buffer and its capacity; 1 on
// success.
using HostDecodeFn = int (*)(const char* utf8Path, float** samples, std::int64_t* frames, std::int32_t* channels,
                             double* sampleRate, char* error, int errorCapacity);
// The host's "zdpHostFreeAudio", taking back what the decoder handed out.
using HostFreeFn = void (*)(float* samples);

struct HostAudioDecoder {
    HostDecodeFn decode = nullptr;
    HostFreeFn release = nullptr;
    bool present() const noexcept { return decode != nullptr && release != nullptr; }
};

inline constexpr const char* kNoDecoderText = "This host cannot decode audio files.";
inline constexpr const char* kUnreadableText = "The file could not be read.";
// 48 s at 48 kHz; a longer file keeps its beginning.
inline constexpr std::int64_t kMaxResponseFrames = 2304000;
// Decoded rates outside this span are refused rather than resampled.
inline constexpr double kLowestFileRate = 1000.0;
inline constexpr double kHighestFileRate = 1000000.0;

// Valid UTF-8 without NUL bytes, naming a regular file (after links).
bool isDecodablePath(const std::string& utf8Path);

enum class ResponseLoad {
    Loaded,
    NoDecoder, // the host offers no decoder: kNoDecoderText
    NotAFile,  // the path fails isDecodablePath: kUnreadableText
    Failed,    // the decoder refused, or answered nonsense: its text or kUnreadableText
};

// Decodes `utf8Path` into `out` (rate, channel 0 as left, channel 1 as right
// or channel 0 again for a mono file, at most kMaxResponseFrames frames);
// samples that are not finite are read as 0.
// Anything but Loaded leaves `out` untouched and puts the reason in `error`.
// An allocation failure is answered as Failed, never thrown.
ResponseLoad loadResponseFile(const HostAudioDecoder& host, const std::string& utf8Path, IrData& out,
                              std::string& error);

} // namespace zdcv
