/*
 * Writes one program of an open DLS bank as SFZ text with 16-bit WAV images. translateDlsProgram
 * looks up the instrument, resolves each region to a wave through the pool table, converts the
 * wave on first use and hands the region to appendDlsRegion. That function reads the articulation
 * through a Connections lookup, scales the fixed-point values and writes them as opcodes. Regions
 * that share a wave refer to one image by name. The region text is gathered apart and joined to
 * its header last, since a program without a playable region yields an error instead.
 */
#include "DlsTranslate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace ondrel::soundfont {

namespace {

// Connection codes of the articulation model.
enum : uint16_t {
    kSrcNone = 0,
    kSrcLfo = 1,
    kSrcEg2 = 5,
    kSrcVibrato = 9,
    kCtlModWheel = 0x81,
    kDstGain = 1,
    kDstPitch = 3,
    kDstPan = 4,
    kDstLfoFrequency = 0x104,
    kDstLfoDelay = 0x105,
    kDstVibFrequency = 0x114,
    kDstVibDelay = 0x115,
    kDstEg1Attack = 0x206,
    kDstEg1Decay = 0x207,
    kDstEg1Release = 0x209,
    kDstEg1Sustain = 0x20a,
    kDstEg1Delay = 0x20b,
    kDstEg1Hold = 0x20c,
    kDstEg2Attack = 0x30a,
    kDstEg2Decay = 0x30b,
    kDstEg2Release = 0x30d,
    kDstEg2Sustain = 0x30e,
    kDstEg2Delay = 0x30f,
    kDstEg2Hold = 0x310,
    kDstCutoff = 0x500,
    kDstQ = 0x501,
};

// The format's defaults: 5 Hz and about 10 ms; a time of INT32_MIN is zero.
constexpr int32_t kDefaultLfoPitch = int32_t(0xfcacae9bu);
constexpr int32_t kDefaultLfoDelay = int32_t(0xe0db5c45u);
constexpr int32_t kZeroTime = INT32_MIN;
constexpr int32_t kFilterOff = 0x7fffffff;
constexpr double kCutoffWhenOff = 19912.0;
constexpr double kPitchUnit = 65536.0;
constexpr double kLevelUnit = 655360.0;

// Looks up scales by source, control and destination. The transform is not part of the key, and of
// two connections with the same key the later one wins.
class Connections {
public:
    explicit Connections(const std::vector<DlsConnection>& list)
    {
        for (const DlsConnection& c : list)
            map_[key(c.source, c.control, c.destination)] = c.scale;
    }
    // Null tells a missing connection from one with a scale of 0; timeLine and the mod wheel depth
    // depend on the difference.
    const int32_t* find(uint16_t source, uint16_t control, uint16_t destination) const
    {
        const auto it = map_.find(key(source, control, destination));
        return it == map_.end() ? nullptr : &it->second;
    }
    int32_t value(uint16_t source, uint16_t control, uint16_t destination, int32_t absent) const
    {
        const int32_t* v = find(source, control, destination);
        return v ? *v : absent;
    }
    int32_t value(uint16_t destination, int32_t absent) const { return value(kSrcNone, 0, destination, absent); }
    bool has(uint16_t source, uint16_t control, uint16_t destination) const
    {
        return find(source, control, destination) != nullptr;
    }

private:
    static uint64_t key(uint16_t s, uint16_t c, uint16_t d) { return uint64_t(s) << 32 | uint64_t(c) << 16 | d; }
    std::map<uint64_t, int32_t> map_;
};

void dlsLine(std::string& out, const char* opcode, double v, int decimals)
{
    out += opcode;
    out += '=';
    appendFixed(out, v, decimals);
    out += '\n';
}

void dlsLine(std::string& out, const char* opcode, int64_t v)
{
    out += opcode;
    out += '=';
    appendInt(out, v);
    out += '\n';
}

void timeLine(std::string& out, const std::string& opcode, const Connections& c, uint16_t destination)
{
    const int32_t* v = c.find(kSrcNone, 0, destination);
    if (v == nullptr || *v == kZeroTime)
        return;
    // Times of 0.5 ms or less are left out like missing ones. The scale can reach beyond 2^27
    // seconds, hence the cap of 100.
    const double seconds = dlsTimeToSeconds(*v);
    if (seconds > 0.0005)
        dlsLine(out, opcode.c_str(), std::min(seconds, 100.0), 4);
}

void sustainLine(std::string& out, const std::string& opcode, const Connections& c, uint16_t destination)
{
    const int32_t* v = c.find(kSrcNone, 0, destination);
    // A missing connection means full level, and nothing is written from 99.95 percent up. A scale
    // of 32768000 is written as 50.00.
    const double level = v ? std::clamp(dlsPercent(*v), 0.0, 100.0) : 100.0;
    if (level < 99.95)
        dlsLine(out, opcode.c_str(), level, 2);
}

void envelopeBlock(std::string& out, const std::string& prefix, double depth, const Connections& c)
{
    // Below half a cent the envelope would move next to nothing, so its times are left out too.
    if (std::fabs(depth) < 0.5)
        return;
    dlsLine(out, (prefix + "_depth").c_str(), std::clamp(depth, -12000.0, 12000.0), 1);
    static constexpr std::pair<const char*, uint16_t> kTimes[] = {{"_delay", kDstEg2Delay},
                                                                  {"_attack", kDstEg2Attack},
                                                                  {"_hold", kDstEg2Hold},
                                                                  {"_decay", kDstEg2Decay},
                                                                  {"_release", kDstEg2Release}};
    for (const auto& [stage, destination] : kTimes)
        timeLine(out, prefix + stage, c, destination);
    sustainLine(out, prefix + "_sustain", c, kDstEg2Sustain);
}

void loopLines(std::string& out, const DlsSampleInfo& info, uint64_t frames)
{
    if (info.present && !info.loops.empty() && frames >= 3) {
        const DlsLoop& loop = info.loops.front();
        // The loop end written is inclusive, while start plus length is the frame after the loop.
        // With 1000 frames, start 200 and length 500 end at 699; start 900 and length 200 are cut
        // to end at 999. A start past the last frame, or a length of 0 or 1, leaves e equal to s,
        // and the region plays unlooped.
        const int64_t last = int64_t(frames) - 1;
        const int64_t start = loop.start;
        const int64_t after = start + int64_t(loop.length);
        const int64_t s = std::min(start, last);
        int64_t e = after > int64_t(frames) ? last : after - 1;
        if (after <= s)
            e = s;
        if (e > s) {
            out += loop.type == 1 ? "loop_mode=loop_sustain\n" : "loop_mode=loop_continuous\n";
            dlsLine(out, "loop_start", s);
            dlsLine(out, "loop_end", e);
            return;
        }
    }
    out += "loop_mode=no_loop\n";
}

int16_t floatTo16(float f)
{
    // NaN would survive every comparison below; silence is its only
    // meaning in a sample.
    if (std::isnan(f))
        return 0;
    if (f < -1.0f)
        return -32767;
    const double v = std::round(double(std::min(f, 1.0f)) * 32767.0);
    return int16_t(std::clamp(v, -32768.0, 32767.0));
}

bool stereoPartner(const DlsInstrument& ins, const DlsRegion& region)
{
    if (region.channel != 1 && region.channel != 2)
        return false;
    const uint32_t other = region.channel == 1 ? 2 : 1;
    return std::any_of(ins.regions.begin(), ins.regions.end(), [&](const DlsRegion& r) {
        return r.channel == other && r.keyLow == region.keyLow && r.keyHigh == region.keyHigh &&
               r.velLow == region.velLow && r.velHigh == region.velHigh;
    });
}

// Expects ranges already clipped, in the order low key, high key, low velocity, high velocity, and
// info and articulation already chosen between the region's own and the shared ones.
void appendDlsRegion(std::string& out, const DlsInstrument& ins, const DlsRegion& region, const DlsSampleInfo& info,
                     const std::vector<DlsConnection>& articulation, const std::string& blob, uint32_t ranges[4],
                     uint64_t frames)
{
    const Connections c(articulation);
    out += "\n<region>\nsample=";
    out += blob;
    out += "\nlokey=";
    appendInt(out, ranges[0]);
    out += " hikey=";
    appendInt(out, ranges[1]);
    out += " lovel=";
    appendInt(out, ranges[2]);
    out += " hivel=";
    appendInt(out, ranges[3]);
    out += '\n';

    dlsLine(out, "pitch_keycenter", info.present ? int64_t(std::min<uint32_t>(info.unityNote, 127)) : int64_t{60});
    const int32_t cents = (info.present ? info.fineTune : 0) + int32_t(std::lround(c.value(kDstPitch, 0) / kPitchUnit));
    // Division truncates toward zero, so both parts keep the sign of the sum: 250 cents become
    // transpose 2 and tune 50, -130 become -1 and -30.
    const int32_t transpose = cents / 100;
    if (transpose != 0)
        dlsLine(out, "transpose", transpose);
    if (cents - 100 * transpose != 0)
        dlsLine(out, "tune", cents - 100 * transpose);

    const double volume =
        std::clamp(dlsGainToDb(info.present ? info.gain : 0) + dlsGainToDb(c.value(kDstGain, 0)), -96.0, 12.0);
    if (std::fabs(volume) > 0.005)
        dlsLine(out, "volume", volume, 2);
    // The scale is in tenths of a percent, 500 being hard right, so dividing by 5 gives the
    // -100..100 of SFZ: 250 becomes 50.
    double pan = c.value(kDstPan, 0) / kPitchUnit / 5.0;
    // A stereo pair overrides the pan connection, so each half sounds on its own side.
    if (stereoPartner(ins, region))
        pan = region.channel == 1 ? -100.0 : 100.0;
    if (std::fabs(pan) > 0.05)
        dlsLine(out, "pan", std::clamp(pan, -100.0, 100.0), 1);

    const int32_t cutoff = c.value(kDstCutoff, kFilterOff);
    // Written even without a filter, at a fixed 19912 Hz then; a stated cutoff is kept within 20
    // to 24000 Hz.
    dlsLine(out, "cutoff", std::clamp(cutoff == kFilterOff ? kCutoffWhenOff : dlsAbsPitchToHz(cutoff), 20.0, 24000.0),
            1);
    const double resonance = std::min(dlsGainToDb(c.value(kDstQ, 0)), 40.0);
    if (resonance > 0.005)
        dlsLine(out, "resonance", resonance, 2);

    static constexpr std::pair<const char*, uint16_t> kAmpTimes[] = {{"ampeg_delay", kDstEg1Delay},
                                                                     {"ampeg_attack", kDstEg1Attack},
                                                                     {"ampeg_hold", kDstEg1Hold},
                                                                     {"ampeg_decay", kDstEg1Decay},
                                                                     {"ampeg_release", kDstEg1Release}};
    for (const auto& [opcode, destination] : kAmpTimes)
        timeLine(out, opcode, c, destination);
    sustainLine(out, "ampeg_sustain", c, kDstEg1Sustain);

    // The pitch and filter blocks share the second envelope's times and sustain and differ only in
    // prefix and depth.
    envelopeBlock(out, "pitcheg", c.value(kSrcEg2, 0, kDstPitch, 0) / kPitchUnit, c);
    envelopeBlock(out, "fileg", c.value(kSrcEg2, 0, kDstCutoff, 0) / kPitchUnit, c);

    // The vibrato LFO drives pitch when the articulation routes it there;
    // otherwise the modulation LFO does.
    const bool vibrato = c.has(kSrcVibrato, 0, kDstPitch) || c.has(kSrcVibrato, kCtlModWheel, kDstPitch);
    // Rate, delay and both pitch depths below follow this one choice, so the settings of the two
    // LFOs do not mix.
    const uint16_t lfoSource = vibrato ? kSrcVibrato : kSrcLfo;
    const int32_t rate = c.value(vibrato ? kDstVibFrequency : kDstLfoFrequency, kDefaultLfoPitch);
    const int32_t delay = c.value(vibrato ? kDstVibDelay : kDstLfoDelay, kDefaultLfoDelay);
    dlsLine(out, "pitchlfo_freq", std::clamp(dlsAbsPitchToHz(rate), 0.01, 100.0), 3);
    // Unlike in timeLine, a missing delay is not zero: the default of about 10 ms is written.
    if (delay != kZeroTime && dlsTimeToSeconds(delay) > 0.0005)
        dlsLine(out, "pitchlfo_delay", std::min(dlsTimeToSeconds(delay), 20.0), 4);
    const double depth = c.value(lfoSource, 0, kDstPitch, 0) / kPitchUnit;
    if (std::fabs(depth) >= 0.5)
        dlsLine(out, "pitchlfo_depth", std::clamp(depth, -1200.0, 1200.0), 1);
    // Without a wheel connection the wheel still adds 50 cents; a stated scale of 0 turns it off.
    const int32_t* wheel = c.find(lfoSource, kCtlModWheel, kDstPitch);
    const double wheelDepth = wheel ? *wheel / kPitchUnit : 50.0;
    if (std::fabs(wheelDepth) >= 0.5)
        dlsLine(out, "pitchlfo_depthcc1", std::clamp(wheelDepth, -1200.0, 1200.0), 1);

    // Volume and filter follow the modulation LFO's rate even when the vibrato LFO drives pitch.
    const double lfoHz = std::clamp(dlsAbsPitchToHz(c.value(kDstLfoFrequency, kDefaultLfoPitch)), 0.01, 100.0);
    const double ampDepth = dlsGainToDb(c.value(kSrcLfo, 0, kDstGain, 0));
    if (std::fabs(ampDepth) >= 0.05) {
        dlsLine(out, "amplfo_freq", lfoHz, 3);
        dlsLine(out, "amplfo_depth", std::clamp(ampDepth, -24.0, 24.0), 2);
    }
    const double filterDepth = c.value(kSrcLfo, 0, kDstCutoff, 0) / kPitchUnit;
    if (std::fabs(filterDepth) >= 0.5) {
        dlsLine(out, "fillfo_freq", lfoHz, 3);
        dlsLine(out, "fillfo_depth", std::clamp(filterDepth, -12000.0, 12000.0), 1);
    }

    loopLines(out, info, frames);
    // Giving group and off_by the same number makes a new note in the group stop the others; 0
    // means no group.
    if (region.keyGroup > 0) {
        out += "group=";
        appendInt(out, region.keyGroup);
        out += " off_by=";
        appendInt(out, region.keyGroup);
        out += '\n';
    }
}

Translation dlsFailed(const char* message)
{
    Translation t;
    t.error = message;
    return t;
}

} // namespace

bool convertDlsWave(const DlsBank& bank, const DlsWave& wave, std::vector<int16_t>& out)
{
    if (wave.channels != 1 && wave.channels != 2)
        return false;
    if (wave.formatTag != 1 && wave.formatTag != 3)
        return false;
    // These widths keep bytes between 1 and 4, so the frame count below cannot divide by zero.
    if (wave.bitsPerSample < 8 || wave.bitsPerSample > 39)
        return false;
    const uint64_t bytes = wave.bitsPerSample / 8u;
    if (wave.formatTag == 3 && bytes != 4)
        return false;
    // Compares the size with what remains past the offset, because adding the two could wrap.
    if (bank.data == nullptr || wave.dataOffset > bank.size || wave.dataSize > bank.size - wave.dataOffset)
        return false;
    // Rounds down, so an incomplete last frame is dropped: 10 bytes of 16-bit stereo make 2
    // frames.
    const uint64_t frames = wave.dataSize / (bytes * wave.channels);
    if (frames < 2)
        return false;
    out.resize(size_t(frames * wave.channels));
    const uint8_t* p = bank.data + wave.dataOffset;
    for (int16_t& v : out) {
        if (wave.formatTag == 3) {
            float f;
            std::memcpy(&f, p, 4);
            v = floatTo16(f);
        } else if (bytes == 1) {
            // 8-bit samples are unsigned with 128 as silence; flipping the top bit makes them
            // signed: 128 gives 0, 0 gives -32768 and 255 gives 32512.
            v = int16_t(uint16_t(p[0] << 8 ^ 0x8000));
        } else {
            // Keeps the two highest bytes of a little-endian value: the 24-bit bytes 56 34 12 in
            // hex give 0x1234.
            v = int16_t(uint16_t(p[bytes - 1] << 8 | p[bytes - 2]));
        }
        p += bytes;
    }
    return true;
}

Translation translateDlsProgram(const DlsBank& bank, int32_t programIndex)
{
    if (bank.data == nullptr)
        return dlsFailed("no bank is open");
    if (programIndex < 0 || size_t(programIndex) >= bank.programs.size() ||
        size_t(programIndex) >= bank.programInstrument.size())
        return dlsFailed("program index is out of range");
    const Program& program = bank.programs[size_t(programIndex)];
    const int32_t insIndex = bank.programInstrument[size_t(programIndex)];
    if (insIndex < 0 || size_t(insIndex) >= bank.instruments.size())
        return dlsFailed("program index is out of range");
    const DlsInstrument& ins = bank.instruments[size_t(insIndex)];

    // Pool cue to the first wave at that offset.
    std::unordered_map<uint64_t, uint32_t> waveAtCue;
    // Walks down so that the lowest index is written last and replaces later waves with the same
    // offset.
    for (size_t i = bank.waves.size(); i-- > 0;)
        waveAtCue[bank.waves[i].poolOffset] = uint32_t(i);

    Translation t;
    std::string regions;
    std::map<uint32_t, size_t> blobs;
    std::vector<int16_t> values;
    for (const DlsRegion& region : ins.regions) {
        uint32_t waveIndex = region.waveIndex;
        // The region names a pool table entry, whose cue names the wave. With cues 0 and 500,
        // index 1 picks the wave whose header lies at 500. Without an entry or a matching wave the
        // number itself serves as the wave index.
        if (waveIndex < bank.poolOffsets.size()) {
            const auto cue = waveAtCue.find(bank.poolOffsets[waveIndex]);
            if (cue != waveAtCue.end())
                waveIndex = cue->second;
        }
        if (waveIndex >= bank.waves.size())
            continue;
        const DlsWave& wave = bank.waves[waveIndex];

        uint32_t ranges[4] = {std::min<uint32_t>(region.keyLow, 127), std::min<uint32_t>(region.keyHigh, 127),
                              std::min<uint32_t>(region.velLow, 127), std::min<uint32_t>(region.velHigh, 127)};
        // A note-on with velocity 0 is a note-off in MIDI, so a range of 0 to 0 could not sound;
        // it is taken as the full range.
        if (ranges[2] == 0 && ranges[3] == 0)
            ranges[3] = 127;
        // Tests the unclipped low key, since clipping would turn a range of 130 to 140 into key
        // 127.
        if (region.keyLow > 127 || ranges[1] < ranges[0] || ranges[2] > ranges[3])
            continue;

        auto found = blobs.find(waveIndex);
        if (found == blobs.end()) {
            if (!convertDlsWave(bank, wave, values))
                continue;
            char name[24];
            std::snprintf(name, sizeof name, "dls_%04u.wav", unsigned(waveIndex));
            t.samples.push_back({name, buildWav16(values, wave.channels, wave.sampleRate)});
            found = blobs.emplace(waveIndex, t.samples.size() - 1).first;
        }
        // Counted again rather than taken from values, which may hold another region's wave when
        // this one was found in blobs.
        const uint64_t bytes = std::max(1u, wave.bitsPerSample / 8u);
        const uint64_t frames = wave.dataSize / (bytes * std::max<uint64_t>(1, wave.channels));
        // Sample info is taken whole from one side: a region's own replaces the wave's tuning,
        // gain and loops together.
        const DlsSampleInfo& info = region.sampleInfo.present ? region.sampleInfo : wave.sampleInfo;
        const std::vector<DlsConnection>& articulation = region.hasArticulation ? region.connections : ins.connections;
        appendDlsRegion(regions, ins, region, info, articulation, t.samples[found->second].name, ranges, frames);
        ++t.regionCount;
    }

    if (t.regionCount == 0)
        return dlsFailed("this program contains no playable regions");
    t.sfz = "// generated from DLS: " + (bank.name.empty() ? std::string("(unnamed)") : commentSafe(bank.name)) +
            "\n// program: " + commentSafe(program.name) + "  (bank " + std::to_string(program.bank) + ", preset " +
            std::to_string(program.preset) + ")\n<global>\nampeg_dynamic=1\n" + regions;
    t.ok = true;
    return t;
}

} // namespace ondrel::soundfont
