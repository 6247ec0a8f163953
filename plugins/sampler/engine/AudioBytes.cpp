#include "AudioBytes.h"

#include "SampleDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ysampler {

namespace {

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

enum class Family { Wave, Flac, Ogg, Mpeg };

Family familyOf(const unsigned char* b)
{
    auto is = [b](const char* tag) { return std::memcmp(b, tag, 4) == 0; };
    // "riff" opens a Sony Wave64 file's GUID.
    if (is("RIFF") || is("RIFX") || is("RF64") || is("FORM") || is("riff"))
        return Family::Wave;
    if (is("fLaC"))
        return Family::Flac;
    if (is("OggS"))
        return Family::Ogg;
    return Family::Mpeg;
}

// Whether libsndfile's reading of the image is one the four-byte tag
// announced, so that no other of its formats (raw, AU, MAT, ...) passes.
bool formatFits(Family family, int format, AudioFormats formats)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const int subtype = format & SF_FORMAT_SUBMASK;
    switch (family) {
    case Family::Wave:
        return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
               major == SF_FORMAT_AIFF || major == SF_FORMAT_W64;
    case Family::Flac:
        return major == SF_FORMAT_FLAC;
    case Family::Ogg:
        return formats == AudioFormats::All && major == SF_FORMAT_OGG &&
               (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS);
    case Family::Mpeg:
        return major == SF_FORMAT_MPEG;
    }
    return false;
}

const char* unreadable(AudioFormats formats)
{
    return formats == AudioFormats::All ? messages::kUnreadableAudio : messages::kUnreadable;
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

} // namespace

struct AudioFileReader::File {
    int fd = -1;
    SNDFILE* sndfile = nullptr; // closed before the descriptor
    ~File()
    {
        if (sndfile != nullptr)
            sf_close(sndfile);
        if (fd >= 0)
            ::close(fd);
    }
    int inChannels = 0;
    std::vector<float> scratch; // the file's frames when it has more channels than kept
};

AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::open(const std::string& path, int64_t maxBytes, std::string* error, int maxChannels,
                           AudioFormats formats)
{
    file_.reset();
    auto fail = [error](const char* message) {
        if (error != nullptr)
            *error = message;
        return false;
    };
    if (path.empty() || path.find('\0') != std::string::npos)
        return fail("the file could not be opened");
    auto file = std::make_unique<File>();
    file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("the file could not be opened");
    if (st.st_size > maxBytes)
        return fail("the file is too large to load");
    unsigned char head[12] = {};
    if (st.st_size < 12 || ::pread(file->fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return fail(messages::kEmpty);
    SF_INFO info{};
    file->sndfile = sf_open_fd(file->fd, SFM_READ, &info, SF_FALSE);
    if (!file->sndfile || !formatFits(familyOf(head), info.format, formats) || info.channels < 1 ||
        info.samplerate <= 0)
        return fail(unreadable(formats));
    file->inChannels = info.channels;
    channels_ = std::clamp(maxChannels, 1, info.channels);
    frames_ = std::max<int64_t>(info.frames, 0);
    rate_ = double(info.samplerate);
    file_ = std::move(file);
    return true;
}

int64_t AudioFileReader::read(float* interleaved, int64_t count)
{
    if (!file_ || count <= 0)
        return 0;
    const int in = file_->inChannels;
    if (in == channels_) {
        const sf_count_t got = sf_readf_float(file_->sndfile, interleaved, count);
        return std::max<sf_count_t>(got, 0);
    }
    constexpr int64_t kChunk = 4096;
    file_->scratch.resize(size_t(kChunk) * size_t(in));
    int64_t done = 0;
    while (done < count) {
        const sf_count_t got = sf_readf_float(file_->sndfile, file_->scratch.data(), std::min(kChunk, count - done));
        if (got <= 0)
            break;
        for (sf_count_t k = 0; k < got; ++k)
            for (int c = 0; c < channels_; ++c)
                interleaved[size_t(done + k) * size_t(channels_) + size_t(c)] =
                    file_->scratch[size_t(k) * size_t(in) + size_t(c)];
        done += got;
    }
    return done;
}

bool AudioFileReader::seek(int64_t frame)
{
    return file_ && frame >= 0 && sf_seek(file_->sndfile, frame, SEEK_SET) == frame;
}

void AudioFileReader::close()
{
    file_.reset();
}

int64_t audioFrameCap(double rate, double seconds)
{
    const double cap = std::trunc(rate * seconds);
    if (!(cap > 0.0))
        return 0;
    return cap >= 9.0e18 ? int64_t{9000000000000000000} : static_cast<int64_t>(cap);
}

bool readAudioBytes(const void* data, size_t size, double maxSeconds, PcmAudio& out, std::string* error,
                    int maxChannels, AudioFormats formats)
{
    auto fail = [error](const char* message) {
        if (error != nullptr)
            *error = message;
        return false;
    };
    if (data == nullptr || size < 12)
        return fail(messages::kEmpty);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const Family family = familyOf(bytes);

    MemoryStream stream{bytes, static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &stream));
    if (!file || !formatFits(family, info.format, formats) || info.channels < 1 || info.samplerate <= 0)
        return fail(unreadable(formats));

    // Decoded in chunks up to the cut, so a longer stream is not decoded past
    // it. The samples are reserved from the declared length, which a header
    // may overstate: never past the cut, nor past a frame per byte of the
    // image, so a lie costs at most what an honest file of that size could;
    // a stream that outgrows the reserve (a compressed one may) grows as it goes.
    const int64_t cap = audioFrameCap(double(info.samplerate), maxSeconds);
    const int inChannels = info.channels;
    const int outChannels = std::clamp(maxChannels, 1, inChannels);
    const int64_t declared = std::min({std::max<int64_t>(info.frames, 0), cap, static_cast<int64_t>(size)});
    std::vector<float> samples;
    samples.reserve(static_cast<size_t>(declared) * static_cast<size_t>(outChannels));
    constexpr sf_count_t kChunk = 16384;
    std::vector<float> chunk(static_cast<size_t>(kChunk) * static_cast<size_t>(inChannels));
    int64_t frames = 0;
    while (frames < cap) {
        const sf_count_t want = std::min<sf_count_t>(kChunk, cap - frames);
        const sf_count_t got = sf_readf_float(file.get(), chunk.data(), want);
        if (got <= 0)
            break;
        // The kept channels move to the front of the chunk, frame by frame
        // (never past a sample still to be read).
        if (outChannels < inChannels)
            for (sf_count_t k = 0; k < got; ++k)
                for (int c = 0; c < outChannels; ++c)
                    chunk[size_t(k) * size_t(outChannels) + size_t(c)] =
                        chunk[size_t(k) * size_t(inChannels) + size_t(c)];
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got) * outChannels);
        frames += got;
    }
    if (frames == 0)
        return fail(unreadable(formats));
    out.interleaved = std::move(samples);
    out.channels = outChannels;
    out.frames = frames;
    out.rate = double(info.samplerate);
    if (error != nullptr)
        error->clear();
    return true;
}

} // namespace ysampler
