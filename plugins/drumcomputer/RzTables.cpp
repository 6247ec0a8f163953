/*
 * Holds the fixed tables that tie notes, parameters, factory kits and file names to voices. The
 * row order of voices() defines the voice index, and the kit rows, the file name table and the
 * parameter ids all count by it, so a reordering must be made in all of them together. The note
 * map, the parameter table and the id index are derived on first use and only read afterwards. The
 * id index is built from the parameter table, which in turn takes its names and defaults from the
 * voice rows.
 */
#include "RzTables.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rzcomp {

// Unused note places hold -1. The name, level and room send of a row also become the names and
// defaults of that voice's parameters.
const VoiceRow* voices()
{
    static const VoiceRow k[kVoiceCount] = {
        {"Kick", {36, 35, -1, -1}, -3.0f, 0.25f, 0xC8381E},
        {"Snare", {38, 40, -1, -1}, -5.0f, 1.0f, 0xC8381E},
        {"Side Stick", {37, -1, -1, -1}, -12.0f, 0.5f, 0xC8381E},
        {"Hat", {42, 44, 46, -1}, -16.0f, 0.0f, 0xE09A3C},
        {"Crash", {49, 57, -1, -1}, -14.0f, 0.0f, 0xE09A3C},
        {"Ride", {51, 59, -1, -1}, -17.0f, 0.0f, 0xE09A3C},
        {"Hi Tom", {50, 48, -1, -1}, -8.0f, 0.9f, 0xE8E2D2},
        {"Mid Tom", {47, 45, -1, -1}, -8.0f, 0.9f, 0xE8E2D2},
        {"Lo Tom", {43, 41, -1, -1}, -8.0f, 0.9f, 0xE8E2D2},
        {"Hi Conga", {63, 62, -1, -1}, -11.0f, 0.3f, 0x6FB3A0},
        {"Lo Conga", {64, -1, -1, -1}, -11.0f, 0.3f, 0x6FB3A0},
        {"Clap", {39, -1, -1, -1}, -6.0f, 0.8f, 0xA9ABAE},
        {"Cowbell", {56, -1, -1, -1}, -15.0f, 0.2f, 0xA9ABAE},
        {"Tambourine", {54, -1, -1, -1}, -18.0f, 0.0f, 0xA9ABAE},
        {"Cabasa", {69, 70, -1, -1}, -18.0f, 0.0f, 0xA9ABAE},
    };
    return k;
}

// Inverts the note lists once, so a lookup is a single array read. Hat owns 42, 44 and 46, which
// all give 3; 60 belongs to no voice and gives -1, as does a note outside 0 to 127. A note listed
// under two voices would go to the later one.
int voiceForNote(int note)
{
    static const std::array<int8_t, 128> map = [] {
        std::array<int8_t, 128> m;
        m.fill(-1);
        for (int v = 0; v < kVoiceCount; ++v)
            for (int32_t n : voices()[v].notes)
                if (n >= 0 && n < 128)
                    m[size_t(n)] = int8_t(v);
        return m;
    }();
    return note >= 0 && note < 128 ? map[size_t(note)] : -1;
}

namespace {

// Text too long for its field is cut and still terminated.
ondrel::zdp::ZdpParamInfo row(uint32_t id, const char* name, const char* unit, float lo, float hi, float def,
                              uint32_t flags)
{
    ondrel::zdp::ZdpParamInfo r{};
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.unit, sizeof r.unit, "%s", unit);
    r.minValue = lo;
    r.maxValue = hi;
    r.defaultValue = def;
    r.flags = flags;
    return r;
}

} // namespace

// Rows are packed four to a voice, while ids are spaced eight apart, so row index and id differ:
// Snare Tune (v = 1, k = 2) is row 6 with id 10. The state blob is indexed by id, so rows may move
// but ids may not.
const ondrel::zdp::ZdpParamInfo* paramTable()
{
    static const std::array<ondrel::zdp::ZdpParamInfo, kParamCount> table = [] {
        std::array<ondrel::zdp::ZdpParamInfo, kParamCount> t{};
        static const char* const kWords[4] = {"Level", "Pan", "Tune", "Room Send"};
        for (int v = 0; v < kVoiceCount; ++v) {
            const VoiceRow& voice = voices()[v];
            const float lo[4] = {-60.0f, -1.0f, -12.0f, 0.0f};
            const float hi[4] = {6.0f, 1.0f, 12.0f, 1.0f};
            const float def[4] = {voice.levelDb, 0.0f, 0.0f, voice.roomSend};
            const char* const units[4] = {"dB", "", "st", ""};
            for (int k = 0; k < 4; ++k) {
                char name[48];
                std::snprintf(name, sizeof name, "%s %s", voice.name, kWords[k]);
                t[size_t(4 * v + k)] = row(uint32_t(8 * v + k), name, units[k], lo[k], hi[k], def[k], 0);
            }
        }
        // The fifteen voices fill rows 0 to 59, so the shared parameters start at 60. Another
        // voice would move these indices. Bit 0 of the flags makes clampParam round to whole
        // numbers.
        t[60] = row(kKitId, "Kit", "", 0.0f, 3.0f, 0.0f, 1);
        t[61] = row(kShuffleId, "Shuffle", "%", 50.0f, 75.0f, 50.0f, 0);
        t[62] = row(kGritId, "Grit", "", 0.0f, 1.0f, 0.5f, 0);
        t[63] = row(kRoomId, "Room", "", 0.0f, 1.0f, 0.5f, 0);
        t[64] = row(kGateId, "Gate", "", 0.0f, 1.0f, 0.45f, 0);
        t[65] = row(kVolumeId, "Volume", "dB", -60.0f, 6.0f, 0.0f, 0);
        t[66] = row(kVelocityId, "Velocity", "", 0.0f, 1.0f, 0.5f, 0);
        t[67] = row(kRevisionId, "Revision", "", 0.0f, 1000000.0f, 0.0f, 3);
        return t;
    }();
    return table.data();
}

// Null for an id past the end and for the gaps between voices, such as id 4. The range test has to
// come first, as it guards the array read.
const ondrel::zdp::ZdpParamInfo* paramInfoById(uint32_t id)
{
    static const std::array<int8_t, kValueCount> index = [] {
        std::array<int8_t, kValueCount> ix;
        ix.fill(-1);
        for (int r = 0; r < kParamCount; ++r)
            ix[paramTable()[r].id] = int8_t(r);
        return ix;
    }();
    if (id >= uint32_t(kValueCount) || index[id] < 0)
        return nullptr;
    return &paramTable()[index[id]];
}

float clampParam(const ondrel::zdp::ZdpParamInfo& info, float v)
{
    // NaN is replaced first because fmax ignores a NaN operand and would turn it into the minimum
    // instead of the default.
    if (std::isnan(v))
        v = info.defaultValue;
    // Rounding comes before the limits, so the result stays in range: for Kit, 3.6 rounds to 4 and
    // is then held at 3.
    if ((info.flags & 1u) != 0)
        v = std::round(v);
    return std::fmin(std::fmax(v, info.minValue), info.maxValue);
}

namespace {

const KitRow kKit80s[kVoiceCount] = {
    {":/rzlib/80s/Kick.wav", 0.0f},     {":/rzlib/80s/Snare.wav", 0.0f},      {":/rzlib/80s/Side Stick.wav", 0.0f},
    {":/rzlib/80s/Hat.wav", 0.0f},      {":/rzlib/80s/Crash.wav", 0.0f},      {":/rzlib/80s/Ride.wav", 0.0f},
    {":/rzlib/80s/Hi Tom.wav", 0.0f},   {":/rzlib/80s/Mid Tom.wav", 0.0f},    {":/rzlib/80s/Lo Tom.wav", 0.0f},
    {":/rzlib/80s/Hi Conga.wav", 0.0f}, {":/rzlib/80s/Lo Conga.wav", 0.0f},   {":/rzlib/80s/Clap.wav", 0.0f},
    {":/rzlib/80s/Cowbell.wav", 0.0f},  {":/rzlib/80s/Tambourine.wav", 0.0f}, {":/rzlib/80s/Cabasa.wav", 0.0f},
};

// One row per voice, in voice order. Mid Tom and Lo Tom name the same file and differ only in the
// second number.
const KitRow kKitStudio[kVoiceCount] = {
    {":/rzlib/Kick/Acoustic Kick.wav", 0.0f}, {":/rzlib/Snare/Snare A Hard.wav", 0.0f},
    {":/rzlib/Rim/Cross Stick.wav", 0.0f},    {":/rzlib/Hat/Hat Closed.wav", 0.0f},
    {":/rzlib/Cymbal/Crash.wav", 0.0f},       {":/rzlib/Cymbal/Ride Tip.wav", 0.0f},
    {":/rzlib/Tom/Tom High.wav", 0.0f},       {":/rzlib/Tom/Tom Low.wav", 3.0f},
    {":/rzlib/Tom/Tom Low.wav", 0.0f},        {":/rzlib/Hand/Quinto.wav", 0.0f},
    {":/rzlib/Hand/Conga.wav", 0.0f},         {":/rzlib/Hand/Clap.wav", 0.0f},
    {":/rzlib/Perc/Cowbell.wav", 0.0f},       {":/rzlib/Perc/Tambourine.wav", 0.0f},
    {":/rzlib/Perc/Shaker Small.wav", 0.0f},
};

// Here the two lower toms share a file, and so do the two congas. A resource path repeated within
// or across kits is decoded once when loaded through addRecording.
const KitRow kKitDry[kVoiceCount] = {
    {":/rzlib/Kick/Acoustic Kick Soft.wav", 0.0f},
    {":/rzlib/Snare/Snare C.wav", 0.0f},
    {":/rzlib/Rim/Cross Stick 2.wav", 0.0f},
    {":/rzlib/Hat/Hat Closed Soft.wav", 0.0f},
    {":/rzlib/Cymbal/Crash 2.wav", 0.0f},
    {":/rzlib/Cymbal/Ride Tip 2.wav", 0.0f},
    {":/rzlib/Tom/Tom High Mallet.wav", 0.0f},
    {":/rzlib/Tom/Tom Low Mallet.wav", 3.0f},
    {":/rzlib/Tom/Tom Low Mallet.wav", 0.0f},
    {":/rzlib/Hand/Conga Muted.wav", 3.0f},
    {":/rzlib/Hand/Conga Muted.wav", 0.0f},
    {":/rzlib/Hand/Clap Solo.wav", 0.0f},
    {":/rzlib/Perc/Cowbell 2.wav", 0.0f},
    {":/rzlib/Perc/Tambourine.wav", 0.0f},
    {":/rzlib/Perc/Shaker.wav", 0.0f},
};

} // namespace

// An index other than 0 or 1 gives the last kit, so the result is not null. factoryKitName has to
// keep the same order.
const KitRow* factoryKit(int kit)
{
    return kit == 0 ? kKit80s : kit == 1 ? kKitStudio : kKitDry;
}

const char* factoryKitName(int kit)
{
    return kit == 0 ? "80s" : kit == 1 ? "Studio" : "Dry";
}

// The whole stem must match, with only ASCII case ignored: "Closed Hat" gives 3, but "Kick 01"
// gives -1.
int voiceForFileStem(const char* stem)
{
    struct Stem {
        const char* text;
        int voice;
    };
    // The numbers are row indices of voices(). Spellings are unique, so their order does not
    // matter.
    static const Stem k[] = {
        {"kick", 0},      {"bd", 0},        {"bass drum", 0},   {"snare", 1},    {"sd", 1},         {"side stick", 2},
        {"sidestick", 2}, {"sst", 2},       {"stick", 2},       {"rim", 2},      {"rimshot", 2},    {"hat", 3},
        {"hi hat", 3},    {"hihat", 3},     {"closed hat", 3},  {"chh", 3},      {"hh", 3},         {"crash", 4},
        {"ride", 5},      {"hi tom", 6},    {"high tom", 6},    {"tomh", 6},     {"mid tom", 7},    {"tom", 7},
        {"lo tom", 8},    {"low tom", 8},   {"toml", 8},        {"hi conga", 9}, {"high conga", 9}, {"congah", 9},
        {"conga hi", 9},  {"lo conga", 10}, {"low conga", 10},  {"congal", 10},  {"conga lo", 10},  {"clap", 11},
        {"cowbell", 12},  {"cowb", 12},     {"tambourine", 13}, {"tamb", 13},    {"cabasa", 14},    {"shaker", 14},
    };
    if (stem == nullptr)
        return -1;
    char lower[64];
    size_t n = 0;
    // Longer stems are cut to 63 characters to fit the buffer; every spelling in the table is far
    // shorter, so a cut stem cannot match by accident. Bytes outside A to Z, UTF-8 included, pass
    // unchanged.
    for (; n < 63 && stem[n] != '\0'; ++n) {
        const char c = stem[n];
        lower[n] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    lower[n] = '\0';
    for (const Stem& s : k)
        if (std::strcmp(lower, s.text) == 0)
            return s.voice;
    return -1;
}

} // namespace rzcomp
