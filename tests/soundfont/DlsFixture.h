/*
 * Plain structs describe a bank, and writeDls turns them into bytes from the inside out. It calls
 * instrumentList and waveList, which call regionList, artList, wsmpChunk and infoList as needed.
 * Each of these returns a complete chunk with its header, so a parent only has to append it to its
 * own body. The description is written as given: a wave index beyond the pool or a format tag the
 * player refuses goes into the file, which is how the tests reach the failure paths. The tests
 * fill most structs by position, so field order matters.
 */
#pragma once

// DLS banks written by the tests from a small description: instruments with
// their header, regions, articulation and name; a wave pool with format,
// sample information and data; a pool table of each wave's offset. Laid out
// as the format's chunks ("colh", "lins", "ptbl", "wvpl", "INFO").

#include "Sf2Fixture.h"

#include <cstring>
#include <optional>

namespace soundfont_test {

// The scale is 16.16 fixed point in the unit of the destination: 250 * 65536 on destination 3
// (pitch) is 250 cents.
struct DlsConnSpec {
    uint16_t source = 0, control = 0, destination = 0, transform = 0;
    int32_t scale = 0;
};

// Start and length count sample frames, not bytes, so start 100 and length 50 cover frames 100 to
// 149.
struct DlsLoopSpec {
    uint32_t type = 0, start = 0, length = 0;
};

struct WsmpSpec {
    uint16_t unity = 60;
    int16_t fineTune = 0;
    int32_t gain = 0;
    std::vector<DlsLoopSpec> loops;
};

struct DlsRegionSpec {
    uint16_t keyLow = 0, keyHigh = 127, velLow = 0, velHigh = 127, keyGroup = 0;
    uint32_t channel = 1;
    uint32_t waveIndex = 0;
    // When false no "wlnk" chunk is written, and channel and waveIndex never reach the file.
    bool withLink = true;
    // Unset means no "wsmp" chunk in the region, which leaves the one of the wave to apply.
    std::optional<WsmpSpec> wsmp;
    std::optional<std::vector<DlsConnSpec>> articulation; // a "lart" list, possibly empty
};

inline DlsRegionSpec dlsRegion(uint16_t keyLow, uint16_t keyHigh, uint16_t velLow = 0, uint16_t velHigh = 127,
                               uint16_t keyGroup = 0, uint32_t channel = 1, uint32_t waveIndex = 0)
{
    DlsRegionSpec r;
    r.keyLow = keyLow;
    r.keyHigh = keyHigh;
    r.velLow = velLow;
    r.velHigh = velHigh;
    r.keyGroup = keyGroup;
    r.channel = channel;
    r.waveIndex = waveIndex;
    return r;
}

inline WsmpSpec wsmp(uint16_t unity, int16_t fineTune = 0, int32_t gain = 0, std::vector<DlsLoopSpec> loops = {})
{
    return {unity, fineTune, gain, std::move(loops)};
}

struct DlsInstSpec {
    std::string name;
    // The bank is the raw 32-bit field; its top bit marks a drum kit, so 0x80000000 is listed as
    // bank 128.
    uint32_t midiBank = 0, midiProgram = 0;
    bool withHeader = true;
    std::vector<DlsConnSpec> articulation; // instrument level, a "lart" list when not empty
    std::vector<DlsRegionSpec> regions;
};

struct DlsWaveSpec {
    uint16_t formatTag = 1, channels = 1, bits = 16;
    uint32_t rate = 22050;
    std::optional<WsmpSpec> wsmp;
    Bytes data;
};

struct DlsSpec {
    std::string name = "DLS Fixture";
    std::vector<DlsInstSpec> instruments;
    std::vector<DlsWaveSpec> waves;
    bool poolTable = true;
};

inline Bytes wsmpChunk(const WsmpSpec& w)
{
    Bytes b;
    // Size of the fixed part, this field included: 4 + 2 + 2 + 4 + 4 + 4 = 20. The loop records
    // follow it and are not counted.
    putU32(b, 20);
    putU16(b, w.unity);
    putU16(b, uint16_t(w.fineTune));
    putU32(b, uint32_t(w.gain));
    putU32(b, 0);
    putU32(b, uint32_t(w.loops.size()));
    for (const DlsLoopSpec& l : w.loops) {
        putU32(b, 16);
        putU32(b, l.type);
        putU32(b, l.start);
        putU32(b, l.length);
    }
    return chunk("wsmp", b);
}

inline Bytes artList(const std::vector<DlsConnSpec>& conns)
{
    Bytes b;
    // Covers only this field and the count; the 12-byte connections come after.
    putU32(b, 8);
    putU32(b, uint32_t(conns.size()));
    for (const DlsConnSpec& c : conns) {
        putU16(b, c.source);
        putU16(b, c.control);
        putU16(b, c.destination);
        putU16(b, c.transform);
        putU32(b, uint32_t(c.scale));
    }
    // An empty list still yields a "lart" without an "art1", because regionList needs a list that
    // is present but holds nothing.
    return conns.empty() ? list("lart", {}) : list("lart", {chunk("art1", b)});
}

inline Bytes infoList(const std::string& name)
{
    Bytes text(name.begin(), name.end());
    text.push_back(0);
    return list("INFO", {chunk("INAM", text)});
}

inline Bytes regionList(const DlsRegionSpec& r)
{
    Bytes rgnh;
    // The zero is the options word. It needs the cast because all elements of the braced list must
    // have one type.
    for (uint16_t v : {r.keyLow, r.keyHigh, r.velLow, r.velHigh, uint16_t(0), r.keyGroup})
        putU16(rgnh, v);
    Bytes body;
    putId(body, "rgn ");
    const Bytes h = chunk("rgnh", rgnh);
    body.insert(body.end(), h.begin(), h.end());
    if (r.wsmp) {
        const Bytes w = wsmpChunk(*r.wsmp);
        body.insert(body.end(), w.begin(), w.end());
    }
    if (r.withLink) {
        Bytes wlnk;
        putU16(wlnk, 0);
        putU16(wlnk, 0);
        // Channel is a bit mask, 1 for left and 2 for right; the two zero words before it are the
        // options and the phase group.
        putU32(wlnk, r.channel);
        putU32(wlnk, r.waveIndex);
        const Bytes l = chunk("wlnk", wlnk);
        body.insert(body.end(), l.begin(), l.end());
    }
    if (r.articulation) {
        const Bytes a = artList(*r.articulation);
        body.insert(body.end(), a.begin(), a.end());
    }
    return chunk("LIST", body);
}

inline Bytes instrumentList(const DlsInstSpec& i)
{
    Bytes body;
    putId(body, "ins ");
    auto add = [&](const Bytes& b) { body.insert(body.end(), b.begin(), b.end()); };
    if (i.withHeader) {
        Bytes insh;
        putU32(insh, uint32_t(i.regions.size()));
        putU32(insh, i.midiBank);
        putU32(insh, i.midiProgram);
        add(chunk("insh", insh));
    }
    Bytes lrgn;
    putId(lrgn, "lrgn");
    for (const DlsRegionSpec& r : i.regions) {
        const Bytes b = regionList(r);
        lrgn.insert(lrgn.end(), b.begin(), b.end());
    }
    add(chunk("LIST", lrgn));
    // Unlike in a region, an empty vector here writes no list at all.
    if (!i.articulation.empty())
        add(artList(i.articulation));
    if (!i.name.empty())
        add(infoList(i.name));
    return chunk("LIST", body);
}

inline Bytes waveList(const DlsWaveSpec& w)
{
    Bytes fmt;
    putU16(fmt, w.formatTag);
    putU16(fmt, w.channels);
    putU32(fmt, w.rate);
    // At least one byte per channel, so a 4-bit wave gets 1 and not 4 / 8 = 0; 16-bit stereo gets
    // 2 * 2 = 4.
    const uint32_t align = uint32_t(w.channels) * std::max<uint32_t>(1, w.bits / 8u);
    putU32(fmt, w.rate * align);
    putU16(fmt, align);
    putU16(fmt, w.bits);
    Bytes body;
    putId(body, "wave");
    auto add = [&](const Bytes& b) { body.insert(body.end(), b.begin(), b.end()); };
    add(chunk("fmt ", fmt));
    if (w.wsmp)
        add(wsmpChunk(*w.wsmp));
    add(chunk("data", w.data));
    return chunk("LIST", body);
}

inline Bytes writeDls(const DlsSpec& s)
{
    Bytes colh;
    putU32(colh, uint32_t(s.instruments.size()));
    Bytes lins;
    putId(lins, "lins");
    for (const DlsInstSpec& i : s.instruments) {
        const Bytes b = instrumentList(i);
        lins.insert(lins.end(), b.begin(), b.end());
    }
    Bytes wvpl;
    putId(wvpl, "wvpl");
    Bytes ptbl;
    putU32(ptbl, 8);
    putU32(ptbl, uint32_t(s.waves.size()));
    for (const DlsWaveSpec& w : s.waves) {
        // Taken before the wave is appended, so it points at the wave's own LIST header; the first
        // offset is 0.
        putU32(ptbl, uint32_t(wvpl.size() - 4)); // from the byte after "wvpl"
        const Bytes b = waveList(w);
        wvpl.insert(wvpl.end(), b.begin(), b.end());
    }
    Bytes body;
    putId(body, "DLS ");
    // A part left out becomes an empty Bytes, which appends nothing.
    for (const Bytes& b : {chunk("colh", colh), chunk("LIST", lins), s.poolTable ? chunk("ptbl", ptbl) : Bytes{},
                           chunk("LIST", wvpl), s.name.empty() ? Bytes{} : infoList(s.name)})
        body.insert(body.end(), b.begin(), b.end());
    return chunk("RIFF", body);
}

// 16-bit little-endian sample bytes.
inline Bytes pcm16(const std::vector<int16_t>& values)
{
    Bytes b;
    for (int16_t v : values)
        putU16(b, uint16_t(v));
    return b;
}

inline Bytes floatBytes(const std::vector<float>& values)
{
    Bytes b(values.size() * 4);
    // Copies the floats in the byte order of the host, which has to be little-endian for a RIFF
    // file.
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// A wave of `frames` 16-bit points (a ramp) at 22050 Hz.
inline DlsWaveSpec rampWave(int frames = 1000)
{
    std::vector<int16_t> v;
    // 1000 frames run from -8000 to 7984; the values fit 16 bits up to 2548 frames.
    for (int k = 0; k < frames; ++k)
        v.push_back(int16_t(k * 16 - 8000));
    return {1, 1, 16, 22050, std::nullopt, pcm16(v)};
}

} // namespace soundfont_test
