#include "SfzRig.h"
#include "VoiceLowpass.h"
#include "ref_script.h"
#include "svf_tpt.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <unistd.h>

namespace sfzengine_test::synth {

namespace {

double cents(double a, double b)
{
    return 1200.0 * std::log2(a / b);
}

} // namespace

// The played frequency against 400 Hz x 2^(cents / 1200) x (sample rate / 48 kHz).
TEST(SfzSynth, PitchFollowsKeyTuningAndWheel)
{
    struct Case {
        const char* opcodes;
        int key;
        int wheel;
        int sampleRate;
        double cents;
    };
    const Case cases[] = {
        {"", 60, 0, 48000, 0.0},
        {"", 72, 0, 48000, 1200.0},
        {"", 53, 0, 48000, -700.0},
        {"pitch_keycenter=a4", 69, 0, 48000, 0.0},
        {"pitch_keytrack=50", 61, 0, 48000, 50.0},
        {"pitch_keytrack=0", 90, 0, 48000, 0.0},
        {"transpose=-12", 60, 0, 48000, -1200.0},
        {"tune=-50", 60, 0, 48000, -50.0},
        {"transpose=2 tune=30", 60, 0, 48000, 230.0},
        {"", 60, 8191, 48000, 200.0},
        {"", 60, -4096, 48000, -4096.0 / 8191.0 * 200.0},
        {"", 60, 0, 24000, 0.0},
        {"", 60, 0, 44100, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcodes + std::string(" key ") + std::to_string(c.key));
        SfzRig rig;
        // 100 whole cycles of 400 Hz at 48 kHz, looped whole.
        rig.add("sine.wav", sineFrames(400.0, 48000.0, 12000), 1, c.sampleRate);
        ASSERT_TRUE(rig.load("<region> sample=sine.wav loop_mode=loop_continuous " + std::string(c.opcodes)).parsed);
        rig.synth.pitchWheel(0, c.wheel);
        rig.synth.noteOn(0, c.key, 127);
        const Rendered out = rig.render(24000);
        const double expected = 400.0 * std::exp2(c.cents / 1200.0) * c.sampleRate / 48000.0;
        EXPECT_NEAR(cents(measuredHz(out.left, 100), expected), 0.0, 0.05);
    }
}

// The steady level of a looped constant 0.5 against the gain laws: velocity
// squared, volume in dB, constant-power pan with unity at the centre,
// controllers 7 and 11 squared (7 starts at 100/127), controller 10 as pan, and
// an amplitude_onccN factor in place of the engine's own controller 7.
TEST(SfzSynth, GainsFollowVelocityVolumePanAndControllers)
{
    const double cc7 = 100.0 / 127.0;
    const double base = 0.5 * cc7 * cc7;
    const double r2 = std::numbers::sqrt2;
    struct Case {
        const char* name;
        const char* opcodes;
        std::function<void(SfzSynth&)> before;
        int velocity;
        double left, right;
    };
    const Case cases[] = {
        {"full velocity", "", {}, 127, base, base},
        {"velocity 64", "", {}, 64, base * std::pow(64.0 / 127.0, 2), base * std::pow(64.0 / 127.0, 2)},
        {"volume -6", "volume=-6", {}, 127, base * std::pow(10.0, -0.3), base * std::pow(10.0, -0.3)},
        {"pan right", "pan=100", {}, 127, 0.0, base * r2},
        {"pan -50", "pan=-50", {}, 127, base * r2 * std::cos(M_PI / 8), base * r2 * std::sin(M_PI / 8)},
        {"cc7 full", "", [](SfzSynth& s) { s.cc(0, 7, 127); }, 127, 0.5, 0.5},
        {"cc11 64", "", [](SfzSynth& s) { s.cc(0, 11, 64); }, 127, base * std::pow(64.0 / 127.0, 2),
         base * std::pow(64.0 / 127.0, 2)},
        {"cc10 0", "", [](SfzSynth& s) { s.cc(0, 10, 0); }, 127, base * r2, 0.0},
        {"hdcc10 0.75", "", [](SfzSynth& s) { s.hdcc(0, 10, 0.75f); }, 127, base * r2 * std::cos(3 * M_PI / 8),
         base * r2 * std::sin(3 * M_PI / 8)},
        {"amplitude_oncc7", "amplitude_oncc7=50", {}, 127, 0.5 * 0.5 * cc7, 0.5 * 0.5 * cc7},
        {"amplitude_oncc20", "amplitude_oncc20=100", [](SfzSynth& s) { s.cc(0, 20, 127); }, 127, base, base},
        {"reset controllers", "",
         [](SfzSynth& s) {
             s.cc(0, 7, 0);
             s.cc(0, 10, 0);
             s.cc(0, 121, 0);
         },
         127, base, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SfzRig rig;
        rig.add("dc.wav", std::vector<float>(1000, 0.5f));
        ASSERT_TRUE(rig.load("<region> sample=dc.wav loop_mode=loop_continuous " + std::string(c.opcodes)).parsed);
        if (c.before)
            c.before(rig.synth);
        rig.synth.noteOn(0, 60, c.velocity);
        const Rendered out = rig.render(2048);
        EXPECT_NEAR(out.left[1500], c.left, 1e-5);
        EXPECT_NEAR(out.right[1500], c.right, 1e-5);
    }
}

// Delay, linear attack, hold, decay by e^-9 per decay time down to the
// sustain level, release by e^-9 per release time until the voice ends (the
// laws the files were voiced on).
TEST(SfzSynth, AmplitudeEnvelopeStages)
{
    SfzRig rig;
    rig.add("one.wav", std::vector<float>(1000, 1.0f));
    ASSERT_TRUE(rig.load("<region> sample=one.wav loop_mode=loop_continuous ampeg_delay=0.01 ampeg_attack=0.02 "
                         "ampeg_hold=0.01 ampeg_decay=0.1 ampeg_sustain=25 ampeg_release=0.2")
                    .parsed);
    rig.synth.cc(0, 7, 127);
    rig.synth.noteOn(0, 60, 127);
    const Rendered held = rig.render(24000);
    rig.synth.noteOff(0, 60, 0);
    const Rendered released = rig.render(12000);

    auto level = [](double t) {
        if (t < 0.01)
            return 0.0;
        if (t < 0.03)
            return (t - 0.01) / 0.02;
        if (t < 0.04)
            return 1.0;
        return std::max(0.25, std::exp(-9.0 * (t - 0.04) / 0.1));
    };
    for (int frame : {0, 479, 481, 700, 1439, 1500, 1919, 1925, 2000, 2300, 2500, 2700, 5000, 23999}) {
        SCOPED_TRACE(frame);
        // Frame k plays the envelope after its k-th step.
        EXPECT_NEAR(held.left[size_t(frame)], level((frame + 1) / kRate),
                    2e-3 * level((frame + 1) / kRate) + 1.1 / 960);
    }
    for (int frame : {0, 100, 1000, 4800, 8000}) {
        SCOPED_TRACE(frame);
        const double expected = 0.25 * std::exp(-9.0 * (frame + 1) / kRate / 0.2);
        EXPECT_NEAR(released.left[size_t(frame)], expected, 2e-3 * expected);
    }
    // The voice ends e^-9 down: from 0.25 = e^-1.386 that takes 0.2 x (9 - 1.386) / 9 s = 8121 frames.
    EXPECT_GT(std::abs(released.left[8100]), 0.0f);
    EXPECT_EQ(released.left[8140], 0.0f);
    EXPECT_EQ(rig.synth.activeVoices(), 0);
}

// A ramp whose frame n holds n / 1000, played at its own rate, so each output
// frame shows which sample frame was read; loop_end is the loop's last frame.
TEST(SfzSynth, LoopModes)
{
    std::vector<float> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 1000.0f;
    struct Case {
        const char* opcodes;
        int releaseAt;
        std::function<int(int)> frameAt; // -1: silent
    };
    const auto looped = [](int n) { return n < 200 ? n : 100 + (n - 200) % 100; };
    const Case cases[] = {
        {"", 10000, [](int n) { return n < 400 ? n : -1; }},
        {"loop_start=100 loop_end=199", 10000, [](int n) { return n < 400 ? n : -1; }},
        {"loop_mode=no_loop loop_start=100 loop_end=199", 10000, [](int n) { return n < 400 ? n : -1; }},
        {"loop_mode=loop_continuous loop_start=100 loop_end=199", 10000, looped},
        {"loop_mode=loop_continuous loop_start=100 loop_end=199", 700, looped},
        {"loop_mode=loop_continuous", 10000, [](int n) { return n % 400; }},
        {"loop_mode=loop_continuous loop_start=300 loop_end=9999", 10000,
         [](int n) { return n < 400 ? n : 300 + (n - 400) % 100; }},
        // Released at frame 750 (sample frame 150 of the fifth pass): plays on to the end.
        {"loop_mode=loop_sustain loop_start=100 loop_end=199", 750,
         [](int n) {
             return n < 750 ? (n < 200 ? n : 100 + (n - 200) % 100) : (150 + n - 750 < 400 ? 150 + n - 750 : -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcodes + std::string(" release ") + std::to_string(c.releaseAt));
        SfzRig rig;
        rig.add("ramp.wav", ramp);
        ASSERT_TRUE(rig.load("<region> sample=ramp.wav ampeg_release=100 " + std::string(c.opcodes)).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        Rendered out = rig.render(std::min(c.releaseAt, 1024));
        rig.synth.noteOff(0, 60, 0);
        const Rendered rest = rig.render(1024 - int(out.left.size()));
        out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
        for (int n = 0; n < 1024; ++n) {
            const int f = c.frameAt(n);
            const double expected = f < 0 ? 0.0 : f / 1000.0;
            // The long release lowers the level by at most 78 dB (e^-9) x 300 frames / 100 s.
            ASSERT_NEAR(out.left[size_t(n)], expected, 1e-3 * expected + 1e-6) << "frame " << n;
        }
    }
}

TEST(SfzSynth, GroupsTurnOffWhatTheirOffByNames)
{
    SfzRig rig;
    rig.add("one.wav", std::vector<float>(48000, 1.0f));
    ASSERT_TRUE(rig.load("<region> sample=one.wav lokey=60 hikey=60 group=1 off_by=2\n"
                         "<region> sample=one.wav lokey=62 hikey=62 group=2\n"
                         "<region> sample=one.wav lokey=64 hikey=64 group=3 off_by=3 pan=-100\n"
                         "<region> sample=one.wav lokey=64 hikey=64 group=3 off_by=3 pan=100\n")
                    .parsed);
    rig.synth.noteOn(0, 60, 127);
    rig.synth.noteOn(0, 64, 127);
    rig.render(1024);
    EXPECT_EQ(rig.synth.activeVoices(), 3); // the pair of one note does not turn itself off
    rig.synth.noteOn(0, 62, 127);
    rig.render(480); // 10 ms: past the 6 ms fade
    EXPECT_EQ(rig.synth.activeVoices(), 3);
    rig.synth.noteOn(0, 64, 127); // the new pair turns off the old one
    rig.render(480);
    EXPECT_EQ(rig.synth.activeVoices(), 3);
    const Rendered out = rig.render(64);
    EXPECT_GT(out.left[0], 0.0f);
    EXPECT_GT(out.right[0], 0.0f);
}

TEST(SfzSynth, StopControllersSilenceAtTheirFrame)
{
    for (int number : {120, 123}) {
        SCOPED_TRACE(number);
        SfzRig rig;
        rig.add("one.wav", std::vector<float>(48000, 1.0f));
        ASSERT_TRUE(rig.load("<region> sample=one.wav ampeg_release=10").parsed);
        rig.synth.noteOn(0, 60, 127);
        rig.synth.noteOn(0, 67, 127);
        rig.synth.cc(300, number, 0);
        const Rendered out = rig.render(512);
        EXPECT_GT(out.left[299], 0.0f);
        EXPECT_EQ(out.left[300], 0.0f);
        EXPECT_EQ(rig.synth.activeVoices(), 0);
    }
}

// Events start at their frame, also in a host block longer than the engine's.
TEST(SfzSynth, EventsLandOnTheirFrame)
{
    SfzRig rig;
    rig.add("one.wav", std::vector<float>(48000, 1.0f));
    ASSERT_TRUE(rig.load("<region> sample=one.wav").parsed);
    rig.synth.noteOn(1500, 60, 127);
    rig.synth.noteOn(100, 61, 127);
    std::vector<float> left(2048), right(2048);
    rig.synth.renderBlock(left.data(), right.data(), 2048);
    EXPECT_EQ(left[99], 0.0f);
    const float one = left[100];
    EXPECT_GT(one, 0.0f);
    EXPECT_FLOAT_EQ(left[1499], one);
    EXPECT_FLOAT_EQ(left[1500], 2.0f * one);
    EXPECT_EQ(rig.synth.activeVoices(), 2);
}

TEST(SfzSynth, SamplesResolveFromMemoryThenFiles)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sfzengine_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "Samples");
    auto writeFile = [](const std::filesystem::path& p, const std::vector<char>& bytes) {
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    writeFile(dir / "Samples" / "Quiet.WAV", floatWav(std::vector<float>(2000, 0.25f), 1, 48000));
    writeFile(dir / "shared.wav", floatWav(std::vector<float>(2000, 0.125f), 1, 48000));
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);

    struct Case {
        const char* sample;
        float level; // 0: the region is dropped
    };
    const Case cases[] = {
        {"mem.wav", 0.5f},             // a memory image
        {"shared.wav", 0.75f},         // the image comes before the file of the same name
        {"samples\\quiet.wav", 0.25f}, // a file, backslash and case resolved
        {"SAMPLES/QUIET.wav", 0.25f},  //
        {"./Samples/../shared.wav", 0.125f},
        {"broken.wav", 0.125f}, // an image that does not decode gives way to the file of that name
        {"missing.wav", 0.0f},
        {"Samples", 0.0f},  // a folder is no sample
        {"pipe.wav", 0.0f}, // nor a FIFO, which must not block the load
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        SfzRig rig;
        rig.add("mem.wav", std::vector<float>(2000, 0.5f));
        rig.add("shared.wav", std::vector<float>(2000, 0.75f));
        rig.add("shared.wav", std::vector<float>(2000, 0.1f)); // the second image of a name is ignored
        rig.images.emplace_back("broken.wav", std::vector<char>(100, 'x'));
        if (std::string(c.sample) == "broken.wav")
            writeFile(dir / "broken.wav", floatWav(std::vector<float>(2000, 0.125f), 1, 48000));
        const auto result = rig.load("<region> sample=" + std::string(c.sample), (dir / "piece.sfz").string());
        // A text whose only sample is not there maps nothing: refused, with the reason.
        ASSERT_EQ(result.parsed, c.level > 0.0f);
        ASSERT_EQ(rig.synth.numRegions(), c.level > 0.0f ? 1 : 0);
        if (c.level == 0.0f) {
            ASSERT_FALSE(result.diagnostics.empty());
            EXPECT_NE(result.diagnostics.back().message.find("region dropped"), std::string::npos);
            EXPECT_NE(result.error.find("no region has a sample"), std::string::npos) << result.error;
            continue;
        }
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        EXPECT_FLOAT_EQ(rig.render(64).left[10], c.level);
    }
    std::filesystem::remove_all(dir);

    SfzRig rig;
    EXPECT_FALSE(rig.load("<global> volume=1").parsed);
    EXPECT_FALSE(rig.load("").parsed);
    const auto silence = rig.load("<region>\nsample=*silence\nlokey=0 hikey=127\n");
    EXPECT_TRUE(silence.parsed);
    EXPECT_EQ(rig.synth.numRegions(), 1);
    rig.synth.noteOn(0, 60, 127);
    const Rendered out = rig.render(256);
    EXPECT_EQ(rig.synth.activeVoices(), 0);
    for (float v : out.left)
        ASSERT_EQ(v, 0.0f);
}

// An #include of a file already being read is skipped with a note: a file
// that includes itself, or two that include each other, play their region
// once. A file included twice side by side is no loop and plays twice.
TEST(SfzSynth, IncludeLoopsPlayTheirRegionOnce)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sfzloops_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    auto writeText = [&dir](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };
    const std::string region = "<region> sample=dc.wav loop_mode=loop_continuous\n";
    writeText("self.sfz", region + "#include \"self.sfz\"\n");
    writeText("spelled.sfz", region + "#include \"sub/../spelled.sfz\"\n");
    writeText("a.sfz", region + "#include \"b.sfz\"\n");
    writeText("b.sfz", "#include \"a.sfz\"\n");
    writeText("twice.sfz", "#include \"one.sfz\"\n#include \"one.sfz\"\n");
    writeText("one.sfz", region);
    struct Case {
        const char* file;
        double level; // cc7 and velocity at full scale: 0.5 a region
        bool noted;
    };
    const Case cases[] = {
        {"self.sfz", 0.5, true},
        {"spelled.sfz", 0.5, true},
        {"a.sfz", 0.5, true},
        {"twice.sfz", 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SfzRig rig;
        rig.add("dc.wav", std::vector<float>(1000, 0.5f));
        std::ifstream in(dir / c.file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto result = rig.load(text, (dir / c.file).string());
        ASSERT_TRUE(result.parsed) << result.error;
        bool noted = false;
        for (const Diagnostic& d : result.diagnostics)
            noted |= d.message.find("already being read") != std::string::npos;
        EXPECT_EQ(noted, c.noted);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        EXPECT_NEAR(rig.render(2048).left[1500], c.level, 1e-5);
    }
    std::filesystem::remove_all(dir);
}

// More notes than voices: the oldest released voice goes first, then the
// oldest. Key 62 alone plays on the left only, so whether it still sounds shows.
TEST(SfzSynth, VoiceStealing)
{
    struct Case {
        bool release62;
        bool release60;
        bool leftOnly; // 62 still sounds
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, true}, Case{false, false, true}}) {
        SfzRig rig;
        rig.add("one.wav", std::vector<float>(48000, 1.0f));
        rig.synth.setNumVoices(2);
        ASSERT_TRUE(rig.load("<region> sample=one.wav ampeg_release=10 lokey=0 hikey=61\n"
                             "<region> sample=one.wav ampeg_release=10 lokey=62 hikey=62 pan=-100\n"
                             "<region> sample=one.wav ampeg_release=10 lokey=63 hikey=127\n")
                        .parsed);
        rig.synth.noteOn(0, 60, 127);
        rig.synth.noteOn(1, 62, 127);
        if (c.release62)
            rig.synth.noteOff(2, 62, 0);
        if (c.release60)
            rig.synth.noteOff(2, 60, 0);
        rig.synth.noteOn(3, 64, 127);
        const Rendered out = rig.render(16);
        EXPECT_EQ(rig.synth.activeVoices(), 2);
        EXPECT_EQ(out.left[10] > out.right[10] * 1.5f, c.leftOnly) << c.release62 << c.release60;
    }
}

// A unit impulse through a region's low-pass against scipy's bilinear image of
// the two-pole prototype, whose gain at the cutoff is the resonance in dB
// (Q = 10^(resonance / 20)). The macro lines' cutoff=1000 with
// cutoff_oncc74=9600 at controller value 0 is the 1 kHz case.
TEST(SfzSynth, LowPassMatchesTheBilinearPrototype)
{
    struct Case {
        const char* name;
        const char* opcodes;
        int cc74;
        int cc71;
        int velocity;
        double hz;
        double resonanceDb;
        int otherCc = 0;
        int otherValue = 0;
    };
    const Case cases[] = {
        {"1 kHz", "cutoff=1000 cutoff_oncc74=9600 fil_type=lpf_2p", 0, 0, 127, 1000.0, 0.0},
        {"cc74 64", "cutoff=1000 cutoff_oncc74=9600", 64, 0, 127, 1000.0 * std::exp2(9600.0 * 64 / 127 / 1200), 0.0},
        {"resonance", "cutoff=3000 resonance=12", 0, 0, 127, 3000.0, 12.0},
        {"resonance cc71", "cutoff=500 resonance_oncc71=24", 0, 127, 127, 500.0, 24.0},
        {"veltrack", "cutoff=700 fil_veltrack=1200", 0, 0, 127, 1400.0, 0.0},
        {"veltrack 64", "cutoff=700 fil_veltrack=-2400", 0, 0, 64, 700.0 * std::exp2(-2.0 * 64 / 127), 0.0},
        {"above the top", "cutoff=40000", 0, 0, 127, 0.45 * 48000.0, 0.0},
        {"filter envelope held", "cutoff=500 fileg_depth=1200 fileg_sustain=100", 0, 0, 127, 1000.0, 0.0},
        {"filter envelope half", "cutoff=2000 fileg_depth=-1200 fileg_sustain=50", 0, 0, 127, 2000.0 / std::sqrt(2.0),
         0.0},
        {"filter sustain cc105", "cutoff=500 fileg_depth=1200 fileg_sustain=100 fileg_sustain_oncc105=-100", 0, 0, 127,
         500.0, 0.0, 105, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double q = std::pow(10.0, c.resonanceDb / 20.0);
        const std::vector<double> ref = ondrel::dsptest::runRefScript(
            "lowpass2_ref.py", "48000 " + std::to_string(c.hz) + " " + std::to_string(q) + " 600");
        ASSERT_EQ(ref.size(), 600u);
        SfzRig rig;
        std::vector<float> impulse(2000, 0.0f);
        impulse[0] = 1.0f;
        rig.add("impulse.wav", impulse);
        ASSERT_TRUE(rig.load("<region> sample=impulse.wav " + std::string(c.opcodes)).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.cc(0, 74, c.cc74);
        rig.synth.cc(0, 71, c.cc71);
        rig.synth.cc(0, c.otherCc, c.otherValue);
        rig.synth.noteOn(0, 60, c.velocity);
        const Rendered out = rig.render(600);
        const double gain = std::pow(c.velocity / 127.0, 2);
        double peak = 0.0;
        for (double v : ref)
            peak = std::max(peak, std::abs(v));
        for (size_t i = 0; i < ref.size(); ++i)
            ASSERT_NEAR(out.left[i], gain * ref[i], 2e-4 * peak) << "frame " << i;
    }
}

// The voices' low-pass on its own, over its whole range: noise, then a held
// level, against the bilinear biquad of 1 / (s^2 + k s + 1) in long double and
// against the kit's state-variable filter (the held level checks the DC gain).
TEST(SfzSynth, VoiceLowPassStaysWithinFloatRoundingOfTheBilinearBiquad)
{
    constexpr double kFs = 48000.0;
    constexpr int kFrames = 12000;
    std::vector<float> x(kFrames);
    uint32_t seed = 12345;
    for (int i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[size_t(i)] = i < kFrames / 2 ? float(int32_t(seed) / 2147483648.0 * 0.5) : 0.5f;
    }
    for (const double hz : {20.0, 100.0, 1000.0, 8000.0, 0.45 * kFs})
        for (const double resonanceDb : {0.0, 12.0, 40.0}) {
            SCOPED_TRACE(std::to_string(hz) + " Hz, " + std::to_string(resonanceDb) + " dB");
            const long double g = std::tan(std::numbers::pi_v<long double> * hz / kFs);
            const long double k = std::numbers::sqrt2_v<long double> * std::pow(10.0L, -resonanceDb / 20.0L);
            const long double norm = 1.0L + g * k + g * g;
            const long double b0 = g * g / norm, a1 = 2.0L * (g * g - 1.0L) / norm, a2 = (1.0L - g * k + g * g) / norm;
            ondrel::sfzengine::VoiceLowpass voice;
            voice.setCoefficients(double(g), double(k));
            zdpdsp::SvfTpt svf;
            svf.prepare(kFs);
            svf.setCoefficients(float(g), float(k));
            long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            std::vector<long double> ref(kFrames);
            std::vector<float> fast(kFrames), plain(kFrames);
            long double peak = 0;
            for (int i = 0; i < kFrames; ++i) {
                const long double xi = x[size_t(i)];
                const long double y = b0 * (xi + 2.0L * x1 + x2) - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = xi;
                y2 = y1;
                y1 = y;
                ref[size_t(i)] = y;
                peak = std::max(peak, std::abs(y));
                fast[size_t(i)] = voice.process(x[size_t(i)]);
                plain[size_t(i)] = svf.process(x[size_t(i)]);
            }
            for (int i = 0; i < kFrames; ++i) {
                ASSERT_NEAR(fast[size_t(i)], double(ref[size_t(i)]), double(5e-5L * peak)) << "frame " << i;
                ASSERT_NEAR(fast[size_t(i)], plain[size_t(i)], double(2e-4L * peak)) << "frame " << i;
            }
        }
}

// A looped sample of noise played at its own rate through a region's
// low-pass, held and then released: each output frame is scipy's impulse
// response convolved with the frames the loop reads, times the release's fall
// by e^-9 per release time. The sustained stretches and the frames at each
// wrap and after the release take turns inside the sub-blocks, so the filter
// state must pass between them unchanged.
TEST(SfzSynth, FilteredLoopMatchesTheReferenceAcrossWrapsAndRelease)
{
    constexpr int kFrames = 2600;
    constexpr double kReleaseSeconds = 100.0;
    struct Case {
        const char* name;
        int loopStart, loopEnd; // loop_end is the loop's last frame
        int channels;
        int releaseAt;
    };
    const Case cases[] = {
        {"mono, wraps inside sub-blocks", 100, 199, 1, 1000},
        {"stereo, wraps inside sub-blocks", 100, 199, 2, 1000},
        {"mono, wraps on sub-block edges", 96, 127, 1, 2048},
        {"stereo, loop shorter than a sub-block", 200, 212, 2, 1501},
    };
    const std::vector<double> h =
        ondrel::dsptest::runRefScript("lowpass2_ref.py", "48000 2000 1 " + std::to_string(kFrames));
    ASSERT_EQ(h.size(), size_t(kFrames));
    // The response's tail below 1e-12 adds nothing the tolerance could see.
    int taps = kFrames;
    while (taps > 1 && std::abs(h[size_t(taps - 1)]) < 1e-12)
        --taps;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> channel(2, std::vector<float>(300));
        uint32_t seed = 777;
        for (size_t i = 0; i < 300; ++i)
            for (std::vector<float>& ch : channel) {
                seed = seed * 1664525u + 1013904223u;
                ch[i] = float(int32_t(seed) / 2147483648.0 * 0.5);
            }
        std::vector<float> file;
        for (size_t i = 0; i < 300; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                file.push_back(channel[size_t(ch)][i]);
        SfzRig rig;
        rig.add("noise.wav", file, c.channels);
        ASSERT_TRUE(rig.load("<region> sample=noise.wav loop_mode=loop_continuous ampeg_release=100 loop_start=" +
                             std::to_string(c.loopStart) + " loop_end=" + std::to_string(c.loopEnd) + " cutoff=2000")
                        .parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        Rendered out = rig.render(c.releaseAt);
        rig.synth.noteOff(0, 60, 0);
        const Rendered rest = rig.render(kFrames - c.releaseAt);
        out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
        out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());

        const auto frameAt = [&](int n) {
            return n <= c.loopEnd ? n : c.loopStart + (n - c.loopStart) % (c.loopEnd - c.loopStart + 1);
        };
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& x = channel[size_t(c.channels == 2 ? side : 0)];
            std::vector<double> read(kFrames);
            for (int n = 0; n < kFrames; ++n)
                read[size_t(n)] = x[size_t(frameAt(n))];
            const std::vector<float>& got = side == 0 ? out.left : out.right;
            for (int n = 0; n < kFrames; ++n) {
                const double* hp = h.data();
                const double* xp = read.data() + n;
                double y = 0.0;
                for (int m = 0; m <= std::min(n, taps - 1); ++m)
                    y += hp[m] * xp[-m];
                const double env =
                    n < c.releaseAt ? 1.0 : std::exp(-9.0 * (n - c.releaseAt + 1) / (kReleaseSeconds * kRate));
                ASSERT_NEAR(got[size_t(n)], env * y, 1e-4) << "side " << side << " frame " << n;
            }
        }
    }
}

// Controller opcodes for volume and pan add their amount x value; those for
// the amplitude envelope move its times and sustain when a note starts.
TEST(SfzSynth, ControllerOpcodesMoveTheirTargets)
{
    const double r2 = std::numbers::sqrt2;
    struct Case {
        const char* opcodes;
        int cc;
        int value;
        int frame;
        double left, right;
    };
    const Case cases[] = {
        {"volume_oncc20=-12", 20, 127, 100, std::pow(10.0, -0.6), std::pow(10.0, -0.6)},
        {"pan_oncc20=100", 20, 127, 100, 0.0, r2},
        {"pan=-100 pan_oncc20=100", 20, 127, 100, 1.0, 1.0},
        {"ampeg_sustain=100 ampeg_sustain_oncc102=-100", 102, 127, 100, 0.0, 0.0},
        {"ampeg_decay=0.1 ampeg_sustain=50 ampeg_sustain_oncc102=-100", 102, 32, 9000, 50.0 - 100.0 * 32 / 127,
         50.0 - 100.0 * 32 / 127},
        {"ampeg_attack_oncc73=2", 73, 127, 959, 960.0 / 96000, 960.0 / 96000},
        {"ampeg_attack=0.01 ampeg_attack_oncc73=2", 73, 0, 479, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcodes);
        SfzRig rig;
        rig.add("one.wav", std::vector<float>(1000, 1.0f));
        ASSERT_TRUE(rig.load("<region> sample=one.wav loop_mode=loop_continuous " + std::string(c.opcodes)).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.cc(0, c.cc, c.value);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(10000);
        // The sustain cases give percent.
        const double scale = std::string(c.opcodes).find("sustain=50") != std::string::npos ? 0.01 : 1.0;
        EXPECT_NEAR(out.left[size_t(c.frame)], c.left * scale, 1e-5);
        EXPECT_NEAR(out.right[size_t(c.frame)], c.right * scale, 1e-5);
    }
}

// A ramp holding frame / 48000 read at a modulated speed shows the read
// position. Modulation holds for each 32-frame chunk of a voice, so the
// position after n frames sums 2^(cents / 1200) over the chunks' start times.
TEST(SfzSynth, PitchFollowsItsEnvelopeAndVibrato)
{
    // The pitch envelope of the first cases: delay 5 ms, attack 10, hold 5,
    // decay 20 to 50 %, release 50 ms.
    const auto held = [](double t) {
        t -= 0.005;
        if (t < 0)
            return 0.0;
        if (t < 0.01)
            return t / 0.01;
        if (t < 0.015)
            return 1.0;
        return t < 0.035 ? 1.0 - 0.5 * (t - 0.015) / 0.02 : 0.5;
    };
    const char* envelope = "pitcheg_depth=1200 pitcheg_delay=0.005 pitcheg_attack=0.01 pitcheg_hold=0.005 "
                           "pitcheg_decay=0.02 pitcheg_sustain=50 pitcheg_release=0.05";
    struct Case {
        const char* name;
        std::string opcodes;
        int cc1;
        int releaseAt; // frame, a multiple of 32
        std::function<double(double)> cents;
    };
    const Case cases[] = {
        {"envelope", envelope, 0, 100000, [&](double t) { return 1200.0 * held(t); }},
        {"envelope released", envelope, 0, 4800,
         [&](double t) { return t < 0.1 ? 1200.0 * held(t) : 600.0 * std::max(0.0, 1.0 - (t - 0.1) / 0.05); }},
        {"released in its attack", envelope, 0, 640,
         [&](double t) {
             const double at = 1200.0 * held(640 / kRate);
             return t < 640 / kRate ? 1200.0 * held(t) : at * std::max(0.0, 1.0 - (t - 640 / kRate) / 0.05);
         }},
        {"vibrato after its delay", "pitchlfo_freq=5 pitchlfo_depth=100 pitchlfo_delay=0.02", 0, 100000,
         [](double t) { return t < 0.02 ? 0.0 : 100.0 * std::sin(2 * M_PI * 5 * (t - 0.02)); }},
        {"vibrato from the wheel", "pitchlfo_freq=7 pitchlfo_depthcc1=-80", 127, 100000,
         [](double t) { return -80.0 * std::sin(2 * M_PI * 7 * t); }},
        {"vibrato half wheel", "pitchlfo_freq=7 pitchlfo_depth=20 pitchlfo_depth_oncc1=80", 64, 100000,
         [](double t) { return (20.0 + 80.0 * 64 / 127) * std::sin(2 * M_PI * 7 * t); }},
    };
    std::vector<float> ramp(48000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(double(i) / 48000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SfzRig rig;
        rig.add("ramp.wav", ramp);
        ASSERT_TRUE(rig.load("<region> sample=ramp.wav ampeg_release=100 " + c.opcodes).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.cc(0, 1, c.cc1);
        rig.synth.noteOn(0, 60, 127);
        const int total = 9600;
        Rendered out = rig.render(std::min(c.releaseAt, total));
        rig.synth.noteOff(0, 60, 0);
        const Rendered rest = rig.render(total - int(out.left.size()));
        out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
        double position = 0.0;
        double step = 1.0;
        for (int n = 0; n < total; ++n) {
            if (n % 32 == 0)
                step = std::exp2(c.cents(n / kRate) / 1200.0);
            // The amplitude envelope's release of 100 s falls by e^-9 per 100 s from the release on.
            const double level = n < c.releaseAt ? 1.0 : std::exp(-9.0 * (n - c.releaseAt + 1) / (100.0 * kRate));
            ASSERT_NEAR(out.left[size_t(n)], level * position / 48000.0, 5e-7 + 1e-5 * position / 48000.0)
                << "frame " << n;
            position += step;
        }
    }
}

// A constant through the amplitude LFO: 6 dB x sin(2 pi 10 t) at each chunk's start.
TEST(SfzSynth, AmplitudeLfoMovesTheLevelInDecibels)
{
    SfzRig rig;
    rig.add("dc.wav", std::vector<float>(1000, 0.5f));
    ASSERT_TRUE(rig.load("<region> sample=dc.wav loop_mode=loop_continuous amplfo_freq=10 amplfo_depth=6").parsed);
    rig.synth.cc(0, 7, 127);
    rig.synth.noteOn(0, 60, 127);
    const Rendered out = rig.render(9600);
    for (int n = 0; n < 9600; ++n) {
        const double t = (n - n % 32) / kRate;
        ASSERT_NEAR(out.left[size_t(n)], 0.5 * std::pow(10.0, 6.0 * std::sin(2 * M_PI * 10 * t) / 20.0), 2e-5)
            << "frame " << n;
    }
}

// With ampeg_dynamic a sustain lowered by its controller during the note is
// reached at the decay rate (e^-9 per 0.1 s); without it the note keeps the
// sustain it started with.
TEST(SfzSynth, DynamicEnvelopeFollowsItsControllers)
{
    for (const bool dynamic : {true, false}) {
        SCOPED_TRACE(dynamic);
        SfzRig rig;
        rig.add("one.wav", std::vector<float>(1000, 1.0f));
        ASSERT_TRUE(rig.load(std::string("<region> sample=one.wav loop_mode=loop_continuous ampeg_decay=0.1 "
                                         "ampeg_sustain=100 ampeg_sustain_oncc102=-100 ampeg_dynamic=") +
                             (dynamic ? "1" : "0"))
                        .parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        EXPECT_FLOAT_EQ(rig.render(4800).left[4799], 1.0f);
        rig.synth.cc(0, 102, 64);
        const Rendered out = rig.render(2000);
        const double sustain = 1.0 - 64.0 / 127.0;
        for (int m : {0, 100, 300, 1000, 1999}) {
            const double expected = dynamic ? std::max(sustain, std::exp(-9.0 * (m + 1) / 4800.0)) : 1.0;
            EXPECT_NEAR(out.left[size_t(m)], expected, 1e-5) << "frame " << m;
        }
    }
}

// A stereo sample keeps its channels, filtered each on its own; a mono one
// plays the same on both sides.
TEST(SfzSynth, StereoSamplesKeepTheirChannels)
{
    struct Case {
        const char* opcodes;
        std::vector<float> frames; // interleaved when stereo
        int channels;
        float left, right;
    };
    std::vector<float> stereo;
    for (int i = 0; i < 1000; ++i) {
        stereo.push_back(0.5f);
        stereo.push_back(-0.25f);
    }
    const Case cases[] = {
        {"", stereo, 2, 0.5f, -0.25f},
        {"cutoff=1000", stereo, 2, 0.5f, -0.25f}, // a constant passes the low-pass at unity once it settles
        {"pan=100", stereo, 2, 0.0f, -0.25f * float(std::numbers::sqrt2)},
        {"cutoff=1000", std::vector<float>(1000, 0.75f), 1, 0.75f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcodes + std::to_string(c.channels));
        SfzRig rig;
        rig.add("s.wav", c.frames, c.channels);
        ASSERT_TRUE(rig.load("<region> sample=s.wav loop_mode=loop_continuous " + std::string(c.opcodes)).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(4800);
        EXPECT_NEAR(out.left[4700], c.left, 1e-5);
        EXPECT_NEAR(out.right[4700], c.right, 1e-5);
    }
}

} // namespace sfzengine_test::synth
