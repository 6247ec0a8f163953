#include "SampleStore.h"

#include "FileBytes.h"
#include "SampleDecoder.h"

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sys/stat.h>

namespace ondrel::sfzengine {

namespace {

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// The names `dir` holds; empty when it cannot be read.
std::vector<std::string> listFolder(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* e = ::readdir(d))
        names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

// The whole file, when it is a regular file within the size cap.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error)
{
    switch (ysampler::readFileBytes(path, kMaxSampleFileBytes, bytes)) {
    case ysampler::FileRead::Read:
        return true;
    case ysampler::FileRead::TooLarge:
        error = "the file is too large to load";
        return false;
    case ysampler::FileRead::Missing:
    case ysampler::FileRead::NotOpened:
        break;
    }
    error = "the file could not be opened";
    return false;
}

// Up to `count` frames of `reader` from where it is, onto the end of the
// sample's frames (before the closing pad); the frames read. A stretch at a
// time through a small buffer: a whole interleaved copy of a long file would
// only be written once and thrown away.
int64_t appendRead(ysampler::AudioFileReader& reader, SampleData& s, int64_t count)
{
    constexpr int64_t kStretch = 4096;
    std::vector<float> stretch(size_t(kStretch) * size_t(reader.channels()));
    int64_t got = 0;
    while (got < count) {
        const int64_t want = std::min(kStretch, count - got);
        const int64_t n = reader.read(stretch.data(), want);
        s.appendInterleaved(stretch.data(), reader.channels(), n);
        got += n;
        if (n < want)
            break;
    }
    return got;
}

} // namespace

void SampleData::beginFrames(int channels, int64_t capacity)
{
    const size_t length = static_cast<size_t>(capacity) + 2 * kPad;
    left.reserve(length);
    left.assign(kPad, 0.0f);
    right.clear();
    if (channels == 2) {
        right.reserve(length);
        right.assign(kPad, 0.0f);
    }
}

void SampleData::appendInterleaved(const float* interleaved, int channels, int64_t count)
{
    // A stretch at a time: growing within the reserved room clears only what
    // is written next, while it is still in cache, and the copy is a plain loop.
    constexpr size_t kStretch = 4096;
    const bool stereo = channels == 2;
    for (size_t done = 0; done < size_t(count);) {
        const size_t n = std::min(kStretch, size_t(count) - done);
        const size_t at = left.size();
        left.resize(at + n);
        float* l = left.data() + at;
        float* r = nullptr;
        if (stereo) {
            right.resize(at + n);
            r = right.data() + at;
        }
        const float* frame = interleaved + done * size_t(channels);
        for (size_t f = 0; f < n; ++f, frame += channels) {
            l[f] = finiteSample(frame[0]);
            if (stereo)
                r[f] = finiteSample(frame[1]);
        }
        done += n;
    }
}

void SampleData::reopenFrames(int64_t capacity)
{
    const size_t length = static_cast<size_t>(capacity) + 2 * kPad;
    left.resize(left.size() - kPad);
    left.reserve(length);
    if (!right.empty()) {
        right.resize(right.size() - kPad);
        right.reserve(length);
    }
}

void SampleData::endFrames()
{
    left.insert(left.end(), kPad, 0.0f);
    if (!right.empty())
        right.insert(right.end(), kPad, 0.0f);
}

std::shared_ptr<SampleData> SampleData::fromPcm(const ysampler::PcmAudio& pcm)
{
    auto s = std::make_shared<SampleData>();
    s->frames = pcm.frames;
    s->preloaded = pcm.frames;
    s->rate = pcm.rate;
    s->beginFrames(pcm.channels, pcm.frames);
    s->appendInterleaved(pcm.interleaved.data(), pcm.channels, pcm.frames);
    s->endFrames();
    return s;
}

SampleStore::SampleStore(std::string folder, const MemorySamples& images) : folder_(std::move(folder)), images_(images)
{
}

std::string SampleStore::entryIgnoringCase(const std::string& dir, const std::string& name)
{
    auto listing = listings_.find(dir);
    if (listing == listings_.end())
        listing = listings_.emplace(dir, listFolder(dir)).first;
    for (const std::string& entry : listing->second)
        if (sameIgnoringCase(name, entry.c_str()))
            return entry;
    return {};
}

std::string SampleStore::resolveFile(const std::string& relative)
{
    std::string name = relative;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.find('\0') != std::string::npos)
        return {};
    const bool absolute = name.front() == '/';
    const std::string exact = absolute || folder_.empty() ? name : folder_ + "/" + name;
    if (isRegularFile(exact))
        return exact;
    // Walk the components, taking each one in the case the folder holds.
    std::string path = absolute ? std::string("/") : folder_;
    size_t start = absolute ? 1 : 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            const std::string base = path.empty() || path.back() == '/' ? path : path + "/";
            std::string actual = part == ".." ? part : entryIgnoringCase(path, part);
            if (actual.empty())
                return {};
            path = base + actual;
        }
        start = end + 1;
    }
    return isRegularFile(path) ? path : std::string();
}

std::shared_ptr<const SampleData> SampleStore::find(const std::string& name, std::string& error)
{
    if (const auto it = decoded_.find(name); it != decoded_.end())
        return it->second;
    std::shared_ptr<SampleData> result;
    ysampler::PcmAudio pcm;
    bool fromMemory = false;
    FileLoop loop;
    for (const auto& [imageName, bytes] : images_)
        if (imageName == name) {
            fromMemory = ysampler::readAudioBytes(bytes.data(), bytes.size(), kMaxSampleSeconds, pcm, &error);
            if (fromMemory)
                loop = fileLoopOfBytes(bytes.data(), bytes.size());
            break; // the first image of a name is the one played
        }
    if (fromMemory) {
        result = SampleData::fromPcm(pcm);
    } else {
        const std::string path = resolveFile(name);
        if (path.empty())
            error = "the sample \"" + name + "\" was not found";
        else if ((result = fromFile(path, error)))
            loop = fileLoopOfFile(path);
    }
    if (result)
        result->loop = loop;
    decoded_[name] = result;
    return result;
}

std::shared_ptr<const SampleData> SampleStore::findReversed(const std::string& name, std::string& error)
{
    const std::string key = "\x01reverse\x01" + name;
    if (const auto it = decoded_.find(key); it != decoded_.end())
        return it->second;
    ysampler::PcmAudio pcm;
    bool decoded = false;
    for (const auto& [imageName, bytes] : images_)
        if (imageName == name) {
            decoded = ysampler::readAudioBytes(bytes.data(), bytes.size(), kMaxSampleSeconds, pcm, &error);
            break;
        }
    if (!decoded) {
        const std::string path = resolveFile(name);
        std::vector<unsigned char> bytes;
        if (path.empty())
            error = "the sample \"" + name + "\" was not found";
        else if (readWholeFile(path, bytes, error))
            decoded = ysampler::readAudioBytes(bytes.data(), bytes.size(), kMaxSampleSeconds, pcm, &error);
    }
    std::shared_ptr<SampleData> result;
    if (decoded) {
        result = SampleData::fromPcm(pcm);
        const auto body = [&](std::vector<float>& v) {
            if (!v.empty())
                std::reverse(v.begin() + SampleData::kPad, v.end() - SampleData::kPad);
        };
        body(result->left);
        body(result->right);
    }
    decoded_[key] = result;
    return result;
}

std::shared_ptr<const SampleData> SampleStore::generator(const std::string& name, int keycenter, std::string& error)
{
    constexpr int kPeriod = 1024;
    const bool noise = name == "*noise";
    const std::string key = noise ? name : name + "\x01" + std::to_string(keycenter);
    if (const auto it = decoded_.find(key); it != decoded_.end())
        return it->second;
    enum { kSine, kSaw, kSquare, kTriangle } shape = kSine;
    if (name == "*saw")
        shape = kSaw;
    else if (name == "*square")
        shape = kSquare;
    else if (name == "*triangle")
        shape = kTriangle;
    else if (name != "*sine" && !noise) {
        error = "there is no generator \"" + name + "\"";
        return nullptr;
    }
    ysampler::PcmAudio pcm;
    pcm.channels = 1;
    pcm.frames = noise ? 48000 : kPeriod;
    pcm.rate = noise ? 48000.0 : kPeriod * 440.0 * std::exp2((keycenter - 69) / 12.0);
    pcm.interleaved.resize(size_t(pcm.frames));
    uint32_t state = 0x12345678u;
    for (int64_t i = 0; i < pcm.frames; ++i) {
        const double t = double(i) / double(kPeriod); // 0..1 through the period
        float v = 0.0f;
        if (noise) {
            state = state * 1664525u + 1013904223u;
            v = float(state >> 8) / 8388608.0f - 1.0f;
        } else if (shape == kSine) {
            v = float(std::sin(2.0 * M_PI * t));
        } else if (shape == kSaw) {
            v = float(2.0 * t - 1.0);
        } else if (shape == kSquare) {
            v = t < 0.5 ? 1.0f : -1.0f;
        } else {
            v = float(t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t);
        }
        pcm.interleaved[size_t(i)] = v;
    }
    auto result = SampleData::fromPcm(pcm);
    decoded_[key] = result;
    return result;
}

std::shared_ptr<SampleData> SampleStore::fromFile(const std::string& path, std::string& error)
{
    ysampler::AudioFileReader reader;
    if (!reader.open(path, kMaxSampleFileBytes, &error))
        return nullptr;
    const int64_t frames = std::min(reader.frames(), ysampler::audioFrameCap(reader.rate(), kMaxSampleSeconds));
    if (frames <= kPreloadFrames) {
        // A short file (or a header that does not say) is decoded whole as before.
        std::vector<unsigned char> bytes;
        ysampler::PcmAudio pcm;
        if (readWholeFile(path, bytes, error) &&
            ysampler::readAudioBytes(bytes.data(), bytes.size(), kMaxSampleSeconds, pcm, &error))
            return SampleData::fromPcm(pcm);
        return nullptr;
    }
    auto data = std::make_shared<SampleData>();
    data->rate = reader.rate();
    data->beginFrames(reader.channels(), kPreloadFrames);
    const int64_t got = appendRead(reader, *data, kPreloadFrames);
    data->endFrames();
    if (got <= 0) {
        error = ysampler::messages::kUnreadableAudio;
        return nullptr;
    }
    data->frames = got;
    data->preloaded = got;
    // A stream that ends inside the preload is whole already.
    if (got < kPreloadFrames)
        return data;
    data->frames = frames;
    data->stream = std::make_unique<StreamSource>(StreamSource{path, reader.channels()});
    streamed_.push_back({data, kPreloadFrames});
    return data;
}

void SampleStore::preloadAtLeast(const SampleData& s, int64_t frames)
{
    for (Streamed& entry : streamed_)
        if (entry.sample.get() == &s)
            entry.wanted = std::max(entry.wanted, frames);
}

void SampleStore::finishPreloads(int64_t wholeBytes, int64_t extraBytes)
{
    const auto bytes = [](const SampleData& s, int64_t frames) {
        return frames * (s.right.empty() ? 1 : 2) * int64_t(sizeof(float));
    };
    int64_t whole = 0;
    for (const Streamed& entry : streamed_)
        whole += bytes(*entry.sample, entry.sample->frames);
    if (whole <= wholeBytes) {
        for (Streamed& entry : streamed_)
            entry.wanted = entry.sample->frames;
        extraBytes = std::max(extraBytes, whole);
    }
    int64_t spent = 0;
    for (Streamed& entry : streamed_) {
        SampleData& s = *entry.sample;
        const int64_t wanted = std::min(entry.wanted, s.frames);
        const int64_t extra = bytes(s, wanted - s.preloaded);
        if (wanted <= s.preloaded || spent + extra > extraBytes)
            continue;
        // The preload is read already: the file goes on from its end.
        ysampler::AudioFileReader reader;
        if (!reader.open(s.stream->path, kMaxSampleFileBytes, nullptr) || reader.channels() != s.stream->channels ||
            reader.rate() != s.rate || !reader.seek(s.preloaded))
            continue; // the file changed since: it keeps the preload it has
        spent += extra;
        s.reopenFrames(wanted);
        s.preloaded += appendRead(reader, s, wanted - s.preloaded);
        s.endFrames();
        if (s.preloaded >= s.frames) {
            s.frames = s.preloaded;
            s.stream.reset();
        }
    }
    streamed_.clear();
}

} // namespace ondrel::sfzengine
