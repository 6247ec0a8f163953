// The two-slot wrapper: where loads go and when they may, the macro and
// voicing lines it injects, the macros and bus returns it sends, its events,
// scope and unload, with the engine it drives rendering real blocks.
#include "SfzEngine.h"
#include "HandOverClock.h"
#include "SfzRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace sfzengine_test::wrapper {

namespace {

// A looped constant 0.5, so a sounding note's level reads straight off the output.
const char* const kDcRegion = "<region> sample=dc.wav loop_mode=loop_continuous loop_start=0 loop_end=4799\n";

MemorySamples dcImages()
{
    return {{"dc.wav", floatWav(std::vector<float>(4800, 0.5f), 1, 48000)}};
}

// Its hand-over clock moves a whole wait at each read, so a load without
// blocks lands at once; a test that times a hand-over stops it.
struct WrapperRig {
    TestClock clock{kHandOverMs};
    SfzEngine engine;
    std::vector<float> left = std::vector<float>(size_t(kBlock)), right = std::vector<float>(size_t(kBlock));

    WrapperRig()
    {
        engine.prepare(kRate, kBlock);
        engine.setHandOverClock(clock.source());
    }

    bool load(const std::string& text, const std::string& path = "/nowhere/wrapper.sfz")
    {
        return engine.loadPresetTextWithSamples(path.c_str(), text.c_str(), dcImages());
    }

    // One block of `frames` (at most kBlock); answers the left channel.
    const std::vector<float>& block(int frames = kBlock)
    {
        float* out[2] = {left.data(), right.data()};
        engine.processAudio(out, 2, frames);
        return left;
    }
};

int countLines(const std::string& text, const std::string& line)
{
    int n = 0;
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1))
        ++n;
    return n;
}

TEST(SfzWrapperLoad, FirstLoadGoesToSlotAThenLoadsAlternate)
{
    WrapperRig rig;
    EXPECT_EQ(rig.engine.activeSlot(), nullptr);
    EXPECT_EQ(rig.engine.numRegions(), 0);
    ASSERT_TRUE(rig.load(kDcRegion, "/one.sfz"));
    EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotA());
    // From here only blocks end a hand-over: the clock stands still.
    rig.clock.setStep(0);
    HangGuard guard(rig.clock);
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* out[2] = {l.data(), r.data()};
        while (running.load()) {
            rig.engine.processAudio(out, 2, 64);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(rig.load(std::string(kDcRegion) + kDcRegion, "/two.sfz"));
    EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotB());
    EXPECT_EQ(rig.engine.numRegions(), 2);
    EXPECT_TRUE(rig.load(kDcRegion, "/three.sfz"));
    running = false;
    audio.join();
    guard.end();
    EXPECT_FALSE(guard.fired()) << "with blocks running a load sat out the whole wait";
    EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotA());
    EXPECT_EQ(rig.engine.slotA().path, "/three.sfz");
    EXPECT_EQ(rig.engine.slotB().path, "/two.sfz");
    EXPECT_EQ(rig.engine.slotA().generation.load(), 2);
    EXPECT_EQ(rig.engine.slotB().generation.load(), 1);
}

TEST(SfzWrapperLoad, RefusedLoadsLeaveThePlayingInstrument)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load(kDcRegion, "/kept.sfz"));
    const struct {
        const char* path;
        const char* text;
    } refused[] = {
        {"/x.sfz", "<global> volume=-6\n"},          // parses, no region
        {"/x.sfz", "<region> sample=missing.wav\n"}, // its only region dropped
        {"", kDcRegion},                             // no path
        {"/x.sfz", ""},                              // no text
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(rig.engine.loadPresetTextWithSamples(c.path, c.text, dcImages()));
        EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotA());
        char path[32];
        EXPECT_EQ(rig.engine.currentPreset(path, sizeof path), 9);
        EXPECT_STREQ(path, "/kept.sfz");
    }
    EXPECT_FALSE(rig.engine.loadPreset("/nowhere/at/all.sfz"));
    EXPECT_FALSE(rig.engine.loadPreset("/dev/zero")); // not a regular file
    EXPECT_FALSE(rig.engine.loadPreset(nullptr));
}

TEST(SfzWrapperLoad, FilesLoadWithTheirSamplesBesideThem)
{
    const std::string dir = ::testing::TempDir() + "wrapper_files";
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir + "/Dc.WAV", std::ios::binary)
            .write(dcImages()[0].second.data(), std::streamsize(dcImages()[0].second.size()));
        std::ofstream(dir + "/piano.sfz") << "<region> sample=dc.wav loop_mode=loop_continuous\n";
    }
    WrapperRig rig;
    ASSERT_TRUE(rig.engine.loadPreset((dir + "/piano.sfz").c_str()));
    EXPECT_EQ(rig.engine.numRegions(), 1);
    ASSERT_TRUE(rig.engine.reloadCurrent());
    EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotB());
    EXPECT_EQ(rig.engine.slotB().path, dir + "/piano.sfz");
    std::filesystem::remove_all(dir);
}

TEST(SfzWrapperLoad, ALoadWhileAnotherWrapperLoadsFailsAtOnce)
{
    // Without blocks the first load holds the bundle's load mutex for the
    // whole hand-over wait: here until the test moves its clock.
    WrapperRig first, second;
    first.clock.setStep(0);
    HangGuard guard(first.clock);
    bool firstLoaded = false;
    std::thread loader([&] { firstLoaded = first.load(kDcRegion); });
    const bool waiting = first.clock.awaitReads(1);
    const bool loaded = second.load(kDcRegion);
    const bool returnedAtOnce = !guard.fired();
    first.clock.advance(kHandOverMs);
    loader.join();
    guard.end();
    ASSERT_TRUE(waiting) << "the first load never reached its hand-over";
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(returnedAtOnce) << "the second load waited for the first";
    EXPECT_EQ(second.engine.lastLoadError(), "another load is still running");
    EXPECT_EQ(second.engine.activeSlot(), nullptr);
    EXPECT_TRUE(firstLoaded);
}

TEST(SfzWrapperLoad, VoicingAndVoiceCountChangesNeverWaitForALoad)
{
    WrapperRig rig;
    rig.clock.setStep(0);
    HangGuard guard(rig.clock);
    std::thread loader([&] { rig.load(kDcRegion); });
    const bool waiting = rig.clock.awaitReads(1);
    rig.engine.setVoicing({300.0f, 0.0f, 0.0f, -1200.0f});
    rig.engine.setNumVoices(3);
    const Voicing v = rig.engine.voicing();
    const bool returnedAtOnce = !guard.fired();
    rig.clock.advance(kHandOverMs);
    loader.join();
    guard.end();
    ASSERT_TRUE(waiting) << "the load never reached its hand-over";
    EXPECT_TRUE(returnedAtOnce) << "the calls waited for the load";
    EXPECT_EQ(v.filVeltrack, 300.0f);
    EXPECT_EQ(v.filegDepth, -1200.0f);
    EXPECT_EQ(rig.engine.numVoices(), 3);
}

// Without blocks a load lands when the hand-over wait has run out, not a
// millisecond before.
TEST(SfzWrapperLoad, WithoutBlocksALoadLandsWhenTheWaitRunsOut)
{
    WrapperRig rig;
    rig.clock.setStep(0);
    HangGuard guard(rig.clock);
    std::atomic<bool> done{false};
    bool loaded = false;
    std::thread loader([&] {
        loaded = rig.load(kDcRegion);
        done = true;
    });
    const bool waiting = rig.clock.awaitReads(1); // the read the wait's end is set from
    rig.clock.advance(kHandOverMs - 1);
    // A second read after the move means the first one found time left.
    const bool turned = rig.clock.awaitReads(rig.clock.reads() + 2, [&] { return done.load(); });
    const bool early = done.load();
    rig.clock.advance(1);
    loader.join();
    guard.end();
    ASSERT_TRUE(waiting && turned) << "the load never reached its hand-over";
    EXPECT_FALSE(early) << "the load landed before its wait ran out";
    EXPECT_FALSE(guard.fired()) << "the load still waited once its wait had run out";
    EXPECT_TRUE(loaded);
    EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotA());
}

TEST(SfzWrapperLoad, AVoiceCountReachesTheNextLoadedSlotOnly)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load(kDcRegion));
    rig.engine.setNumVoices(2);
    EXPECT_EQ(rig.engine.numVoices(), 2);
    for (int key = 60; key < 64; ++key)
        rig.engine.handleMidiEvent(0x90, key, 100, 0);
    rig.block();
    EXPECT_EQ(rig.engine.slotA().engine.activeVoices(), 4);
    ASSERT_TRUE(rig.load(kDcRegion));
    for (int key = 60; key < 64; ++key)
        rig.engine.handleMidiEvent(0x90, key, 100, 0);
    rig.block();
    EXPECT_EQ(rig.engine.slotB().engine.activeVoices(), 2);
    rig.engine.setNumVoices(0);
    EXPECT_EQ(rig.engine.numVoices(), 1);
    rig.engine.setNumVoices(1000);
    EXPECT_EQ(rig.engine.numVoices(), 256);
}

// A load into the slot a slow block still renders waits for that block to
// end and then lands: how long the host's blocks take never decides whether
// a load succeeds.
TEST(SfzWrapperLoad, ALoadWaitsOutASlowBlockInTheSlotItTargets)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load(std::string(kDcRegion) + "<region> sample=dc.wav loop_mode=loop_continuous tune=7\n"));
    rig.engine.setNumVoices(256);
    ASSERT_TRUE(rig.load(std::string(kDcRegion) + "<region> sample=dc.wav loop_mode=loop_continuous tune=7\n"));
    ASSERT_TRUE(rig.load(std::string(kDcRegion) + "<region> sample=dc.wav loop_mode=loop_continuous tune=7\n"));
    ASSERT_EQ(rig.engine.activeSlot(), &rig.engine.slotA());
    for (int key = 0; key < 128; ++key)
        rig.engine.handleMidiEvent(0x90, key, 100, 0);

    // One block of two seconds with 256 voices on slot A: the loads below
    // only parse (the rig's clock ends their first wait at once), so the
    // block outlasts them many times over.
    const int frames = 48000 * 2;
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    std::atomic<bool> finished{false};
    std::thread audio([&] {
        float* out[2] = {l.data(), r.data()};
        rig.engine.processAudio(out, 2, frames);
        finished = true;
    });
    while (rig.engine.blocksStarted() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(rig.load(kDcRegion, "/b.sfz")); // into slot B: idle
    const bool stillRendering = !finished.load();
    const bool landed = rig.load(kDcRegion, "/a.sfz"); // into slot A: waits for the block
    audio.join();
    ASSERT_TRUE(stillRendering) << "the long block ended too soon to test the hand-over";
    EXPECT_TRUE(landed);
    EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotA());
    EXPECT_EQ(rig.engine.slotA().regionCount, 1);
    EXPECT_EQ(rig.engine.slotA().path, "/a.sfz");
}

TEST(SfzWrapperLoad, UnloadLeavesBothSlotsWithThePlaceholderAndSilence)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load(kDcRegion));
    rig.engine.unload();
    char path[64];
    EXPECT_EQ(rig.engine.currentPreset(path, sizeof path), 16);
    EXPECT_STREQ(path, "<ondrel:empty:b>");
    EXPECT_EQ(rig.engine.numRegions(), 1);
    EXPECT_EQ(rig.engine.slotB().path, "<ondrel:empty:a>");
    rig.engine.handleMidiEvent(0x90, 60, 127, 0);
    for (float v : rig.block())
        EXPECT_EQ(v, 0.0f);
}

TEST(SfzWrapperLoad, UnloadSilencesThePlayingSlotOnTheAudioThread)
{
    // With both placeholder loads refused (another wrapper holds the load
    // mutex) the instrument stays, and its notes stop at the next block rather
    // than under the audio thread's feet.
    WrapperRig rig, other;
    ASSERT_TRUE(rig.load(kDcRegion));
    rig.engine.handleMidiEvent(0x90, 60, 127, 0);
    rig.block();
    ASSERT_EQ(rig.engine.slotA().engine.activeVoices(), 1);
    other.clock.setStep(0);
    HangGuard guard(other.clock);
    std::thread loader([&] { other.load(kDcRegion); });
    const bool waiting = other.clock.awaitReads(1);
    rig.engine.unload();
    const int voicesAfterUnload = rig.engine.slotA().engine.activeVoices();
    const bool returnedAtOnce = !guard.fired();
    other.clock.advance(kHandOverMs);
    loader.join();
    guard.end();
    ASSERT_TRUE(waiting) << "the other load never reached its hand-over";
    EXPECT_TRUE(returnedAtOnce) << "the unload waited for the other load";
    EXPECT_EQ(rig.engine.activeSlot(), &rig.engine.slotA());
    EXPECT_EQ(voicesAfterUnload, 1);
    rig.block();
    EXPECT_EQ(rig.engine.slotA().engine.activeVoices(), 0);
}

TEST(SfzWrapperText, MacroLinesGoWhereTheTextLeavesControllersFree)
{
    const std::string all =
        "amplitude_oncc7 locc74 set_cc73 x_cc72 locc71 hicc75 oncc102 oncc103 oncc104 oncc105 oncc106";
    const struct {
        const char* text;
        uint32_t mask;
    } masks[] = {
        {"<region> amplitude_oncc7=100", 1u << 0},
        {"<region> hicc74=100", 1u << 1},
        {"<region> amplitude_oncc74=100", 1u << 1}, // cc7 inside cc74 does not count
        {"// oncc7 in a comment", 1u << 0},
        {"cc7=1 at the start", 0},
        {"<region> locc7x=1 oncc70=1 on-cc7", 1u << 0}, // a letter after the number still counts
        {"<region> AMPLITUDE_ONCC7=1", 1u << 0},
        {all.c_str(), kAllMacros},
    };
    for (const auto& c : masks)
        EXPECT_EQ(nativeCcMask(c.text), c.mask) << c.text;

    const std::string free = injectMacros("<region> sample=a.wav\n", 0, {});
    EXPECT_EQ(free.rfind("<global> amplitude_oncc7=100 cutoff=1000 cutoff_oncc74=9600 fil_type=lpf_2p"
                         " ampeg_attack_oncc73=2 ampeg_release_oncc72=4 resonance_oncc71=24 ",
                         0),
              0u)
        << free;
    EXPECT_NE(free.find(" fileg_release_oncc106=4 <region> sample=a.wav\n"), std::string::npos) << free;

    const std::string own7 = injectMacros("<region> amplitude_oncc7=50\n", nativeCcMask("amplitude_oncc7"), {});
    EXPECT_EQ(countLines(own7, "amplitude_oncc7"), 1);
    EXPECT_EQ(countLines(own7, " cutoff=1000 "), 1);
    const std::string own74 = injectMacros("<region> hicc74=3\n", nativeCcMask("hicc74"), {});
    EXPECT_EQ(countLines(own74, " cutoff=1000 "), 0);
    EXPECT_EQ(countLines(own74, " amplitude_oncc7=100 "), 1);

    // The text keeps its line numbers; every <global> starts the level again
    // and gets the lines; a header in a comment is not the header; a
    // directive on the first line still begins a token.
    EXPECT_EQ(injectMacros("<GLOBAL> volume=-3\n<global>\n<region>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "<GLOBAL> fileg_depth=5  volume=-3\n<global> fileg_depth=5 \n<region>\n");
    EXPECT_EQ(injectMacros("// <global>\n<global>\n<region>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "// <global>\n<global> fileg_depth=5 \n<region>\n");
    EXPECT_EQ(injectMacros("<region>\n", kAllMacros, {}), "<global> <region>\n");
    EXPECT_EQ(injectMacros(" #define $A 1\n<region>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "<global> fileg_depth=5 <control>  #define $A 1\n<region>\n");
    EXPECT_EQ(injectMacrosAfterGlobals("<group>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}), "<group>\n");
    EXPECT_EQ(injectMacrosAfterGlobals("<global> // <global>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "<global> fileg_depth=5  // <global>\n");
    // Nor is one in a block comment, over lines or inside one, nor does a
    // directive after a comment on the first line lose its token.
    EXPECT_EQ(injectMacros("/*\n<global>\n*/\n<global>\n<region>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "/*\n<global>\n*/\n<global> fileg_depth=5 \n<region>\n");
    EXPECT_EQ(injectMacros("/* <global> */ <region>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "<global> fileg_depth=5 /* <global> */ <region>\n");
    EXPECT_EQ(injectMacros("/* c */ #define $A 1\n<region>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "<global> fileg_depth=5 <control> /* c */ #define $A 1\n<region>\n");
    EXPECT_EQ(injectMacrosAfterGlobals("// x /*\n<global>\n/* <global> */\n", kAllMacros, {-100.0f, 0.0f, 0.0f, 5.0f}),
              "// x /*\n<global> fileg_depth=5 \n/* <global> */\n");
    EXPECT_EQ(injectMacros("<region>\n", kAllMacros, {-100.0f, 0.0f, 0.0f, -1200.0f}),
              "<global> fileg_depth=-1200 <region>\n");
    EXPECT_EQ(injectMacros("<region>\n", kAllMacros, {599.5f, 0.0f, 0.0f, 0.4f}),
              "<global> fil_veltrack=600 fileg_depth=0 <region>\n");
    const std::string effects = injectMacros("<region>\n", kAllMacros, {0.0f, 12.25f, 30.0f, 0.0f});
    EXPECT_EQ(effects, "<global> <region>\n\n\n<effect>\nbus=main\ntype=strings\nstrings_number=88\n"
                       "strings_wet=12.2\n\n\n<effect>\nbus=main\ndirecttomain=100\ntype=fverb\n"
                       "reverb_type=chamber\nreverb_input=100\nreverb_dry=100\nreverb_wet=30.0\nreverb_size=32\n"
                       "reverb_tone=72\nreverb_damp=38\nreverb_predelay=0.012\n");
}

// A host may set LC_NUMERIC to a locale whose decimal separator is a comma;
// the injected numbers keep their point. The locale is compiled into a
// temporary folder, since the machine need not have it installed.
TEST(SfzWrapperText, InjectedNumbersIgnoreTheLocale)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wrapper-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef (package locales) could not build de_DE";
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string text = injectMacros("<region>\n", kAllMacros, {0.0f, 12.5f, 30.25f, 0.0f});
    std::setlocale(LC_NUMERIC, "C");
    if (old)
        setenv("LOCPATH", saved.c_str(), 1);
    else
        unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    EXPECT_STREQ(probe, "1,5"); // the locale was in force
    EXPECT_NE(text.find("strings_wet=12.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("reverb_wet=30.2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("reverb_predelay=0.012\n"), std::string::npos) << text;
}

TEST(SfzWrapperText, TheLoadedInstrumentCarriesTheInjectedOpcodes)
{
    WrapperRig rig;
    rig.engine.setVoicing({450.0f, 0.0f, 0.0f, 600.0f});
    ASSERT_TRUE(rig.load("<region> sample=dc.wav amplitude_oncc7=50\n"));
    const SfzEngine::Slot& slot = *rig.engine.activeSlot();
    EXPECT_EQ(slot.nativeCcMask, 1u);
    const Region& r = slot.engine.region(0);
    EXPECT_EQ(r.shape.at(egParam(ShapeEg::Fil, EgField::Depth)), 600.0f);
    EXPECT_EQ(r.shape.at(kFilVeltrack), 450.0f);
    EXPECT_TRUE(r.shape.filter);
    EXPECT_EQ(r.shape.at(kCutoff), 1000.0f);
    int amplitude7 = 0, cutoff74 = 0;
    for (const CcModulation& m : r.ccMods)
        amplitude7 += m.target == CcTarget::Amplitude && m.cc == 7 ? 1 : 0;
    for (const ShapeCc& m : r.shape.ccs)
        cutoff74 += m.param == kCutoff && m.cc == 74 && m.amount == 9600.0f ? 1 : 0;
    EXPECT_EQ(amplitude7, 1);
    EXPECT_EQ(cutoff74, 1);
}

TEST(SfzWrapperAudio, MacroValuesReachTheEngineUnlessTheTextBindsTheController)
{
    const struct {
        const char* name;
        std::string text;
        float macro7;
        float level;
    } cases[] = {
        {"injected amplitude follows the macro", kDcRegion, 0.5f, 0.25f},
        {"full macro", kDcRegion, 1.0f, 0.5f},
        {"clamped above 1", kDcRegion, 3.0f, 0.5f},
        // The text's own amplitude_oncc7 sees controller 7 at its default.
        {"own binding", std::string("<region> sample=dc.wav loop_mode=loop_continuous amplitude_oncc7=100\n"), 0.2f,
         0.5f * 100.0f / 127.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WrapperRig rig;
        ASSERT_TRUE(rig.load(c.text));
        rig.engine.setMacroParam(7, c.macro7);
        rig.engine.handleMidiEvent(0x90, 60, 127, 0);
        rig.block();
        EXPECT_NEAR(rig.block()[kBlock - 1], c.level, 1e-4);
    }
}

// The attack a note starts with is read when it starts: a macro moved before
// the note's block (or set before the load that block plays) must reach the
// engine ahead of the note, not at the block's start after it.
TEST(SfzWrapperAudio, MacroValuesGoAheadOfANoteInTheirBlock)
{
    const struct {
        const char* name;
        bool blockBefore; // a block already played the loaded slot
        int offset;
    } cases[] = {
        {"the block a load arrives", false, 0},
        {"the block a macro moves", true, 0},
        {"later in that block", true, 100},
    };
    // ampeg_attack_oncc73=2 at half the controller: a linear one-second attack.
    const double attackFrames = 1.0 * kRate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WrapperRig rig;
        ASSERT_TRUE(rig.load(kDcRegion));
        if (c.blockBefore)
            rig.block();
        rig.engine.setMacroParam(73, 0.5f);
        rig.engine.handleMidiEvent(0x90, 60, 127, c.offset);
        const float level = rig.block()[kBlock - 1];
        EXPECT_GT(level, 0.0f);
        EXPECT_NEAR(level, 0.5 * (kBlock - 1 - c.offset) / attackFrames, 1e-3);
    }
}

// A text as an SF2 converter writes it, with a region its author disabled:
// nothing in a comment plays, and the macro lines still reach the live
// regions.
TEST(SfzWrapperAudio, CommentedOutHeadersAndRegionsDoNotPlay)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load("/*\n"
                         "// ****\n"
                         "// Parent file    : F:/Recording/x.sf2\n"
                         "<global> amplitude=0\n"
                         "*/\n"
                         "<region> key=60 sample=dc.wav loop_mode=loop_continuous loop_start=0 loop_end=4799\n"
                         "/*\n"
                         "<region> key=62 sample=dc.wav loop_mode=loop_continuous loop_start=0 loop_end=4799\n"
                         "*/\n"));
    EXPECT_EQ(rig.engine.numRegions(), 1);
    rig.engine.setMacroParam(7, 0.5f);
    rig.engine.handleMidiEvent(0x90, 62, 127, 0);
    rig.block();
    EXPECT_EQ(rig.block()[kBlock - 1], 0.0f);
    rig.engine.handleMidiEvent(0x90, 60, 127, 0);
    rig.block();
    EXPECT_NEAR(rig.block()[kBlock - 1], 0.25f, 1e-4);
}

TEST(SfzWrapperAudio, ControllerResetKeepsTheMacroValues)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load(kDcRegion));
    rig.engine.setMacroParam(7, 0.5f);
    rig.engine.handleMidiEvent(0x90, 60, 127, 0);
    rig.block();
    rig.engine.handleMidiEvent(0xB0, 121, 0, 100);
    const std::vector<float>& out = rig.block();
    EXPECT_NEAR(out[99], 0.25f, 1e-4);
    EXPECT_NEAR(out[kBlock - 1], 0.25f, 1e-4);
    EXPECT_NEAR(rig.block()[kBlock - 1], 0.25f, 1e-4);
}

TEST(SfzWrapperAudio, BusReturnsAreForcedEveryBlockUntilReleased)
{
    // The region sends all of its signal to fx1, a bus without effects.
    WrapperRig rig;
    ASSERT_TRUE(rig.load(std::string("<region> sample=dc.wav loop_mode=loop_continuous effect1=100\n"
                                     "<effect> bus=fx1 fx1tomain=100\n")));
    rig.engine.handleMidiEvent(0x90, 60, 127, 0);
    const struct {
        int bus;
        float gain;
        float level; // direct 0.5 plus fx1's 0.5 at its return
    } steps[] = {
        {1, 0.5f, 0.75f}, {1, -1.0f, 0.75f}, {5, 3.0f, 0.75f}, {0, 3.0f, 0.75f},
        {1, 0.0f, 0.5f},  {1, 2.0f, 1.5f},   {1, NAN, 1.5f},
    };
    for (const auto& s : steps) {
        rig.engine.setEffectReturn(s.bus, s.gain);
        rig.block();
        EXPECT_NEAR(rig.block()[kBlock - 1], s.level, 1e-4) << s.bus << " " << s.gain;
    }
    EXPECT_EQ(rig.engine.effectReturn(1), -1.0f);
    // A load rebuilds the buses from the text.
    ASSERT_TRUE(rig.load(std::string("<region> sample=dc.wav loop_mode=loop_continuous effect1=100\n"
                                     "<effect> bus=fx1 fx1tomain=100\n")));
    rig.engine.handleMidiEvent(0x90, 60, 127, 0);
    rig.block();
    EXPECT_NEAR(rig.block()[kBlock - 1], 1.0f, 1e-4);
}

TEST(SfzWrapperAudio, EventsAreForwardedByStatusAtClampedOffsets)
{
    WrapperRig rig;
    rig.engine.prepare(kRate, 256);
    ASSERT_TRUE(rig.load(kDcRegion));
    rig.engine.handleMidiEvent(0x93, 60, 127, 5000); // channel ignored, offset to 255
    std::vector<float> out = rig.block(kBlock);
    EXPECT_EQ(out[254], 0.0f);
    EXPECT_GT(out[255], 0.0f);
    EXPECT_NEAR(out[kBlock - 1], 0.5f, 1e-4);
    rig.engine.handleMidiEvent(0x90, 60, 0, -7); // velocity 0: a note-off at frame 0
    rig.block();
    EXPECT_EQ(rig.engine.activeSlot()->engine.activeVoices(), 0);
    rig.engine.handleMidiEvent(0x90, 60 + 128, 127 + 256, 0); // data masked to 7 bits
    rig.engine.handleMidiEvent(0xA0, 60, 0, 0);               // pressure ignored
    rig.engine.handleMidiEvent(0xC0, 60, 0, 0);
    rig.block();
    EXPECT_EQ(rig.engine.activeSlot()->engine.activeVoices(), 1);
    rig.engine.allNotesOff(0);
    rig.block();
    EXPECT_EQ(rig.engine.activeSlot()->engine.activeVoices(), 0);
}

// All notes off ends what the pedal holds and lets the pedal go, so a note
// played afterwards ends at its own note-off although no pedal-up came.
TEST(SfzWrapperAudio, AllNotesOffLetsThePedalGo)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load(kDcRegion));
    rig.engine.handleMidiEvent(0xB0, 64, 127, 0);
    rig.engine.handleMidiEvent(0x90, 60, 127, 0);
    rig.engine.handleMidiEvent(0x80, 60, 0, 10);
    EXPECT_NEAR(rig.block()[kBlock - 1], 0.5f, 1e-4) << "held by the pedal";
    rig.engine.allNotesOff(0);
    rig.block();
    EXPECT_EQ(rig.engine.activeSlot()->engine.activeVoices(), 0);
    rig.engine.handleMidiEvent(0x90, 62, 127, 0);
    rig.engine.handleMidiEvent(0x80, 62, 0, 10);
    rig.block();
    EXPECT_EQ(rig.engine.activeSlot()->engine.activeVoices(), 0);
    EXPECT_EQ(rig.block()[kBlock - 1], 0.0f);
}

TEST(SfzWrapperAudio, ScopeHoldsTheNewestMonoSamplesOldestFirst)
{
    WrapperRig rig;
    std::vector<float> got(5000, -1.0f);
    EXPECT_EQ(rig.engine.readScope(got.data(), 5000), 2048);
    EXPECT_EQ(rig.engine.readScope(nullptr, 5), 0);
    EXPECT_EQ(rig.engine.readScope(got.data(), 0), 0);
    ASSERT_TRUE(rig.load(kDcRegion));
    rig.engine.setMacroParam(7, 0.5f);
    for (int b = 0; b < 4; ++b)
        rig.block();
    rig.engine.handleMidiEvent(0x90, 60, 127, 100);
    rig.block(200);
    ASSERT_EQ(rig.engine.readScope(got.data(), 5000), 2048);
    EXPECT_EQ(got[2047 - 100], 0.0f);
    EXPECT_GT(got[2047 - 99], 0.0f);
    EXPECT_NEAR(got[2047], 0.25f, 1e-4);
}

TEST(SfzWrapperAudio, WithoutContentEveryChannelIsSilence)
{
    WrapperRig rig;
    std::vector<float> a(64, 1.0f), b(64, 1.0f), c(64, 1.0f);
    float* out[3] = {a.data(), b.data(), c.data()};
    rig.engine.processAudio(out, 3, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(a[size_t(i)] + b[size_t(i)] + c[size_t(i)], 0.0f);
    a.assign(64, 1.0f);
    rig.engine.processAudio(out, 1, 64); // too few channels: untouched
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(rig.engine.blocksStarted(), 2u);
    char path[8];
    EXPECT_EQ(rig.engine.currentPreset(path, sizeof path), 0);
    EXPECT_STREQ(path, "");
}

TEST(SfzWrapperAudio, CurrentPresetNeedsRoomForTheTerminator)
{
    WrapperRig rig;
    ASSERT_TRUE(rig.load(kDcRegion, "/abcde.sfz")); // 10 characters
    char path[16] = "xxxxxxxxxxxxxxx";
    EXPECT_EQ(rig.engine.currentPreset(path, 10), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(rig.engine.currentPreset(path, 11), 10);
    EXPECT_STREQ(path, "/abcde.sfz");
    EXPECT_EQ(rig.engine.currentPreset(nullptr, 11), 0);
}

} // namespace

} // namespace sfzengine_test::wrapper
