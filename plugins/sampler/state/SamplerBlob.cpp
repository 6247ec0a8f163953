/*
 * Turns a State into the bytes of a blob and back. encode() builds one Writer per nested list,
 * from the innermost envelope outwards, and wraps each finished byte vector as a record in its
 * parent. decode() walks the chunks and hands each known payload to a read function, which visits
 * its fields through forEachField(). Each write function has a read function with the same ids, so
 * a new field needs a line in both. A false from any getter climbs through every level and refuses
 * the whole blob.
 */
#include "SamplerBlob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ysampler {
namespace detail {
namespace {

// Assembles the value from single bytes, so neither the CPU's byte order nor the alignment of p
// matters. The bytes 10 27 00 00 (hex) give 0x2710, which is 10000. The caller must have checked
// that four bytes are there.
uint32_t readU32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The low half comes first, in step with Writer::i64() and Writer::f64(), which write the low 32
// bits before the high ones.
uint64_t readU64(const uint8_t* p)
{
    return uint64_t(readU32(p)) | uint64_t(readU32(p + 4)) << 32;
}

// Calls field(id, value, length) for every field of a list; false when the
// list is malformed (a field past its end, 1 to 7 bytes left over) or when
// field() refuses a value.
template <typename Field> bool forEachField(const uint8_t* bytes, size_t length, Field&& field)
{
    size_t pos = 0;
    // pos never passes length, so the unsigned subtraction cannot wrap. An empty list skips the
    // loop and is valid, which leaves the record with the values it already had.
    while (length - pos >= 8) {
        const uint32_t id = readU32(bytes + pos);
        const uint32_t size = readU32(bytes + pos + 4);
        pos += 8;
        // The size is compared with what is left rather than added to pos, since that sum could
        // wrap where size_t has 32 bits. In a list of 20 bytes the first value starts at 8, so a
        // size of 12 fits and 13 is refused.
        if (size > length - pos)
            return false;
        if (!field(id, bytes + pos, size_t(size)))
            return false;
        pos += size;
    }
    // A remainder shorter than a field header ends the loop with pos short of length. A list of 15
    // bytes whose first field takes 8 + 4 stops at 12, and the 3 bytes left make it invalid.
    return pos == length;
}

// The length must match exactly, as it does in the other getters. On a mismatch out keeps its
// value and the false ends the whole decode, so the stored width of an existing id cannot change
// without older blobs being refused.
bool getI32(const uint8_t* v, size_t n, int32_t& out)
{
    if (n != 4)
        return false;
    out = readI32(v);
    return true;
}

bool getI64(const uint8_t* v, size_t n, int64_t& out)
{
    if (n != 8)
        return false;
    out = int64_t(readU64(v));
    return true;
}

// Any nonzero number counts as true, while the write functions store only 0 or 1. A flag takes a
// full 4-byte field, so a single byte is refused.
bool getFlag(const uint8_t* v, size_t n, bool& out)
{
    int32_t value = 0;
    if (!getI32(v, n, value))
        return false;
    out = value != 0;
    return true;
}

// Floats that are not finite refuse the list: no model field may hold one.
bool getF32(const uint8_t* v, size_t n, float& out)
{
    if (n != 4)
        return false;
    const uint32_t bits = readU32(v);
    float value;
    // Copying the bits is the defined way to reinterpret them; reading them through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

// The double counterpart of getF32(): 8 bytes, and an infinity or NaN is refused in the same way
// before out is written.
bool getF64(const uint8_t* v, size_t n, double& out)
{
    if (n != 8)
        return false;
    const uint64_t bits = readU64(v);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

// Copies the bytes, because v points into the caller's blob, which need not outlive the decode.
void keep(std::vector<RawRecord>& kept, uint32_t id, const uint8_t* v, size_t n)
{
    kept.push_back({id, std::vector<uint8_t>(v, v + n)});
}

constexpr uint32_t kMagic = fourCc("YSMP");

} // namespace

int32_t readI32(const uint8_t* bytes)
{
    return int32_t(readU32(bytes));
}

// Every byte of a blob passes through here. An empty value is an empty range and adds nothing.
void Writer::raw(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

void Writer::u32(uint32_t value)
{
    // The bytes are split by shifts, not copied from memory, so the blob is the same on any CPU
    // and readU32() gets the number back.
    const uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    raw(le, 4);
}

void Writer::i32(uint32_t id, int32_t value)
{
    u32(id);
    u32(4);
    u32(uint32_t(value));
}

// The bits are stored exactly and nothing is checked here. A caller must pass a finite value,
// since getF32() refuses anything else when the blob is loaded.
void Writer::f32(uint32_t id, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    u32(id);
    u32(4);
    u32(bits);
}

void Writer::i64(uint32_t id, int64_t value)
{
    u32(id);
    u32(8);
    // The value is made unsigned before it is split, which keeps its two's complement bits. For -2
    // the low word is 0xFFFFFFFE and the high word 0xFFFFFFFF, and getI64() joins them to -2
    // again.
    u32(uint32_t(uint64_t(value)));
    u32(uint32_t(uint64_t(value) >> 32));
}

void Writer::f64(uint32_t id, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    u32(id);
    u32(8);
    u32(uint32_t(bits));
    u32(uint32_t(bits >> 32));
}

// The length on disk has 32 bits, so a value must stay below 4 GiB for the stored length to match
// the bytes that follow it.
void Writer::record(uint32_t id, const std::vector<uint8_t>& value)
{
    u32(id);
    u32(uint32_t(value.size()));
    raw(value.data(), value.size());
}

void Writer::records(const std::vector<RawRecord>& kept)
{
    for (const RawRecord& r : kept)
        record(r.id, r.bytes);
}

std::vector<uint8_t> writeEnvelope(const Envelope& e)
{
    Writer w;
    w.f32(fourCc("atk "), e.attackMs);
    w.f32(fourCc("dec "), e.decayMs);
    w.f32(fourCc("sus "), e.sustain);
    w.f32(fourCc("rel "), e.releaseMs);
    w.records(e.extra);
    // bytes is a member of the local w, so a plain return would copy it; the explicit move hands
    // the buffer over.
    return std::move(w.bytes);
}

std::vector<uint8_t> writeFilter(const FilterSettings& f)
{
    Writer w;
    w.i32(fourCc("fon "), f.on ? 1 : 0);
    w.i32(fourCc("ftyp"), int32_t(f.type));
    w.i32(fourCc("fslp"), f.slope);
    w.f32(fourCc("fcut"), f.cutoffHz);
    w.f32(fourCc("fres"), f.resonance);
    w.f32(fourCc("fenv"), f.envOctaves);
    w.f32(fourCc("fkey"), f.keyTracking);
    w.f32(fourCc("fdrv"), f.drive);
    // Ids are case sensitive: fEnv is the nested envelope, while fenv above is the envelope's
    // amount in octaves.
    w.record(fourCc("fEnv"), writeEnvelope(f.env));
    // Zero is left out, and a reader then keeps what FilterSettings starts with. The round trip
    // therefore relies on that default being zero. The velocity curve and the round robin group
    // follow the same pattern.
    if (f.velocityToCutoff != 0.0f)
        w.f32(fourCc("fvel"), f.velocityToCutoff);
    w.records(f.extra);
    return std::move(w.bytes);
}

std::vector<uint8_t> writeGlobal(const Global& g)
{
    Writer w;
    w.i32(fourCc("mode"), int32_t(g.mode));
    w.i32(fourCc("vmod"), int32_t(g.voiceMode));
    w.i32(fourCc("vmax"), g.maxVoices);
    w.f32(fourCc("glid"), g.glideMs);
    w.f32(fourCc("outp"), g.outputDb);
    w.f32(fourCc("vamp"), g.velocityAmount);
    if (g.velocityCurve != 0)
        w.i32(fourCc("vcrv"), g.velocityCurve);
    w.i32(fourCc("pmod"), int32_t(g.pitchMode));
    w.f32(fourCc("psem"), g.pitchSemitones);
    w.f32(fourCc("pcnt"), g.fineCents);
    w.i32(fourCc("mtch"), g.matchTempo ? 1 : 0);
    w.record(fourCc("amp "), writeEnvelope(g.amp));
    w.record(fourCc("filt"), writeFilter(g.filter));
    w.f32(fourCc("pesm"), g.pitchEnvSemitones);
    w.record(fourCc("penv"), writeEnvelope(g.pitchEnv));
    // Kept fields go last on purpose. If a blob held mode 3, getEnum() left g.mode alone and kept
    // the raw field, so the list now has the known mode first and 3 after it. A reader that knows
    // 3 takes the fields in order and ends on it.
    w.records(g.extra);
    return std::move(w.bytes);
}

std::vector<uint8_t> writeChop(const ChopSettings& c)
{
    Writer w;
    w.i32(fourCc("by  "), int32_t(c.by));
    w.f64(fourCc("bpc "), c.beatsPerChop);
    w.f64(fourCc("bpb "), c.beatsPerBar);
    w.i32(fourCc("eqn "), c.equalCount);
    w.f64(fourCc("bpm "), c.bpm);
    w.f64(fourCc("sens"), c.sensitivity);
    w.i32(fourCc("snpz"), c.snapToZero ? 1 : 0);
    // The cuts are bare 8-byte numbers without ids, and their count follows from the record's
    // length: three cuts make 24 bytes.
    Writer cuts;
    for (int64_t cut : c.cuts) {
        cuts.u32(uint32_t(uint64_t(cut)));
        cuts.u32(uint32_t(uint64_t(cut) >> 32));
    }
    w.record(fourCc("cuts"), cuts.bytes);
    w.i32(fourCc("play"), int32_t(c.plays));
    w.f32(fourCc("edge"), c.edgeFadeMs);
    // The same id as the filter's key tracking, but an id only has meaning inside its own list, so
    // the two never meet.
    w.i32(fourCc("fkey"), c.firstKey);
    w.records(c.extra);
    return std::move(w.bytes);
}

std::vector<uint8_t> writeZone(const Zone& z)
{
    Writer w;
    w.record(fourCc("path"), std::vector<uint8_t>(z.path.begin(), z.path.end()));
    if (!z.name.empty())
        w.record(fourCc("name"), std::vector<uint8_t>(z.name.begin(), z.name.end()));
    w.i64(fourCc("sfrm"), z.sampleFrames);
    w.f64(fourCc("srat"), z.sampleRate);
    w.i64(fourCc("strt"), z.start);
    w.i64(fourCc("end "), z.end);
    w.i32(fourCc("loop"), int32_t(z.loopMode));
    w.i64(fourCc("lpst"), z.loopStart);
    w.i64(fourCc("lpen"), z.loopEnd);
    w.f32(fourCc("xfad"), z.crossfadeMs);
    w.i32(fourCc("klo "), z.keyLow);
    w.i32(fourCc("khi "), z.keyHigh);
    w.i32(fourCc("vlo "), z.velocityLow);
    w.i32(fourCc("vhi "), z.velocityHigh);
    w.i32(fourCc("root"), z.root);
    w.f32(fourCc("tune"), z.tuneSemitones);
    w.f32(fourCc("fine"), z.fineCents);
    w.f32(fourCc("gain"), z.gainDb);
    w.f32(fourCc("pan "), z.pan);
    w.i32(fourCc("rev "), z.reverse ? 1 : 0);
    w.i32(fourCc("mute"), z.mute ? 1 : 0);
    w.i32(fourCc("chok"), z.chokeGroup);
    // The presence of the record is the flag itself: readZone() sets ampOverride when it finds
    // one. An envelope whose override is off is not saved.
    if (z.ampOverride)
        w.record(fourCc("oAmp"), writeEnvelope(z.amp));
    if (z.filterOverride)
        w.record(fourCc("oFlt"), writeFilter(z.filter));
    if (z.roundRobinGroup != 0)
        w.i32(fourCc("rrgp"), z.roundRobinGroup);
    // A negative centre means that none is set and writes nothing, while 0 is a real centre and is
    // written.
    if (z.layerCentre >= 0.0f)
        w.f32(fourCc("dync"), z.layerCentre);
    if (z.layerLinear)
        w.i32(fourCc("dynl"), 1);
    if (z.skip > 0)
        w.i64(fourCc("skip"), z.skip);
    // The three release fields go together. Without a start of 0 or more, the end and the
    // crossfade are dropped as well.
    if (z.releaseStart >= 0) {
        w.i64(fourCc("rlst"), z.releaseStart);
        w.i64(fourCc("rlen"), z.releaseEnd);
        w.f32(fourCc("rlxf"), z.releaseCrossfadeMs);
    }
    w.records(z.extra);
    return std::move(w.bytes);
}

// Fields are stored as they are met, so a list that fails halfway leaves e partly changed. That
// does no harm in decode(), which reads into a fresh State and drops it on failure.
bool readEnvelope(const uint8_t* bytes, size_t length, Envelope& e)
{
    return forEachField(bytes, length, [&](uint32_t id, const uint8_t* v, size_t n) {
        switch (id) {
        case fourCc("atk "):
            return getF32(v, n, e.attackMs);
        case fourCc("dec "):
            return getF32(v, n, e.decayMs);
        case fourCc("sus "):
            return getF32(v, n, e.sustain);
        case fourCc("rel "):
            return getF32(v, n, e.releaseMs);
        default:
            keep(e.extra, id, v, n);
            return true;
        }
    });
}

bool readFilter(const uint8_t* bytes, size_t length, FilterSettings& f)
{
    return forEachField(bytes, length, [&](uint32_t id, const uint8_t* v, size_t n) {
        switch (id) {
        case fourCc("fon "):
            return getFlag(v, n, f.on);
        case fourCc("ftyp"):
            return getEnum(v, n, f.type, 2, id, f.extra);
        case fourCc("fslp"):
            if (!getI32(v, n, f.slope))
                return false;
            // Only two slopes exist in the model: 12 stays, and any other number, such as 18 or 0,
            // becomes 24 instead of refusing the blob.
            f.slope = f.slope == 12 ? 12 : 24;
            return true;
        case fourCc("fcut"):
            return getF32(v, n, f.cutoffHz);
        case fourCc("fres"):
            return getF32(v, n, f.resonance);
        case fourCc("fenv"):
            return getF32(v, n, f.envOctaves);
        case fourCc("fkey"):
            return getF32(v, n, f.keyTracking);
        case fourCc("fdrv"):
            return getF32(v, n, f.drive);
        case fourCc("fEnv"):
            return readEnvelope(v, n, f.env);
        case fourCc("fvel"):
            return getF32(v, n, f.velocityToCutoff);
        default:
            keep(f.extra, id, v, n);
            return true;
        }
    });
}

bool readGlobal(const uint8_t* bytes, size_t length, Global& g)
{
    return forEachField(bytes, length, [&](uint32_t id, const uint8_t* v, size_t n) {
        switch (id) {
        case fourCc("mode"):
            return getEnum(v, n, g.mode, 2, id, g.extra);
        case fourCc("vmod"):
            return getEnum(v, n, g.voiceMode, 2, id, g.extra);
        case fourCc("vmax"):
            if (!getI32(v, n, g.maxVoices))
                return false;
            // A count out of range is corrected, not refused: 0 becomes 1 and 500 becomes 128.
            g.maxVoices = std::clamp(g.maxVoices, 1, 128);
            return true;
        case fourCc("glid"):
            return getF32(v, n, g.glideMs);
        case fourCc("outp"):
            return getF32(v, n, g.outputDb);
        case fourCc("vamp"):
            return getF32(v, n, g.velocityAmount);
        case fourCc("vcrv"):
            return getI32(v, n, g.velocityCurve);
        case fourCc("pmod"):
            return getEnum(v, n, g.pitchMode, 1, id, g.extra);
        case fourCc("psem"):
            return getF32(v, n, g.pitchSemitones);
        case fourCc("pcnt"):
            return getF32(v, n, g.fineCents);
        case fourCc("mtch"):
            return getFlag(v, n, g.matchTempo);
        case fourCc("amp "):
            return readEnvelope(v, n, g.amp);
        case fourCc("filt"):
            return readFilter(v, n, g.filter);
        case fourCc("pesm"):
            return getF32(v, n, g.pitchEnvSemitones);
        case fourCc("penv"):
            return readEnvelope(v, n, g.pitchEnv);
        default:
            keep(g.extra, id, v, n);
            return true;
        }
    });
}

bool readChop(const uint8_t* bytes, size_t length, ChopSettings& c)
{
    return forEachField(bytes, length, [&](uint32_t id, const uint8_t* v, size_t n) {
        switch (id) {
        case fourCc("by  "):
            return getEnum(v, n, c.by, 4, id, c.extra);
        case fourCc("bpc "):
            return getF64(v, n, c.beatsPerChop);
        case fourCc("bpb "):
            return getF64(v, n, c.beatsPerBar);
        case fourCc("eqn "):
            return getI32(v, n, c.equalCount);
        case fourCc("bpm "):
            return getF64(v, n, c.bpm);
        case fourCc("sens"):
            return getF64(v, n, c.sensitivity);
        case fourCc("snpz"):
            return getFlag(v, n, c.snapToZero);
        case fourCc("cuts"):
            // A length that is no multiple of 8 would make the last readU64() run past the field.
            // An empty payload passes and adds no cuts.
            if (n % 8 != 0)
                return false;
            for (size_t i = 0; i < n; i += 8)
                c.cuts.push_back(int64_t(readU64(v + i)));
            return true;
        case fourCc("play"):
            return getEnum(v, n, c.plays, 1, id, c.extra);
        case fourCc("edge"):
            return getF32(v, n, c.edgeFadeMs);
        case fourCc("fkey"):
            if (!getI32(v, n, c.firstKey))
                return false;
            c.firstKey = std::clamp(c.firstKey, 0, 127);
            return true;
        default:
            keep(c.extra, id, v, n);
            return true;
        }
    });
}

bool readZone(const uint8_t* bytes, size_t length, Zone& z)
{
    return forEachField(bytes, length, [&](uint32_t id, const uint8_t* v, size_t n) {
        switch (id) {
        case fourCc("path"):
            // Taken by length, as the stored text has no terminator. A length of 0 gives an empty
            // path.
            z.path.assign(reinterpret_cast<const char*>(v), n);
            return true;
        case fourCc("name"):
            z.name.assign(reinterpret_cast<const char*>(v), n);
            return true;
        case fourCc("sfrm"):
            return getI64(v, n, z.sampleFrames);
        case fourCc("srat"):
            return getF64(v, n, z.sampleRate);
        case fourCc("strt"):
            return getI64(v, n, z.start);
        case fourCc("end "):
            return getI64(v, n, z.end);
        case fourCc("loop"):
            return getEnum(v, n, z.loopMode, 2, id, z.extra);
        case fourCc("lpst"):
            return getI64(v, n, z.loopStart);
        case fourCc("lpen"):
            return getI64(v, n, z.loopEnd);
        case fourCc("xfad"):
            return getF32(v, n, z.crossfadeMs);
        case fourCc("klo "):
            return getI32(v, n, z.keyLow);
        case fourCc("khi "):
            return getI32(v, n, z.keyHigh);
        case fourCc("vlo "):
            return getI32(v, n, z.velocityLow);
        case fourCc("vhi "):
            return getI32(v, n, z.velocityHigh);
        case fourCc("root"):
            return getI32(v, n, z.root);
        case fourCc("tune"):
            return getF32(v, n, z.tuneSemitones);
        case fourCc("fine"):
            return getF32(v, n, z.fineCents);
        case fourCc("gain"):
            return getF32(v, n, z.gainDb);
        case fourCc("pan "):
            return getF32(v, n, z.pan);
        case fourCc("rev "):
            return getFlag(v, n, z.reverse);
        case fourCc("mute"):
            return getFlag(v, n, z.mute);
        case fourCc("chok"):
            return getI32(v, n, z.chokeGroup);
        case fourCc("oAmp"):
            z.ampOverride = true;
            return readEnvelope(v, n, z.amp);
        case fourCc("oFlt"):
            z.filterOverride = true;
            return readFilter(v, n, z.filter);
        case fourCc("rrgp"):
            if (!getI32(v, n, z.roundRobinGroup))
                return false;
            z.roundRobinGroup = std::clamp(z.roundRobinGroup, 0, 255);
            return true;
        case fourCc("dync"):
            if (!getF32(v, n, z.layerCentre))
                return false;
            // Only the upper end is limited, so 1.5 becomes 1. A negative value passes through,
            // since it stands for no centre.
            z.layerCentre = std::min(z.layerCentre, 1.0f);
            return true;
        case fourCc("dynl"):
            return getFlag(v, n, z.layerLinear);
        case fourCc("skip"):
            if (!getI64(v, n, z.skip))
                return false;
            // A negative skip becomes 0, the value that writeZone() leaves out.
            z.skip = std::max<int64_t>(z.skip, 0);
            return true;
        case fourCc("rlst"):
            return getI64(v, n, z.releaseStart);
        case fourCc("rlen"):
            return getI64(v, n, z.releaseEnd);
        case fourCc("rlxf"):
            if (!getF32(v, n, z.releaseCrossfadeMs))
                return false;
            z.releaseCrossfadeMs = std::clamp(z.releaseCrossfadeMs, 0.0f, 2000.0f);
            return true;
        default:
            keep(z.extra, id, v, n);
            return true;
        }
    });
}

} // namespace detail

std::vector<uint8_t> encode(const State& s)
{
    using detail::fourCc;
    detail::Writer w;
    w.u32(detail::kMagic);
    w.u32(kBlobVersion);
    w.record(fourCc("GLOB"), detail::writeGlobal(s.global));
    w.record(fourCc("CHOP"), detail::writeChop(s.chop));
    for (const Zone& z : s.zones)
        w.record(fourCc("ZONE"), detail::writeZone(z));
    // Kept chunks must come before END!, because decode() refuses any byte after it.
    w.records(s.extraChunks);
    w.record(fourCc("END!"), {});
    return std::move(w.bytes);
}

bool decode(const void* data, size_t size, State& out)
{
    using detail::fourCc;
    using detail::readU32;
    if (!data || size < 8)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The version must match exactly, so raising kBlobVersion makes every blob written before it
    // unreadable unless decode() learns to accept both.
    if (readU32(bytes) != detail::kMagic || readU32(bytes + 4) != kBlobVersion)
        return false;

    State fresh;
    bool ended = false;
    size_t pos = 8;
    while (pos < size) {
        // After END! even one more byte is an error, and before it a chunk needs its full 8-byte
        // header. The shortest valid blob is 16 bytes, the file header and an empty END!, and
        // yields a default State.
        if (ended || size - pos < 8)
            return false;
        const uint32_t tag = readU32(bytes + pos);
        const uint32_t length = readU32(bytes + pos + 4);
        pos += 8;
        if (length > size - pos)
            return false;
        const uint8_t* payload = bytes + pos;
        // pos moves on before the payload is read, so every case, including an unknown tag,
        // continues at the next chunk.
        pos += length;
        switch (tag) {
        case fourCc("GLOB"):
            if (!detail::readGlobal(payload, length, fresh.global))
                return false;
            break;
        case fourCc("CHOP"):
            if (!detail::readChop(payload, length, fresh.chop))
                return false;
            break;
        case fourCc("ZONE"): {
            // Checked before the zone is parsed: zone 16384 is still accepted and the next one
            // refuses the blob.
            if (fresh.zones.size() >= kMaxBlobZones)
                return false;
            Zone zone;
            if (!detail::readZone(payload, length, zone))
                return false;
            fresh.zones.push_back(std::move(zone));
            break;
        }
        case fourCc("END!"):
            ended = true;
            break;
        default:
            fresh.extraChunks.push_back({tag, std::vector<uint8_t>(payload, payload + length)});
            break;
        }
    }
    // Without END! the blob may have been cut exactly between two chunks, which the length checks
    // cannot notice.
    if (!ended)
        return false;
    out = std::move(fresh);
    return true;
}

} // namespace ysampler
