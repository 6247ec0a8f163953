// The player as the host drives it: its table and descriptor, how each
// parameter reaches the engine, the note, wheel and controller conversions,
// the audio block, a file's sympathetic strings and the "YSF2" state blob.
#include "SoundFontRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace soundfont_test::plugin {

namespace {

// A looped constant 0.5 on every key unless `keys` narrows it.
std::string dcSfz(const Scratch& s, const std::string& extra = "", const std::string& keys = "")
{
    // The constant sample turns the output level into a direct reading of the gain, with no
    // waveform to average over. The file names are fixed, so a second call on the same Scratch
    // replaces the first file.
    s.wav("dc.wav", std::vector<float>(4800, 0.5f));
    return s.write("dc.sfz", "<region> sample=dc.wav loop_mode=loop_continuous " + keys + " " + extra + "\n");
}

// Renders two blocks and returns the last sample of the second, which gives a level change time to
// finish before it is read. Each call moves the engine on by two blocks.
float settled(PluginRig& rig)
{
    rig.block();
    return rig.block()[kBlock - 1];
}

// Frequency from the rising zero crossings of `x`.
double frequencyOf(const std::vector<float>& x, double rate)
{
    // From the first to the last crossing there are count - 1 whole periods. Crossings at samples
    // 48, 96 and 144 give 2 x 48000 / 96 = 1000 Hz. Fewer than two crossings span no period, and
    // returning 0 then avoids a division by zero.
    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (first < 0)
                first = int(i);
            last = int(i);
            ++count;
        }
    return count < 2 ? 0.0 : (count - 1) * rate / double(last - first);
}

TEST(SoundFontPlugin, TableDescriptorAndFreshState)
{
    PluginRig rig;
    ondrel::zdp::ZdpDescriptor d;
    rig->describe(d);
    EXPECT_STREQ(d.id, "ondrel.soundfont");
    EXPECT_STREQ(d.name, "SoundFont Player");
    EXPECT_STREQ(d.vendor, "Ondrel");
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.version, 100);
    EXPECT_EQ(d.paramCount, 11);
    // The rows stand in id order, and the loop below checks that a row's index is its id. The
    // state blob stores its values in this order as well, so moving a row would change what saved
    // blobs mean.
    const struct {
        const char* name;
        const char* unit;
        float min, max, def;
        uint32_t flags;
    } rows[] = {
        {"Attack", "s", 0, 4, 0, 0},
        {"Decay", "s", 0, 4, 0, 0},
        {"Sustain", "", 0, 1, 1, 0},
        {"Release", "s", 0, 4, 0, 0},
        {"Cutoff", "cents", -9600, 9600, 0, 0},
        {"Resonance", "dB", 0, 24, 0, 0},
        {"Transpose", "st", -24, 24, 0, 0},
        {"Polyphony", "", 8, 256, 64, 1},
        {"Output", "dB", -24, 12, 0, 0},
        {"Reverb", "%", 0, 200, 100, 0},
        {"Chorus", "%", 0, 200, 100, 0},
    };
    for (int i = 0; i < 11; ++i) {
        ondrel::zdp::ZdpParamInfo info;
        ASSERT_TRUE(rig->paramInfo(i, info));
        EXPECT_EQ(info.id, uint32_t(i));
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.unit, rows[i].unit);
        EXPECT_EQ(info.minValue, rows[i].min);
        EXPECT_EQ(info.maxValue, rows[i].max);
        EXPECT_EQ(info.defaultValue, rows[i].def);
        EXPECT_EQ(info.flags, rows[i].flags);
        EXPECT_EQ(rig->getParameter(uint32_t(i)), rows[i].def);
    }
    ondrel::zdp::ZdpParamInfo info;
    EXPECT_FALSE(rig->paramInfo(11, info));
    EXPECT_FALSE(rig->paramInfo(-1, info));
    // An id past the table reads as 0 and is not an error.
    EXPECT_EQ(rig->getParameter(11), 0.0f);
    EXPECT_EQ(rig->latencySamples(), 0);
    // No file has been opened, so a note has to give exact silence.
    rig->noteOn(60, 1.0f, 0);
    for (float v : rig.render(4))
        EXPECT_EQ(v, 0.0f);
    EXPECT_GT(rig.host.transportCalls.load(), 0);
}

TEST(SoundFontPlugin, ParametersReachTheMacrosReturnsAndVoiceCount)
{
    PluginRig rig;
    auto& engine = rig->sfzEngine;
    // The stored value is the input clamped to its row's range, and the macro is that value's
    // place in the range: attack 2 of 4 s gives 0.5, cutoff 0 in -9600 to 9600 gives 0.5,
    // resonance 6 of 24 dB gives 0.25. Sustain runs backwards, as 1 - value, so 0.25 gives 0.75.
    // The order counts: the NAN row expects the 0 that an earlier row left in Cutoff.
    const struct {
        uint32_t id;
        float value;
        float stored;
        int macroCc; // -1: no macro
        float macro;
    } cases[] = {
        {0, 2.0f, 2.0f, 73, 0.5f},         {1, 4.0f, 4.0f, 75, 1.0f},     {2, 1.0f, 1.0f, 102, 0.0f},
        {2, 0.0f, 0.0f, 102, 1.0f},        {2, 0.25f, 0.25f, 102, 0.75f}, {3, 9.0f, 4.0f, 72, 1.0f},
        {4, -9600.0f, -9600.0f, 74, 0.0f}, {4, 0.0f, 0.0f, 74, 0.5f},     {5, 6.0f, 6.0f, 71, 0.25f},
        {7, 300.0f, 256.0f, -1, 0.0f},     {6, -2.5f, -2.5f, -1, 0.0f},   {8, -20.0f, -20.0f, -1, 0.0f},
        {4, NAN, 0.0f, 74, 0.5f}, // not a number: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
        rig->setParameter(c.id, c.value);
        EXPECT_EQ(rig->getParameter(c.id), c.stored);
        if (c.macroCc >= 0) {
            EXPECT_FLOAT_EQ(engine.macroValue(ondrel::sfzengine::macroIndexFor(c.macroCc)), c.macro);
        }
    }
    // The rows without a macro are checked here, through the values they left behind: 300 voices
    // were clamped to 256, and -2.5 semitones became -3.
    EXPECT_EQ(engine.numVoices(), 256);
    EXPECT_EQ(rig->transposeSemis.load(), -3);
    rig->setParameter(6, 2.5f);
    // Halves round away from zero on both sides: 2.5 gives 3 as -2.5 gave -3.
    EXPECT_EQ(rig->transposeSemis.load(), 3);
    // -20 dB is a factor of 10^(-20 / 20) = 0.1.
    EXPECT_FLOAT_EQ(rig->outputGain.load(), 0.1f);
    rig->setParameter(12, 1.0f); // no such row
    // Volume and the unused filter-envelope macros keep their initial values.
    EXPECT_EQ(engine.macroValue(0), 1.0f);
    for (int i = 7; i < 11; ++i)
        EXPECT_EQ(engine.macroValue(i), 0.0f);
    // Without a translated program the returns are left to the file.
    rig->setParameter(9, 200.0f);
    EXPECT_EQ(engine.effectReturn(1), -1.0f);
    EXPECT_EQ(engine.effectReturn(2), -1.0f);
}

TEST(SoundFontPlugin, NotesAreTransposedAndTheirVelocityMapped)
{
    Scratch s("notes");
    PluginRig rig;
    // The region answers to key 127 alone, so whether a note sounds shows which key reached the
    // engine after transposition.
    ASSERT_TRUE(rig->openAnyFile(dcSfz(s, "", "lokey=127 hikey=127").c_str()));
    rig->setParameter(6, 5.0f);
    rig->noteOn(125, 1.0f, 0); // key 130: ignored
    EXPECT_EQ(settled(rig), 0.0f);
    rig->noteOn(122, 1.0f, 0); // key 127
    EXPECT_NEAR(settled(rig), 0.5f, 1e-4);
    // The note-off carries the key as the host played it, 122, and has to be moved by the same 5
    // semitones to find the note sounding at 127.
    rig->noteOff(122, 0);
    rig.render(4);
    EXPECT_EQ(settled(rig), 0.0f);

    rig->setParameter(6, 0.0f);
    // The lowest velocity is 1 and not 0, because a MIDI note-on with velocity 0 means note-off.
    // NAN goes to that same end, and 7.0 is held at 127.
    const struct {
        float velocity;
        int midi;
    } velocities[] = {{0.0f, 1}, {1.0f, 127}, {0.5f, 64}, {NAN, 1}, {7.0f, 127}};
    for (const auto& v : velocities) {
        rig->noteOn(127, v.velocity, 0);
        // The level follows the square of the velocity: 64 gives 0.5 x (64 / 127)^2, about 0.127.
        const float gain = float(v.midi) / 127.0f;
        EXPECT_NEAR(settled(rig), 0.5f * gain * gain, 1e-5) << v.velocity;
        // The note must die away before the next velocity is played, or the two levels would add
        // up.
        rig->allNotesOff();
        rig.render(4);
    }
}

TEST(SoundFontPlugin, TheWheelSpansTwoSemitonesEachWay)
{
    Scratch s("wheel");
    // 170 whole cycles within the engine's preload: the test renders faster
    // than real time, with no moment for the streaming thread.
    s.wav("sine.wav", sineFrames(1000.0, 48000.0, 8160));
    PluginRig rig;
    ASSERT_TRUE(rig->openSfzFile(s.write("sine.sfz", "<region> sample=sine.wav pitch_keycenter=60 "
                                                     "loop_mode=loop_continuous\n")
                                     .c_str()));
    // One semitone is half the span, 4095 of 8191 steps, which is 99.99 cents and not quite 100.
    // Nine semitones are held at the limit of two, and NAN leaves the wheel at its centre.
    const struct {
        float semitones;
        double cents; // the engine's wheel is +-200 cents at 8191
    } cases[] = {{2.0f, 200.0}, {-2.0f, -200.0 * 8191.0 / 8191.0},
                 {0.0f, 0.0},   {1.0f, 200.0 * 4095.0 / 8191.0},
                 {9.0f, 200.0}, {NAN, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.semitones);
        rig->pitchBend(c.semitones, 0);
        rig->noteOn(60, 1.0f, 0);
        const std::vector<float> out = rig.render(94); // about a second
        // Up two semitones is about 1122.5 Hz and down two about 890.9 Hz. The tolerance of 1.5 Hz
        // is under 3 cents at 1 kHz, far less than the step between the cases.
        EXPECT_NEAR(frequencyOf(out, 48000.0), 1000.0 * std::exp2(c.cents / 1200.0), 1.5);
        rig->allNotesOff();
        rig.render(4);
    }
}

TEST(SoundFontPlugin, ControllersOfTheParametersAreDroppedOthersForwarded)
{
    Scratch s("controllers");
    PluginRig rig;
    // The amplitude follows controller 1, so the output level shows whether a controller reached
    // the file. The file binds neither 7 nor 74, which leaves those two to the player's
    // parameters.
    ASSERT_TRUE(rig->openSfzFile(dcSfz(s, "amplitude_oncc1=100").c_str()));
    rig->noteOn(60, 1.0f, 0);
    EXPECT_EQ(settled(rig), 0.0f); // controller 1 starts at 0
    rig->controlChange(1, 127, 0);
    EXPECT_NEAR(settled(rig), 0.5f, 1e-4);
    rig->controlChange(7, 0, 0);   // the volume macro's controller: dropped
    rig->controlChange(74, 0, 0);  // the cutoff's: dropped
    rig->controlChange(-1, 0, 0);  // out of range
    rig->controlChange(129, 0, 0); // out of range
    // Had controller 7 come through with 0, the note would be silent here.
    EXPECT_NEAR(settled(rig), 0.5f, 1e-4);
    rig->controlChange(1, 500, 0); // clamped to 127
    EXPECT_NEAR(settled(rig), 0.5f, 1e-4);
    // Controller 120 is MIDI's All Sound Off. It is passed on and ends a note that is still held.
    rig->controlChange(120, 0, 0);
    EXPECT_EQ(settled(rig), 0.0f);
}

TEST(SoundFontPlugin, OutputGainScalesTheBlockAfterTheScope)
{
    Scratch s("output");
    PluginRig rig;
    ASSERT_TRUE(rig->openSfzFile(dcSfz(s).c_str()));
    rig->setParameter(8, -6.0f);
    rig->noteOn(60, 1.0f, 0);
    // -6 dB is a factor of about 0.501, so the 0.5 sample comes out near 0.251, while the scope
    // below still reads 0.5 because it is taken before the gain.
    EXPECT_NEAR(settled(rig), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-5);
    float scope[4];
    ASSERT_EQ(rig->sfzEngine.readScope(scope, 4), 4);
    EXPECT_NEAR(scope[3], 0.5f, 1e-4);
    // Two forms of absent output are tried, an array of null channels and no array at all. Nothing
    // is left to compare afterwards; the calls just have to return.
    float* none[2] = {nullptr, nullptr};
    rig->process(nullptr, none, kBlock); // ignored
    rig->process(nullptr, nullptr, kBlock);
}

// With Cutoff at its minimum the injected filter sits at 1 kHz unmoved: a
// two-pole low-pass at resonance 0, which SFZ files were voiced to pass their
// cutoff at 0 dB, the bilinear image of 1 / (1 + s + s^2) with the cutoff
// prewarped.
TEST(SoundFontPlugin, CutoffAtItsMinimumIsATwoPoleLowPassAt1kHz)
{
    Scratch s("cutoff");
    // A single full-scale sample makes the output the filter's own impulse response, so one render
    // gives the gain at all the frequencies tested. Key 60 is the sample's own pitch and velocity
    // 1 is full level, so neither alters the impulse.
    std::vector<float> impulse(4800, 0.0f);
    impulse[0] = 1.0f;
    s.wav("impulse.wav", impulse);
    PluginRig rig;
    ASSERT_TRUE(rig->openSfzFile(s.write("lp.sfz", "<region> sample=impulse.wav pitch_keycenter=60\n").c_str()));
    rig->setParameter(4, -9600.0f);
    rig.block(); // the macro reaches the engine before the note
    rig->noteOn(60, 1.0f, 0);
    const std::vector<float> response = rig.render(8);
    // k scales the bilinear transform so that the analogue cutoff, s = j, falls exactly on 1 kHz.
    // There 1 + s + s^2 = j, whose size is 1, hence 0 dB.
    const double rate = 48000.0, k = 1.0 / std::tan(M_PI * 1000.0 / rate);
    for (const double hz : {100.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        // Summing the response against a rotating phasor gives the measured gain at hz; the same
        // frequency put through the bilinear formula gives the expected one.
        std::complex<double> h = 0.0;
        for (size_t n = 0; n < response.size(); ++n)
            h += double(response[n]) * std::polar(1.0, -2.0 * M_PI * hz / rate * double(n));
        const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * hz / rate);
        const std::complex<double> sa = k * (1.0 - 1.0 / z) / (1.0 + 1.0 / z);
        const double expected = 20.0 * std::log10(std::abs(1.0 / (1.0 + sa + sa * sa)));
        EXPECT_NEAR(20.0 * std::log10(std::abs(h)), expected, 0.05) << hz;
    }
}

// A file's sympathetic strings ring below the tone that feeds them: a
// sustained sine on its own key, at wet 10 and 100, peaks within 1 % of the
// same file at wet 0.
TEST(SoundFontPlugin, SympatheticStringsRingBelowTheDryTone)
{
    Scratch s("strings");
    s.wav("tone.wav", sineFrames(440.0, 48000.0, 2 * 48000));
    const auto peakAt = [&s](int wet) {
        const std::string path =
            s.write("strings" + std::to_string(wet) + ".sfz",
                    "<region> sample=tone.wav pitch_keycenter=69\n<effect> bus=main type=strings strings_number=88 "
                    "strings_wet=" +
                        std::to_string(wet) + "\n");
        // A new player for each wet level keeps strings still ringing from one run out of the next
        // peak.
        PluginRig rig;
        // The lambda returns a value, so an ASSERT, which returns nothing, would not compile here.
        EXPECT_TRUE(rig->openAnyFile(path.c_str()));
        rig->noteOn(69, 1.0f, 0);
        float peak = 0.0f;
        // The 160 blocks last about 1.7 s, within the 2 s sample, so the tone feeds the strings
        // throughout.
        for (const float v : rig.render(160))
            peak = std::max(peak, std::fabs(v));
        return peak;
    };
    const float dry = peakAt(0);
    // Against a silent reference the comparison below would say nothing about the strings, so the
    // dry tone must be heard first.
    ASSERT_GT(dry, 0.05f);
    for (const int wet : {10, 100})
        EXPECT_LT(peakAt(wet), 1.01f * dry) << wet;
}

TEST(SoundFontPluginState, BlobLayoutAndRoundTrip)
{
    Scratch s("blob");
    const std::string path = dcSfz(s);
    PluginRig rig;
    rig->setParameter(0, 1.5f);
    rig->setParameter(9, 150.0f);
    std::vector<unsigned char> blob = blobOf(*rig.plugin);
    // The layout is magic at 0, version at 4, parameter count at 8, eleven floats from 12, bank at
    // 56, preset at 60, loaded flag at 64, path length at 68 and the path from 72. With no file
    // open the path adds nothing.
    ASSERT_EQ(blob.size(), 72u);
    EXPECT_EQ(std::memcmp(blob.data(), "YSF2", 4), 0);
    EXPECT_EQ(u32At(blob, 4), 2u);
    EXPECT_EQ(u32At(blob, 8), 11u);
    EXPECT_EQ(u32At(blob, 12), 0x3FC00000u); // 1.5f
    EXPECT_EQ(u32At(blob, 56), 0u);
    EXPECT_EQ(u32At(blob, 64), 0u);
    EXPECT_EQ(u32At(blob, 68), 0u);
    std::vector<unsigned char> small(10);
    // The return value is the size needed, even when the buffer is too short, so a caller can ask
    // for the size first and then save.
    EXPECT_EQ(rig->saveState(small.data(), 10), 72); // too small: not copied
    EXPECT_EQ(small[0], 0);

    ASSERT_TRUE(rig->openAnyFile(path.c_str()));
    blob = blobOf(*rig.plugin);
    ASSERT_EQ(blob.size(), 72 + path.size());
    EXPECT_EQ(u32At(blob, 64), 1u); // an SFZ file is bank 0, preset 0, loaded
    EXPECT_EQ(std::string(blob.begin() + 72, blob.end()), path);

    PluginRig restored;
    // Loading the state also reopens the file named in the blob, so it must still be in the
    // Scratch folder.
    ASSERT_TRUE(restored->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(restored->getParameter(0), 1.5f);
    EXPECT_EQ(restored->getParameter(9), 150.0f);
    EXPECT_EQ(restored->filePath, path);
    EXPECT_EQ(restored->selectedIndex, 0);
    EXPECT_EQ(restored->bankName, "dc");
    // Restored parameters have to reach the engine and not just the table: attack 1.5 of 4 s is
    // 0.375.
    EXPECT_FLOAT_EQ(restored->sfzEngine.macroValue(ondrel::sfzengine::macroIndexFor(73)), 0.375f);
    EXPECT_EQ(blobOf(*restored.plugin), blob);
}

TEST(SoundFontPluginState, VersionsAndShortOrForeignBlobs)
{
    const std::vector<float> values{1, 1, 0.5f, 1, 100, 3, 2, 32, -3, 50, 60};
    // The reverb column tells the outcomes apart: 50 was read from the blob, 100 is the untouched
    // default, and 0 is what versions below 2 give although these blobs hold 50 in that place.
    // Surplus values are skipped to reach the trailer, and rows that the blob has no value for
    // keep their defaults.
    const struct {
        const char* name;
        std::vector<unsigned char> blob;
        bool accepted;
        float reverb; // after the load
    } cases[] = {
        {"version 2", ysf2(2, values, 0, 0, 0, ""), true, 50.0f},
        {"version 1: no reverb or chorus", ysf2(1, values, 0, 0, 0, ""), true, 0.0f},
        {"version 0", ysf2(0, values, 0, 0, 0, ""), true, 0.0f},
        {"version 3", ysf2(3, values, 0, 0, 0, ""), false, 100.0f},
        {"16 bytes, count 0",
         [] {
             // The 12-byte header and 16-byte trailer make 28 bytes the least a blob can be, even
             // with no parameters; this one stops at 16.
             auto b = ysf2(2, {}, 0, 0, 0, "");
             b.resize(16);
             return b;
         }(),
         false, 100.0f},
        {"foreign magic",
         [] {
             auto b = ysf2(2, {}, 0, 0, 0, "");
             b[3] = '3';
             return b;
         }(),
         false, 100.0f},
        {"trailer cut short",
         [&] {
             auto b = ysf2(2, values, 0, 0, 0, "");
             b.resize(b.size() - 1);
             return b;
         }(),
         false, 100.0f},
        {"count past the blob",
         [&] {
             // The count becomes 4294967295, which would claim about 16 GiB of values in a blob of
             // 72 bytes.
             auto b = ysf2(2, values, 0, 0, 0, "");
             b[8] = b[9] = b[10] = b[11] = 0xFF;
             return b;
         }(),
         false, 100.0f},
        {"more values than rows", ysf2(2, {1, 1, 0.5f, 1, 100, 3, 2, 32, -3, 50, 60, 7, 8}, 0, 0, 0, ""), true, 50.0f},
        {"fewer values than rows", ysf2(2, {2}, 0, 0, 0, ""), true, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginRig rig;
        EXPECT_EQ(rig->loadState(c.blob.data(), int(c.blob.size())), c.accepted);
        EXPECT_EQ(rig->getParameter(9), c.reverb);
        // A refused blob changes nothing at all.
        if (!c.accepted)
            for (uint32_t id = 0; id < 11; ++id) {
                ondrel::zdp::ZdpParamInfo row;
                rig->paramInfo(int(id), row);
                EXPECT_EQ(rig->getParameter(id), row.defaultValue) << id;
            }
    }
    PluginRig rig;
    EXPECT_FALSE(rig->loadState(nullptr, 100));
}

TEST(SoundFontPluginState, ValuesAreClampedAndNonFiniteOnesIgnored)
{
    PluginRig rig;
    // Infinity is ignored like NAN and not clamped: Decay stays at its default of 0 instead of
    // going to its maximum of 4. Finite values outside their range are clamped, so -1 gives 0, 99
    // gives 4 and 1000 voices give 256.
    const auto blob = ysf2(2, {NAN, INFINITY, -1.0f, 99.0f, 0, 0, 0, 1000, 0, 100, 100}, 0, 0, 0, "");
    ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(rig->getParameter(0), 0.0f);
    EXPECT_EQ(rig->getParameter(1), 0.0f);
    EXPECT_EQ(rig->getParameter(2), 0.0f);
    EXPECT_EQ(rig->getParameter(3), 4.0f);
    EXPECT_EQ(rig->getParameter(7), 256.0f);
    EXPECT_EQ(rig->sfzEngine.numVoices(), 256);
}

TEST(SoundFontPluginState, AMissingFileIsRememberedAndWrittenBack)
{
    Scratch s("missing");
    const std::string missing = s.dir + "/gone.sf2";
    PluginRig rig;
    const auto blob = ysf2(2, {0, 0, 1, 0, 0, 0, 0, 64, 0, 100, 100}, 8, 5, 1, missing);
    // The load succeeds although the file is gone. The path, bank and preset are kept aside, and
    // filePath stays empty because nothing was opened.
    ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(rig->missingPath, missing);
    EXPECT_EQ(rig->pendingBank, 8);
    EXPECT_EQ(rig->pendingPreset, 5);
    EXPECT_TRUE(rig->filePath.empty());
    const auto saved = blobOf(*rig.plugin);
    // The path is written back from missingPath, so saving a project while the file is away does
    // not lose its name. Bank, preset and loaded flag are 0 as long as no program is loaded.
    EXPECT_EQ(u32At(saved, 56), 0u);
    EXPECT_EQ(u32At(saved, 60), 0u);
    EXPECT_EQ(u32At(saved, 64), 0u);
    EXPECT_EQ(std::string(saved.begin() + 72, saved.end()), missing);

    // Not loaded: nothing pending.
    const auto unloaded = ysf2(2, {0, 0, 1, 0, 0, 0, 0, 64, 0, 100, 100}, 8, 5, 0, missing);
    // The same player is used again, so this also shows that a later load clears the pending bank
    // 8 set by the first.
    ASSERT_TRUE(rig->loadState(unloaded.data(), int(unloaded.size())));
    EXPECT_EQ(rig->pendingBank, -1);
    // A path running past the blob reads as none.
    auto cut = ysf2(2, {0, 0, 1, 0, 0, 0, 0, 64, 0, 100, 100}, 0, 0, 1, "x");
    // Byte 68 is the low byte of the path length: the blob now claims 200 characters where one
    // follows. The load is still accepted, just without a path.
    cut[68] = 200;
    PluginRig other;
    ASSERT_TRUE(other->loadState(cut.data(), int(cut.size())));
    EXPECT_TRUE(other->missingPath.empty());
}

} // namespace

} // namespace soundfont_test::plugin
