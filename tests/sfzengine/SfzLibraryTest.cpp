// Instruments written the way free SFZ libraries are (Programs/ beside
// Samples/, #define, <control>/<global>/<master>/<group>), with samples the
// tests synthesise: sines of known pitch and ramps whose every frame tells
// where it came from. Expected values come from the opcodes' documented
// meaning.

#include "SfzRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sfzengine_test::library {

namespace {

namespace fs = std::filesystem;

// A library folder: Programs/ for the texts, Samples/ for the sounds.
struct Library {
    fs::path root;
    explicit Library(const std::string& name)
        : root(fs::path(::testing::TempDir()) / ("sfzlib_" + name + "_" + std::to_string(::getpid())))
    {
        fs::remove_all(root);
        fs::create_directories(root / "Programs");
        fs::create_directories(root / "Samples");
    }
    ~Library() { fs::remove_all(root); }
    void sample(const std::string& name, const std::vector<float>& frames) const
    {
        const std::vector<char> image = floatWav(frames, 1, 48000);
        std::ofstream(root / "Samples" / name, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    }
    std::string program(const std::string& name) const { return (root / "Programs" / name).string(); }
};

// Frames 0..n-1 holding (i + 1) / n: a frame's value names its index.
std::vector<float> ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(i + 1) / float(n);
    return v;
}

// A sine of `frames` (within the preload: files of it are read whole).
std::vector<float> tone(double hz, int frames = 8000)
{
    return sineFrames(hz, kRate, frames);
}

// The pitch one key plays on its own over its first 75 ms (0 when it plays nothing).
double pitchOf(SfzRig& rig, int key, int velocity = 100)
{
    rig.synth.noteOn(0, key, velocity);
    const Rendered out = rig.render(3600);
    rig.synth.noteOff(0, key, 0);
    rig.render(2400);
    return rmsOf(out.left, 480, 3600) < 1e-4 ? 0.0 : measuredHz(out.left, 480);
}

// A WAVE image with a "smpl" chunk holding one loop from `start` to `end` (its last frame).
std::vector<char> withLoop(std::vector<char> wav, uint32_t start, uint32_t end)
{
    const auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(char((v >> (8 * i)) & 0xff));
    };
    wav.insert(wav.end(), {'s', 'm', 'p', 'l'});
    u32(60);
    for (int i = 0; i < 7; ++i)
        u32(i == 3 ? 60 : 0); // unity note 60
    u32(1);                   // one loop
    u32(0);
    for (const uint32_t v : {0u, 0u, start, end, 0u, 0u})
        u32(v);
    const uint32_t riff = uint32_t(wav.size() - 8);
    for (int i = 0; i < 4; ++i)
        wav[size_t(4 + i)] = char((riff >> (8 * i)) & 0xff);
    return wav;
}

double centsBetween(double a, double b)
{
    return 1200.0 * std::log2(a / b);
}

} // namespace

// default_path from the program's folder, #define names, the levels'
// inheritance with a region's own opcodes winning, a new <master> starting
// again from the <global>, and key= setting the key range and centre at once.
TEST(SfzLibrary, ProgramsBesideSamplesPlayEachKeyAtItsPitch)
{
    Library lib("keys");
    lib.sample("a3.wav", tone(220.0));
    lib.sample("a4.wav", tone(440.0));
    lib.sample("c5.wav", tone(520.0));
    const std::string text = "// keys laid out as free libraries do\n"
                             "<control>\n"
                             "default_path=../Samples/\n"
                             "#define $CENTRE 57\n"
                             "#define $LOW a3\n"
                             "<global> ampeg_release=0.01\n"
                             "<master> pitch_keycenter=$CENTRE\n"
                             "<group> lokey=48 hikey=59\n"
                             "<region> sample=$LOW.wav\n"
                             "<region> sample=$LOW.wav key=60 transpose=12\n"
                             "<master>\n"
                             "<group> key=69\n"
                             "<region> sample=a4.wav\n"
                             "<group> lokey=70 hikey=72 tune=-50\n"
                             "<region> sample=c5.wav hikey=71 tune=0\n"
                             "<region> sample=c5.wav lokey=72\n";
    SfzRig rig;
    const auto loaded = rig.load(text, lib.program("keys.sfz"));
    ASSERT_TRUE(loaded.parsed) << loaded.error;
    ASSERT_EQ(rig.synth.numRegions(), 5);
    const struct {
        int key;
        double hz; // 0: the key plays nothing
    } cases[] = {
        {48, 220.0 * std::exp2(-9.0 / 12.0)},
        {59, 220.0 * std::exp2(2.0 / 12.0)},
        {60, 440.0}, // its own centre 60, an octave up
        {68, 0.0},
        {69, 440.0},
        {70, 520.0 * std::exp2(10.0 / 12.0)}, // the centre is 60 again under the new <master>
        {71, 520.0 * std::exp2(11.0 / 12.0)},
        {72, 1040.0 * std::exp2(-50.0 / 1200.0)}, // the group's tune where the region gives none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const double hz = pitchOf(rig, c.key);
        if (c.hz == 0.0)
            EXPECT_EQ(hz, 0.0);
        else
            EXPECT_NEAR(centsBetween(hz, c.hz), 0.0, 0.5);
    }
}

// Steady levels of a constant 0.5 against the documented gain laws, as a
// factor of the level at velocity 127 with every opcode at its default.
TEST(SfzLibrary, VelocityCurvesTracksAndCrossfades)
{
    const struct {
        const char* opcodes;
        int key;
        int velocity;
        int cc1;
        double gain;
    } cases[] = {
        {"", 60, 64, 0, std::pow(64.0 / 127.0, 2.0)},
        {"amp_veltrack=0", 60, 30, 0, 1.0},
        {"amp_veltrack=50", 60, 64, 0, 1.0 - 0.5 * (1.0 - std::pow(64.0 / 127.0, 2.0))},
        {"amp_veltrack=-100", 60, 127, 0, 0.0},
        {"amp_veltrack=-100", 60, 1, 0, std::pow(126.0 / 127.0, 2.0)},
        {"amp_velcurve_1=0.5", 60, 64, 0, 0.5 + 0.5 * 63.0 / 126.0},
        {"amp_velcurve_1=0.1 amp_velcurve_63=0.25 amp_velcurve_95=0.5", 60, 79, 0, 0.375},
        {"amp_velcurve_1=0.1 amp_velcurve_63=0.25 amp_velcurve_95=0.5", 60, 127, 0, 1.0},
        {"hivel=31 amp_velcurve_31=1", 60, 31, 0, 1.0},
        {"amplitude=50", 60, 127, 0, 0.5},
        {"volume=-6", 60, 127, 0, std::pow(10.0, -6.0 / 20.0)},
        {"amp_keytrack=-1.5 amp_keycenter=c4", 64, 127, 0, std::pow(10.0, -6.0 / 20.0)},
        {"amp_veltrack=0 xfin_lovel=0 xfin_hivel=127", 60, 64, 0, std::sqrt(64.0 / 127.0)},
        {"amp_veltrack=0 xfin_lovel=0 xfin_hivel=127 xf_velcurve=gain", 60, 64, 0, 64.0 / 127.0},
        {"xfout_lokey=60 xfout_hikey=72", 66, 127, 0, std::sqrt(0.5)},
        {"xfin_lokey=60 xfin_hikey=72 xf_keycurve=gain", 63, 127, 0, 0.25},
        {"xfin_locc1=0 xfin_hicc1=127", 60, 127, 32, std::sqrt(32.0 / 127.0)},
        {"xfout_locc1=0 xfout_hicc1=127 xf_cccurve=gain", 60, 127, 32, 95.0 / 127.0},
        {"xfin_locc1=64 xfin_hicc1=127", 60, 127, 32, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.opcodes) + " key " + std::to_string(c.key) + " velocity " +
                     std::to_string(c.velocity));
        SfzRig rig;
        rig.add("half.wav", std::vector<float>(4800, 0.5f));
        ASSERT_TRUE(
            rig.load("<group> loop_mode=loop_continuous\n<region> sample=half.wav " + std::string(c.opcodes)).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.cc(0, 1, c.cc1);
        rig.synth.noteOn(0, c.key, c.velocity);
        const Rendered out = rig.render(2048);
        EXPECT_NEAR(out.left[1500], 0.5 * c.gain, 1e-5);
        EXPECT_NEAR(out.right[1500], 0.5 * c.gain, 1e-5);
    }
}

// seq_position regions take turns in order; lorand/hirand ones play one of
// them per note, each over many notes.
TEST(SfzLibrary, RoundRobinsPlayOneLayerPerNote)
{
    SfzRig rig;
    for (const double hz : {200.0, 300.0, 400.0})
        rig.add(std::to_string(int(hz)) + ".wav", tone(hz));
    ASSERT_TRUE(rig.load("<global> ampeg_release=0.01\n"
                         "<group> key=60 seq_length=3\n"
                         "<region> seq_position=1 sample=200.wav\n"
                         "<region> seq_position=2 sample=300.wav\n"
                         "<region> seq_position=3 sample=400.wav\n"
                         "<group> key=62 pitch_keycenter=62\n"
                         "<region> hirand=0.3 sample=200.wav\n"
                         "<region> lorand=0.3 hirand=0.7 sample=300.wav\n"
                         "<region> lorand=0.7 sample=400.wav\n")
                    .parsed);
    const auto note = [&rig](int key) {
        rig.synth.noteOn(0, key, 100);
        const Rendered out = rig.render(3600);
        EXPECT_EQ(rig.synth.activeVoices(), 1);
        rig.synth.noteOff(0, key, 0);
        rig.render(2400);
        return measuredHz(out.left, 480);
    };
    for (const double hz : {200.0, 300.0, 400.0, 200.0, 300.0})
        EXPECT_NEAR(note(60), hz, 0.5);
    int seen[3] = {};
    for (int n = 0; n < 60; ++n) {
        const double hz = note(62);
        const int layer = int(std::lround(hz / 100.0)) - 2;
        ASSERT_TRUE(layer >= 0 && layer <= 2) << hz;
        EXPECT_NEAR(hz, 100.0 * (layer + 2), 0.5);
        ++seen[layer];
    }
    for (const int n : seen)
        EXPECT_GT(n, 0);
}

// A release region sounds when the key goes up (never while it is held),
// rt_decay dB quieter per second held; under the sustain pedal it waits for
// the pedal, release_key does not.
TEST(SfzLibrary, ReleaseTriggersFollowKeyPedalAndRtDecay)
{
    struct Played {
        std::vector<float> left; // from the note-off on
        int voicesAfterOff;
    };
    const auto play = [](const char* trigger, double heldSeconds, bool pedal) {
        SfzRig rig;
        rig.add("attack.wav", tone(300.0, 48000));
        rig.add("release.wav", tone(600.0));
        EXPECT_TRUE(rig.load(std::string("<group> key=60\n<region> sample=attack.wav loop_mode=loop_continuous\n"
                                         "<region> sample=release.wav rt_decay=6 trigger=") +
                             trigger)
                        .parsed);
        rig.synth.cc(0, 7, 127);
        if (pedal)
            rig.synth.cc(0, 64, 127);
        rig.synth.noteOn(0, 60, 127);
        const Rendered held = rig.render(int(heldSeconds * kRate));
        EXPECT_EQ(rig.synth.activeVoices(), 1);
        EXPECT_NEAR(measuredHz(held.left, 480), 300.0, 0.5);
        rig.synth.noteOff(0, 60, 0);
        Rendered after = rig.render(4800);
        Played played{after.left, rig.synth.activeVoices()};
        if (pedal) {
            rig.synth.cc(0, 64, 0);
            const Rendered up = rig.render(4800);
            played.left.insert(played.left.end(), up.left.begin(), up.left.end());
        }
        return played;
    };
    // 5 ms on, the attack's 1 ms release is over: what sounds is the release sample.
    const Played short1 = play("release", 0.25, false);
    const Played long1 = play("release", 1.25, false);
    EXPECT_EQ(short1.voicesAfterOff, 1);
    EXPECT_NEAR(measuredHz(short1.left, 240, 4800), 600.0, 0.5);
    EXPECT_NEAR(rmsOf(long1.left, 480, 4800) / rmsOf(short1.left, 480, 4800), std::pow(10.0, -6.0 / 20.0), 1e-3);

    // Under the pedal the attack sustains alone until the pedal lets go.
    const Played pedalled = play("release", 0.25, true);
    EXPECT_EQ(pedalled.voicesAfterOff, 1);
    EXPECT_NEAR(measuredHz(pedalled.left, 480, 4800), 300.0, 0.5);
    EXPECT_NEAR(measuredHz(pedalled.left, 4800 + 240, 9600), 600.0, 0.5);
    const Played keyed = play("release_key", 0.25, true);
    EXPECT_EQ(keyed.voicesAfterOff, 2);
}

// The last key pressed among the switch keys picks the layer (sw_default
// before any); sw_down and sw_up need a key held or not; sw_previous the key
// played just before. Switch keys themselves sound nothing.
TEST(SfzLibrary, KeySwitchesPickTheirLayer)
{
    SfzRig rig;
    for (const double hz : {200.0, 300.0, 400.0, 500.0, 600.0})
        rig.add(std::to_string(int(hz)) + ".wav", tone(hz));
    ASSERT_TRUE(rig.load("<global> ampeg_release=0.01 sw_lokey=24 sw_hikey=26 sw_default=25\n"
                         "<group> lokey=60 hikey=72 pitch_keycenter=60\n"
                         "<region> sw_last=24 sample=200.wav\n"
                         "<region> sw_last=25 sample=300.wav\n"
                         "<region> sw_lolast=26 sw_hilast=26 sample=400.wav\n"
                         "<master> lokey=80 hikey=80 pitch_keycenter=80\n"
                         "<region> sw_down=40 sample=500.wav\n"
                         "<region> sw_up=40 sw_previous=81 sample=600.wav\n")
                    .parsed);
    EXPECT_NEAR(pitchOf(rig, 60), 300.0, 0.5); // sw_default
    const struct {
        std::vector<int> before; // keys pressed and let go first
        int key;
        double hz;
    } cases[] = {
        {{24}, 60, 200.0}, {{26}, 60, 400.0}, {{25, 61}, 60, 300.0}, {{24}, 24, 0.0},
        {{81}, 80, 600.0}, {{79}, 80, 0.0},   {{24}, 80, 0.0},
    };
    for (const auto& c : cases) {
        for (const int k : c.before) {
            rig.synth.noteOn(0, k, 100);
            rig.synth.noteOff(1, k, 0);
            rig.render(2400);
        }
        EXPECT_NEAR(pitchOf(rig, c.key), c.hz, 0.5) << c.key;
    }
    // sw_down: key 40 held.
    rig.synth.noteOn(0, 40, 100);
    rig.render(kBlock);
    EXPECT_NEAR(pitchOf(rig, 80), 500.0, 0.5);
    rig.synth.noteOff(0, 40, 0);
    rig.render(kBlock);
}

// Frames of a ramp name where playback is: offset and end in frames,
// offset_onccN, reverse, delay, one-shot past its note-off; generators at
// their key's pitch.
TEST(SfzLibrary, SamplePlaybackFrames)
{
    const std::vector<float> r = ramp(1000);
    const struct {
        const char* opcodes;
        int noteOffAt; // frame of the note-off, -1 for none
        int silentFrames;
        int first;  // the ramp frame played first
        int step;   // +1 forward, -1 reverse
        int frames; // how many frames play
    } cases[] = {
        {"", -1, 0, 0, 1, 1000},
        {"offset=100 end=299", -1, 0, 100, 1, 200},
        {"offset_oncc1=254", -1, 0, 128, 1, 872}, // controller 1 at 64
        {"direction=reverse", -1, 0, 999, -1, 1000},
        {"direction=reverse offset=100", -1, 0, 899, -1, 900},
        {"delay=0.01", -1, 480, 0, 1, 1000},
        {"loop_mode=one_shot", 10, 0, 0, 1, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcodes);
        SfzRig rig;
        rig.add("ramp.wav", r);
        ASSERT_TRUE(rig.load("<region> sample=ramp.wav " + std::string(c.opcodes)).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.cc(0, 1, 64);
        rig.synth.noteOn(0, 60, 127);
        if (c.noteOffAt >= 0)
            rig.synth.noteOff(c.noteOffAt, 60, 0);
        const Rendered out = rig.render(2048);
        for (int k = 0; k < c.silentFrames; ++k)
            ASSERT_EQ(out.left[size_t(k)], 0.0f) << k;
        for (int k = 0; k < c.frames; ++k)
            ASSERT_NEAR(out.left[size_t(c.silentFrames + k)], r[size_t(c.first + c.step * k)], 1e-6) << k;
        for (size_t k = size_t(c.silentFrames + c.frames); k < out.left.size(); ++k)
            ASSERT_EQ(out.left[k], 0.0f) << k;
    }
    // count plays the sample that many times whatever the key does.
    SfzRig twice;
    twice.add("ramp.wav", r);
    ASSERT_TRUE(twice.load("<region> sample=ramp.wav count=3 end=499").parsed);
    twice.synth.cc(0, 7, 127);
    twice.synth.noteOn(0, 60, 127);
    twice.synth.noteOff(10, 60, 0);
    const Rendered thrice = twice.render(2048);
    for (int k = 0; k < 2048; ++k)
        ASSERT_NEAR(thrice.left[size_t(k)], k < 1500 ? r[size_t(k % 500)] : 0.0f, 1e-6) << k;

    // Without one_shot the note-off ends the note within its release.
    SfzRig cut;
    cut.add("ramp.wav", r);
    ASSERT_TRUE(cut.load("<region> sample=ramp.wav").parsed);
    cut.synth.noteOn(0, 60, 127);
    cut.synth.noteOff(10, 60, 0);
    EXPECT_EQ(rmsOf(cut.render(2048).left, 200, 1000), 0.0);

    // The file's own loop plays where the region gives none, from memory and from a file.
    Library lib("loops");
    const std::vector<char> looped = withLoop(floatWav(r, 1, 48000), 100, 199);
    std::ofstream(lib.root / "Samples" / "looped.wav", std::ios::binary)
        .write(looped.data(), std::streamsize(looped.size()));
    const struct {
        const char* opcodes;
        int loopStart; // -1: plays once
        int loopEnd;
    } loops[] = {
        {"sample=looped.wav", 100, 199},
        {"sample=../Samples/looped.wav", 100, 199},
        {"sample=looped.wav loop_mode=loop_sustain", 100, 199},
        {"sample=looped.wav loop_mode=no_loop", -1, -1},
        {"sample=looped.wav loop_mode=loop_continuous loop_start=300 loop_end=399", 300, 399},
    };
    for (const auto& c : loops) {
        SCOPED_TRACE(c.opcodes);
        SfzRig rig;
        rig.images.emplace_back("looped.wav", looped);
        ASSERT_TRUE(rig.load("<region> " + std::string(c.opcodes), lib.program("loops.sfz")).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(2048);
        for (int k = 0; k < 2048; ++k) {
            int frame = k;
            if (c.loopStart >= 0 && k > c.loopEnd)
                frame = c.loopStart + (k - c.loopStart) % (c.loopEnd - c.loopStart + 1);
            ASSERT_NEAR(out.left[size_t(k)], frame < 1000 ? r[size_t(frame)] : 0.0f, 1e-6) << k;
        }
    }

    for (const char* generator : {"*sine", "*saw", "*square", "*triangle"}) {
        SCOPED_TRACE(generator);
        SfzRig rig;
        ASSERT_TRUE(rig.load(std::string("<region> sample=") + generator + " pitch_keycenter=69").parsed);
        EXPECT_NEAR(centsBetween(pitchOf(rig, 57), 220.0), 0.0, 1.0);
    }
}

// A group past its polyphony, or one key past its note_polyphony, lets its
// oldest voice go; off_by ends another group's voices by their off_mode.
TEST(SfzLibrary, PolyphonyAndGroupsEndVoices)
{
    SfzRig rig;
    rig.add("tone.wav", tone(300.0, 48000));
    ASSERT_TRUE(rig.load("<group> group=1 polyphony=2 lokey=60 hikey=70\n<region> sample=tone.wav\n"
                         "<group> group=2 note_polyphony=1 lokey=71 hikey=80\n<region> sample=tone.wav\n"
                         "<group> group=3 off_by=4 off_mode=time off_time=0.5 key=81\n<region> sample=tone.wav\n"
                         "<group> group=4 key=82\n<region> sample=tone.wav\n")
                    .parsed);
    for (const int key : {60, 62, 64}) {
        rig.synth.noteOn(0, key, 100);
        rig.render(kBlock);
    }
    rig.render(4800);
    EXPECT_EQ(rig.synth.activeVoices(), 2);
    rig.synth.allSoundOff();
    for (int n = 0; n < 3; ++n) {
        rig.synth.noteOn(0, 75, 100);
        rig.render(kBlock);
    }
    rig.render(4800);
    EXPECT_EQ(rig.synth.activeVoices(), 1);
    rig.synth.allSoundOff();
    // off_mode=time: e^-9 down over off_time, so after half of it the voice sounds e^-4.5 (39.1 dB) down.
    rig.synth.cc(0, 7, 127);
    rig.synth.noteOn(0, 81, 127);
    const double before = rmsOf(rig.render(4800).left, 0, 4800);
    rig.synth.noteOn(0, 82, 127);
    rig.synth.noteOff(0, 82, 0);
    rig.render(int(0.25 * kRate) - 480);
    const double later = rmsOf(rig.render(960).left, 0, 960);
    EXPECT_NEAR(std::log(later / before), -4.5, 0.1);
}

// A pedal noise: an on_loccN region starts when its controller enters the
// range (not while it stays there), never from a key, also when hikey=-1
// keeps it off the keyboard; loccN/hiccN regions play only with their
// controller in range.
TEST(SfzLibrary, ControllersStartAndGateRegions)
{
    SfzRig rig;
    rig.add("thump.wav", tone(150.0));
    rig.add("note.wav", tone(300.0));
    ASSERT_TRUE(rig.load("<region> sample=thump.wav lokey=-1 hikey=-1 on_locc64=64 on_hicc64=127\n"
                         "<region> sample=note.wav key=60 locc1=0 hicc1=63\n"
                         "<region> sample=thump.wav key=60 locc1=64\n"
                         "<region> sample=note.wav hikey=-1\n")
                    .parsed);
    const struct {
        int cc, value;
        int voices; // sounding after it
    } steps[] = {{64, 127, 1}, {64, 100, 1}, {64, 0, 1}, {64, 64, 2}};
    for (const auto& s : steps) {
        rig.synth.cc(0, s.cc, s.value);
        rig.render(kBlock);
        EXPECT_EQ(rig.synth.activeVoices(), s.voices) << s.value;
    }
    rig.synth.cc(0, 64, 0); // the pedal up, so that the notes below end
    rig.synth.allSoundOff();
    EXPECT_NEAR(pitchOf(rig, 60), 300.0, 0.5);
    rig.synth.cc(0, 1, 100);
    EXPECT_NEAR(pitchOf(rig, 60), 150.0, 0.5);
    EXPECT_EQ(pitchOf(rig, 0), 0.0);
}

// Pitch against 400 Hz x 2^(cents / 1200): velocity tracking and the
// wheel's own ranges and steps.
TEST(SfzLibrary, PitchFollowsVelocityAndTheWheelsRanges)
{
    const struct {
        const char* opcodes;
        int velocity;
        int wheel;
        double cents;
    } cases[] = {
        {"pitch_veltrack=1200", 127, 0, 1200.0},
        {"pitch_veltrack=-600", 64, 0, -600.0 * 64.0 / 127.0},
        {"bend_up=1200", 100, 8191, 1200.0},
        {"bend_down=-1200", 100, -4096, -4096.0 / 8191.0 * 1200.0},
        {"bend_up=1200 bend_step=100", 100, 4000, 600.0}, // 586 cents to the nearest step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcodes);
        SfzRig rig;
        rig.add("sine.wav", sineFrames(400.0, 48000.0, 12000));
        ASSERT_TRUE(rig.load("<region> sample=sine.wav loop_mode=loop_continuous " + std::string(c.opcodes)).parsed);
        rig.synth.pitchWheel(0, c.wheel);
        rig.synth.noteOn(0, 60, c.velocity);
        const Rendered out = rig.render(24000);
        EXPECT_NEAR(centsBetween(measuredHz(out.left, 100), 400.0 * std::exp2(c.cents / 1200.0)), 0.0, 0.05);
    }
}

// first plays only with no other key held, legato only with one; lochan and
// hichan take the note's channel, lobend and hibend the wheel.
TEST(SfzLibrary, TriggersChannelsAndWheelRanges)
{
    SfzRig rig;
    for (const double hz : {200.0, 300.0, 400.0, 500.0})
        rig.add(std::to_string(int(hz)) + ".wav", tone(hz));
    ASSERT_TRUE(rig.load("<global> ampeg_release=0.01\n"
                         "<group> key=60\n<region> trigger=first sample=200.wav\n"
                         "<region> trigger=legato sample=400.wav\n"
                         "<group> key=62 pitch_keycenter=62\n<region> lochan=2 hichan=3 sample=300.wav\n"
                         "<group> key=64 pitch_keycenter=64 hibend=0\n<region> sample=500.wav\n")
                    .parsed);
    EXPECT_NEAR(pitchOf(rig, 60), 200.0, 0.5);
    rig.synth.noteOn(0, 40, 100);
    rig.render(kBlock);
    EXPECT_NEAR(pitchOf(rig, 60), 400.0, 0.5);
    rig.synth.noteOff(0, 40, 0);
    rig.render(kBlock);
    EXPECT_NEAR(pitchOf(rig, 60), 200.0, 0.5);

    for (const int channel : {1, 2, 3, 4}) {
        rig.synth.noteOn(0, 62, 100, channel);
        rig.render(kBlock);
        EXPECT_EQ(rig.synth.activeVoices(), channel == 2 || channel == 3 ? 1 : 0) << channel;
        rig.synth.noteOff(0, 62, 0, channel);
        rig.render(2400);
    }
    EXPECT_NEAR(pitchOf(rig, 64), 500.0, 0.5);
    rig.synth.pitchWheel(0, 100);
    EXPECT_EQ(pitchOf(rig, 64), 0.0);
}

// A stereo sample's width (100 keeps its channels, 0 folds them to the
// middle, -100 swaps them) and position. Width mixes each side with the
// other at constant power, the sine and cosine of (width + 100) / 200 x 90
// degrees: at 0 both channels sum at -3 dB each, as the files were voiced.
TEST(SfzLibrary, StereoWidthAndPosition)
{
    const auto same = [](double width) { return std::sin((width + 100.0) / 200.0 * M_PI / 2.0); };
    const auto cross = [](double width) { return std::cos((width + 100.0) / 200.0 * M_PI / 2.0); };
    const struct {
        const char* opcodes;
        double left, right;
    } cases[] = {
        {"", 0.5, -0.25},
        {"width=0", 0.25 / std::sqrt(2.0), 0.25 / std::sqrt(2.0)},
        {"width=-100", -0.25, 0.5},
        {"width=50", 0.5 * same(50) - 0.25 * cross(50), -0.25 * same(50) + 0.5 * cross(50)},
        {"width=-30", 0.5 * same(-30) - 0.25 * cross(-30), -0.25 * same(-30) + 0.5 * cross(-30)},
        {"position=100", 0.0, -0.25 * std::sqrt(2.0)},
    };
    std::vector<float> frames;
    for (int i = 0; i < 4800; ++i) {
        frames.push_back(0.5f);
        frames.push_back(-0.25f);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcodes);
        SfzRig rig;
        rig.add("pair.wav", frames, 2);
        ASSERT_TRUE(rig.load("<region> sample=pair.wav " + std::string(c.opcodes)).parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(2048);
        EXPECT_NEAR(out.left[1500], c.left, 1e-5);
        EXPECT_NEAR(out.right[1500], c.right, 1e-5);
    }
}

// A smoothed controller glides: each 32-frame sub-block after a jump closes
// the gap by the factor exp(-32 / (time x rate)).
TEST(SfzLibrary, SmoothedControllersGlide)
{
    SfzRig rig;
    rig.add("half.wav", std::vector<float>(4800, 0.5f));
    ASSERT_TRUE(
        rig.load("<region> sample=half.wav loop_mode=loop_continuous amplitude_oncc1=100 amplitude_smoothcc1=100")
            .parsed);
    rig.synth.cc(0, 7, 127);
    rig.synth.noteOn(0, 60, 127);
    EXPECT_EQ(rmsOf(rig.render(kBlock).left, 0, kBlock), 0.0);
    rig.synth.cc(0, 1, 127);
    const Rendered out = rig.render(4096);
    const double a = std::exp(-32.0 / (0.1 * kRate));
    for (const int f : {0, 31, 32, 500, 2000, 4095})
        EXPECT_NEAR(out.left[size_t(f)], 0.5 * (1.0 - std::pow(a, f / 32 + 1)), 1e-4) << f;
}

// A controller modulation's amount scaled by its curve at the controller's
// value: a <curve> holds v000 = 0 and v127 = 1 unless given, linear between
// the points given; the built-in curves are x, 2x - 1, 1 - x, 1 - 2x, x^2,
// sqrt x and sqrt(1 - x) of x = value / 127. The steady level of a looped
// constant 0.5 with controller 7 full.
TEST(SfzLibrary, CurvesShapeControllerModulations)
{
    const std::string curves = "<curve> curve_index=9 v000=0 v063=0 v127=1\n"
                               "<curve> curve_index=10 v000=0 v063=1 v127=0.1\n"
                               "<curve> curve_index=11 v064=0.2\n";
    const auto db = [](double d) { return std::pow(10.0, d / 20.0); };
    struct Case {
        const char* opcodes;
        int value; // controller 110
        double factor;
    };
    const Case cases[] = {
        {"amplitude_oncc110=100 amplitude_curvecc110=9", 31, 0.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=9", 95, 32.0 / 64.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=9", 127, 1.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=10", 0, 0.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=10", 63, 1.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=10", 95, 1.0 - 0.9 * 32.0 / 64.0},
        {"amplitude_oncc110=50 amplitude_curvecc110=11", 32, 0.5 * 0.2 * 32.0 / 64.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=11", 96, 0.2 + 0.8 * 32.0 / 63.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=4", 64, std::pow(64.0 / 127.0, 2)},
        {"amplitude_oncc110=100 amplitude_curvecc110=2", 32, 1.0 - 32.0 / 127.0},
        {"amplitude_oncc110=100 amplitude_curvecc110=5", 40, std::sqrt(40.0 / 127.0)},
        {"amplitude_oncc110=100 amplitude_curvecc110=6", 40, std::sqrt(87.0 / 127.0)},
        {"amplitude_oncc110=100 amplitude_curvecc110=12", 40, 40.0 / 127.0}, // not defined: curve 0
        {"gain_oncc110=-12 gain_curvecc110=2", 0, db(-12.0)},
        {"gain_oncc110=-12 gain_curvecc110=2", 64, db(-12.0 * (1.0 - 64.0 / 127.0))},
        {"gain_oncc110=-12 gain_curvecc110=2", 127, 1.0},
        {"volume_oncc110=6 volume_curvecc110=1", 0, db(-6.0)},
        {"volume_oncc110=6 volume_curvecc110=3", 32, db(6.0 * (1.0 - 64.0 / 127.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opcodes) + " at " + std::to_string(c.value));
        SfzRig rig;
        rig.add("dc.wav", std::vector<float>(1000, 0.5f));
        // The curve choice on the group, the amount on the region: both inherit.
        const std::string text = std::string(c.opcodes);
        const size_t split = text.find(' ');
        ASSERT_TRUE(rig.load("<group> " + text.substr(split + 1) +
                             " <region> sample=dc.wav loop_mode=loop_continuous " + text.substr(0, split) + "\n" +
                             curves)
                        .parsed);
        rig.synth.cc(0, 7, 127);
        rig.synth.cc(0, 110, c.value);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(2048);
        EXPECT_NEAR(out.left[1500], 0.5 * c.factor, 1e-5);
    }
}

// set_hdccN gives a controller's starting value as a fraction; note_offset
// and octave_offset move every incoming key before it finds its region.
TEST(SfzLibrary, ControlOffsetsAndHighResolutionStartValues)
{
    const auto level = [](const std::string& control, int key) {
        SfzRig rig;
        rig.add("c4.wav", std::vector<float>(1000, 0.5f));
        rig.add("d4.wav", std::vector<float>(1000, 0.25f));
        EXPECT_TRUE(rig.load("<control> " + control +
                             " set_cc7=127\n<group> loop_mode=loop_continuous\n<region> key=60 sample=c4.wav\n"
                             "<region> key=62 sample=d4.wav amplitude_oncc20=100\n")
                        .parsed);
        rig.synth.noteOn(0, key, 127);
        const Rendered out = rig.render(2048);
        rig.synth.noteOff(0, key, 0);
        return double(out.left[1500]);
    };
    struct Case {
        const char* control;
        int key;
        double expected;
    };
    const Case cases[] = {
        {"set_cc20=127", 60, 0.5},
        {"set_cc20=127 note_offset=2", 60, 0.25},
        {"set_cc20=127 note_offset=-2", 62, 0.5},
        {"set_cc20=127 octave_offset=-1", 72, 0.5},
        {"set_cc20=127 octave_offset=1 note_offset=2", 48, 0.25},
        {"set_cc20=127 note_offset=-2", 60, 0.0},
        {"set_hdcc20=0.3", 62, 0.25 * 0.3},
        {"set_hdcc20=0.3 note_offset=12", 50, 0.25 * 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " key " + std::to_string(c.key));
        EXPECT_NEAR(level(c.control, c.key), c.expected, 1e-5);
    }
}

// sw_vel=previous: a region plays as if at the previous note's velocity
// (velocity squared at the default amp_veltrack); the first note has none
// before it and plays at its own.
TEST(SfzLibrary, SwVelTakesThePreviousNotesVelocity)
{
    SfzRig rig;
    rig.add("dc.wav", std::vector<float>(1000, 0.5f));
    ASSERT_TRUE(rig.load("<control> set_cc7=127\n<group> loop_mode=loop_continuous sample=dc.wav\n"
                         "<region> key=60 sw_vel=previous\n<region> key=62\n")
                    .parsed);
    const auto level = [&rig](int key, int velocity) {
        rig.synth.noteOn(0, key, velocity);
        const double at = rig.render(2048).left[1500];
        rig.synth.noteOff(0, key, 0);
        rig.render(4800);
        return at;
    };
    const auto law = [](int velocity) { return 0.5 * std::pow(velocity / 127.0, 2); };
    EXPECT_NEAR(level(60, 64), law(64), 1e-5);
    EXPECT_NEAR(level(62, 127), law(127), 1e-5);
    EXPECT_NEAR(level(60, 32), law(127), 1e-5);
    EXPECT_NEAR(level(60, 100), law(32), 1e-5);
    EXPECT_NEAR(level(62, 90), law(90), 1e-5);
}

} // namespace sfzengine_test::library
