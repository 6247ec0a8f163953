#include "SampleDecoder.h"

#include "AudioBytes.h"
#include "FileBytes.h"

#include "BlockGuard.h"
#include "HostFunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The bundle's own decoding of a file image. `image`, when given, holds the
// bytes and is let go once they are decoded, before the levels are built, so
// the image, the decoded samples and the levels are never held all at once.
std::shared_ptr<const SampleBuffer> decodeImage(const void* data, size_t size, std::vector<unsigned char>* image,
                                                std::string* error)
{
    return unlessTooLarge(error, [&]() -> std::shared_ptr<const SampleBuffer> {
        PcmAudio pcm;
        if (!readAudioBytes(data, size, kMaxSampleSeconds, pcm, error))
            return nullptr;
        if (image != nullptr)
            std::vector<unsigned char>().swap(*image);
        if (!usableSampleRate(pcm.rate))
            return fail(error, messages::kUnreadable);
        auto buffer =
            SampleBuffer::build(std::move(pcm.interleaved), pcm.channels, pcm.frames, pcm.rate, kSampleLevels);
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
    return decodeImage(data, size, nullptr, error);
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
    std::vector<unsigned char> bytes;
    switch (readFileBytes(path, kMaxFileBytes, bytes)) {
    case FileRead::Read:
        return decodeImage(bytes.data(), bytes.size(), &bytes, error);
    case FileRead::Missing:
        return fail(error, messages::kMissing);
    case FileRead::TooLarge:
        return fail(error, messages::kTooLarge);
    case FileRead::NotOpened:
        break;
    }
    return fail(error, messages::kNotOpened);
}

} // namespace ysampler
