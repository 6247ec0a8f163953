/*
 * Renders a region of a sample as a 32-bit float WAV in memory, and works out the notes and folder
 * keys that belong to chops. Both encoders clamp the region, let startWav check the size, write
 * the header and make room, then fill the tail of that buffer frame by frame. A pitch of
 * practically zero goes to the plain copy, which does no interpolation. An empty vector means
 * there was nothing to render or no room for it. Numbers are split into bytes by shifts, low byte
 * first, so the output is the same on any machine.
 */
#include "ChopExport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace ysampler {

namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// Not the usual FNV offset basis: keys of chop folders stay apart from other hashes.
constexpr uint64_t kChopKeyBasis = 0x14650fb0739d0383ull;

uint64_t fnvBytes(uint64_t h, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        h = (h ^ bytes[i]) * kFnvPrime;
    return h;
}

// Hashes the word as eight bytes, lowest first, so keys do not depend on the machine's byte order.
uint64_t fnvWord(uint64_t h, uint64_t word)
{
    for (int i = 0; i < 8; ++i)
        h = (h ^ ((word >> (8 * i)) & 0xFFu)) * kFnvPrime;
    return h;
}

void putFloat(uint8_t* at, float v)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(bits >> (8 * i));
}

// start and end clamped into the sample: s in 0..n, e in s..n.
void clampRegion(const SampleBuffer& sample, int64_t& start, int64_t& end)
{
    const int64_t n = std::max<int64_t>(sample.frames(), 0);
    start = std::clamp<int64_t>(start, 0, n);
    end = std::clamp<int64_t>(end, start, n);
}

uint64_t dataBytes(int channels, int64_t frames)
{
    return uint64_t(frames) * uint64_t(channels) * 4u;
}

// Header and room for `frames` frames, or empty when the size limit or the
// memory refuses: the limit is checked before anything is reserved, since a
// chop slowed 64 times could otherwise ask for gigabytes first.
std::vector<uint8_t> startWav(int channels, double rate, int64_t frames)
{
    std::vector<uint8_t> bytes;
    if (frames <= 0 || dataBytes(channels, frames) > kMaxChopDataBytes)
        return bytes;
    try {
        // The header takes 56 bytes, so 64 spare bytes let the resize below run without a second
        // allocation.
        bytes.reserve(size_t(dataBytes(channels, frames)) + 64);
    } catch (const std::bad_alloc&) {
        return bytes;
    }
    writeFloatWavHeader(bytes, channels, uint32_t(std::llround(rate)), frames);
    bytes.resize(bytes.size() + size_t(dataBytes(channels, frames)));
    return bytes;
}

} // namespace

// Times are in beats from the earliest zone start, whatever the order of the zones. At 120 BPM and
// 48000 Hz, 24000 frames make one beat. A negative zone end means the end of the sample.
std::vector<ChopNote> chopNotes(const State& model, double bpm, double sampleRate, int64_t frames)
{
    std::vector<ChopNote> notes;
    if (sampleRate <= 0.0 || bpm <= 0.0 || model.zones.empty())
        return notes;
    int64_t first = model.zones.front().start;
    for (const Zone& z : model.zones)
        first = std::min(first, z.start);
    const double beatsPerFrame = bpm / 60.0 / sampleRate;
    notes.reserve(model.zones.size());
    for (const Zone& z : model.zones) {
        const int64_t end = z.end >= 0 ? z.end : frames;
        const int64_t length = std::max<int64_t>(end - z.start, 0);
        notes.push_back({z.keyLow, double(z.start - first) * beatsPerFrame, double(length) * beatsPerFrame});
    }
    return notes;
}

uint64_t chopFileKey(const std::string& path, int64_t start, int64_t end, double semitones)
{
    uint64_t h = fnvBytes(kChopKeyBasis, reinterpret_cast<const uint8_t*>(path.data()), path.size());
    h = fnvWord(h, uint64_t(start));
    h = fnvWord(h, uint64_t(end));
    // An unpitched chop leaves the pitch out of its key, so tiny residues and negative zero share
    // the key of plain 0.
    if (std::fabs(semitones) >= 0.000001)
        h = fnvWord(h, std::bit_cast<uint64_t>(semitones));
    return h;
}

namespace wavdetail {

void put16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

} // namespace wavdetail

// On a size beyond the limit it returns false and leaves bytes untouched.
bool writeFloatWavHeader(std::vector<uint8_t>& bytes, int channels, uint32_t rate, int64_t frames)
{
    using wavdetail::put16;
    using wavdetail::put32;
    const uint64_t data = dataBytes(channels, frames);
    if (frames < 0 || data > kMaxChopDataBytes)
        return false;
    const auto tag = [&bytes](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk, 12 for
    // fact and 8 for the data chunk's head make 48.
    put32(bytes, uint32_t(data + 48));
    tag("WAVE");
    tag("fmt ");
    put32(bytes, 16);
    put16(bytes, 3); // IEEE float
    put16(bytes, uint16_t(channels));
    put32(bytes, rate);
    put32(bytes, rate * uint32_t(channels) * 4u);
    put16(bytes, uint16_t(channels * 4));
    put16(bytes, 32);
    tag("fact");
    put32(bytes, 4);
    put32(bytes, uint32_t(frames));
    tag("data");
    put32(bytes, uint32_t(data));
    return true;
}

std::vector<uint8_t> encodeChopWav(const SampleBuffer& sample, int64_t start, int64_t end)
{
    clampRegion(sample, start, end);
    if (start >= end)
        return {};
    // Any channel count other than 2 is written as mono from the left channel.
    const int channels = sample.channels == 2 ? 2 : 1;
    std::vector<uint8_t> bytes = startWav(channels, sample.rate, end - start);
    if (bytes.empty())
        return bytes;
    const SampleBuffer::Level& level = sample.levels.front();
    // Counted back from the end, so the header's length need not be known here.
    uint8_t* at = bytes.data() + (bytes.size() - size_t(dataBytes(channels, end - start)));
    for (int64_t f = start; f < end; ++f) {
        const size_t i = size_t(f + SampleBuffer::kPad);
        putFloat(at, level.left[i]);
        at += 4;
        if (channels == 2) {
            putFloat(at, level.right[i]);
            at += 4;
        }
    }
    return bytes;
}

std::vector<uint8_t> encodeChopWavPitched(const SampleBuffer& sample, int64_t start, int64_t end, double semitones)
{
    // The negated test sends NaN to the plain copy as well.
    if (!(std::fabs(semitones) >= 0.000001))
        return encodeChopWav(sample, start, end);
    clampRegion(sample, start, end);
    if (start >= end)
        return {};
    // Source frames per output frame: 12 semitones up gives 2, 12 down gives 0.5.
    const double ratio = std::clamp(std::exp2(semitones / 12.0), 1.0 / 64.0, 63.0);
    const int levels = int(sample.levels.size());
    // Each level up halves the frames to step over. A ratio of 6 picks level 2 if the sample has
    // it, with scale 0.25 and speed 1.5.
    const int level = ratio < 2.0 ? 0 : std::min(levels - 1, int(std::floor(std::log2(ratio))));
    const double scale = 1.0 / std::exp2(level);
    const double speed = ratio * scale;
    // The sinc tables' cut-offs run from 0.475 to 0.95 of Nyquist as floats.
    const double lowCut = double(0.475f);
    const double highCut = double(0.95f);
    // Faster reading needs a lower cut-off to hold back aliasing. Speed 1.5 gives table 5, and the
    // tiny addend keeps such exact results from rounding down to 4. Speeds of 2 and more, possible
    // when levels run out, use table 0.
    const int table =
        speed <= 1.0 ? 15
                     : std::clamp(int(std::floor((highCut / speed - lowCut) / lowCut * 15.0 + 0.000000001)), 0, 15);
    // 48000 frames at ratio 2 become 24000. A region too short for one output frame gives 0, which
    // startWav refuses.
    const int64_t out = int64_t(std::floor(double(end - start) / ratio));
    const int channels = sample.channels == 2 ? 2 : 1;
    std::vector<uint8_t> bytes = startWav(channels, sample.rate, out);
    if (bytes.empty())
        return bytes;
    const SampleBuffer::Cursor cursor = sample.cursor(level, table);
    uint8_t* at = bytes.data() + (bytes.size() - size_t(dataBytes(channels, out)));
    for (int64_t i = 0; i < out; ++i) {
        float l = 0.0f;
        float r = 0.0f;
        // The position is computed afresh from i, so rounding errors do not add up over a long
        // chop. The start is in full-rate frames and is therefore scaled along with the offset.
        cursor.read((double(i) * ratio + double(start)) * scale, l, r);
        putFloat(at, l);
        at += 4;
        if (channels == 2) {
            putFloat(at, r);
            at += 4;
        }
    }
    return bytes;
}

} // namespace ysampler
