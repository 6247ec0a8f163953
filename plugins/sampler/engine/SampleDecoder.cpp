#include "SampleDecoder.h"

#include <QCoreApplication>
#include <QVariant>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Frames kept of a stream at `rate`: 900 s, computed in double and clamped
// before the conversion so that no rate can overflow it.
int64_t frameCap(double rate)
{
    const double cap = std::trunc(rate * kMaxSampleSeconds);
    if (!(cap > 0.0))
        return 0;
    return cap >= 9.0e18 ? int64_t{9000000000000000000} : static_cast<int64_t>(cap);
}

template <typename Fn> Fn hostFunction(const QCoreApplication* app, const char* name)
{
    const QVariant v = app->property(name);
    if (!v.isValid())
        return nullptr;
    return reinterpret_cast<Fn>(static_cast<uintptr_t>(v.toULongLong()));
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

    if (channels < 1 || frames < 0 || !std::isfinite(rate) || !(rate > 0.0) || (samples == nullptr && frames > 0))
        return fail(error, messages::kNotDecoded);
    const int64_t kept = std::min(frames, frameCap(rate));
    // frames x channels must be addressable before anything is read.
    if (kept > 0 && static_cast<uint64_t>(kept) > static_cast<uint64_t>(INT64_MAX) / static_cast<uint64_t>(channels))
        return fail(error, messages::kTooLarge);
    try {
        auto buffer = SampleBuffer::build(samples, channels, kept, rate, kSampleLevels);
        if (error != nullptr)
            error->clear();
        return buffer;
    } catch (const std::bad_alloc&) {
        return fail(error, messages::kTooLarge);
    } catch (const std::length_error&) {
        return fail(error, messages::kTooLarge);
    }
}

// libsndfile reading from a byte range in memory.
struct MemoryStream {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t pos = 0;
};

sf_count_t memLength(void* user)
{
    return static_cast<MemoryStream*>(user)->size;
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    sf_count_t base = whence == SEEK_CUR ? m->pos : (whence == SEEK_END ? m->size : 0);
    if (offset < -base || offset > m->size - base)
        return -1;
    m->pos = base + offset;
    return m->pos;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, m->size - m->pos);
    if (n > 0)
        std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memTell(void* user)
{
    return static_cast<MemoryStream*>(user)->pos;
}

enum class Family { Wave, Flac, Mpeg };

Family familyOf(const unsigned char* b)
{
    auto is = [b](const char* tag) { return std::memcmp(b, tag, 4) == 0; };
    if (is("RIFF") || is("RIFX") || is("RF64") || is("FORM"))
        return Family::Wave;
    if (is("fLaC"))
        return Family::Flac;
    return Family::Mpeg;
}

bool formatFits(Family family, int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    switch (family) {
    case Family::Wave:
        return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_AIFF;
    case Family::Flac:
        return major == SF_FORMAT_FLAC;
    case Family::Mpeg:
        return major == SF_FORMAT_MPEG;
    }
    return false;
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

} // namespace

const HostDecoder& hostDecoder()
{
    static const HostDecoder decoder = [] {
        HostDecoder d;
        if (const QCoreApplication* app = QCoreApplication::instance()) {
            d.decode = hostFunction<HostDecodeFn>(app, "zdpHostDecodeAudio");
            d.free = hostFunction<HostFreeFn>(app, "zdpHostFreeAudio");
        }
        return d;
    }();
    return decoder;
}

std::shared_ptr<const SampleBuffer> decodeAudioBytes(const void* data, size_t size, std::string* error)
{
    if (data == nullptr || size < 12)
        return fail(error, messages::kEmpty);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const Family family = familyOf(bytes);

    MemoryStream stream{bytes, static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &stream));
    if (!file || !formatFits(family, info.format) || info.channels < 1 || info.samplerate <= 0)
        return fail(error, messages::kUnreadable);

    // Decoded in chunks up to the 900 s cut: what a header declares is never
    // allocated up front, and a longer stream is not decoded past the cut.
    const int64_t cap = frameCap(double(info.samplerate));
    const int inChannels = info.channels;
    const int outChannels = std::min(inChannels, 2);
    constexpr sf_count_t kChunk = 16384;
    std::vector<float> chunk(static_cast<size_t>(kChunk) * static_cast<size_t>(inChannels));
    std::vector<float> out;
    int64_t frames = 0;
    while (frames < cap) {
        const sf_count_t want = std::min<sf_count_t>(kChunk, cap - frames);
        const sf_count_t got = sf_readf_float(file.get(), chunk.data(), want);
        if (got <= 0)
            break;
        const size_t base = out.size();
        out.resize(base + static_cast<size_t>(got) * static_cast<size_t>(outChannels));
        for (sf_count_t k = 0; k < got; ++k)
            for (int c = 0; c < outChannels; ++c)
                out[base + size_t(k) * size_t(outChannels) + size_t(c)] =
                    chunk[size_t(k) * size_t(inChannels) + size_t(c)];
        frames += got;
    }
    file.reset();
    if (frames == 0)
        return fail(error, messages::kUnreadable);
    auto buffer = SampleBuffer::build(out.data(), outChannels, frames, double(info.samplerate), kSampleLevels);
    if (error != nullptr)
        error->clear();
    return buffer;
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

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, (errno == ENOENT || errno == ENOTDIR) ? messages::kMissing : messages::kNotOpened);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(error, messages::kNotOpened);
    if (st.st_size > kMaxFileBytes)
        return fail(error, messages::kTooLarge);

    try {
        std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        return decodeAudioBytes(bytes.data(), done, error);
    } catch (const std::bad_alloc&) {
        return fail(error, messages::kTooLarge);
    } catch (const std::length_error&) {
        return fail(error, messages::kTooLarge);
    }
}

} // namespace ysampler
