// WAV files read and written through libsndfile as planar float channels, the
// form the renderer and the command-line host work in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::testhost {

struct Audio {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels; // planar, all the same length

    int64_t frames() const { return channels.empty() ? 0 : int64_t(channels[0].size()); }
    // Two silent channels of the given length.
    static Audio silence(int64_t frames, double sampleRate);
};

// Samples as the file interleaves them.
struct InterleavedAudio {
    std::vector<float> samples;
    int64_t frames = 0;
    int channels = 0;
    double sampleRate = 0.0;
};

enum class SampleFormat { Float32, Pcm24 };

class AudioFile {
public:
    // Any format libsndfile reads. Mono comes back as two identical channels,
    // so every plug-in sees a stereo pair. False with a sentence in `error`.
    static bool read(const std::string& path, Audio& out, std::string& error);
    // Any format libsndfile reads, interleaved as stored. The header is held
    // to limits before anything is allocated; a truncated file keeps what was
    // read. False with a sentence in `error`.
    static bool readInterleaved(const std::string& path, InterleavedAudio& out, std::string& error);
    // A WAV file of all channels; Pcm24 clips to -1 .. 1 as any 24-bit writer must.
    static bool write(const std::string& path, const Audio& audio, SampleFormat format, std::string& error);
};

} // namespace ondrel::testhost
