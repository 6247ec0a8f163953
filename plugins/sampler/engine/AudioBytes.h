#pragma once

// Audio file images in memory into interleaved floats, through libsndfile:
// WAV and AIFF (RIFX, RF64 and Wave64 too), FLAC, MP3, and Ogg Vorbis and Opus
// unless the caller keeps to the first four, the first channels kept (two
// unless the caller asks for more).
// Qt-free and safe to call from several threads at once; the sampler builds
// its band-limited buffers from the result and the SFZ engine plays it as is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ysampler {

// The containers a caller takes. Sample libraries ship Ogg Vorbis and Opus
// beside WAV and FLAC; the sampler's own road and the drum machine's pads
// keep to the four their messages name.
enum class AudioFormats { All, WithoutOgg };

namespace messages {
inline constexpr const char* kUnreadableAudio =
    "not an audio file this can read (WAV, AIFF, FLAC, MP3, Ogg Vorbis or Opus)";
} // namespace messages

struct PcmAudio {
    std::vector<float> interleaved; // frames x channels
    int channels = 0;               // 1 up to the caller's maximum
    int64_t frames = 0;
    double rate = 0.0;
};

// Frames in `seconds` at `rate`, computed so that no rate can overflow it; 0
// for a rate that is not positive.
int64_t audioFrameCap(double rate, double seconds);

// An audio file decoded a stretch at a time, with the checks readAudioBytes
// makes; for a thread that streams a long file instead of holding it whole.
class AudioFileReader {
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // A regular file of at most `maxBytes` (opening never waits on a FIFO);
    // false with a short message in `error` (when given) otherwise.
    bool open(const std::string& path, int64_t maxBytes, std::string* error, int maxChannels = 2,
              AudioFormats formats = AudioFormats::All);
    int channels() const { return channels_; }
    // What the header declares; the stream may end sooner.
    int64_t frames() const { return frames_; }
    double rate() const { return rate_; }
    // Up to `count` frames into `interleaved` (channels() floats a frame); the
    // frames read, 0 at the end of the stream or on a read error.
    int64_t read(float* interleaved, int64_t count);
    // Moves to `frame` (from the start) for the next read; false when the
    // file cannot seek there (the position is then unspecified).
    bool seek(int64_t frame);
    // Ends the reading; open() may start another.
    void close();

private:
    struct File;
    std::unique_ptr<File> file_;
    int channels_ = 0;
    int64_t frames_ = 0;
    double rate_ = 0.0;
};

// Decodes at most `maxSeconds` of the image, keeping at most `maxChannels`;
// false with a short message in `error` (when given) for anything that is not
// a readable audio file: kUnreadableAudio, or the sampler's kUnreadable
// without Ogg.
bool readAudioBytes(const void* data, size_t size, double maxSeconds, PcmAudio& out, std::string* error,
                    int maxChannels = 2, AudioFormats formats = AudioFormats::All);

} // namespace ysampler
