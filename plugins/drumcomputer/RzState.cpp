// Recordings, folder kits and the "ZDRZ" blob: UI thread only.
#include "RzPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace rzcomp {

namespace {

// Little-endian whatever the machine's byte order, with no alignment needed at p. Each byte is
// widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit an int.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The longest prefix of at most max bytes that ends on a character boundary.
size_t utf8Prefix(const std::string& s, size_t max)
{
    if (s.size() <= max)
        return s.size();
    // s is longer than max here, so s[n], the first byte to be cut off, exists. While it is a
    // continuation byte the cut would split a character, so it moves back. For the bytes 61 C3 A9
    // and max 2, s[2] is A9 and s[1] is C3, so the result is 1.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// The loudest 50 ms brought to -14 dB RMS, never a peak above full scale,
// within about +-24 dB.
float normalisationGain(const std::vector<float>& x, double rate)
{
    int64_t w = int64_t(0.05 * rate);
    if (w < 2)
        w = 1;
    const int64_t frames = int64_t(x.size());
    double sum = 0.0;
    double loudest = 0.0;
    float peak = 0.0f;
    // A running sum over the last w samples (2400 at 48 kHz): the sample that leaves is
    // subtracted, so each step costs the same. A recording shorter than the window is measured
    // over its whole length.
    for (int64_t i = 0; i < frames; ++i) {
        const double v = x[size_t(i)];
        sum += v * v;
        if (i >= w) {
            const double old = x[size_t(i - w)];
            sum -= old * old;
        }
        loudest = std::max(loudest, sum);
        peak = std::max(peak, std::fabs(x[size_t(i)]));
    }
    // Silent or empty input keeps unity gain; otherwise near-silence would be raised to the upper
    // clamp.
    if (peak <= 1e-6f)
        return 1.0f;
    // The smaller of two gains wins: the one that reaches the target level and the one that brings
    // the peak to 1. With a peak of 0.5 and a loudest window of 0.05 RMS they are 2 and about
    // 3.99, so the result is 2.
    const double rms = std::sqrt(std::max(loudest, 0.0) / double(std::min(w, frames)));
    const double gain = std::min(1.0 / double(peak), 0.19952623149688797 / std::max(rms, 1e-6));
    return float(std::clamp(gain, 0.0631, 15.85));
}

// The sound borrows the samples, so d must outlive it and its vector must not be resized. An empty
// recording gives a null pointer, which buildKit takes as a voice still unfilled.
void pointAt(Sound& sound, const drumsynth::SampleData& d, float tune, float gain)
{
    sound.data = d.samples.empty() ? nullptr : d.samples.data();
    sound.frames = int64_t(d.samples.size());
    sound.sampleRate = d.sampleRate;
    sound.tune = tune;
    sound.gain = gain;
}

std::unique_ptr<drumsynth::SampleData> readSample(const std::string& path, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!rzReadSoundBytes(path, bytes, error))
        return nullptr;
    return drumsynth::decodeSampleBytes(bytes.data(), bytes.size(), error);
}

std::shared_ptr<const Recording> decodeRecording(const std::string& path, std::string* error)
{
    std::unique_ptr<drumsynth::SampleData> data = readSample(path, error);
    if (data == nullptr)
        return nullptr;
    auto r = std::make_shared<Recording>();
    r->data = std::move(*data);
    r->gain = r->data.samples.empty() ? 1.0f : normalisationGain(r->data.samples, r->data.sampleRate);
    return r;
}

// The factory kits' recordings are compiled in and never change; decoding
// them all is most of what creating a plug-in costs. Each is decoded once and
// shared while any plug-in of the process holds it.
std::shared_ptr<const Recording> compiledInRecording(const std::string& path, std::string* error)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<const Recording>> decoded;
    // Held through the decoding too, so two plug-ins created at once cannot both decode the same
    // path.
    const std::lock_guard<std::mutex> lock(mutex);
    std::weak_ptr<const Recording>& entry = decoded[path];
    if (std::shared_ptr<const Recording> live = entry.lock())
        return live;
    std::shared_ptr<const Recording> r = decodeRecording(path, error);
    // The map keeps only a weak reference, so the samples go when the last holder does. A failed
    // decode stores an empty entry, and the next call tries again.
    entry = r;
    return r;
}

} // namespace

// The samples go to `owner`, which must live as long as `sound`. True means the file decoded, even
// to no samples at all, so the caller has to check sound.data as well.
bool RzPlugin::loadSound(const std::string& path, Sound& sound, float tune, std::string* error,
                         std::vector<std::unique_ptr<drumsynth::SampleData>>& owner)
{
    std::unique_ptr<drumsynth::SampleData> data = readSample(path, error);
    if (data == nullptr)
        return false;
    owner.push_back(std::move(data));
    const drumsynth::SampleData& d = *owner.back();
    pointAt(sound, d, tune, d.samples.empty() ? 1.0f : normalisationGain(d.samples, d.sampleRate));
    return true;
}

bool RzPlugin::addRecording(const std::string& path, Sound& sound, float tune, std::string* error)
{
    std::shared_ptr<const Recording> r =
        path.rfind(":/", 0) == 0 ? compiledInRecording(path, error) : decodeRecording(path, error);
    if (r == nullptr)
        return false;
    // This reference keeps the samples behind sound.data alive.
    recordings_.push_back(r);
    pointAt(sound, r->data, tune, r->gain);
    return true;
}

void RzPlugin::installUserKit(std::unique_ptr<UserKit> kit)
{
    reclaim();
    // The old kit is held until the new pointer is published; assigning over userKit_ directly
    // would free it while the audio thread could still load it. A null kit publishes null.
    std::unique_ptr<UserKit> old = std::move(userKit_);
    userKit_ = std::move(kit);
    // The exchange comes before the block count is read. Counted first, a block could start in
    // between, take the old kit and make its stamp too early.
    published_.exchange(userKit_.get(), std::memory_order_seq_cst);
    // Only the block running now can have taken the old kit.
    if (old != nullptr)
        retired_.push_back({std::move(old), snapshotSeq_.load(std::memory_order_seq_cst) / 2});
}

bool RzPlugin::readSnapshot(SlotSnapshot& seen, uint64_t& blocks) const
{
    // The audio thread writes the snapshot once a block, in well under a
    // microsecond; when every try is torn the kits wait for the next reclaim.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t before = snapshotSeq_.load(std::memory_order_acquire);
        // An odd word means a write is under way. An even one must be unchanged after the copy;
        // the acquire loads of the slots keep that second look from moving ahead of them.
        if (before % 2 == 0) {
            for (size_t s = 0; s < seen.size(); ++s)
                seen[s] = slotSnapshot_[s].load(std::memory_order_acquire);
            if (snapshotSeq_.load(std::memory_order_relaxed) == before) {
                blocks = before / 2;
                return true;
            }
        }
        std::this_thread::yield();
    }
    return false;
}

void RzPlugin::reclaim()
{
    if (retired_.empty())
        return;
    SlotSnapshot seen{};
    uint64_t blocks = 0;
    if (!readSnapshot(seen, blocks))
        return;
    // A slot points into the `sounds` array of the kit it plays, so an address range identifies
    // the kit. Empty slots and factory sounds fall outside it.
    auto inUse = [&seen](const UserKit& kit) {
        for (const Sound* s : seen)
            if (s >= kit.sounds.data() && s < kit.sounds.data() + kit.sounds.size())
                return true;
        return false;
    };
    // A kit replaced at block count 10 stays until the count reaches 12, and longer while a slot
    // still plays it.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [&](const Retired& r) { return blocks >= r.block + 2 && !inUse(*r.kit); }),
                   retired_.end());
}

std::unique_ptr<RzPlugin::UserKit> RzPlugin::buildKit(const std::string& folder, int& loaded, std::string* error)
{
    loaded = 0;
    auto kit = std::make_unique<UserKit>();
    if (error != nullptr)
        error->clear();
    try {
        std::vector<std::string> paths = rzListFolder(folder);
        // Sorting makes the choice between files for one voice repeatable: with bd.wav and
        // kick.wav in a folder, bd.wav becomes the kick.
        std::sort(paths.begin(), paths.end());
        for (const std::string& path : paths) {
            const size_t slash = path.find_last_of("/\\");
            std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
            const size_t dot = stem.rfind('.');
            // A dot in first place is kept, so a name like ".wav" is not cut to nothing.
            if (dot != std::string::npos && dot > 0)
                stem.resize(dot);
            const int voice = voiceForFileStem(stem.c_str());
            if (voice < 0)
                continue;
            Sound& sound = kit->sounds[size_t(voice)];
            if (sound.data != nullptr)
                continue;
            // A file that fails is passed over without a message, and its voice stays open to a
            // later file.
            if (loadSound(path, sound, 0.0f, nullptr, kit->buffers) && sound.data != nullptr)
                ++loaded;
        }
    } catch (...) {
        if (error != nullptr)
            *error = "The folder could not be read.";
    }
    if (loaded == 0 && error != nullptr && error->empty())
        *error = "No file in that folder is named after a drum (kick, snare, hat and so on).";
    return kit;
}

bool RzPlugin::setKitFolder(const std::string& folder, std::string* error)
{
    kitFolder_ = folder;
    installUserKit(buildKit(folder, loadedCount_, error));
    return loadedCount_ > 0;
}

bool RzPlugin::loadKitFolder(const std::string& folder, std::string* error)
{
    // Counted in a local, so a refused folder leaves loadedCount_ untouched.
    int loaded = 0;
    std::unique_ptr<UserKit> kit = buildKit(folder, loaded, error);
    if (loaded == 0)
        return false;
    kitFolder_ = folder;
    loadedCount_ = loaded;
    installUserKit(std::move(kit));
    return true;
}

// Returns the size needed whether or not anything was written, so a call with a null buffer asks
// for the size. A buffer that is too small is left unwritten.
int RzPlugin::saveState(void* buffer, int capacity) const
{
    const size_t n = utf8Prefix(kitFolder_, kMaxFolderBytes);
    const size_t needed = size_t(kStateHeader) + 4 * size_t(kValueCount) + n;
    if (buffer != nullptr && capacity >= 0 && size_t(capacity) >= needed) {
        auto* out = static_cast<uint8_t*>(buffer);
        writeU32(out, kMagic);
        writeU32(out + 4, kVersion);
        writeU32(out + 8, uint32_t(kValueCount));
        writeU32(out + 12, uint32_t(n));
        uint8_t* at = out + kStateHeader;
        // Values are stored by parameter id, gaps included, so an id has to keep its meaning for
        // saved projects to load.
        for (int id = 0; id < kValueCount; ++id, at += 4) {
            const float v = value(uint32_t(id));
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            writeU32(at, bits);
        }
        std::memcpy(at, kitFolder_.data(), n);
    }
    return int(needed);
}

bool RzPlugin::loadState(const void* data, int size)
{
    if (data == nullptr || size < kStateHeader)
        return false;
    const auto* in = static_cast<const uint8_t*>(data);
    const uint32_t version = readU32(in + 4);
    if (readU32(in) != kMagic || (version != 1 && version != 2))
        return false;
    // The value count is limited to what the blob can hold; size is at least 16, so the
    // subtraction cannot wrap. `c` locates the folder behind the values even when the blob has
    // more of them than this table, while `stored` limits what is read.
    const uint32_t c = std::min(readU32(in + 8), uint32_t(size) / 4 - 4);
    const uint32_t stored = std::min(c, uint32_t(kValueCount));
    const ondrel::zdp::ZdpParamInfo* rows = paramTable();
    for (int r = 0; r < kParamCount; ++r) {
        const uint32_t id = rows[r].id;
        float v = rows[r].defaultValue;
        if (id < stored) {
            const uint32_t bits = readU32(in + kStateHeader + 4 * id);
            std::memcpy(&v, &bits, 4);
        }
        // Version 1 numbered the kits one lower: its 0 becomes 1. The shift also applies to the
        // default when the blob holds no kit value.
        if (id == kKitId && version == 1)
            v += 1.0f;
        storeParameter(id, v);
    }
    // The parameters are applied; a folder that cannot be read only shows as
    // not found.
    try {
        // In 64 bits: a length near 2^32 must not wrap past the blob's end.
        const uint64_t n = readU32(in + 12);
        const uint64_t start = uint64_t(kStateHeader) + 4 * uint64_t(c);
        std::string path;
        if (n > 0 && n <= kMaxFolderBytes && n <= uint64_t(size) - start)
            path.assign(reinterpret_cast<const char*>(in + start), size_t(n));
        // The same folder is not decoded again, so files changed on disk since are not picked up
        // here.
        if (path == kitFolder_)
            return true;
        if (!path.empty()) {
            setKitFolder(path, nullptr);
        } else {
            kitFolder_.clear();
            loadedCount_ = 0;
            installUserKit(nullptr);
        }
    } catch (...) {
    }
    return true;
}

} // namespace rzcomp
