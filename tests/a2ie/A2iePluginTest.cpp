/*
 * Plays notes, controllers and parameter changes into a plug-in and checks the voice slots, stored
 * values and samples that result. Notes and controller changes are queued with a sample offset and
 * take effect in the next process call, so the tests render before they look at slots. Parameters
 * can be read back at once, and allNotesOff acts without a render. Each test builds its own rigs,
 * so the first note lands in slot 0.
 */
#include "A2ieRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace a2ieplugin {
namespace {

using a2ietest::Rig;

// Counts fading slots too, so a stolen note stays in the count until its fade ends.
int activeSlots(const Rig& rig)
{
    int n = 0;
    for (int i = 0; i < a2iei::Plugin::kVoices; ++i)
        n += rig->slot(i).active ? 1 : 0;
    return n;
}

// Skips fading slots, because after a retrigger the old and the new slot carry the same note
// number. Null means that no slot plays the note.
const a2iei::Plugin::Slot* slotOf(const Rig& rig, int note)
{
    for (int i = 0; i < a2iei::Plugin::kVoices; ++i)
        if (rig->slot(i).active && rig->slot(i).note == note && !rig->slot(i).fading)
            return &rig->slot(i);
    return nullptr;
}

TEST(A2iePlugin, Descriptor)
{
    Rig rig;
    ondrel::zdp::ZdpDescriptor d{};
    rig->describe(d);
    EXPECT_STREQ(d.id, "ondrel.a2ie");
    EXPECT_STREQ(d.name, "Sound Match");
    EXPECT_STREQ(d.vendor, "Ondrel");
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.version, 100);
    EXPECT_EQ(d.paramCount, 46);
}

TEST(A2iePlugin, NoteAtAnOffsetIsTheSameNoteShifted)
{
    // Noise and layer on, so every layer's timing is covered.
    const a2ie::Patch p = a2ietest::patchWith({{a2ietest::kNoiseLevel, -12.0}, {a2ietest::kSynthLevel, -6.0}});
    for (int offset : {1, 31, 32, 100, 255}) {
        for (int block : {64, 256, 1000}) {
            Rig a, b;
            for (int slot = 0; slot < a2ie::kKnobCount; ++slot) {
                const uint32_t id = a2ie::knobTable()[size_t(slot)].id;
                a->setParameter(id, p.values[id]);
                b->setParameter(id, p.values[id]);
            }
            a->noteOn(60, 0.8f, 0);
            b->noteOn(60, 0.8f, offset);
            const std::vector<float> x = a.render(3000, 256);
            // The note's offset lies in the first block.
            const std::vector<float> y = b.render(3000 + offset, std::max(block, offset + 1));
            for (int i = 0; i < offset; ++i)
                ASSERT_EQ(y[size_t(i)], 0.0f);
            for (int i = 0; i < 3000; ++i)
                ASSERT_EQ(y[size_t(i + offset)], x[size_t(i)])
                    << "offset " << offset << " block " << block << " at " << i;
        }
    }
}

TEST(A2iePlugin, VelocityLaw)
{
    Rig loud, unit, soft;
    loud->noteOn(60, 1.0f, 0);
    // Velocity 100 of 127 is the reference with gain 1. Full velocity gives (127 / 100)^1.5, about
    // 1.431, and velocity 0 still sounds, at 0.001 of the reference, instead of ending the note.
    unit->noteOn(60, 100.0f / 127.0f, 0);
    soft->noteOn(60, 0.0f, 0);
    const std::vector<float> a = loud.render(2000), b = unit.render(2000), c = soft.render(2000);
    const double peak = a2ietest::rms(b, 200, 2000);
    ASSERT_GT(peak, 0.01);
    EXPECT_NEAR(a2ietest::rms(a, 200, 2000) / peak, std::pow(1.27, 1.5), 1e-5);
    EXPECT_NEAR(a2ietest::rms(c, 200, 2000) / peak, 0.001, 1e-7);
    EXPECT_FLOAT_EQ(loud->slot(0).gain, float(std::pow(1.27, 1.5)));
    EXPECT_EQ(unit->slot(0).gain, 1.0f);
}

TEST(A2iePlugin, OutputGainsAndTheCopiedChannel)
{
    Rig plain, gained;
    plain->setParameter(193, 0.0f);
    // The two gains add in dB: 6 - 12 = -6 dB, a factor of about 0.501.
    gained->setParameter(192, 6.0f);
    gained->setParameter(193, -12.0f);
    plain->noteOn(57, 0.7f, 0);
    gained->noteOn(57, 0.7f, 0);
    const std::vector<float> a = plain.render(1024), b = gained.render(1024);
    EXPECT_NEAR(a2ietest::rms(b, 0, 1024) / a2ietest::rms(a, 0, 1024), std::pow(10.0, -6.0 / 20.0), 1e-5);
    EXPECT_EQ(gained.right, b);
}

TEST(A2iePlugin, SeventeenthHeldNoteFadesTheOldestWithin3ms)
{
    Rig rig;
    for (int n = 0; n < 16; ++n)
        rig->noteOn(40 + n, 0.8f, 0);
    rig.render(64);
    ASSERT_EQ(activeSlots(rig), 16);
    rig->noteOn(80, 0.8f, 0);
    // The fade takes 0.003 * 48000 = 144 samples. slotOf also misses a note that is still fading,
    // so it is the count of 16 that shows the slot of note 40 to be free again.
    rig.render(int(0.003 * 48000) + 1, 32);
    EXPECT_EQ(slotOf(rig, 40), nullptr);
    EXPECT_EQ(activeSlots(rig), 16);
    EXPECT_NE(slotOf(rig, 41), nullptr);
    EXPECT_NE(slotOf(rig, 80), nullptr);
}

TEST(A2iePlugin, SameNoteTwiceFadesTheFirst)
{
    Rig rig;
    rig->noteOn(60, 0.8f, 0);
    rig.render(256);
    rig->noteOn(60, 0.8f, 0);
    // One sample takes in the queued note but is far shorter than the fade, so both slots are
    // active. Slot 0 is still in use, which puts the new note in slot 1.
    rig.render(1);
    EXPECT_EQ(activeSlots(rig), 2);
    rig.render(int(0.003 * 48000), 16);
    EXPECT_EQ(activeSlots(rig), 1);
    EXPECT_EQ(rig->slot(1).note, 60);
    EXPECT_TRUE(rig->slot(1).held);
}

TEST(A2iePlugin, TwentyFirstNoteReusesTheQuietestFadingSlot)
{
    Rig rig;
    // From the 17th note on, each start sends an older note into its fade. Notes 17 to 20 span 4 *
    // 16 = 64 samples, less than the 144 of a fade, so 16 sounding and 4 fading slots are active
    // together.
    for (int n = 0; n < 20; ++n) {
        rig->noteOn(40 + n, 0.8f, 0);
        rig.render(16, 16);
    }
    ASSERT_EQ(activeSlots(rig), 20);
    rig->noteOn(90, 0.8f, 0);
    rig.render(1);
    EXPECT_NE(slotOf(rig, 90), nullptr);
    EXPECT_EQ(activeSlots(rig), 20);
}

TEST(A2iePlugin, PedalHoldsReleasedNotes)
{
    Rig rig;
    rig->noteOn(60, 0.8f, 0);
    rig->controlChange(64, 127, 10);
    rig->noteOff(60, 20);
    rig.render(256);
    const a2iei::Plugin::Slot* s = slotOf(rig, 60);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->voice.released());
    EXPECT_TRUE(s->sustained);
    // Pedal up falls at sample 256 + 5 = 261. The next multiple of 32 is 288 = 9 * 32, a release
    // time of 6 ms.
    rig->controlChange(64, 0, 5);
    rig.render(256);
    EXPECT_TRUE(s->voice.released());
    // Released at the first knot boundary at or after the samples delivered.
    EXPECT_DOUBLE_EQ(s->voice.releaseTime(), 9 * 32 / 48000.0);
}

TEST(A2iePlugin, EventsPastTheQueueAreDropped)
{
    Rig rig;
    // Note 10 is not playing, so these events do nothing but fill the queue. The note-on is event
    // 257 and finds no room.
    for (int i = 0; i < 256; ++i)
        rig->noteOff(10, 0);
    rig->noteOn(60, 0.8f, 0);
    const std::vector<float> x = rig.render(512);
    EXPECT_EQ(activeSlots(rig), 0);
    EXPECT_EQ(a2ietest::rms(x, 0, 512), 0.0);
}

TEST(A2iePlugin, OffsetBeyondTheBlockLandsAtItsEnd)
{
    Rig rig;
    // The event is not carried into the next block: the slot is active after this one, though its
    // 128 samples are silent.
    rig->noteOn(60, 0.8f, 5000);
    const std::vector<float> x = rig.render(128, 128);
    EXPECT_EQ(a2ietest::rms(x, 0, 128), 0.0);
    EXPECT_EQ(activeSlots(rig), 1);
}

TEST(A2iePlugin, NonFiniteParameterKeepsTheStoredValue)
{
    Rig rig;
    rig->setParameter(33, 0.75f);
    const uint32_t revision = rig->paramRevision.load();
    rig->setParameter(33, std::numeric_limits<float>::quiet_NaN());
    rig->setParameter(33, std::numeric_limits<float>::infinity());
    rig->setParameter(192, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(rig->getParameter(33), 0.75f);
    EXPECT_EQ(rig->getParameter(192), 0.0f);
    EXPECT_EQ(rig->paramRevision.load(), revision);
    rig->noteOn(60, 0.8f, 0);
    const std::vector<float> x = rig.render(2048);
    EXPECT_GT(a2ietest::rms(x, 0, 2048), 0.01);
    EXPECT_EQ(rig->params().tilt, a2ie::toNative(a2ietest::row(33), 0.75f));
    // Values are clamped to the published range; unknown ids are ignored.
    rig->setParameter(33, 3.0f);
    rig->setParameter(193, 100.0f);
    rig->setParameter(7, 0.5f);
    EXPECT_EQ(rig->getParameter(33), 1.0f);
    EXPECT_EQ(rig->getParameter(193), 48.0f);
    EXPECT_EQ(rig->getParameter(7), 0.0f);
}

TEST(A2iePlugin, EditorEditsAreReportedToTheHost)
{
    Rig rig;
    // The host is told the stored value, not the requested one: 9 is clamped to 6, and unknown id
    // 7 is reported as 0.
    rig->setParameterFromEditor(192, 9.0f);
    rig->setParameterFromEditor(7, 1.0f);
    ASSERT_EQ(rig.host.changes.size(), 2u);
    EXPECT_EQ(rig.host.changes[0].id, 192u);
    EXPECT_EQ(rig.host.changes[0].value, 6.0f);
    EXPECT_EQ(rig.host.changes[1].value, 0.0f);
}

TEST(A2iePlugin, AuditionLengthIsClampedToTheRenderRange)
{
    // At 48 samples per ms the range runs from 2400 (50 ms) to 144000 (3 s), and NaN takes the
    // lower end. Converting 1e30 * 48 straight to int32_t would be undefined, so the clamp must
    // come first.
    const struct {
        float ms;
        int32_t samples;
    } cases[] = {{1000.0f, 48000}, {1e30f, 144000}, {3.4e38f, 144000},
                 {10.0f, 2400},    {-5.0f, 2400},   {std::numeric_limits<float>::quiet_NaN(), 2400}};
    for (const auto& c : cases) {
        Rig rig;
        rig->auditionMs.store(c.ms);
        // The request carries the note plus one: 61 plays note 60.
        rig->auditionRequest.store(61);
        rig.render(64, 64);
        EXPECT_EQ(rig->auditionNote(), 60);
        EXPECT_EQ(rig->auditionRemaining.load(), c.samples) << c.ms;
        rig.render(64, 64);
        EXPECT_EQ(rig->auditionRemaining.load(), c.samples - 64) << c.ms;
    }
    Rig rig;
    rig->auditionMs.store(50.0f);
    rig->auditionRequest.store(70);
    // The block that starts the audition does not count down, hence 64 samples on top of the 2400.
    rig.render(2400 + 64, 64);
    EXPECT_EQ(rig->auditionNote(), -1);
    EXPECT_EQ(rig->auditionRemaining.load(), 0);
    EXPECT_TRUE(rig->slot(0).voice.released());
}

TEST(A2iePlugin, AllNotesOffReleasesEverything)
{
    Rig rig;
    rig->noteOn(60, 0.8f, 0);
    rig->noteOn(64, 0.8f, 0);
    rig->controlChange(64, 127, 0);
    rig.render(64);
    // Releases both notes at once, although the pedal is down and would hold them after a
    // note-off.
    rig->allNotesOff();
    EXPECT_TRUE(rig->slot(0).voice.released());
    EXPECT_TRUE(rig->slot(1).voice.released());
    EXPECT_FALSE(rig->slot(0).held);
}

} // namespace
} // namespace a2ieplugin
