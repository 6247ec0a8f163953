#include "Sf2Translate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace ondrel::soundfont {

namespace {

// Generator numbers the translation reads.
enum Gen : int {
    kStartAddrsOffset = 0,
    kEndAddrsOffset = 1,
    kStartloopAddrsOffset = 2,
    kEndloopAddrsOffset = 3,
    kStartAddrsCoarseOffset = 4,
    kInitialFilterFc = 8,
    kInitialFilterQ = 9,
    kEndAddrsCoarseOffset = 12,
    kChorusEffectsSend = 15,
    kReverbEffectsSend = 16,
    kPan = 17,
    kDelayVolEnv = 33,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kStartloopAddrsCoarseOffset = 45,
    kInitialAttenuation = 48,
    kEndloopAddrsCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kExclusiveClass = 57,
    kOverridingRootKey = 58,
};

// Sample type bits of a header: Ogg Vorbis data (SoundFont 3) and ROM samples.
constexpr uint32_t kSampleCompressed = 0x10;
constexpr uint32_t kSampleRom = 0x8000;

constexpr size_t kRegionTextReserve = 4104;

// Pieces are copied once each, but zones of a crafted bank can each cut a
// different piece from one huge sample; the images of a program may hold at
// most twice the bank's sample data (or this much for small banks), so that a
// bank cannot make the host exhaust memory.
constexpr uint64_t kMinImageBudget = uint64_t{64} << 20;

void line(std::string& out, const char* opcode, double v, int decimals)
{
    out += opcode;
    out += '=';
    appendFixed(out, v, decimals);
    out += '\n';
}

void line(std::string& out, const char* opcode, int64_t v)
{
    out += opcode;
    out += '=';
    appendInt(out, v);
    out += '\n';
}

GenSet startingValues()
{
    GenSet g;
    g.amount[kInitialFilterFc] = 13500;
    for (int n = kDelayVolEnv; n <= kDelayVolEnv + 3; ++n)
        g.amount[n] = -12000;
    g.amount[kReleaseVolEnv] = -12000;
    g.amount[kKeyRange] = int16_t(127 << 8);
    g.amount[kVelRange] = int16_t(127 << 8);
    g.amount[kScaleTuning] = 100;
    g.amount[kOverridingRootKey] = -1;
    return g;
}

void replaceGiven(GenSet& into, const GenSet& from)
{
    for (int n = 0; n < kGeneratorCount; ++n)
        if (from.present[n]) {
            into.amount[n] = from.amount[n];
            into.present[n] = true;
        }
}

int lowByte(int16_t v)
{
    return uint16_t(v) & 0xff;
}

int highByte(int16_t v)
{
    return uint16_t(v) >> 8;
}

// Preset values on top of the instrument's: ranges intersect, the rest adds
// (saturating), links excepted.
void addPresetLevel(GenSet& g, const GenSet& preset)
{
    for (int n = 0; n < kGeneratorCount; ++n) {
        if (!preset.present[n] || n == kInstrument || n == kSampleId)
            continue;
        if (n == kKeyRange || n == kVelRange) {
            const int lo = std::max(lowByte(g.amount[n]), lowByte(preset.amount[n]));
            const int hi = std::min(highByte(g.amount[n]), highByte(preset.amount[n]));
            g.amount[n] = int16_t(uint16_t(lo | hi << 8));
        } else {
            g.amount[n] = int16_t(std::clamp(int32_t(g.amount[n]) + preset.amount[n], -32768, 32767));
        }
    }
}

struct SampleHeader {
    int64_t start, end, loopStart, loopEnd;
    uint32_t rate, rootKey, type;
    int32_t correction;
};

void appendLoop(std::string& out, const GenSet& g, const SampleHeader& h, int64_t first, int64_t end)
{
    const int modes = g.amount[kSampleModes];
    if ((modes & 1) == 0) {
        out += "loop_mode=no_loop\n";
        return;
    }
    const int64_t length = end - first;
    int64_t ls =
        h.loopStart + g.amount[kStartloopAddrsOffset] + int64_t(g.amount[kStartloopAddrsCoarseOffset]) * 32768 - first;
    int64_t le =
        h.loopEnd + g.amount[kEndloopAddrsOffset] + int64_t(g.amount[kEndloopAddrsCoarseOffset]) * 32768 - first - 1;
    ls = std::clamp<int64_t>(ls, 0, length - 1);
    le = std::min(std::max(le, ls), length - 1);
    if (le <= ls) {
        out += "loop_mode=no_loop\n";
        return;
    }
    out += (modes & 3) == 1 ? "loop_mode=loop_continuous\n" : "loop_mode=loop_sustain\n";
    line(out, "loop_start", ls);
    line(out, "loop_end", le);
}

void appendRegion(std::string& out, Translation& t, const GenSet& g, const SampleHeader& h, const std::string& blob,
                  int64_t first, int64_t end)
{
    out += "\n<region>\nsample=";
    out += blob;
    out += "\nlokey=";
    appendInt(out, lowByte(g.amount[kKeyRange]));
    out += " hikey=";
    appendInt(out, highByte(g.amount[kKeyRange]));
    out += " lovel=";
    appendInt(out, lowByte(g.amount[kVelRange]));
    out += " hivel=";
    appendInt(out, highByte(g.amount[kVelRange]));
    out += '\n';

    const int root = g.amount[kOverridingRootKey];
    line(out, "pitch_keycenter", std::min<int64_t>(root >= 0 && root <= 127 ? root : int64_t(h.rootKey), 127));
    const int32_t cents = int32_t(g.amount[kCoarseTune]) * 100 + g.amount[kFineTune] + h.correction;
    const int32_t transpose = cents >= 100 || cents <= -100 ? cents / 100 : 0;
    if (transpose != 0)
        line(out, "transpose", transpose);
    if (cents - 100 * transpose != 0)
        line(out, "tune", cents - 100 * transpose);
    if (g.amount[kScaleTuning] != 100)
        line(out, "pitch_keytrack", g.amount[kScaleTuning]);

    const double volume = -std::clamp<double>(g.amount[kInitialAttenuation], 0.0, 1440.0) / 10.0;
    if (std::fabs(volume) > 0.005)
        line(out, "volume", volume, 2);
    const double pan = g.amount[kPan] / 5.0;
    if (std::fabs(pan) > 0.05)
        line(out, "pan", std::clamp(pan, -100.0, 100.0), 1);
    const double reverb = std::clamp<double>(g.amount[kReverbEffectsSend], 0.0, 1000.0) / 10.0;
    if (reverb >= 0.05) {
        line(out, "effect1", reverb, 1);
        t.reverbSend = std::max(t.reverbSend, float(reverb));
    }
    const double chorus = std::clamp<double>(g.amount[kChorusEffectsSend], 0.0, 1000.0) / 10.0;
    if (chorus >= 0.05) {
        line(out, "effect2", chorus, 1);
        t.chorusSend = std::max(t.chorusSend, float(chorus));
    }
    line(out, "cutoff", std::clamp(8.176 * std::exp2(g.amount[kInitialFilterFc] / 1200.0), 20.0, 24000.0), 1);
    const double resonance = g.amount[kInitialFilterQ] / 10.0;
    if (resonance > 0.005)
        line(out, "resonance", std::min(resonance, 40.0), 2);

    static constexpr const char* kStages[] = {"ampeg_delay", "ampeg_attack", "ampeg_hold", "ampeg_decay"};
    for (int i = 0; i < 4; ++i) {
        const double seconds = std::min(std::exp2(g.amount[kDelayVolEnv + i] / 1200.0), 100.0);
        if (seconds > 0.002)
            line(out, kStages[i], seconds, 4);
    }
    const double release = std::min(std::exp2(g.amount[kReleaseVolEnv] / 1200.0) * 0.781721, 100.0);
    if (release > 0.002)
        line(out, "ampeg_release", release, 4);
    const double sustain = 100.0 * std::pow(10.0, -g.amount[kSustainVolEnv] / 200.0);
    if (g.amount[kSustainVolEnv] > 0 && sustain < 99.95)
        line(out, "ampeg_sustain", sustain, 2);

    appendLoop(out, g, h, first, end);
    if (g.amount[kExclusiveClass] > 0) {
        out += "group=";
        appendInt(out, g.amount[kExclusiveClass]);
        out += " off_by=";
        appendInt(out, g.amount[kExclusiveClass]);
        out += '\n';
    }
}

Translation failed(const char* message)
{
    Translation t;
    t.error = message;
    return t;
}

} // namespace

Translation translateProgram(const Bank& bank, int32_t programIndex)
{
    if (bank.data == nullptr || bank.size == 0)
        return failed("no bank is open");
    if (programIndex < 0 || size_t(programIndex) >= bank.programs.size())
        return failed("program index is out of range");
    const Program& program = bank.programs[size_t(programIndex)];
    Reader r{bank.data, bank.size};

    // The preset is the header record the program was listed from, so that
    // presets sharing their numbers each play as themselves; the numbers must
    // still match, or the program belongs to another bank.
    const uint64_t presetCount = bank.phdr.size / kPhdrSize;
    if (presetCount < 2 || program.headerIndex < 0 || uint64_t(program.headerIndex) + 1 >= presetCount)
        return failed("program is not present in this bank");
    const uint64_t header = bank.phdr.offset + uint64_t(program.headerIndex) * kPhdrSize;
    const bool matches = int32_t(r.u16(header + 20)) == program.preset && int32_t(r.u16(header + 22)) == program.bank;
    const uint32_t firstBag = r.u16(header + 24);
    const uint32_t endBag = r.u16(header + kPhdrSize + 24);
    if (!matches || r.failed)
        return failed("program is not present in this bank");

    GenSet presetGlobal;
    std::vector<Zone> presetZones;
    if (!collectZones(r, bank.pbag, bank.pgen, firstBag, endBag, kInstrument, presetGlobal, presetZones))
        return failed("preset zone table is malformed");

    Translation t;
    std::string regions;
    regions.reserve(kRegionTextReserve);
    std::map<std::tuple<uint32_t, int64_t, int64_t>, size_t> blobs;
    int skippedUnplayable = 0;
    const uint64_t instCount = bank.inst.size / kInstSize;
    const uint64_t ibagCount = bank.ibag.size / kBagSize;
    const uint64_t shdrCount = bank.shdr.size / kShdrSize;
    const int64_t totalPoints = int64_t(bank.smpl.size / 2);
    const uint64_t imageBudget = std::max(2 * bank.smpl.size, kMinImageBudget);
    uint64_t imageBytes = 0;

    for (const Zone& presetZone : presetZones) {
        if (presetZone.link >= instCount)
            continue;
        GenSet presetLevel = presetGlobal;
        replaceGiven(presetLevel, presetZone.gens);

        const uint64_t instAt = bank.inst.offset + uint64_t(presetZone.link) * kInstSize;
        const uint32_t instFirst = r.u16(instAt + 20);
        const uint32_t instEnd =
            presetZone.link + 1u < instCount ? r.u16(instAt + kInstSize + 20) : uint32_t(ibagCount);
        if (r.failed)
            return failed("instrument table is truncated");
        GenSet instGlobal;
        std::vector<Zone> instZones;
        if (!collectZones(r, bank.ibag, bank.igen, instFirst, instEnd, kSampleId, instGlobal, instZones))
            continue;

        for (const Zone& zone : instZones) {
            if (zone.link >= shdrCount)
                continue;
            GenSet g = startingValues();
            replaceGiven(g, instGlobal);
            replaceGiven(g, zone.gens);
            addPresetLevel(g, presetLevel);

            const uint64_t at = bank.shdr.offset + uint64_t(zone.link) * kShdrSize;
            if (r.failed || !r.has(at, kShdrSize))
                return failed("sample header table is truncated");
            const SampleHeader h{r.u32(at + 20), r.u32(at + 24), r.u32(at + 28), r.u32(at + 32),
                                 r.u32(at + 36), r.u8(at + 40),  r.u16(at + 44), int8_t(r.u8(at + 41))};

            const int64_t first = std::clamp<int64_t>(h.start + g.amount[kStartAddrsOffset] +
                                                          int64_t(g.amount[kStartAddrsCoarseOffset]) * 32768,
                                                      0, totalPoints);
            const int64_t end = std::min(
                std::max<int64_t>(h.end + g.amount[kEndAddrsOffset] + int64_t(g.amount[kEndAddrsCoarseOffset]) * 32768,
                                  first),
                totalPoints);
            if (end - first < 2)
                continue;
            if (highByte(g.amount[kKeyRange]) < lowByte(g.amount[kKeyRange]) ||
                highByte(g.amount[kVelRange]) < lowByte(g.amount[kVelRange]))
                continue;
            // Compressed points are not 16-bit PCM, and ROM samples are not
            // in the file at all: playing either would be noise.
            if ((h.type & (kSampleCompressed | kSampleRom)) != 0) {
                ++skippedUnplayable;
                continue;
            }

            const auto key = std::make_tuple(uint32_t(zone.link), first, end);
            auto found = blobs.find(key);
            if (found == blobs.end()) {
                imageBytes += 2 * uint64_t(end - first);
                if (imageBytes > imageBudget)
                    return failed("this program's samples would take more than twice the bank's sample data in "
                                  "memory");
                char name[40];
                std::snprintf(name, sizeof name, "sf2_%04u_%zu.wav", unsigned(zone.link), t.samples.size());
                t.samples.push_back({name, buildWav(bank.data + bank.smpl.offset + 2 * uint64_t(first),
                                                    2 * uint64_t(end - first), h.rate == 0 ? 44100 : h.rate)});
                found = blobs.emplace(key, t.samples.size() - 1).first;
            }
            appendRegion(regions, t, g, h, t.samples[found->second].name, first, end);
            ++t.regionCount;
        }
    }

    if (t.regionCount == 0) {
        if (skippedUnplayable > 0)
            return failed("this program uses only compressed or ROM samples, which this player cannot play");
        return failed("this program contains no playable regions");
    }
    if (skippedUnplayable > 0)
        t.warning = "some regions of this program use compressed or ROM samples, which this player cannot play; "
                    "they were left out";
    t.sfz = "// generated from SoundFont: " + (bank.name.empty() ? std::string("(unnamed)") : commentSafe(bank.name)) +
            "\n// program: " + commentSafe(program.name) + "  (bank " + std::to_string(program.bank) + ", preset " +
            std::to_string(program.preset) + ")\n<global>\nampeg_dynamic=1\n" + regions;
    t.ok = true;
    return t;
}

} // namespace ondrel::soundfont
