// Pad samples (reading, decoding, hand-over to the audio thread, freeing)
// and the "ZDDM" state blob. UI thread throughout.
#include "DrumMachinePlugin.h"

#include "DrumTables.h"
#include "FileBytes.h"
#include "PadSampleDecode.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace drummachine {

namespace {

constexpr int64_t kMaxFileBytes = 268435456; // 256 MiB

void setError(std::string* error, const char* text)
{
    if (error != nullptr)
        *error = text;
}

// Builds the value from single bytes, lowest first, so the blob reads the same on any byte order
// and needs no alignment.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// References past the length field's reach are saved empty: cut, they would
// name some other path.
size_t savedLength(const std::string& ref)
{
    return ref.size() <= DrumMachinePlugin::kMaxRefBytes ? ref.size() : 0;
}

// The decoded sample of a non-empty reference, or null with the reason.
std::unique_ptr<drumsynth::SampleData> decodeRef(const std::string& ref, std::string& reason)
{
    // Reading and decoding allocate memory and may throw; a throw is turned into a reason, so
    // callers only have to test for null.
    try {
        std::vector<uint8_t> bytes;
        if (readSampleBytes(ref, bytes, &reason))
            return drumsynth::decodeSampleBytes(bytes.data(), bytes.size(), &reason);
    } catch (...) {
        reason = "the file could not be read";
    }
    return nullptr;
}

} // namespace

// `out` is filled only on success. Library sounds come from the program's resources and have no
// size limit here; other references are treated as file paths.
bool readSampleBytes(const std::string& ref, std::vector<uint8_t>& out, std::string* error)
{
    if (ref.rfind("lib:", 0) == 0) {
        const drumsynth::LibrarySound* sound = drumsynth::findLibrarySound(std::string_view(ref).substr(4));
        if (sound == nullptr) {
            setError(error, "this library sound is not in this version of Drum Machine");
            return false;
        }
        QFile file(QString::fromUtf8(sound->resource));
        if (!file.open(QIODevice::ReadOnly)) {
            setError(error, "the file is missing");
            return false;
        }
        const QByteArray bytes = file.readAll();
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    std::vector<unsigned char> bytes;
    switch (ysampler::readFileBytes(ref, kMaxFileBytes, bytes)) {
    case ysampler::FileRead::Read:
        out = std::move(bytes);
        return true;
    case ysampler::FileRead::Missing:
        setError(error, "the file is missing");
        return false;
    case ysampler::FileRead::TooLarge:
        setError(error, "the file is too large for a drum pad");
        return false;
    case ysampler::FileRead::NotOpened:
        // Leaves the switch for the general message below, which also serves as the answer for any
        // result without a case.
        break;
    }
    setError(error, "the file could not be opened");
    return false;
}

// Returns false when the sample does not load, but the pad has changed all the same: it keeps the
// reference, is marked missing and falls silent as a sample pad.
bool DrumMachinePlugin::setPadSample(int pad, const std::string& ref, std::string* error)
{
    if (pad < 0 || pad >= drumsynth::kPadCount)
        return false;
    reclaim();
    const size_t p = size_t(pad);
    // Decoding is skipped when the reference is unchanged and its sample is held. A missing one
    // has no sample, so setting the same reference again retries the file.
    if (ref == padSampleRefs[p] && (ownedSamples[p] != nullptr || ref.empty())) {
        if (error != nullptr)
            error->clear();
        return true;
    }
    std::unique_ptr<drumsynth::SampleData> sample;
    std::string reason;
    if (!ref.empty())
        sample = decodeRef(ref, reason);
    const bool loaded = sample != nullptr;
    padSampleRefs[p] = ref;
    padSampleMissing[p] = !loaded && !ref.empty();
    publish(pad, std::move(sample));
    if (error != nullptr)
        *error = loaded || ref.empty() ? std::string() : reason;
    return ref.empty() || loaded;
}

bool DrumMachinePlugin::loadPadSample(int pad, const std::string& ref, std::string* error)
{
    if (pad < 0 || pad >= drumsynth::kPadCount || ref.empty())
        return false;
    std::string reason;
    // Decoding comes before any change, so a refusal can return without undoing anything.
    std::unique_ptr<drumsynth::SampleData> sample = decodeRef(ref, reason);
    if (sample == nullptr) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    reclaim();
    const size_t p = size_t(pad);
    padSampleRefs[p] = ref;
    padSampleMissing[p] = false;
    publish(pad, std::move(sample));
    if (error != nullptr)
        error->clear();
    return true;
}

// Takes ownership of the new sample, or clears the pad when it is null. The old one cannot be
// freed here because a running block or voice may still read it, so it is put aside with the block
// count of the moment.
void DrumMachinePlugin::publish(int pad, std::unique_ptr<drumsynth::SampleData> sample)
{
    const size_t p = size_t(pad);
    std::unique_ptr<drumsynth::SampleData> old = std::move(ownedSamples[p]);
    ownedSamples[p] = std::move(sample);
    // The pointer is swapped before the counter is read. The release half makes the decoded data
    // visible to the acquire load in process.
    published[p].exchange(ownedSamples[p].get(), std::memory_order_acq_rel);
    if (old != nullptr)
        retired.push_back({std::move(old), blockCounter.load(std::memory_order_acquire)});
}

void DrumMachinePlugin::reclaim()
{
    if (retired.empty())
        return;
    const uint64_t b = blockCounter.load(std::memory_order_acquire);
    auto inUse = [this](const drumsynth::SampleData* s) {
        for (const auto& slot : voiceSnapshot)
            if (slot.load(std::memory_order_relaxed) == s)
                return true;
        return false;
    };
    // A block already running at the swap may still hold the old pointer. For a sample retired at
    // count 10, that block ends at 11 and the next one, which loaded the new pointer, ends at 12;
    // from then on the voice snapshot decides. While no blocks run, the counter stands still and
    // the sample is kept.
    retired.erase(std::remove_if(retired.begin(), retired.end(),
                                 [&](const Retired& r) { return b >= r.block + 2 && !inUse(r.sample.get()); }),
                  retired.end());
}

// Returns the size needed whether or not it wrote anything, so a caller can pass null to learn the
// size. With no references that is 16 + 4 * 258 + 2 * 16 = 1080 bytes.
int DrumMachinePlugin::saveState(void* buffer, int capacity) const
{
    size_t needed = size_t(kStateHeader) + 4 * size_t(kValueCount) + 2 * drumsynth::kPadCount;
    for (const std::string& ref : padSampleRefs)
        needed += savedLength(ref);
    if (buffer != nullptr && capacity >= 0 && size_t(capacity) >= needed) {
        auto* out = static_cast<uint8_t*>(buffer);
        writeU32(out, kMagic);
        writeU32(out + 4, kVersion);
        writeU32(out + 8, uint32_t(kitIndex.load(std::memory_order_relaxed)));
        writeU32(out + 12, uint32_t(kValueCount));
        uint8_t* at = out + kStateHeader;
        // Writes all 258 slots, gaps included, so a value's place follows from its id: Volume is
        // at byte 16 + 4 * 256 = 1040.
        for (int id = 0; id < kValueCount; ++id, at += 4) {
            const float v = value(uint32_t(id));
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            writeU32(at, bits);
        }
        for (const std::string& ref : padSampleRefs) {
            const size_t n = savedLength(ref);
            // The length is two bytes, low byte first, which is why savedLength stops at 65535.
            at[0] = uint8_t(n);
            at[1] = uint8_t(n >> 8);
            std::memcpy(at + 2, ref.data(), n);
            at += 2 + n;
        }
    }
    return int(needed);
}

// A wrong header is refused before anything changes. After that the call succeeds: missing values
// take their defaults and samples that do not load are marked missing.
bool DrumMachinePlugin::loadState(const void* data, int size)
{
    if (data == nullptr || size < kStateHeader)
        return false;
    const auto* in = static_cast<const uint8_t*>(data);
    const uint32_t version = readU32(in + 4);
    if (readU32(in) != kMagic || (version != 1 && version != 2))
        return false;
    // Trusts the stated count only as far as the data reaches, which keeps the reads below inside
    // the blob.
    const uint32_t n = std::min(readU32(in + 12), uint32_t(size - kStateHeader) / 4u);
    const ondrel::zdp::ZdpParamInfo* rows = paramTable();
    for (int r = 0; r < kParamCount; ++r) {
        const uint32_t id = rows[r].id;
        float v = rows[r].defaultValue;
        if (id < std::min(n, uint32_t(kValueCount))) {
            const uint32_t bits = readU32(in + kStateHeader + 4 * id);
            std::memcpy(&v, &bits, 4);
        }
        storeParameter(id, v);
    }
    std::string refs[drumsynth::kPadCount];
    // Version 1 has no references, so its pads are all cleared below.
    if (version == 2) {
        size_t at = size_t(kStateHeader) + 4 * size_t(n);
        const size_t end = size_t(size);
        for (std::string& ref : refs) {
            // `at` never passes `end`, so the unsigned difference cannot wrap. A cut-off entry
            // ends the loop and leaves the remaining references empty.
            if (end - at < 2)
                break;
            const size_t len = size_t(in[at]) | size_t(in[at + 1]) << 8;
            if (end - at - 2 < len)
                break;
            ref.assign(reinterpret_cast<const char*>(in + at + 2), len);
            at += 2 + len;
        }
    }
    for (int p = 0; p < drumsynth::kPadCount; ++p)
        setPadSample(p, refs[p], nullptr);
    // Only -1 and the kit numbers mean anything; anything else is damage.
    const int32_t kit = int32_t(readU32(in + 8));
    kitIndex.store(kit >= -1 && kit < drumsynth::kKitCount ? kit : -1, std::memory_order_relaxed);
    return true;
}

} // namespace drummachine
