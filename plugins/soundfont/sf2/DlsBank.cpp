/*
 * Parses a DLS file held in memory into the plain structs of a bank. openDlsBank checks the RIFF
 * header and passes the top-level range to forChunks, whose visitor hands the pool table, wave and
 * instrument chunks to their readers; the list readers call forChunks again on their own bodies.
 * One Reader serves the whole walk, so a failed read deep down also stops the loops above it.
 * Afterwards the instruments become a program list sorted by bank and preset, with the instrument
 * indexes in a parallel list.
 */
#include "DlsBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondrel::soundfont {

namespace {

constexpr uint32_t kMaxLoopsPerChunk = 16;
constexpr uint64_t kMaxNameBytes = 255;

bool isArticulationList(const uint8_t* type)
{
    return chunkIdIs(type, "lart") || chunkIdIs(type, "lar2");
}

// Appends to out, so several lists in one region or instrument add up in file order.
void readArticulationList(Reader& r, uint64_t body, uint64_t size, std::vector<DlsConnection>& out)
{
    forChunks(r, body, body + size, [&](const uint8_t* id, uint64_t at, uint64_t n, bool, const uint8_t*) {
        if (chunkIdIs(id, "art1") || chunkIdIs(id, "art2"))
            readArticulation(r, at, n, out);
    });
}

DlsRegion readRegion(Reader& r, uint64_t body, uint64_t size)
{
    DlsRegion region;
    forChunks(r, body, body + size, [&](const uint8_t* id, uint64_t at, uint64_t n, bool isList, const uint8_t* type) {
        if (isList) {
            if (isArticulationList(type)) {
                // Kept apart from the connections because translateDlsProgram chooses by it: a
                // region with a list of its own, even an empty one, does not fall back to the
                // instrument's connections.
                region.hasArticulation = true;
                readArticulationList(r, at, n, region.connections);
            }
        } else if (chunkIdIs(id, "rgnh") && n >= 12) {
            region.keyLow = r.u16(at);
            region.keyHigh = r.u16(at + 2);
            region.velLow = r.u16(at + 4);
            region.velHigh = r.u16(at + 6);
            region.keyGroup = r.u16(at + 10);
        } else if (chunkIdIs(id, "wsmp")) {
            readSampleInfo(r, at, n, region.sampleInfo);
        } else if (chunkIdIs(id, "wlnk") && n >= 12) {
            region.channel = r.u32(at + 4);
            region.waveIndex = r.u32(at + 8);
            region.hasWaveLink = true;
        }
    });
    return region;
}

DlsInstrument readInstrument(Reader& r, uint64_t body, uint64_t size)
{
    DlsInstrument ins;
    forChunks(r, body, body + size, [&](const uint8_t* id, uint64_t at, uint64_t n, bool isList, const uint8_t* type) {
        if (!isList) {
            if (chunkIdIs(id, "insh") && n >= 12) {
                ins.midiBank = r.u32(at + 4);
                ins.midiProgram = r.u32(at + 8);
            }
        } else if (chunkIdIs(type, "INFO")) {
            ins.name = readInam(r, at, n);
        } else if (isArticulationList(type)) {
            readArticulationList(r, at, n, ins.connections);
        } else if (chunkIdIs(type, "lrgn")) {
            forChunks(r, at, at + n, [&](const uint8_t*, uint64_t rat, uint64_t rn, bool rList, const uint8_t* rType) {
                if (rList && (chunkIdIs(rType, "rgn ") || chunkIdIs(rType, "rgn2"))) {
                    DlsRegion region = readRegion(r, rat, rn);
                    // Without a link the region would keep the default waveIndex of 0 and wrongly
                    // play the first wave.
                    if (region.hasWaveLink)
                        ins.regions.push_back(std::move(region));
                }
            });
        }
    });
    return ins;
}

DlsWave readWave(Reader& r, uint64_t body, uint64_t size, uint64_t poolOffset)
{
    DlsWave wave;
    wave.poolOffset = poolOffset;
    forChunks(r, body, body + size, [&](const uint8_t* id, uint64_t at, uint64_t n, bool isList, const uint8_t*) {
        if (isList)
            return;
        if (chunkIdIs(id, "fmt ") && n >= 16) {
            wave.formatTag = uint16_t(r.u16(at));
            wave.channels = uint16_t(r.u16(at + 2));
            wave.sampleRate = r.u32(at + 4);
            wave.bitsPerSample = uint16_t(r.u16(at + 14));
            // The extensible form keeps the real format code at the start
            // of its sub-format identifier.
            if (wave.formatTag == 65534 && n >= 26)
                wave.formatTag = uint16_t(r.u16(at + 24));
        } else if (chunkIdIs(id, "data")) {
            wave.dataOffset = at;
            wave.dataSize = n;
        } else if (chunkIdIs(id, "wsmp")) {
            readSampleInfo(r, at, n, wave.sampleInfo);
        }
    });
    return wave;
}

void readPoolTable(Reader& r, uint64_t body, uint64_t size, std::vector<uint32_t>& out)
{
    if (size < 8)
        return;
    const uint64_t cbSize = r.u32(body);
    const uint64_t count = r.u32(body + 4);
    const uint64_t first = body + (cbSize < 9 ? 8 : cbSize);
    const uint64_t end = body + size;
    for (uint64_t i = 0; i < count; ++i) {
        // The count may promise more than the chunk holds, so the end decides. With a 20-byte
        // body, a header of 8 and a count of 10, the entries at 8, 12 and 16 are read and the loop
        // stops at 20.
        const uint64_t at = first + i * 4;
        if (at > end || end - at < 4)
            break;
        out.push_back(r.u32(at));
    }
}

} // namespace

bool forChunks(Reader& r, uint64_t begin, uint64_t end, const ChunkVisitor& visit)
{
    // A last chunk of odd size without its pad byte moves p one past end: 5 bytes of body in a
    // 13-byte range step p by 14. Testing p <= end first keeps end - p from wrapping. Fewer than 8
    // bytes left over are ignored.
    for (uint64_t p = begin; p <= end && end - p >= 8;) {
        if (!r.has(p, 8))
            return false;
        const uint8_t* id = r.data + p;
        const uint64_t s = r.u32(p + 4);
        if (s > end - (p + 8))
            return false;
        if (chunkIdIs(id, "LIST")) {
            if (s < 4)
                return false;
            // A list's size counts its 4-byte type, so the children start 12 bytes in and span 4
            // bytes less.
            visit(id, p + 12, s - 4, true, r.data + p + 8);
        } else {
            // The type pointer is null here, so visitors must check isList before they look at it.
            visit(id, p + 8, s, false, nullptr);
        }
        if (r.failed)
            return false;
        // Chunk bodies are padded to an even length, and the stated size leaves the pad byte out.
        p += 8 + s + (s & 1);
    }
    return !r.failed;
}

std::string readInam(Reader& r, uint64_t body, uint64_t size)
{
    std::string name;
    forChunks(r, body, body + size, [&](const uint8_t* id, uint64_t at, uint64_t n, bool isList, const uint8_t*) {
        if (isList || !chunkIdIs(id, "INAM") || n == 0)
            return;
        const char* text = reinterpret_cast<const char*>(r.data + at);
        name.assign(text, strnlen(text, size_t(std::min(n, kMaxNameBytes))));
        // An instrument name of blanks alone ends up empty, which later gives the program its
        // numbered fallback name.
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
    });
    return name;
}

void readSampleInfo(Reader& r, uint64_t body, uint64_t size, DlsSampleInfo& info)
{
    // present stays false for a short chunk, so a region then takes its wave's sample info
    // instead.
    if (size < 20)
        return;
    info.present = true;
    const uint64_t cbSize = r.u32(body);
    info.unityNote = r.u16(body + 4);
    info.fineTune = r.s16(body + 6);
    info.gain = int32_t(r.u32(body + 8));
    const uint32_t loopCount = std::min(r.u32(body + 16), kMaxLoopsPerChunk);
    const uint64_t end = body + size;
    uint64_t at = body + (cbSize <= 20 ? 20 : cbSize);
    for (uint32_t i = 0; i < loopCount && at <= end && end - at >= 16; ++i) {
        const uint64_t recordSize = r.u32(at);
        info.loops.push_back({r.u32(at + 4), r.u32(at + 8), r.u32(at + 12)});
        // Records may be longer than the 16 bytes read, and the step follows their stated size.
        // The minimum of 16 keeps a size of 0 from reading the same record again.
        at += recordSize <= 16 ? 16 : recordSize;
    }
}

void readArticulation(Reader& r, uint64_t body, uint64_t size, std::vector<DlsConnection>& out)
{
    if (size < 8)
        return;
    const uint64_t cbSize = r.u32(body);
    const uint64_t count = r.u32(body + 4);
    const uint64_t end = body + size;
    uint64_t at = body + (cbSize < 9 ? 8 : cbSize);
    for (uint64_t i = 0; i < count && at <= end && end - at >= 12; ++i, at += 12)
        out.push_back({uint16_t(r.u16(at)), uint16_t(r.u16(at + 2)), uint16_t(r.u16(at + 4)), uint16_t(r.u16(at + 6)),
                       int32_t(r.u32(at + 8))});
}

bool isDlsData(const uint8_t* data, uint64_t size)
{
    return data != nullptr && size >= 12 && chunkIdIs(data, "RIFF") && chunkIdIs(data + 8, "DLS ");
}

bool openDlsBank(const uint8_t* data, uint64_t size, DlsBank& bank, std::string* error)
{
    bank = DlsBank{};
    if (!isDlsData(data, size))
        return failWith(error, "not a DLS file (RIFF form is not 'DLS ')");
    if (size > kMaxBankBytes)
        return failWith(error, "DLS bank is too large to load (over 512 MB). This player holds banks fully in memory.");
    bank.data = data;
    bank.size = size;
    Reader r{data, size};
    // The RIFF size leaves out its own 8-byte header. Widening before the addition keeps a size
    // near the 32-bit limit from wrapping, and the minimum holds the walk inside the buffer: a
    // stated 1000 in an 800-byte file ends at 800.
    const uint64_t riffEnd = std::min<uint64_t>(uint64_t(r.u32(4)) + 8, size);
    bool whole = true;
    if (riffEnd >= 20) {
        whole = forChunks(
            r, 12, riffEnd, [&](const uint8_t* id, uint64_t at, uint64_t n, bool isList, const uint8_t* type) {
                if (!isList) {
                    if (chunkIdIs(id, "ptbl"))
                        readPoolTable(r, at, n, bank.poolOffsets);
                } else if (chunkIdIs(type, "INFO")) {
                    bank.name = readInam(r, at, n);
                } else if (chunkIdIs(type, "wvpl")) {
                    // The nested result is not kept: a child that overruns this list ends the list
                    // early, and the waves read before it stay. Only the top-level walk sets
                    // whole.
                    forChunks(r, at, at + n,
                              [&](const uint8_t*, uint64_t wat, uint64_t wn, bool wList, const uint8_t* wType) {
                                  // The pool table's cues count from the byte after "wvpl"
                                  // to the wave's LIST header, 12 bytes before its body.
                                  if (wList && chunkIdIs(wType, "wave"))
                                      bank.waves.push_back(readWave(r, wat, wn, wat - 12 - at));
                              });
                } else if (chunkIdIs(type, "lins")) {
                    forChunks(r, at, at + n,
                              [&](const uint8_t*, uint64_t iat, uint64_t in, bool iList, const uint8_t* iType) {
                                  if (iList && chunkIdIs(iType, "ins "))
                                      bank.instruments.push_back(readInstrument(r, iat, in));
                              });
                }
            });
    }
    if (!whole || r.failed)
        return failWith(error, "DLS file is truncated or a chunk overruns its parent");
    if (bank.instruments.empty())
        return failWith(error, "DLS file contains no instruments");
    if (bank.waves.empty())
        return failWith(error, "DLS file contains no wave data");

    std::vector<std::pair<Program, int32_t>> listed;
    listed.reserve(bank.instruments.size());
    for (size_t i = 0; i < bank.instruments.size(); ++i) {
        const DlsInstrument& ins = bank.instruments[i];
        Program p;
        // Puts the high bank byte in 0..127, adds 128 for drums and counts the low byte in steps
        // of 256, so no two combinations share a number. High 1 and low 2 give 513; the drum flag
        // alone gives 128.
        p.bank = ((ins.midiBank & 0x80000000u) != 0 ? 128 : 0) + int32_t(ins.midiBank >> 8 & 0x7f) +
                 256 * int32_t(ins.midiBank & 0x7f);
        p.preset = int32_t(ins.midiProgram & 0x7f);
        p.name = ins.name.empty() ? "Program " + std::to_string(p.preset) : ins.name;
        p.zoneCount = uint32_t(ins.regions.size());
        listed.emplace_back(std::move(p), int32_t(i));
    }
    // Instruments with the same bank and preset keep their file order.
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return a.first.bank != b.first.bank ? a.first.bank < b.first.bank : a.first.preset < b.first.preset;
    });
    bank.programs.reserve(listed.size());
    bank.programInstrument.reserve(listed.size());
    for (auto& [program, index] : listed) {
        bank.programs.push_back(std::move(program));
        bank.programInstrument.push_back(index);
    }
    if (error)
        error->clear();
    return true;
}

double dlsTimeToSeconds(int32_t timeCents)
{
    // 78643200 is 1200 * 65536, time cents in 16.16 fixed point: 0 is 1 second, 78643200 is 2 and
    // -78643200 is 0.5. INT32_MIN stands for no time at all.
    return timeCents == INT32_MIN ? 0.0 : std::exp2(double(timeCents) / 78643200.0);
}

double dlsAbsPitchToHz(int32_t absPitch)
{
    // 6900 cents is key 69, the A at 440 Hz, and 1200 cents make an octave, so 5700 cents give 220
    // Hz.
    return 440.0 * std::exp2((double(absPitch) / 65536.0 - 6900.0) / 1200.0);
}

double dlsGainToDb(int32_t gain)
{
    // Tenths of a decibel in 16.16 fixed point: -3932160 is -6 dB.
    return double(gain) / 655360.0;
}

double dlsPercent(int32_t percent)
{
    // Tenths of a percent in 16.16 fixed point: 32768000 is 50 percent.
    return double(percent) / 655360.0;
}

} // namespace ondrel::soundfont
