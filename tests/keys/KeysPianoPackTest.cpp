// The piano pack's rows played from a content root the test fills with
// instruments written the way free piano libraries are: #define names, a
// <control> default_path to the samples, a shared #include, <global> /
// <master> / <group> / <region> levels with key= and pitch_keycenter, three
// velocity layers, release samples with rt_decay and sustain-pedal noises.
// The samples are sines whose pitch, harmonics and level say which region
// sounds. Expected values come from the opcodes' documented meaning; the
// instrument's own release macro, voicing and output level must act on every
// region wherever the file puts its <global> header (or none).
#include "KeysRig.h"
#include "PaintedText.h"
#include "Qm1Editor.h"
#include "Qm1Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace keystest::pack {
namespace {

namespace fs = std::filesystem;
using keys_test::kBlock;
using keys_test::kRate;
using keys_test::peakOf;
using keys_test::Rig;
using qm1::QM1Editor;
namespace room = qm1::room;
using sfzengine_test::measuredHz;
using sfzengine_test::Rendered;

constexpr double kTwoPi = 2.0 * M_PI;

// Three layers: 1..63 a pure sine, 64..100 with its second harmonic, 101..127
// with its third, each harmonic a fifth of the fundamental (one rising zero
// crossing per period).
constexpr double kFundamental = 0.5;
constexpr double kHarmonic = 0.1;
constexpr int kSampleFrames = 72000; // 1.5 s, longer than the preload: streamed
constexpr double kReleaseHz = 1000.0, kReleaseLevel = 0.5;
constexpr double kPedalDownHz = 2500.0, kPedalUpHz = 3500.0, kPedalLevel = 0.4;
constexpr double kGlobalRelease = 0.5; // s
constexpr double kVeltrack = 80.0;     // %
constexpr double kRtDecay = 6.0;       // dB per second held
// The pack is SFZ: a release falls e^-9 (about 78 dB) per release time.
constexpr double kStageDb = 9.0 * 20.0 / std::numbers::ln10;
constexpr double kReleaseVolume = -12.0, kPedalVolume = -6.0;

struct Centre {
    const char* name;
    int key;
};
const Centre kCentres[] = {{"A2", 45}, {"A3", 57}, {"A4", 69}, {"C8", 108}};

double keyHz(int key)
{
    return 440.0 * std::exp2((key - 69) / 12.0);
}

// The pitch a key plays: its region's centre moved by the key's distance.
double expectedHz(int key)
{
    const int centre = key <= 50 ? 45 : key <= 62 ? 57 : key <= 107 ? 69 : 108;
    return keyHz(centre) * std::exp2((key - centre) / 12.0);
}

double db(double v)
{
    return std::pow(10.0, v / 20.0);
}

// amp_veltrack's law: full level at 127, the rest following velocity squared.
double velocityGain(int velocity)
{
    const double v = velocity / 127.0;
    return 1.0 - kVeltrack / 100.0 * (1.0 - v * v);
}

// Amplitude of the sinusoid at `hz` in frames [from, from + n), read through a
// Hann window.
double toneLevel(const std::vector<float>& x, size_t from, size_t n, double hz)
{
    double re = 0.0, im = 0.0, weight = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(n - 1));
        const double phase = kTwoPi * hz * double(i) / kRate;
        re += w * x[from + i] * std::cos(phase);
        im -= w * x[from + i] * std::sin(phase);
        weight += w;
    }
    return 2.0 * std::hypot(re, im) / weight;
}

std::vector<float> sines(double hz, double level, int frames, int harmonic = 1, double harmonicLevel = 0.0)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = kTwoPi * hz * i / kRate;
        v[size_t(i)] = float(level * std::sin(t) + harmonicLevel * std::sin(harmonic * t));
    }
    return v;
}

void writeWav(const fs::path& file, const std::vector<float>& frames)
{
    fs::create_directories(file.parent_path());
    const std::vector<char> image = sfzengine_test::floatWav(frames, 1, 48000);
    std::ofstream(file, std::ios::binary).write(image.data(), std::streamsize(image.size()));
}

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The root the environment names, made before the instrument first looks for
// its roots; each install empties its pianos first.
fs::path packRoot()
{
    static const fs::path root = [] {
        const fs::path r(keys_test::contentDir());
        fs::create_directories(r);
        return r;
    }();
    return root;
}

// Where the samples lie as seen from the program: beside it, or beside the
// Programs folder that holds it.
std::string samplesFolder(int row)
{
    return std::string(qm1::presetBank[row].sfzPath).find("/Programs/") != std::string::npos ? "../Samples/"
                                                                                             : "Samples/";
}

// Where the text puts its <global> opcodes. Marked begins with its <control>
// header and is saved, with its shared files, by an editor that writes a
// UTF-8 byte order mark.
enum class Global { One, None, Two, InComment, Included, Marked };

// One velocity layer for the given pitch centres: each region spans up to the
// next centre's key range and plays at its centre; the top key uses key=.
std::string layer(int lo, int hi, int index, int fromCentre, int toCentre)
{
    static const int kTop[] = {50, 62, 107, 108};
    static const int kBottom[] = {21, 51, 63, 108};
    std::string text = "<group> lovel=" + std::to_string(lo) + " hivel=" + std::to_string(hi) + "\n";
    for (int c = fromCentre; c < toCentre; ++c) {
        const std::string sample =
            std::string("sample=$PIANO") + kCentres[c].name + "v" + std::to_string(index) + ".wav";
        if (kCentres[c].key == 108)
            text += "<region> " + sample + " key=108\n";
        else
            text += "<region> " + sample + " lokey=" + std::to_string(kBottom[c]) +
                    " hikey=" + std::to_string(kTop[c]) + " pitch_keycenter=" + std::to_string(kCentres[c].key) + "\n";
    }
    return text;
}

std::string layers(int fromCentre, int toCentre)
{
    return layer(1, 63, 1, fromCentre, toCentre) + layer(64, 100, 2, fromCentre, toCentre) +
           layer(101, 127, 3, fromCentre, toCentre);
}

const std::string kGlobalOpcodes = "ampeg_release=0.5 amp_veltrack=80";

// The program text and its shared files, written at the row's path, with
// its samples. `extra` goes at the end of the program.
void install(int row, Global where, const std::string& extra = {})
{
    fs::remove_all(packRoot() / "AcousticPiano");
    const fs::path program = packRoot() / qm1::presetBank[row].sfzPath;
    const fs::path folder = program.parent_path();
    const fs::path samples = folder / samplesFolder(row);
    for (const Centre& c : kCentres) {
        const double hz = keyHz(c.key);
        writeWav(samples / (std::string("Piano") + c.name + "v1.wav"), sines(hz, kFundamental, kSampleFrames));
        writeWav(samples / (std::string("Piano") + c.name + "v2.wav"),
                 sines(hz, kFundamental, kSampleFrames, 2, kHarmonic));
        writeWav(samples / (std::string("Piano") + c.name + "v3.wav"),
                 sines(hz, kFundamental, kSampleFrames, 3, kHarmonic));
    }
    writeWav(samples / "Release.wav", sines(kReleaseHz, kReleaseLevel, 4800));
    writeWav(samples / "PedalDown.wav", sines(kPedalDownHz, kPedalLevel, 4800));
    writeWav(samples / "PedalUp.wav", sines(kPedalUpHz, kPedalLevel, 4800));

    // Shared by every program of the pack: release samples and pedal noises.
    const std::string mark = where == Global::Marked ? "\xEF\xBB\xBF" : "";
    writeText(folder / "common" / "noises.sfzh",
              mark + "// release and pedal noises\n"
                     "<group> trigger=release rt_decay=$RT volume=$RELVOL amp_veltrack=0 pitch_keytrack=0 "
                     "lokey=21 hikey=108\n"
                     "<region> sample=Release.wav pitch_keycenter=60\n"
                     "<group> lokey=-1 hikey=-1 on_locc64=64 on_hicc64=127 volume=-6\n"
                     "<region> sample=PedalDown.wav\n"
                     "<group> lokey=-1 hikey=-1 on_locc64=0 on_hicc64=63 volume=-6\n"
                     "<region> sample=PedalUp.wav\n");
    writeText(folder / "common" / "settings.sfzh", mark + "<global> " + kGlobalOpcodes + "\n");

    const std::string defines = "#define $RT 6\n#define $RELVOL -12\n#define $PIANO Piano\n";
    const std::string control = "<control>\ndefault_path=" + samplesFolder(row) + "\nset_cc64=0\nlabel_cc64=Sustain\n";
    const std::string noises = "#include \"common/noises.sfzh\"\n";
    std::string text;
    switch (where) {
    case Global::Marked:
        text = mark + control + defines + "<global> " + kGlobalOpcodes + "\n" + layers(0, 4) + noises;
        break;
    case Global::One:
        text = "// Test grand, laid out as free piano libraries are\n" + defines + control + "<global> " +
               kGlobalOpcodes + "\n" + layers(0, 4) + noises;
        break;
    case Global::None:
        text = defines + control + "<master> " + kGlobalOpcodes + "\n" + layers(0, 4) + noises;
        break;
    case Global::Two:
        text = defines + control + "<global> " + kGlobalOpcodes + "\n" + layers(0, 2) + "<global> " + kGlobalOpcodes +
               "\n" + layers(2, 4) + noises;
        break;
    case Global::InComment:
        text = "// every <global> of this pack sets the release\n" + defines + control + "<global> " + kGlobalOpcodes +
               " // and the velocity tracking\n" + layers(0, 4) + noises;
        break;
    case Global::Included:
        text = defines + control + "#include \"common/settings.sfzh\"\n" + layers(0, 4) + noises;
        break;
    }
    writeText(program, text + extra);
}

// The instrument with one row selected, played block by block into one take.
struct Player {
    Rig rig;
    Rendered take;

    explicit Player(int row)
    {
        EXPECT_TRUE(rig.plugin->selectPreset(row)) << "status " << rig.plugin->loadStatus.load();
        EXPECT_EQ(rig.plugin->loadStatus.load(), qm1::QM1Plugin::kLoaded);
    }
    size_t now() const { return take.left.size(); }
    void run(int frames)
    {
        const Rendered r = rig.render(frames);
        take.left.insert(take.left.end(), r.left.begin(), r.left.end());
        take.right.insert(take.right.end(), r.right.begin(), r.right.end());
    }
    // The note starts with the next block; the streaming thread gets to
    // decode what it asked for before the preload runs out.
    size_t play(int key, int velocity)
    {
        const size_t at = now();
        rig.plugin->noteOn(key, float(velocity) / 127.0f, 0);
        run(kBlock);
        rig.awaitStreams();
        return at;
    }
    size_t release(int key)
    {
        rig.plugin->noteOff(key, 0);
        return now();
    }
    size_t pedal(int value)
    {
        rig.plugin->controlChange(64, value, 0);
        return now();
    }
    // A macro reaches the engine with the next block.
    void set(uint32_t id, float value)
    {
        rig.plugin->setParameter(id, value);
        run(kBlock);
    }
    void controller(int cc, int value)
    {
        rig.plugin->controlChange(cc, value, 0);
        run(kBlock);
    }
    // The release's fall in dB over 0.1 s, 0.15 s after the key went up
    // (the release sample is over by then).
    double releaseFall(int key)
    {
        play(key, 127);
        run(4800);
        const size_t off = release(key);
        run(19200);
        const double hz = keyHz(key);
        return 20.0 * std::log10(level(off + 12000, hz) / level(off + 7200, hz));
    }
    // Left and right carry the same mono voices.
    double level(size_t from, double hz, size_t n = 2400) const { return toneLevel(take.left, from, n, hz); }
};

// Rows of the pack: a grand whose program lies beside its samples, a grand
// in a Programs folder beside Samples, and an upright.
const int kRows[] = {38, 39, 42};

TEST(KeysPianoPack, EachKeyPlaysItsRegionAtItsPitchAndEachVelocityItsLayer)
{
    for (const int row : kRows) {
        SCOPED_TRACE(qm1::presetBank[row].name);
        install(row, Global::One);
        Player p(row);
        ASSERT_EQ(p.rig.plugin->currentRow.load(), row);
        EXPECT_EQ(p.rig.plugin->engine.numRegions(), 12 + 3);
        for (const int key : {21, 45, 50, 51, 60, 62, 63, 69, 100, 108}) {
            SCOPED_TRACE(key);
            const size_t at = p.play(key, 90);
            p.run(9600);
            EXPECT_NEAR(1200.0 * std::log2(measuredHz(p.take.left, at + 1200, at + 9600) / expectedHz(key)), 0.0, 1.0);
            p.release(key);
            p.run(48000);
        }
        const struct {
            int velocity;
            int harmonic; // 1: the pure layer
        } velocities[] = {{1, 1}, {40, 1}, {63, 1}, {64, 2}, {100, 2}, {101, 3}, {127, 3}};
        for (const auto& v : velocities) {
            SCOPED_TRACE(v.velocity);
            const size_t at = p.play(57, v.velocity);
            p.run(9600);
            const double gain = velocityGain(v.velocity);
            EXPECT_NEAR(p.level(at + 2400, 220.0, 4800), kFundamental * gain, 2e-3 * gain);
            for (const int h : {2, 3})
                EXPECT_NEAR(p.level(at + 2400, 220.0 * h, 4800), h == v.harmonic ? kHarmonic * gain : 0.0, 2e-3 * gain);
            p.release(57);
            p.run(48000);
        }
        EXPECT_LE(peakOf(p.take), 1.0f);
    }
}

// A release sample sounds when the key goes up, rt_decay dB per second held
// quieter; under the sustain pedal it waits for the pedal, and the pedal's
// own noises sound as it goes down and up.
TEST(KeysPianoPack, ReleaseSamplesAndPedalNoisesFollowKeysAndPedal)
{
    for (const int row : kRows) {
        SCOPED_TRACE(qm1::presetBank[row].name);
        install(row, Global::One);
        Player p(row);
        const double releaseAt = kReleaseLevel * db(kReleaseVolume);
        for (const int heldBlocks : {47, 188}) { // about 0.5 s and 2 s
            SCOPED_TRACE(heldBlocks);
            const size_t on = p.play(60, 100);
            p.run((heldBlocks - 1) * kBlock);
            EXPECT_LT(p.level(p.now() - 2400, kReleaseHz), 1e-4) << "a release sample while the key is held";
            const size_t off = p.release(60);
            p.run(9600);
            const double held = double(off - on) / kRate;
            EXPECT_NEAR(p.level(off + 480, kReleaseHz), releaseAt * db(-kRtDecay * held), 1e-3 * releaseAt);
            p.run(48000);
        }

        const size_t down = p.pedal(127);
        p.run(4800);
        EXPECT_NEAR(p.level(down + 480, kPedalDownHz), kPedalLevel * db(kPedalVolume), 1e-3);
        const size_t on = p.play(60, 127);
        p.run(12000);
        const size_t off = p.release(60);
        p.run(24000);
        EXPECT_LT(p.level(off + 480, kReleaseHz), 1e-4) << "the pedal holds the release sample back";
        const double sustained = p.level(off + 19200, keyHz(60), 4800);
        EXPECT_NEAR(sustained, kFundamental, 2e-3) << "the pedal holds the note";
        const size_t up = p.pedal(0);
        p.run(9600);
        EXPECT_NEAR(p.level(up + 480, kReleaseHz), releaseAt * db(-kRtDecay * double(up - on) / kRate),
                    1e-3 * releaseAt);
        EXPECT_NEAR(p.level(up + 480, kPedalUpHz), kPedalLevel * db(kPedalVolume), 1e-3);
        EXPECT_LT(p.level(up + 480, kPedalDownHz), 1e-4);
        p.run(48000);
        EXPECT_LE(peakOf(p.take), 1.0f);
    }
}

// The instrument's release macro lengthens every region's release by 4 s at
// full scale and its output level scales everything, wherever the program
// keeps its <global> opcodes: after its first line, nowhere, in two places,
// after a comment that names the header, or in an included file.
TEST(KeysPianoPack, TheInstrumentsControlsActWhereverTheGlobalHeaderIs)
{
    const struct {
        Global where;
        const char* name;
    } cases[] = {{Global::One, "one <global>"},
                 {Global::None, "no <global>"},
                 {Global::Two, "two <global> headers"},
                 {Global::InComment, "<global> named in a comment"},
                 {Global::Included, "<global> in an included file"},
                 {Global::Marked, "saved with byte order marks"}};
    const int row = 42;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(row, c.where);
        Player p(row);
        ASSERT_EQ(p.rig.plugin->engine.numRegions(), 12 + 3);
        // The file's every line reads as its author wrote it.
        for (const auto& n : p.rig.plugin->engine.activeSlot()->notes)
            ADD_FAILURE() << n.file << ":" << n.line << ": " << n.message;
        // Its #define names hold: the release sample, rt_decay quieter.
        const size_t on = p.play(60, 100);
        p.run(46 * kBlock);
        const size_t off = p.release(60);
        p.run(4800);
        EXPECT_NEAR(p.level(off + 480, kReleaseHz),
                    kReleaseLevel * db(kReleaseVolume) * db(-kRtDecay * double(off - on) / kRate), 1e-3);
        p.run(48000);
        const auto fall = [&p](int key) { return p.releaseFall(key); };
        const auto setRelease = [&p](float v) { p.set(qm1::kRelease, v); };
        for (const int key : {57, 69}) { // one under each <global> of the two
            SCOPED_TRACE(key);
            setRelease(0.0f);
            EXPECT_NEAR(fall(key), -kStageDb / kGlobalRelease * 0.1, 0.5);
            p.run(48000);
            setRelease(0.5f);
            EXPECT_NEAR(fall(key), -kStageDb / (kGlobalRelease + 4.0 * 0.5) * 0.1, 0.2);
            p.rig.plugin->allNotesOff();
            p.run(48000);
        }
        // The velocity law of the <global> opcodes holds too.
        setRelease(0.0f);
        size_t at = p.play(69, 64);
        p.run(4800);
        EXPECT_NEAR(p.level(at + 1200, 440.0), kFundamental * velocityGain(64), 2e-3);
        p.release(69);
        p.run(48000);
        p.rig.plugin->setParameter(qm1::kOutput, -6.0f);
        at = p.play(69, 64);
        p.run(4800);
        EXPECT_NEAR(p.level(at + 1200, 440.0), kFundamental * velocityGain(64) * db(-6.0), 2e-3);
        p.release(69);
        p.run(48000);
    }
}

// A controller a shared file binds itself is the pack's: the instrument
// neither injects its own opcodes for it nor sends it the Release value,
// and the host's controller moves the pack's binding.
TEST(KeysPianoPack, AControllerASharedFileBindsStaysThePacks)
{
    const int row = 42;
    install(row, Global::Included);
    const fs::path shared = (packRoot() / qm1::presetBank[row].sfzPath).parent_path() / "common" / "settings.sfzh";
    writeText(shared, "<global> " + kGlobalOpcodes + " ampeg_release_oncc72=1\n");
    Player p(row);
    ASSERT_EQ(p.rig.plugin->engine.numRegions(), 12 + 3);
    p.set(qm1::kRelease, 0.5f);
    EXPECT_NEAR(p.releaseFall(69), -kStageDb / kGlobalRelease * 0.1, 0.5);
    p.run(48000);
    p.controller(72, 127);
    EXPECT_NEAR(p.releaseFall(69), -kStageDb / (kGlobalRelease + 1.0) * 0.1, 0.2);
}

// A grand as selected: its ambience is a reverb on the instrument's voices,
// heard after the note and its release are over, and the loudest note stays
// below full scale.
TEST(KeysPianoPack, TheClassicGrandPlaysThroughItsAmbience)
{
    install(33, Global::One);
    Player p(33);
    EXPECT_GT(p.rig.plugin->engine.voicing().reverbWet, 0.0f);
    for (const int key : {21, 60, 108}) {
        const size_t at = p.play(key, 127);
        p.run(24000);
        EXPECT_NEAR(1200.0 * std::log2(measuredHz(p.take.left, at + 12000, at + 24000) / expectedHz(key)), 0.0, 2.0)
            << key;
        p.release(key);
        p.run(48000);
    }
    EXPECT_LE(peakOf(p.take), 1.0f);
    // Long after the voices ended the reverb still rings.
    const size_t at = p.play(60, 127);
    p.run(4800);
    p.release(60);
    p.run(24000 + 4800);
    EXPECT_GT(sfzengine_test::rmsOf(p.take.left, at + 4800 + 24000, at + 4800 + 28800), 1e-4);
}

// Opcodes the engine does not play are counted and the program still plays;
// a program that maps nothing is refused and the one playing stays, with the
// instrument's values.
TEST(KeysPianoPack, IgnoredOpcodesLoadAndARefusedProgramChangesNothing)
{
    install(42, Global::One, "<control> hint_ram_based=1\n<group> region_label=Extra sustain_sw=on\n");
    Player p(42);
    ASSERT_EQ(p.rig.plugin->engine.numRegions(), 12 + 3);
    EXPECT_EQ(p.rig.plugin->engine.activeSlot()->ignoredOpcodes, 3);
    size_t at = p.play(69, 127);
    p.run(4800);
    EXPECT_NEAR(p.level(at + 1200, 440.0), kFundamental, 2e-3);
    p.release(69);
    p.run(48000);

    const fs::path other = packRoot() / qm1::presetBank[40].sfzPath;
    writeText(other, "<control> default_path=Samples/\n<region> sample=Missing.wav\n");
    p.rig.plugin->setParameter(qm1::kOutput, -6.0f);
    EXPECT_FALSE(p.rig.plugin->selectPreset(40));
    EXPECT_EQ(p.rig.plugin->loadStatus.load(), qm1::QM1Plugin::kNotLoadable);
    EXPECT_EQ(p.rig.plugin->currentRow.load(), 42);
    EXPECT_EQ(p.rig.plugin->getParameter(qm1::kOutput), -6.0f);
    at = p.play(69, 127);
    p.run(4800);
    EXPECT_NEAR(p.level(at + 1200, 440.0), kFundamental * db(-6.0), 2e-3);
}

// A program the engine refuses is worded with the engine's reason after its
// name in the editor's top bar, for a selection and a restored state alike:
// cut short before the step buttons could reach the credits link, whole in
// the tool tip.
TEST(KeysPianoPack, ARefusedProgramIsWordedWithItsReason)
{
    install(42, Global::One);
    const fs::path other = packRoot() / qm1::presetBank[40].sfzPath;
    writeText(other, "<control> default_path=Samples/\n<region> sample=Missing.wav\n");
    const QString reason =
        "no region has a sample that could be loaded (the sample \"Samples/Missing.wav\" was not found)";
    for (const bool restored : {false, true}) {
        SCOPED_TRACE(restored ? "restored" : "selected");
        Rig rig;
        QWidget window;
        auto* editor = static_cast<QM1Editor*>(rig.plugin->createEditor(&window));
        ASSERT_NE(editor, nullptr);
        editor->resize(1040, 600);
        if (restored) {
            const auto b = keys_test::blob(keys_test::defaults(), 40, other.string());
            ASSERT_TRUE(rig.plugin->loadState(b.data(), int(b.size())));
            editor->refreshFromPlugin();
        } else {
            editor->select(40);
        }
        EXPECT_EQ(QString::fromStdString(rig.plugin->refusal), reason);
        const room::TopBar& bar = *editor->topBar;
        EXPECT_TRUE(bar.alert);
        EXPECT_EQ(bar.subtitle, "could not be loaded: " + reason);
        EXPECT_EQ(bar.toolTip(), bar.title + " could not be loaded: " + reason);
        for (const ondrel::testfix::PaintedText& run : ondrel::testfix::paintedText(editor->topBar)) {
            if (run.text.startsWith("could not be loaded")) {
                EXPECT_LE(run.box.right(), bar.prevRect.left()) << run.text.toStdString();
            }
        }
        EXPECT_LT(bar.nextRect.right(), bar.creditsRect.left());
    }
}

} // namespace
} // namespace keystest::pack
