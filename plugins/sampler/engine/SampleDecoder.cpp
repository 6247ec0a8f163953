#include "SampleDecoder.h"

#include "AudioBytes.h"

#include "BlockGuard.h"
#include "HostFunction.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace ysampler {

namespace {

constexpr int64_t kMaxFileBytes = int64_t{1} << 30;
constexpr int kHostMessageCapacity = 256;

std::shared_ptr<const SampleBuffer> fail(std::string* error, const char* message)
{
    if (error != nullptr)
        *error = message;
    return nullptr;
}

// A failure to allocate while decoding or building answers "too large":
// nothing of it reaches the loader.
template <typename Decode> std::shared_ptr<const SampleBuffer> unlessTooLarge(std::string* error, Decode decode)
{
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        return fail(error, messages::kTooLarge);
    } catch (const std::length_error&) {
        return fail(error, messages::kTooLarge);
    }
}

// Host answers are untrusted: every field is checked before it is used, and
// the samples handed out are given back whether or not they are used.
std::shared_ptr<const SampleBuffer> decodeWithHost(const HostDecoder& host, const std::string& path, std::string* error)
{
    float* samples = nullptr;
    int64_t frames = 0;
    int32_t channels = 0;
    double rate = 0.0;
    char message[kHostMessageCapacity] = {};
    const int ok = host.decode(path.c_str(), &samples, &frames, &channels, &rate, message, kHostMessageCapacity);
    message[kHostMessageCapacity - 1] = '\0';
    if (ok == 0)
        return fail(error, message[0] != '\0' ? message : messages::kNotDecoded);

    struct Release {
        HostFreeFn free;
        float* samples;
        ~Release() { free(samples); }
    } release{host.free, samples};

    if (channels < 1 || frames < 0 || !usableSampleRate(rate) || (samples == nullptr && frames > 0))
        return fail(error, messages::kNotDecoded);
    // At a usable rate, 900 s times any channel count stays far inside 64 bits.
    const int64_t kept = std::min(frames, audioFrameCap(rate, kMaxSampleSeconds));
    return unlessTooLarge(error, [&] {
        auto buffer = SampleBuffer::build(samples, channels, kept, rate, kSampleLevels);
        if (error != nullptr)
            error->clear();
        return buffer;
    });
}

} // namespace

bool usableSampleRate(double rate)
{
    return rate > ondrel::zdp::kLowestRate && rate <= ondrel::zdp::kHighestRate;
}

const HostDecoder& hostDecoder()
{
    static const HostDecoder decoder = [] {
        HostDecoder d;
        d.decode = ondrel::zdp::hostFunction<HostDecodeFn>("zdpHostDecodeAudio");
        d.free = ondrel::zdp::hostFunction<HostFreeFn>("zdpHostFreeAudio");
        return d;
    }();
    return decoder;
}

std::shared_ptr<const SampleBuffer> decodeAudioBytes(const void* data, size_t size, std::string* error)
{
    return unlessTooLarge(error, [&]() -> std::shared_ptr<const SampleBuffer> {
        PcmAudio pcm;
        if (!readAudioBytes(data, size, kMaxSampleSeconds, pcm, error, 2, AudioFormats::WithoutOgg))
            return nullptr;
        if (!usableSampleRate(pcm.rate))
            return fail(error, messages::kUnreadable);
        auto buffer =
            SampleBuffer::build(std::move(pcm.interleaved), pcm.channels, pcm.frames, pcm.rate, kSampleLevels);
        if (error != nullptr)
            error->clear();
        return buffer;
    });
}

std::shared_ptr<const SampleBuffer> decodeSampleFile(const std::string& path, std::string* error)
{
    if (path.empty())
        return fail(error, messages::kNoFile);
    // A NUL would cut the path short, and a directory, FIFO or device is no
    // sample file (opening a FIFO could block a loader for ever).
    if (path.find('\0') != std::string::npos)
        return fail(error, messages::kNotOpened);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return fail(error, messages::kNotOpened);

    const HostDecoder& host = hostDecoder();
    if (host.present())
        return decodeWithHost(host, path, error);
    return decodeWithoutHost(path, error);
}

std::shared_ptr<const SampleBuffer> decodeWithoutHost(const std::string& path, std::string* error)
{
    // A path holding a NUL is the reader's to refuse, whatever its prefix names.
    struct stat st {};
    if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return fail(error, messages::kMissing);
    // Streamed from the file into the first level: neither the file's bytes
    // nor an interleaved copy of the samples is ever held whole.
    return unlessTooLarge(error, [&]() -> std::shared_ptr<const SampleBuffer> {
        AudioFileReader reader;
        if (!reader.open(path, kMaxFileBytes, error, 2, AudioFormats::WithoutOgg))
            return nullptr;
        if (!usableSampleRate(reader.rate()))
            return fail(error, messages::kUnreadable);
        // The claimed length sizes the first level, but never past the cut
        // nor past a frame per byte of the file, so that a lying header costs
        // no more than an honest file of its size.
        const int64_t cap = audioFrameCap(reader.rate(), kMaxSampleSeconds);
        const int64_t expected = std::min({reader.frames(), cap, int64_t(st.st_size)});
        auto buffer = SampleBuffer::build([&reader](float* out, int64_t count) { return reader.read(out, count); },
                                          reader.channels(), expected, cap, reader.rate(), kSampleLevels);
        if (buffer->frames() == 0)
            return fail(error, messages::kUnreadable);
        if (error != nullptr)
            error->clear();
        return buffer;
    });
}

} // namespace ysampler
