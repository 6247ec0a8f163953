#pragma once

// Downloadable Sounds banks (levels 1 and 2) read in place: openDlsBank walks
// the RIFF tree once into instruments, regions, articulation connections and
// the wave pool, noting where each wave's sample bytes lie without copying or
// decoding them; the translation converts a wave only when a program that
// plays it is chosen. Every read is bounds-checked with 64-bit offsets:
// malformed input answers false with a sentence, never a crash. Qt-free.

#include "Sf2Bank.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ondrel::soundfont {

struct DlsLoop {
    uint32_t type = 0; // 0 forward, 1 until release
    uint32_t start = 0;
    uint32_t length = 0;
};

struct DlsSampleInfo {
    bool present = false;
    uint32_t unityNote = 60;
    int32_t fineTune = 0; // cents
    int32_t gain = 0;     // 1/655360 dB
    std::vector<DlsLoop> loops;
};

struct DlsConnection {
    uint16_t source = 0;
    uint16_t control = 0;
    uint16_t destination = 0;
    uint16_t transform = 0;
    int32_t scale = 0;
};

struct DlsRegion {
    uint32_t keyLow = 0, keyHigh = 127;
    uint32_t velLow = 0, velHigh = 127;
    uint32_t keyGroup = 0;
    uint32_t channel = 1; // 1 left or mono, 2 right
    uint32_t waveIndex = 0;
    bool hasWaveLink = false;
    DlsSampleInfo sampleInfo;
    bool hasArticulation = false; // set even for an empty list
    std::vector<DlsConnection> connections;
};

struct DlsInstrument {
    uint32_t midiBank = 0; // bits 0..6 LSB, 8..14 MSB, 31 drum flag
    uint32_t midiProgram = 0;
    std::string name;
    std::vector<DlsConnection> connections;
    std::vector<DlsRegion> regions; // those with a wave link
};

struct DlsWave {
    uint64_t dataOffset = 0; // first sample byte, from the start of the bank
    uint64_t dataSize = 0;   // 0: no "data" chunk
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint16_t bitsPerSample = 16;
    uint32_t sampleRate = 22050;
    DlsSampleInfo sampleInfo;
    uint64_t poolOffset = 0; // of the wave's LIST header from the byte after "wvpl"
};

struct DlsBank {
    std::vector<Program> programs;
    std::vector<int32_t> programInstrument; // instrument index per program
    const uint8_t* data = nullptr;          // not owned: the bytes must outlive the bank
    uint64_t size = 0;
    std::string name;
    std::vector<DlsInstrument> instruments;
    std::vector<DlsWave> waves;
    std::vector<uint32_t> poolOffsets;
};

bool isDlsData(const uint8_t* data, uint64_t size);

// Fills `bank` from the bytes (clearing it first); false with a sentence in
// `error` (when given) for anything that is not a usable DLS bank.
bool openDlsBank(const uint8_t* data, uint64_t size, DlsBank& bank, std::string* error = nullptr);

// Unit conversions of the articulation model; unclamped.
double dlsTimeToSeconds(int32_t timeCents);
double dlsAbsPitchToHz(int32_t absPitch);
double dlsGainToDb(int32_t gain);
double dlsPercent(int32_t percent);

// The child chunks of [begin, end): the visitor gets each one's id, body
// offset and size, whether it is a list, and the list type (zeros when not).
// False when a child overruns the range, a list is under 4 bytes or a read
// failed; the children before it were visited.
using ChunkVisitor =
    std::function<void(const uint8_t* id, uint64_t body, uint64_t size, bool isList, const uint8_t* listType)>;
bool forChunks(Reader& r, uint64_t begin, uint64_t end, const ChunkVisitor& visit);

std::string readInam(Reader& r, uint64_t body, uint64_t size);
void readSampleInfo(Reader& r, uint64_t body, uint64_t size, DlsSampleInfo& info);
void readArticulation(Reader& r, uint64_t body, uint64_t size, std::vector<DlsConnection>& out);

} // namespace ondrel::soundfont
