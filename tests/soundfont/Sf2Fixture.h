/*
 * Builds test banks in memory from the bottom up: the put functions append fields to a growing
 * byte vector, and the chunk functions frame finished bodies and nest them. Sizes come from the
 * body itself, so children must be complete before their parent is framed. A test usually takes
 * the description simpleBank returns, alters it, then has writeBank serialise it. Nothing is
 * validated on the way, so links, bag order and sample positions go out exactly as given.
 */
#pragma once

// SoundFont 2 banks written by the tests: RIFF chunks from parts, and whole
// banks from a small description (presets, instruments, sample headers and
// their 16-bit points), laid out as the format's records with terminators.

#include "Sf2Bank.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace soundfont_test {

using Bytes = std::vector<uint8_t>;

// Low byte first, as RIFF requires. Bits above the low 16 are dropped: 0x12345 is written as 45
// 23.
inline void putU16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void putU32(Bytes& b, uint32_t v)
{
    putU16(b, v & 0xffff);
    putU16(b, v >> 16);
}

// Copies exactly four characters without a terminator, so id must have at least four.
inline void putId(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

// The field is 20 bytes whatever the length: short names are padded with zeros, longer ones cut,
// and one of exactly 20 has no terminating zero.
inline void putName(Bytes& b, const std::string& name)
{
    for (size_t i = 0; i < 20; ++i)
        b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

// A chunk with its header and, for an odd size, the pad byte.
inline Bytes chunk(const char* id, const Bytes& body)
{
    Bytes b;
    putId(b, id);
    // The stored size leaves out the header and the pad byte: a 3-byte body stores 3 but occupies
    // 12 bytes.
    putU32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2)
        b.push_back(0);
    return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

inline Bytes list(const char* type, std::initializer_list<Bytes> children)
{
    Bytes body;
    // The type counts as part of the body, so a list without children still has size 4.
    putId(body, type);
    const Bytes rest = concat(children);
    body.insert(body.end(), rest.begin(), rest.end());
    return chunk("LIST", body);
}

inline Bytes riff(const char* form, std::initializer_list<Bytes> children)
{
    Bytes body;
    putId(body, form);
    const Bytes rest = concat(children);
    body.insert(body.end(), rest.begin(), rest.end());
    return chunk("RIFF", body);
}

struct Gen {
    uint16_t oper;
    int16_t amount;
};

// Packs lo into the low byte and hi into the high byte: 10 and 20 give 10 + 20 * 256 = 5130.
inline Gen range(uint16_t oper, int lo, int hi)
{
    return {oper, int16_t(uint16_t(lo | hi << 8))};
}

using Bag = std::vector<Gen>; // generators in file order, a link (if any) last

struct PresetSpec {
    std::string name;
    uint16_t preset = 0;
    uint16_t bank = 0;
    std::vector<Bag> bags;
};

struct InstSpec {
    std::string name;
    std::vector<Bag> bags;
};

// Positions count 16-bit points, not bytes, from the start of the smpl data.
struct SampleSpec {
    std::string name = "smp";
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    uint32_t rate = 44100;
    uint8_t root = 60;
    int8_t correction = 0;
    uint16_t type = 1;
};

struct BankSpec {
    std::string name = "Fixture";
    bool withName = true;
    uint16_t versionMajor = 2;
    std::vector<PresetSpec> presets;
    std::vector<InstSpec> instruments;
    std::vector<SampleSpec> samples;
    std::vector<int16_t> points;
};

// The pdta records of the description: bags and generators numbered in the
// order the presets (then instruments) list them.
inline Bytes writeBank(const BankSpec& s)
{
    Bytes phdr, pbag, pgen, inst, ibag, igen, shdr;
    auto putBags = [](const std::vector<Bag>& bags, Bytes& bagOut, Bytes& genOut, uint32_t& bagIndex,
                      uint32_t& genIndex) {
        for (const Bag& bag : bags) {
            // A bag stores the index of its first generator, so this must precede the increment
            // below; the next record marks its end. Bags of 2 and 1 generators store 0 and 2, and
            // the terminator 3.
            putU16(bagOut, genIndex);
            putU16(bagOut, 0);
            for (const Gen& g : bag) {
                putU16(genOut, g.oper);
                putU16(genOut, uint16_t(g.amount));
            }
            genIndex += uint32_t(bag.size());
            ++bagIndex;
        }
    };
    uint32_t bagIndex = 0, genIndex = 0;
    for (const PresetSpec& p : s.presets) {
        putName(phdr, p.name);
        putU16(phdr, p.preset);
        putU16(phdr, p.bank);
        // Taken before putBags advances it, so it names this preset's first bag.
        putU16(phdr, bagIndex);
        putU32(phdr, 0);
        putU32(phdr, 0);
        putU32(phdr, 0);
        putBags(p.bags, pbag, pgen, bagIndex, genIndex);
    }
    putName(phdr, "EOP");
    putU16(phdr, 0xff);
    putU16(phdr, 0xff);
    // Closes the last preset's bag range, since a range ends where the next record's begins.
    putU16(phdr, bagIndex);
    phdr.resize(phdr.size() + 12, 0);
    putU16(pbag, genIndex);
    putU16(pbag, 0);
    putU32(pgen, 0);

    // Instruments index their own ibag and igen tables, so numbering restarts.
    bagIndex = genIndex = 0;
    for (const InstSpec& i : s.instruments) {
        putName(inst, i.name);
        putU16(inst, bagIndex);
        putBags(i.bags, ibag, igen, bagIndex, genIndex);
    }
    putName(inst, "EOI");
    putU16(inst, bagIndex);
    putU16(ibag, genIndex);
    putU16(ibag, 0);
    putU32(igen, 0);

    for (const SampleSpec& x : s.samples) {
        putName(shdr, x.name);
        putU32(shdr, x.start);
        putU32(shdr, x.end);
        putU32(shdr, x.loopStart);
        putU32(shdr, x.loopEnd);
        putU32(shdr, x.rate);
        shdr.push_back(x.root);
        shdr.push_back(uint8_t(x.correction));
        putU16(shdr, 0);
        putU16(shdr, x.type);
    }
    putName(shdr, "EOS");
    // 20 name bytes and 26 zeros make one 46-byte record.
    shdr.resize(shdr.size() + 26, 0);

    Bytes ifil;
    putU16(ifil, s.versionMajor);
    putU16(ifil, 1);
    Bytes inam(s.name.begin(), s.name.end());
    inam.push_back(0);
    Bytes smpl;
    for (const int16_t v : s.points)
        putU16(smpl, uint16_t(v));
    smpl.resize(smpl.size() + 92, 0); // the 46 zero points the format asks after the data

    const Bytes info =
        s.withName ? list("INFO", {chunk("ifil", ifil), chunk("INAM", inam)}) : list("INFO", {chunk("ifil", ifil)});
    return riff("sfbk", {info, list("sdta", {chunk("smpl", smpl)}),
                         list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", Bytes(10, 0)),
                                       chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                                       chunk("imod", Bytes(10, 0)), chunk("igen", igen), chunk("shdr", shdr)})});
}

// One preset (bank 0, preset 0) over one instrument zone over one sample of
// `frames` points (a ramp), with the given extra generators at each level.
inline BankSpec simpleBank(const Bag& presetGens, const Bag& instGens, const SampleSpec& sample = {}, int frames = 1000)
{
    BankSpec s;
    Bag p = presetGens;
    // The link goes after the caller's generators because a link only counts when last; 41 selects
    // instrument 0, and 53 below sample 0.
    p.push_back({41, 0});
    Bag i = instGens;
    i.push_back({53, 0});
    s.presets.push_back({"Ramp", 0, 0, {p}});
    s.instruments.push_back({"RampInst", {i}});
    SampleSpec x = sample;
    // An end of 0 stands for the whole ramp.
    if (x.end == 0)
        x.end = uint32_t(frames);
    s.samples.push_back(x);
    // 1000 frames run from -8000 to 7984; beyond 2548 frames the value no longer fits 16 bits.
    for (int k = 0; k < frames; ++k)
        s.points.push_back(int16_t(k * 16 - 8000));
    return s;
}

} // namespace soundfont_test
