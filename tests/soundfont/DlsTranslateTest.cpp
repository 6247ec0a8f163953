// The DLS translation on banks the tests write: region lines for the
// articulation and sample information the format defines (values from the
// unit conversions' closed forms), wave resolution through the pool table,
// the 8-, 24-bit and float conversions, and the failures.
#include "DlsTranslate.h"
#include "DlsFixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

namespace soundfont_test::dls_translate {

namespace {

using namespace ondrel::soundfont;

// One cent as a 16.16 connection scale. 6900 * 65536 still fits in 32 bits, but anything from
// 32768 cents up would overflow.
constexpr int32_t kCent = 65536;

// Writes a description to bytes and opens it as a bank. The bytes are a member, declared before
// the bank, so the buffer handed to openDlsBank lives as long as the bank does. The constructor
// uses EXPECT because the ASSERT macros return from the function, which a constructor does not
// allow.
struct Opened {
    Bytes bytes;
    DlsBank bank;
    explicit Opened(const DlsSpec& s) : bytes(writeDls(s))
    {
        std::string error;
        EXPECT_TRUE(openDlsBank(bytes.data(), bytes.size(), bank, &error)) << error;
    }
    Translation translate(int index = 0) const { return translateDlsProgram(bank, index); }
};

// One instrument over one region on a 1000-frame ramp.
DlsSpec regionBank(const DlsRegionSpec& region, const std::vector<DlsConnSpec>& instrumentArt = {},
                   const DlsWaveSpec& wave = rampWave())
{
    DlsSpec s;
    // The region keeps waveIndex 0 by default, which is the single wave added below.
    s.instruments.push_back({"Inst", 0, 0, true, instrumentArt, {region}});
    s.waves.push_back(wave);
    return s;
}

// Calling this with an empty vector sets a list that is present but empty, which is not the same
// as a region without articulation: the first hides the instrument's connections, the second lets
// them apply.
DlsRegionSpec withArt(std::vector<DlsConnSpec> art, DlsRegionSpec r = {})
{
    r.articulation = std::move(art);
    return r;
}

// Takes a region as withArt does, so the two nest when a case needs both sample information and
// connections.
DlsRegionSpec withWsmp(WsmpSpec w, DlsRegionSpec r = {})
{
    r.wsmp = std::move(w);
    return r;
}

// Matches a whole line, so "transpose=1" is not found in "transpose=-1" or "transpose=12". The
// very first line of the text has no line break before it and can't be matched.
bool hasLine(const std::string& sfz, const std::string& line)
{
    return sfz.find("\n" + line + "\n") != std::string::npos;
}

// Tuning from the sample information and from a pitch connection is split into semitones and a
// rest that keeps its sign: -150 gives transpose -1 and tune -50, while 100 gives transpose 1 and
// no tune line. Gains add up, so -6 dB in both places gives -12. Pan and sustain are in tenths of
// a percent: a pan of 250 out of 500 becomes 50, and a sustain of 500 becomes 50 %.
TEST(DlsTranslate, RegionLinesFollowTheArticulation)
{
    // Absolute pitch counts cents with 6900 at 440 Hz. An LFO at 6900 - 7200 cents is therefore
    // six octaves lower, 440 / 64 = 6.875 Hz.
    const DlsConnSpec filterOn{0, 0, 0x500, 0, 6900 * kCent}; // 440 Hz
    // Times are cents relative to one second: 1200 gives 2^1 = 2 s, 0 gives 1 s, and INT32_MIN
    // stands for no time at all, so the delay line is dropped. A release of 200 s is held to 100
    // and a cutoff of 30 kHz to 24000. The two LFOs stay apart: with source 9 on pitch, the
    // frequency comes from destination 0x114 and the 440 Hz on 0x104 has no effect, while the
    // amplitude and filter LFOs stay at 5 Hz although 0x114 is set.
    struct Case {
        const char* what;
        DlsSpec spec;
        // Whole lines, compared through hasLine. Loop ends are inclusive: 100/50 ends at 100 + 50
        // - 1 = 149, and in a wave of 120 frames at its last frame, 119.
        std::vector<std::string> present;
        // Plain substrings, so "tune=" rules out a tune line with any value and "fileg" the whole
        // filter envelope. This is how a case shows that a value equal to the default, such as a
        // sustain of 100 %, writes nothing.
        std::vector<std::string> absent;
    } cases[] = {
        {"defaults without articulation",
         regionBank({}),
         {"lokey=0 hikey=127 lovel=0 hivel=127", "pitch_keycenter=60", "cutoff=19912.0", "pitchlfo_freq=5.000",
          "pitchlfo_delay=0.0100", "pitchlfo_depthcc1=50.0", "loop_mode=no_loop"},
         {"transpose", "tune=", "volume=", "pan=", "ampeg_delay", "ampeg_attack", "ampeg_hold", "ampeg_decay",
          "ampeg_release", "ampeg_sustain", "pitcheg", "fileg", "amplfo", "fillfo", "group="}},
        {"velocity 0..0 means all", regionBank(dlsRegion(0, 127, 0, 0)), {"lokey=0 hikey=127 lovel=0 hivel=127"}, {}},
        {"key range clamped", regionBank(dlsRegion(60, 200)), {"lokey=60 hikey=127 lovel=0 hivel=127"}, {}},
        {"fine tune -150", regionBank(withWsmp(wsmp(60, -150))), {"transpose=-1", "tune=-50"}, {}},
        {"fine tune 100", regionBank(withWsmp(wsmp(60, 100))), {"transpose=1"}, {"tune="}},
        {"fine tune 99", regionBank(withWsmp(wsmp(60, 99))), {"tune=99"}, {"transpose="}},
        {"pitch connection adds", regionBank(withArt({{0, 0, 3, 0, 250 * kCent}})), {"transpose=2", "tune=50"}, {}},
        {"unity note clamped", regionBank(withWsmp(wsmp(200))), {"pitch_keycenter=127"}, {}},
        {"gain -6 dB twice", regionBank(withArt({{0, 0, 1, 0, -6 * 655360}}, withWsmp(wsmp(60, 0, -6 * 655360)))),
         {"volume=-12.00"}, {}},
        {"pan connection", regionBank(withArt({{0, 0, 4, 0, 250 * kCent}})), {"pan=50.0"}, {}},
        {"cutoff off", regionBank(withArt({{0, 0, 0x500, 0, 0x7fffffff}})), {"cutoff=19912.0"}, {}},
        {"cutoff 440 Hz", regionBank(withArt({filterOn})), {"cutoff=440.0"}, {}},
        {"cutoff 30 kHz clamped", regionBank(withArt({{0, 0, 0x500, 0, int32_t(std::lround((6900 + 1200 * std::log2(30000.0 / 440)) * kCent))}})),
         {"cutoff=24000.0"}, {}},
        {"resonance", regionBank(withArt({{0, 0, 0x501, 0, 60 * 65536}})), {"resonance=6.00"}, {}},
        {"attack 2 s, release 200 s, zero delay",
         regionBank(withArt({{0, 0, 0x206, 0, 1200 * kCent},
                             {0, 0, 0x209, 0, int32_t(std::lround(1200 * std::log2(200.0) * kCent))},
                             {0, 0, 0x20b, 0, INT32_MIN}})),
         {"ampeg_attack=2.0000", "ampeg_release=100.0000"}, {"ampeg_delay"}},
        {"sustain 100 %", regionBank(withArt({{0, 0, 0x20a, 0, 1000 * kCent}})), {}, {"ampeg_sustain"}},
        {"sustain 50 %", regionBank(withArt({{0, 0, 0x20a, 0, 500 * kCent}})), {"ampeg_sustain=50.00"}, {}},
        {"pitch envelope of 0.4 cents", regionBank(withArt({{5, 0, 3, 0, int32_t(0.4 * kCent)}, {0, 0, 0x30a, 0, 0}})),
         {}, {"pitcheg"}},
        {"pitch and filter envelopes",
         regionBank(withArt({{5, 0, 3, 0, 100 * kCent}, {5, 0, 0x500, 0, -2400 * kCent}, {0, 0, 0x30a, 0, 0},
                             {0, 0, 0x30e, 0, 250 * kCent}})),
         {"pitcheg_depth=100.0", "pitcheg_attack=1.0000", "pitcheg_sustain=25.00", "fileg_depth=-2400.0",
          "fileg_attack=1.0000", "fileg_sustain=25.00"},
         {}},
        {"vibrato LFO drives pitch",
         regionBank(withArt({{9, 0, 3, 0, 20 * kCent}, {0, 0, 0x114, 0, 6900 * kCent - 1200 * 6 * kCent},
                             {0, 0, 0x104, 0, 6900 * kCent}})),
         {"pitchlfo_freq=6.875", "pitchlfo_depth=20.0", "pitchlfo_depthcc1=50.0"}, {}},
        {"modulation LFO drives pitch", regionBank(withArt({{1, 0x81, 3, 0, 0}, {0, 0, 0x105, 0, INT32_MIN}})),
         {"pitchlfo_freq=5.000"}, {"pitchlfo_delay", "pitchlfo_depthcc1"}},
        {"amplitude and filter LFO",
         regionBank(withArt({{1, 0, 1, 0, -3 * 655360}, {1, 0, 0x500, 0, 600 * kCent}, {0, 0, 0x114, 0, 0}})),
         {"amplfo_freq=5.000", "amplfo_depth=-3.00", "fillfo_freq=5.000", "fillfo_depth=600.0"}, {}},
        {"loop 100/50 in 1000", regionBank(withWsmp(wsmp(60, 0, 0, {{0, 100, 50}}))),
         {"loop_mode=loop_continuous", "loop_start=100", "loop_end=149"}, {}},
        {"loop 100/50 in 120", regionBank(withWsmp(wsmp(60, 0, 0, {{1, 100, 50}})), {}, rampWave(120)),
         {"loop_mode=loop_sustain", "loop_start=100", "loop_end=119"}, {}},
        {"loop of length 0", regionBank(withWsmp(wsmp(60, 0, 0, {{0, 100, 0}}))), {"loop_mode=no_loop"}, {}},
        {"wave of 2 frames", regionBank(withWsmp(wsmp(60, 0, 0, {{0, 0, 2}})), {}, rampWave(2)), {"loop_mode=no_loop"},
         {}},
        {"key group 3", regionBank(dlsRegion(0, 127, 0, 127, 3)), {"group=3 off_by=3"}, {}},
        {"empty region list overrides the instrument", regionBank(withArt({}), {filterOn}),
         {"cutoff=19912.0", "pitchlfo_freq=5.000", "pitchlfo_delay=0.0100", "pitchlfo_depthcc1=50.0"}, {}},
        {"instrument articulation applies", regionBank({}, {filterOn}), {"cutoff=440.0"}, {}},
        {"sample information from the wave",
         [] {
             DlsWaveSpec w = rampWave();
             // Only the wave carries sample information here, so unity note 72 and the loop must
             // come from it: 10 + 20 - 1 = 29 is the last looped frame.
             w.wsmp = wsmp(72, 0, 0, {{0, 10, 20}});
             return regionBank({}, {}, w);
         }(),
         {"pitch_keycenter=72", "loop_start=10", "loop_end=29"}, {}},
    };
    for (const Case& c : cases) {
        // Names the case in the output of a failure. A failed ASSERT below leaves the whole test,
        // so later cases do not run; a failed EXPECT goes on.
        SCOPED_TRACE(c.what);
        const Opened o(c.spec);
        const Translation t = o.translate();
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_EQ(t.regionCount, 1);
        // No case connects anything to a send, so both stay at zero.
        EXPECT_EQ(t.reverbSend, 0.0f);
        EXPECT_EQ(t.chorusSend, 0.0f);
        for (const std::string& line : c.present)
            EXPECT_TRUE(hasLine(t.sfz, line)) << line << "\n" << t.sfz;
        for (const std::string& part : c.absent)
            EXPECT_EQ(t.sfz.find(part), std::string::npos) << part << "\n" << t.sfz;
    }
}

// Two regions with the same key and velocity ranges, one on channel 1 and one on channel 2, form a
// pair. Their hard pan replaces the instrument's pan of 300, which would be 60. The third region
// is on channel 1 as well, but its keys 0 to 60 match no partner, so it keeps its own pan: -100
// out of 500 gives -20.
TEST(DlsTranslate, StereoPairsPanHardAndShareNothingElse)
{
    DlsSpec s;
    s.waves = {rampWave(), rampWave()};
    DlsRegionSpec left = dlsRegion(0, 127, 0, 127, 0, 1, 0);
    DlsRegionSpec right = dlsRegion(0, 127, 0, 127, 0, 2, 1);
    DlsRegionSpec lone = withArt({{0, 0, 4, 0, -100 * kCent}}, dlsRegion(0, 60, 0, 127, 0, 1, 0));
    s.instruments.push_back({"Pair", 0, 0, true, {{0, 0, 4, 0, 300 * kCent}}, {left, right, lone}});
    const Opened o(s);
    const Translation t = o.translate();
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.regionCount, 3);
    // The search starts one past the first marker, since starting at it would find the same one
    // again.
    const size_t second = t.sfz.find("<region>", t.sfz.find("<region>") + 1);
    const size_t third = t.sfz.find("<region>", second + 1);
    // Each piece runs up to the next marker and so keeps the line break in front of it, which
    // hasLine needs when the pan line is the last of its region.
    EXPECT_TRUE(hasLine(t.sfz.substr(0, second), "pan=-100.0"));
    EXPECT_TRUE(hasLine(t.sfz.substr(second, third - second), "pan=100.0"));
    EXPECT_TRUE(hasLine(t.sfz.substr(third), "pan=-20.0"));
    // The lone region plays the wave of the left one, and a wave used twice is stored once.
    EXPECT_EQ(t.samples.size(), 2u);
}

// A region's wave index selects an entry of the pool table, and the offset there selects the wave.
// The first two regions share cue 0; the last two have indices that lead to no wave and must be
// dropped without failing the program.
TEST(DlsTranslate, WavesResolveThroughThePoolTable)
{
    DlsSpec s;
    s.waves = {rampWave(100), rampWave(200), rampWave(300)};
    // Pool cue 0 names the third wave when the table is reordered below.
    s.instruments.push_back({"Pool",
                             0,
                             0,
                             true,
                             {},
                             {dlsRegion(0, 10, 0, 127, 0, 1, 0), dlsRegion(11, 20, 0, 127, 0, 1, 0),
                              dlsRegion(21, 30, 0, 127, 0, 1, 7), dlsRegion(31, 40, 0, 127, 0, 1, 9)}});
    Opened o(s);
    ASSERT_EQ(o.bank.poolOffsets.size(), 3u);
    // writeDls writes the offsets in wave order, where cue and position agree and a mix-up would
    // not show. Swapping them in the opened bank makes cue 0 lead to position 2.
    std::swap(o.bank.poolOffsets[0], o.bank.poolOffsets[2]);
    o.bank.poolOffsets.push_back(12345); // no wave there: index 3 is taken as it is, and is beyond the pool
    // Index 3 is inside the table, now four entries long, but its offset matches no wave; index 7
    // of the third region is outside the table. The two cover different ways to miss.
    o.bank.instruments[0].regions[3].waveIndex = 3;
    const Translation t = o.translate();
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.regionCount, 2); // index 7 and 3 are beyond the pool
    // Both remaining regions use cue 0, so they share one sample.
    ASSERT_EQ(t.samples.size(), 1u);
    EXPECT_EQ(t.samples[0].name, "dls_0002.wav"); // named after the pool position, not the cue
    EXPECT_NE(t.sfz.find("// generated from DLS: DLS Fixture\n// program: Pool  (bank 0, preset 0)\n<global>\n"
                         "ampeg_dynamic=1\n"),
              std::string::npos);
}

// Each failure has its own message, and the error text comes with ok set to false.
TEST(DlsTranslate, FailuresSayWhy)
{
    DlsSpec unusable = regionBank({});
    // Tag 2 is a compressed format. The bank still opens, as Opened checks; the wave is refused
    // only when the program is translated, which leaves its single region without a sample.
    unusable.waves[0].formatTag = 2;
    Opened o(unusable);
    EXPECT_EQ(o.translate().error, "this program contains no playable regions");
    // The bank has one program, so 1 is the first index past the end.
    EXPECT_EQ(o.translate(1).error, "program index is out of range");
    EXPECT_EQ(o.translate(-1).error, "program index is out of range");
    // A bank that was never opened is reported as such, even though index 0 would be out of range
    // in it too.
    EXPECT_EQ(translateDlsProgram(DlsBank{}, 0).error, "no bank is open");
    EXPECT_FALSE(o.translate().ok);
}

// The sample conversions: 8-bit offset binary, the top two bytes of wider
// integers, floats scaled by 32767 with NaN silenced and infinities clamped;
// formats the player cannot play are refused.
TEST(DlsTranslate, WavesConvertToSixteenBits)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Worked values: 8-bit 0xff is (255 - 128) * 256 = 32512 and 0x00 is -32768. The 24-bit bytes
    // 11 34 12 are 0x123411, of which 0x1234 remains; the low byte is cut off, not rounded. Floats
    // are rounded: 0.5 * 32767 = 16383.5 becomes 16384. Since 1.5 and -1.5 clamp to 32767 and
    // -32767, a float never yields -32768.
    struct Case {
        const char* what;
        DlsWaveSpec wave;
        // A single 16-bit frame is refused as well, although its format is playable.
        std::vector<int16_t> expected; // empty: refused
    } cases[] = {
        {"8-bit", {1, 1, 8, 22050, {}, {0x80, 0xff, 0x00, 0x7f}}, {0, 32512, -32768, -256}},
        {"24-bit", {1, 1, 24, 22050, {}, {0x11, 0x34, 0x12, 0xff, 0xcd, 0xab}}, {0x1234, int16_t(0xabcd)}},
        {"32-bit", {1, 1, 32, 22050, {}, {0, 0x11, 0x78, 0x56, 0, 0, 0, 0x80}}, {0x5678, int16_t(0x8000)}},
        {"float",
         {3, 1, 32, 22050, {}, floatBytes({1.5f, -1.5f, 0.5f, -0.25f, nan, inf, -inf})},
         {32767, -32767, 16384, -8192, 0, 32767, -32767}},
        {"stereo 16-bit", {1, 2, 16, 22050, {}, pcm16({1, -1, 2, -2})}, {1, -1, 2, -2}},
        {"ADPCM", {2, 1, 4, 22050, {}, Bytes(64, 0)}, {}},
        {"3 channels", {1, 3, 16, 22050, {}, Bytes(64, 0)}, {}},
        {"4-bit", {1, 1, 4, 22050, {}, Bytes(64, 0)}, {}},
        {"64-bit", {1, 1, 64, 22050, {}, Bytes(64, 0)}, {}},
        {"16-bit float", {3, 1, 16, 22050, {}, Bytes(64, 0)}, {}},
        {"one frame", {1, 1, 16, 22050, {}, pcm16({5})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Opened o(regionBank({}, {}, c.wave));
        std::vector<int16_t> values;
        // Called directly to compare the values themselves; the translation below must accept and
        // refuse the same waves.
        const bool converted = convertDlsWave(o.bank, o.bank.waves[0], values);
        EXPECT_EQ(converted, !c.expected.empty());
        const Translation t = o.translate();
        EXPECT_EQ(t.ok, !c.expected.empty());
        // After a refusal the content of the vector is not part of what is checked.
        if (converted) {
            EXPECT_EQ(values, c.expected);
        }
    }
}

// A stereo 16-bit wave becomes a two-channel image that libsndfile reads
// back frame for frame.
TEST(DlsTranslate, StereoWaveImageReadsBack)
{
    const std::vector<int16_t> frames = {100, -100, 200, -200, 300, -300};
    // The rate of 32000 differs from the 22050 of the other waves, so the check on info.samplerate
    // shows that it comes from the wave.
    const Opened o(regionBank({}, {}, {1, 2, 16, 32000, {}, pcm16(frames)}));
    const Translation t = o.translate();
    ASSERT_TRUE(t.ok) << t.error;
    ASSERT_EQ(t.samples.size(), 1u);
    // A read position over the sample image. libsndfile hands its address back to each callback,
    // so it has to outlive the open handle.
    struct Memory {
        const std::vector<char>* data;
        sf_count_t at = 0;
    } memory{&t.samples[0].data};
    // The write callback stays null, which is enough because the file is opened for reading only.
    // The lambdas capture nothing, as they must convert to plain function pointers.
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* m) { return sf_count_t(static_cast<Memory*>(m)->data->size()); };
    io.seek = [](sf_count_t offset, int whence, void* m) {
        auto* mem = static_cast<Memory*>(m);
        const sf_count_t size = sf_count_t(mem->data->size());
        // Whatever is neither SEEK_SET nor SEEK_CUR counts from the end, where the offset is
        // normally zero or negative.
        mem->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? mem->at + offset : size + offset;
        return mem->at;
    };
    io.read = [](void* out, sf_count_t count, void* m) {
        auto* mem = static_cast<Memory*>(m);
        // Limits the count to the bytes left. A seek past the end makes the difference negative;
        // without the lower bound of 0 it would become a huge size_t in the copy.
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, sf_count_t(mem->data->size()) - mem->at));
        std::memcpy(out, mem->data->data() + mem->at, size_t(n));
        mem->at += n;
        return n;
    };
    io.tell = [](void* m) { return static_cast<Memory*>(m)->at; };
    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &memory);
    // With no handle to ask, a null argument returns the error of the failed open.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 32000);
    EXPECT_EQ(info.frames, 3);
    // Three frames of two channels make six values; sf_readf_short counts frames, so it is asked
    // for 3 and returns 3.
    std::vector<short> read(6);
    EXPECT_EQ(sf_readf_short(f, read.data(), 3), 3);
    sf_close(f);
    EXPECT_EQ(read, std::vector<short>(frames.begin(), frames.end()));
}

// Names reach "//" lines of the text: a line break in one must not start
// SFZ text of its own.
TEST(DlsTranslate, ControlCharactersInNamesBecomeBlanks)
{
    DlsSpec s = regionBank({});
    s.name = "Bank\n<region>";
    // Each control character becomes one blank, so "\r\n" leaves two between "Inst" and
    // "sample=x".
    s.instruments[0].name = "Inst\r\nsample=x";
    const Opened o(s);
    const Translation t = o.translate();
    ASSERT_TRUE(t.ok) << t.error;
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the text
    // begins with these lines.
    EXPECT_EQ(t.sfz.rfind("// generated from DLS: Bank <region>\n// program: Inst  sample=x  (bank 0, preset 0)\n", 0),
              0u)
        << t.sfz;
    EXPECT_EQ(t.regionCount, 1);

    DlsSpec unnamed = regionBank(dlsRegion(0, 127, 0, 127));
    // writeDls leaves the bank's INFO list out for an empty name, and the header then shows
    // "(unnamed)".
    unnamed.name.clear();
    unnamed.instruments[0].midiBank = 0x80000000u;
    const Translation d = Opened(unnamed).translate();
    EXPECT_EQ(d.sfz.rfind("// generated from DLS: (unnamed)\n// program: Inst  (bank 128, preset 0)\n", 0), 0u);
}

} // namespace

} // namespace soundfont_test::dls_translate
