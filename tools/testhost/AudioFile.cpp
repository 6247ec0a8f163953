/*
 * Moves audio between files and memory through libsndfile, converting between interleaved samples
 * and planar channels. One reader checks the header, allocates and loads the interleaved samples;
 * the planar reader calls it and splits the result, so both share the same limits. Writing checks
 * the channels, interleaves them and hands them over in a single call. Failures return false with
 * a sentence in the error string.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <memory>

namespace ondrel::testhost {
namespace {

// More than any host track carries; also keeps frames x channels far from overflow.
constexpr int kMaxChannels = 64;
// About 46 minutes of stereo at 48 kHz: bounds what an untrusted header can make us allocate.
constexpr int64_t kMaxSamples = int64_t(1) << 28;

// unique_ptr skips its deleter for a null pointer, so a failed sf_open never reaches sf_close.
struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

} // namespace

Audio Audio::silence(int64_t frames, double sampleRate)
{
    Audio a;
    a.sampleRate = sampleRate;
    // A negative length counts as zero; cast straight to size_t it would ask for a huge vector.
    a.channels.assign(2, std::vector<float>(size_t(frames > 0 ? frames : 0), 0.0f));
    return a;
}

bool AudioFile::readInterleaved(const std::string& path, InterleavedAudio& out, std::string& error)
{
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "Cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate <= 0) {
        error = path + " has an unsupported channel count or sample rate.";
        return false;
    }
    // Dividing the limit rather than multiplying the header's numbers avoids overflow: 64 channels
    // leave 268435456 / 64 = 4194304 frames. The channel check above has already ruled out a zero
    // divisor.
    if (info.frames <= 0 || info.frames > kMaxSamples / info.channels) {
        error = path + " holds no audio or is too long.";
        return false;
    }
    out.samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file.get(), out.samples.data(), info.frames);
    if (got <= 0) {
        error = "Cannot read the samples of " + path + ".";
        return false;
    }
    // The header may promise more frames than were read; cutting the zero tail keeps the size at
    // frames x channels.
    out.samples.resize(size_t(got) * size_t(info.channels));
    out.frames = got;
    out.channels = info.channels;
    out.sampleRate = info.samplerate;
    return true;
}

bool AudioFile::read(const std::string& path, Audio& out, std::string& error)
{
    InterleavedAudio file;
    if (!readInterleaved(path, file, error))
        return false;
    const int outChannels = file.channels == 1 ? 2 : file.channels;
    out.sampleRate = file.sampleRate;
    out.channels.assign(size_t(outChannels), std::vector<float>(size_t(file.frames)));
    // The modulo feeds both outputs of a mono file from channel 0 and changes nothing otherwise:
    // in stereo, frame 3 of channel 1 comes from index 3 * 2 + 1 = 7.
    for (int64_t i = 0; i < file.frames; ++i)
        for (int c = 0; c < outChannels; ++c)
            out.channels[size_t(c)][size_t(i)] =
                file.samples[size_t(i) * size_t(file.channels) + size_t(c % file.channels)];
    return true;
}

bool AudioFile::write(const std::string& path, const Audio& audio, SampleFormat format, std::string& error)
{
    const int channels = int(audio.channels.size());
    if (channels < 1 || channels > kMaxChannels || audio.sampleRate < 1.0) {
        error = "Nothing to write to " + path + ".";
        return false;
    }
    const int64_t frames = audio.frames();
    // frames() looks only at channel 0, so a shorter channel would be read past its end while
    // interleaving.
    for (const auto& ch : audio.channels) {
        if (int64_t(ch.size()) != frames) {
            error = "Channels of different lengths cannot be written to " + path + ".";
            return false;
        }
    }
    SF_INFO info{};
    // Rounds to the nearest whole rate, so 44099.9999 becomes 44100 instead of 44099.
    info.samplerate = int(audio.sampleRate + 0.5);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = "Cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // libsndfile scales floats to integers without clipping unless told to.
    if (format == SampleFormat::Pcm24)
        sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> interleaved(size_t(frames) * size_t(channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[size_t(i) * size_t(channels) + size_t(c)] = audio.channels[size_t(c)][size_t(i)];
    if (sf_writef_float(file.get(), interleaved.data(), frames) != frames) {
        error = "Cannot write the samples of " + path + ": " + sf_strerror(file.get());
        return false;
    }
    return true;
}

} // namespace ondrel::testhost
