// The plug-in object: descriptor, events at their offsets, controllers and
// bend, the full queue, Polyphony at prepare, the chorus rule and tail, the
// output gain, a host passing one output, and the retired user tables.
#include "BuiltPaths.h"
#include "Bundle.h"
#include "FloatModeGuard.h"
#include "SynthRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <xmmintrin.h>

namespace synthtest::plugin {
namespace {

using ysynth::YSynthPlugin;

bool silent(const std::vector<float>& x, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

int activeWithNote(const YSynthPlugin& p, int note)
{
    int n = 0;
    for (const auto& v : p.engine.allocator.voices)
        n += v.active && v.note == note ? 1 : 0;
    return n;
}

TEST(Plugin, BundleDescribesTheSynthesizer)
{
    std::string error;
    auto bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelYSynth"), error);
    ASSERT_TRUE(bundle) << error;
    const auto d = bundle->descriptor();
    EXPECT_STREQ(d.id, "ondrel.ondsynth");
    EXPECT_STREQ(d.name, "OndSynth");
    EXPECT_STREQ(d.vendor, "Ondrel");
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.version, 300);
    EXPECT_EQ(d.paramCount, 84);
    EXPECT_EQ(d.reserved, 0);
}

// Offsets 100, 10 and 500 in a 256-frame block: silence up to 100, the first
// two notes start there, the third after the block.
TEST(Plugin, EventsTakeEffectAtTheirOffsetsInArrivalOrder)
{
    SynthRig rig;
    rig->noteOn(60, 0.8f, 100);
    rig->noteOn(64, 0.8f, 10);
    rig->noteOn(67, 0.8f, 500);
    rig.block(256);
    EXPECT_TRUE(silent(rig.left, 0, 100));
    EXPECT_FALSE(silent(rig.left, 100, 256));
    EXPECT_EQ(activeWithNote(*rig.plugin, 60), 1);
    EXPECT_EQ(activeWithNote(*rig.plugin, 64), 1);
    EXPECT_EQ(activeWithNote(*rig.plugin, 67), 1);
    for (const auto& v : rig->engine.voices)
        if (v.note == 67) {
            EXPECT_EQ(v.env[0].level, 0.0f) << "the third note has not sounded yet";
        }
    EXPECT_EQ(rig->eventCount, 0);
}

TEST(Plugin, NegativeOffsetActsAtTheBlockStart)
{
    SynthRig early, atZero;
    early->noteOn(60, 0.8f, -5);
    atZero->noteOn(60, 0.8f, 0);
    early.block(256);
    atZero.block(256);
    EXPECT_EQ(early.left, atZero.left);
}

TEST(Plugin, BendFollowsBendRange)
{
    for (const float range : {2.0f, 12.0f}) {
        SynthRig rig;
        rig->setParameter(58, range);
        rig->pitchBend(2.0f, 0);
        rig.block(64);
        EXPECT_EQ(rig->engine.vp.bendSemitones, range);
    }
}

TEST(Plugin, ControllersReachTheEngine)
{
    SynthRig rig;
    rig->controlChange(64, 64, 0);
    rig.block(32);
    EXPECT_TRUE(rig->engine.sustain);
    rig->controlChange(64, 63, 0);
    rig->controlChange(1, 200, 0);
    rig->controlChange(74, 64, 0);
    rig->controlChange(7, 100, 0); // not one of ours
    EXPECT_EQ(rig->eventCount, 3);
    rig.block(32);
    EXPECT_FALSE(rig->engine.sustain);
    EXPECT_EQ(rig->engine.mp.wheel, 1.0f);
    EXPECT_FLOAT_EQ(rig->engine.mp.at, 64.0f / 127.0f);
}

TEST(Plugin, VelocityMapsToWholeStepsAndZeroPlays)
{
    SynthRig rig;
    rig->noteOn(60, 0.0f, 0);
    rig->noteOn(62, 0.5f, 0);
    rig.block(32);
    for (const auto& v : rig->engine.allocator.voices) {
        if (v.note == 60) {
            EXPECT_EQ(v.velocity, 1);
        }
        if (v.note == 62) {
            EXPECT_EQ(v.velocity, 64);
        }
    }
}

// Fault: a non-finite velocity or bend must not reach the engine.
TEST(Plugin, NonFiniteVelocityAndBendAreIgnored)
{
    SynthRig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    rig->noteOn(60, nan, 0);
    rig->noteOn(61, inf, 0);
    rig->pitchBend(nan, 0);
    rig->pitchBend(-inf, 0);
    EXPECT_EQ(rig->eventCount, 0);
    rig.block(64);
    EXPECT_EQ(rig->engine.vp.bendSemitones, 0.0f);
}

// Fault: with the queue full, a key-up or pedal release still gets through.
TEST(Plugin, FullQueueLosesNoReleases)
{
    SynthRig rig;
    rig->noteOn(60, 0.8f, 0);
    rig->controlChange(64, 127, 0);
    rig->noteOn(62, 0.8f, 0);
    rig.block(64);
    for (int i = 0; i < YSynthPlugin::kQueueSize; ++i)
        rig->controlChange(74, i % 128, 0);
    rig->noteOff(60, 10);
    rig->controlChange(64, 0, 20); // pedal up: note 62 would hang without it
    rig->noteOff(62, 5);
    rig.block(64);
    for (const auto& v : rig->engine.allocator.voices)
        if (v.active) {
            EXPECT_TRUE(v.released) << "note " << v.note;
        }
    for (const auto& v : rig->engine.voices)
        if (v.note == 60 || v.note == 62) {
            EXPECT_EQ(v.env[0].stage, ysynth::Envelope::kRelease) << "note " << v.note;
        }
    // Other events beyond the queue are dropped, as before.
    for (int i = 0; i < YSynthPlugin::kQueueSize + 3; ++i)
        rig->noteOn(70, 0.8f, 0);
    EXPECT_EQ(rig->eventCount, YSynthPlugin::kQueueSize);
}

TEST(Plugin, PolyphonyChangesAtTheNextPrepare)
{
    SynthRig rig;
    EXPECT_EQ(rig->engine.voiceCount, 16);
    rig->setParameter(57, 4.0f);
    rig.block(64);
    EXPECT_EQ(rig->engine.voiceCount, 16);
    rig->prepare(48000.0, 512);
    EXPECT_EQ(rig->engine.voiceCount, 4);
    rig->setParameter(57, 99.0f);
    rig->prepare(48000.0, 512);
    EXPECT_EQ(rig->engine.voiceCount, 32);
}

TEST(Plugin, ChorusRunsA100msTailAfterSwitchingOff)
{
    SynthRig rig;
    rig->setParameter(82, 2.0f);
    EXPECT_EQ(rig->chorus.getParameter(0), 1.0f);
    EXPECT_EQ(rig->chorus.getParameter(1), 50.0f);
    rig.block(512);
    rig->setParameter(82, 0.0f);
    EXPECT_EQ(rig->chorus.getParameter(1), 0.0f);
    EXPECT_EQ(rig->chorus.getParameter(0), 1.0f);
    rig.block(512);
    EXPECT_EQ(rig->chorusTail, 4800 - 512); // int(0.1 x 48000) counted in samples
    for (int b = 0; b < 8; ++b)
        rig.block(512);
    EXPECT_EQ(rig->chorusTail, 4800 - 9 * 512);
    rig.block(512);
    EXPECT_LE(rig->chorusTail, 0);
    rig->setParameter(83, 30.0f);
    rig->setParameter(82, 3.0f);
    EXPECT_EQ(rig->chorus.getParameter(0), 2.0f);
    EXPECT_EQ(rig->chorus.getParameter(1), 30.0f);
}

// Output 0 dB leaves the engine's samples untouched, bit for bit.
TEST(Plugin, OutputAtZeroDbIsBitExact)
{
    SynthRig rig;
    rig->setParameter(62, 0.0f);
    ysynth::WavetableSynthEngine engine;
    ysynth::PatchShell shell;
    ASSERT_TRUE(engine.prepare(48000.0, 16));
    for (uint32_t id = 0; id < 84; ++id)
        ysynth::applyParam(engine, shell, id, rig->getParameter(id));
    rig->noteOn(57, 1.0f, 0);
    engine.noteOn(57, 127);
    std::vector<float> l(512), r(512);
    for (int b = 0; b < 4; ++b) {
        rig.block(512);
        const ondrel::zdp::FloatModeGuard sameModeAsProcess;
        engine.process(l.data(), r.data(), 512);
        ASSERT_EQ(rig.left, l) << "block " << b;
        ASSERT_EQ(rig.right, r) << "block " << b;
    }
}

// Fault: a host passing one output gets the synthesizer there, also across
// blocks longer than the prepared size and with events inside them.
TEST(Plugin, OneOutputCarriesTheSynthesizer)
{
    for (const bool leftOnly : {true, false}) {
        SynthRig stereo(48000.0, 256), mono(48000.0, 256);
        for (SynthRig* r : {&stereo, &mono}) {
            (*r)->noteOn(60, 0.9f, 0);
            (*r)->noteOn(64, 0.9f, 700);
            (*r)->noteOff(60, 900);
        }
        stereo.block(1000);
        mono.block(1000, leftOnly, !leftOnly);
        EXPECT_EQ(leftOnly ? mono.left : mono.right, leftOnly ? stereo.left : stereo.right);
        EXPECT_FALSE(silent(stereo.left, 0, 1000));
    }
}

// Blocks run with flush-to-zero (the ladders and the chorus keep no denormal
// flush of their own) and give the host its floating-point mode back.
TEST(Plugin, HostFloatModeComesBack)
{
    SynthRig rig;
    rig->noteOn(60, 0.9f, 0);
    const unsigned ownMode = _mm_getcsr();
    constexpr unsigned kStatusFlags = 0x3Fu;
    for (const unsigned mode : {0x1F80u, 0x1F80u | 0x8040u, 0x1F80u | 0x6000u}) {
        for (const bool withRight : {true, false}) {
            _mm_setcsr(mode);
            const unsigned before = _mm_getcsr();
            rig.block(256, true, withRight);
            const unsigned after = _mm_getcsr();
            _mm_setcsr(ownMode);
            EXPECT_EQ(after & ~kStatusFlags, before & ~kStatusFlags) << std::hex << mode;
        }
    }
}

ysynth::UserTableData userTable(uint32_t frames, const char* name = "t")
{
    ysynth::UserTableData d;
    d.name = name;
    d.frames = frames;
    d.samples.resize(size_t(frames) * 2048);
    for (size_t i = 0; i < d.samples.size(); ++i)
        d.samples[i] = int16_t(std::lround(20000.0 * std::sin(2.0 * 3.141592653589793 * double(i % 2048) / 2048.0)));
    return d;
}

// Fault: a replaced table is freed only once no block can hold it, never by
// age alone while a block may still run.
TEST(Plugin, RetiredTableWaitsForTheAudioThread)
{
    SynthRig rig;
    ASSERT_TRUE(rig->setUserWavetable(0, userTable(1)));
    ASSERT_TRUE(rig->setUserWavetable(0, userTable(1, "second")));
    ASSERT_EQ(rig->retired.size(), 1u);
    std::weak_ptr<const ysynth::Wavetable> first = rig->retired[0].table;
    // Older than the second after which the table used to be freed regardless.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    rig->insideProcess = true; // a block is running, and the counter has not moved
    rig->sweepRetired();
    EXPECT_FALSE(first.expired());
    rig->blockCounter += 1;
    rig->sweepRetired();
    EXPECT_FALSE(first.expired());
    rig->blockCounter += 1;
    rig->sweepRetired();
    EXPECT_TRUE(first.expired());

    ASSERT_TRUE(rig->setUserWavetable(0, userTable(1, "third")));
    std::weak_ptr<const ysynth::Wavetable> second = rig->retired.back().table;
    rig->sweepRetired();
    EXPECT_FALSE(second.expired());
    rig->insideProcess = false; // no block running: nothing can hold it
    rig->sweepRetired();
    EXPECT_TRUE(second.expired());
}

// The audio thread plays the user table while the UI thread replaces it over
// and over: AddressSanitizer sees any table freed while a block reads it.
TEST(Plugin, TablesSwappedWhileAudioRuns)
{
    SynthRig rig(48000.0, 128);
    rig->setParameter(1, 5.0f);
    ASSERT_TRUE(rig->setUserWavetable(0, userTable(1)));
    rig->noteOn(60, 0.9f, 0);
    rig->noteOn(67, 0.9f, 0);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        float* out[2] = {l.data(), r.data()};
        while (!stop.load())
            rig->process(nullptr, out, 128);
    });
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(rig->setUserWavetable(i % 3 == 2 ? 1 : 0, userTable(1 + uint32_t(i % 2))));
    stop = true;
    audio.join();
    EXPECT_LE(rig->retired.size(), 24u);
}

TEST(Plugin, ProcessMarksItsSpan)
{
    SynthRig rig;
    const int32_t before = rig->blockCounter;
    rig.block(64);
    EXPECT_FALSE(rig->insideProcess);
    EXPECT_EQ(rig->blockCounter, before + 1);
}

TEST(Plugin, UserTableSlotsAndRefusals)
{
    SynthRig rig;
    EXPECT_FALSE(rig->setUserWavetable(0, userTable(65)));
    auto wrongCount = userTable(3);
    wrongCount.samples.resize(6000);
    EXPECT_FALSE(rig->setUserWavetable(0, wrongCount));
    EXPECT_EQ(rig->userData[0].frames, 0u);
    EXPECT_EQ(rig->installed[0], nullptr);
    EXPECT_TRUE(rig->setUserWavetable(3, userTable(2)));
    EXPECT_EQ(rig->userData[1].frames, 2u);
    ASSERT_NE(rig->installed[1], nullptr);
    rig->setParameter(10, 5.0f);
    EXPECT_EQ(rig->engine.vp.table[1], rig->installed[1].get());
    rig->clearUserWavetable(1);
    EXPECT_EQ(rig->installed[1], nullptr);
    EXPECT_EQ(rig->engine.vp.table[1], &rig->engine.bank->tables[3]);
}

TEST(Plugin, PrepareRebuildsUserTablesForANewRate)
{
    SynthRig rig;
    ASSERT_TRUE(rig->setUserWavetable(0, userTable(1)));
    const ysynth::Wavetable* at48 = rig->installed[0].get();
    rig->prepare(48000.0, 512);
    EXPECT_EQ(rig->installed[0].get(), at48);
    rig->prepare(44100.0, 512);
    ASSERT_NE(rig->installed[0], nullptr);
    EXPECT_EQ(rig->installed[0]->sampleRate, 44100.0);
}

} // namespace
} // namespace synthtest::plugin
