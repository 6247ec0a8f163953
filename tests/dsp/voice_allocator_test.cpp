/*
 * Plays note-ons and note-offs into the voice allocator and checks which slot answers, how the
 * answer is packed and what the voice records hold afterwards. Scripted scenarios pin the order in
 * which slots are chosen, and a random run checks that the slots returned stay in range. The tests
 * share the allocator's public records: they write level and active directly to imitate a fading
 * or finished voice, and the next note-on decides from those values. setVoiceCount comes first in
 * each test and also acts as the full reset.
 */
#include "voice_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using zdpdsp::VoiceAllocator;

namespace dsp_test::voice_allocator {
namespace {

// Flags sit above the low 32 bits of the note-on result, so narrowing to 32 bits leaves the bare
// slot. Stealing slot 2 reads 2 + 2^32 = 4294967298.
constexpr std::int64_t kStolen = std::int64_t{1} << 32;
constexpr std::int64_t kReused = std::int64_t{1} << 40;

// The first three go through the allocator; SetLevel and Finish write the voice record directly.
enum class Op { On, Off, OffSustained, SetLevel, Finish };

struct Step {
    Op op;
    int arg;             // note, or slot for SetLevel/Finish
    float level;         // SetLevel only
    std::int64_t expect; // On: whole result; Off: slot; others ignored
};

// A bare slot number as the expectation also demands that neither flag is set.
Step on(int note, std::int64_t expect)
{
    return {Op::On, note, 0.0f, expect};
}
// An expected slot of -1 means that no voice matches the key.
Step off(int note, int expectSlot)
{
    return {Op::Off, note, 0.0f, expectSlot};
}
Step offSustained(int note, int expectSlot)
{
    return {Op::OffSustained, note, 0.0f, expectSlot};
}
Step setLevel(int slot, float level)
{
    return {Op::SetLevel, slot, level, 0};
}
Step finish(int slot)
{
    return {Op::Finish, slot, 0.0f, 0};
}

struct Scenario {
    std::string name;
    int voiceCount;
    std::vector<Step> steps;
};

} // namespace

TEST(VoiceAllocator, ScenariosFollowThePriorityRules)
{
    // Together the rows fix the order of choice: the newest releasing voice of the same key, then
    // the lowest free slot, then the quietest releasing voice, then the oldest held one. In the
    // second row 64 steals slot 0 and becomes the newest voice there, so 65 takes slot 1.
    const std::vector<Scenario> scenarios = {
        {"free slots fill from index 0", 4, {on(60, 0), on(61, 1), on(62, 2)}},
        {"a fifth held note steals the oldest",
         4,
         {on(60, 0), on(61, 1), on(62, 2), on(63, 3), on(64, 0 | kStolen), on(65, 1 | kStolen)}},
        {"the quietest releasing voice goes before the oldest",
         4,
         {on(60, 0), on(61, 1), on(62, 2), on(63, 3), off(61, 1), off(62, 2), setLevel(1, 0.2f), setLevel(2, 0.1f),
          on(70, 2 | kStolen)}},
        {"equal release levels take the first slot",
         4,
         {on(60, 0), on(61, 1), on(62, 2), on(63, 3), off(63, 3), off(62, 2), setLevel(2, 0.3f), setLevel(3, 0.3f),
          on(70, 2 | kStolen)}},
        {"the same key reuses its releasing voice even with free slots",
         8,
         {on(60, 0), off(60, 0), on(60, 0 | kReused)}},
        {"of two releasing voices of a key the newer is reused",
         8,
         {on(60, 0), on(60, 1), off(60, 0), off(60, 1), on(60, 1 | kReused)}},
        {"a finished voice frees its slot", 2, {on(60, 0), on(61, 1), finish(0), on(62, 0)}},
        {"note-off of an unknown key matches nothing", 4, {on(60, 0), off(61, -1), off(60, 0), off(60, -1)}},
        {"a key pressed twice releases the older voice first", 4, {on(60, 0), on(60, 1), off(60, 0), off(60, 1)}},
        {"with the pedal down a second note-off reaches the newer voice",
         4,
         {on(60, 0), on(60, 1), offSustained(60, 0), offSustained(60, 1), off(60, -1)}},
        {"a sustained voice is not reused: it still sounds", 4, {on(60, 0), offSustained(60, 0), on(60, 1)}},
        {"a stolen slot belongs to the new note", 1, {on(60, 0), on(61, 0 | kStolen), off(60, -1), off(61, 0)}},
    };

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        VoiceAllocator alloc;
        alloc.setVoiceCount(s.voiceCount);
        int index = 0;
        for (const Step& step : s.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            switch (step.op) {
            case Op::On: {
                const std::int64_t r = alloc.noteOn(step.arg, 100);
                EXPECT_EQ(r, step.expect);
                // Drops the flags. The scenarios need at least one voice, since the answer for
                // none would mask to 0x7FFFFFFF and index far outside the records.
                const int slot = static_cast<int>(r & 0x7FFFFFFF);
                EXPECT_TRUE(alloc.voices[slot].active);
                // A stolen or reused slot must look like a fresh one: a voice that had faded to
                // 0.1 starts again at level 1 with its release mark gone.
                EXPECT_FALSE(alloc.voices[slot].released);
                EXPECT_EQ(alloc.voices[slot].note, step.arg);
                EXPECT_EQ(alloc.voices[slot].level, 1.0f);
                break;
            }
            case Op::Off:
            case Op::OffSustained: {
                const bool sustain = step.op == Op::OffSustained;
                const int slot = alloc.noteOff(step.arg, sustain);
                EXPECT_EQ(slot, step.expect);
                if (slot >= 0) {
                    // A note-off sets one mark or the other. A sustained voice is not yet
                    // releasing, so it is neither reused by its key nor found by a second
                    // note-off.
                    EXPECT_EQ(alloc.voices[slot].sustained, sustain);
                    EXPECT_EQ(alloc.voices[slot].released, !sustain);
                }
                break;
            }
            case Op::SetLevel:
                alloc.voices[step.arg].level = step.level;
                break;
            case Op::Finish:
                // Clearing active alone frees the slot; the next note-on takes it without the
                // stolen flag.
                alloc.voices[step.arg].active = false;
                break;
            }
        }
    }
}

TEST(VoiceAllocator, NoVoicesAnswersMinusOneAndChangesNothing)
{
    VoiceAllocator alloc;
    alloc.setVoiceCount(0);
    // The -1 is confined to the low 32 bits, so the 64-bit value is positive. A caller has to
    // narrow it before testing the sign, as the next line does.
    EXPECT_EQ(alloc.noteOn(60, 100), std::int64_t{0x00000000FFFFFFFF});
    EXPECT_EQ(static_cast<int>(static_cast<std::uint32_t>(alloc.noteOn(60, 100))), -1);
    EXPECT_EQ(alloc.nextStamp, 1u);
    EXPECT_FALSE(alloc.voices[0].active);
    EXPECT_EQ(alloc.noteOff(60, false), -1);
}

TEST(VoiceAllocator, SetVoiceCountClampsAndClearsEveryRecord)
{
    const struct {
        int requested;
        int stored;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {16, 16}, {64, 64}, {65, 64}, {1000, 64}};
    for (const auto& c : cases) {
        VoiceAllocator alloc;
        alloc.setVoiceCount(64);
        // Dirties the records first: 64 notes fill the slots, the last six steal slots 0 to 5, and
        // releasing key 69 marks slot 5.
        for (int i = 0; i < 70; ++i)
            alloc.noteOn(i, i);
        alloc.noteOff(69, false);
        alloc.setVoiceCount(c.requested);
        EXPECT_EQ(alloc.voiceCount, c.stored) << c.requested;
        EXPECT_EQ(alloc.nextStamp, 1u);
        // Walks the whole array, so slots beyond the new count must be cleared too.
        for (const auto& v : alloc.voices) {
            EXPECT_FALSE(v.active || v.released || v.sustained);
            EXPECT_EQ(v.note, -1);
            EXPECT_EQ(v.velocity, 0);
            EXPECT_EQ(v.stamp, 0u);
            EXPECT_EQ(v.level, 0.0f);
        }
    }
}

TEST(VoiceAllocator, StampsAndVelocityAreRecorded)
{
    VoiceAllocator alloc;
    alloc.setVoiceCount(3);
    alloc.noteOn(40, 7);
    alloc.noteOn(41, 127);
    // Stamps count from 1, which leaves 0 for a record that has held no note since the last clear.
    EXPECT_EQ(alloc.voices[0].stamp, 1u);
    EXPECT_EQ(alloc.voices[1].stamp, 2u);
    EXPECT_EQ(alloc.voices[0].velocity, 7);
    EXPECT_EQ(alloc.voices[1].velocity, 127);
    EXPECT_EQ(alloc.nextStamp, 3u);
}

TEST(VoiceAllocator, SlotsStayBelowTheVoiceCountUnderRandomPlaying)
{
    // A fixed seed and plain remainders, rather than a library distribution, repeat the same
    // sequence on every platform.
    std::mt19937 rng(1234);
    for (int count : {1, 2, 5, 17, 64}) {
        VoiceAllocator alloc;
        alloc.setVoiceCount(count);
        for (int i = 0; i < 2000; ++i) {
            const int note = static_cast<int>(rng() % 12) + 60;
            switch (rng() % 4) {
            case 0:
            case 1: {
                const std::int64_t r = alloc.noteOn(note, 100);
                const int slot = static_cast<int>(r & 0x7FFFFFFF);
                ASSERT_GE(static_cast<int>(static_cast<std::uint32_t>(r)), 0);
                ASSERT_LT(slot, count);
                // Nothing may be set apart from the slot bits and the two flags.
                ASSERT_EQ(r & ~(0x7FFFFFFFll | kStolen | kReused), 0);
                break;
            }
            case 2: {
                const int slot = alloc.noteOff(note, rng() % 2 == 0);
                // No lower bound here, because -1 is a valid answer for a key that is not held.
                ASSERT_LT(slot, count);
                break;
            }
            default: {
                const int slot = static_cast<int>(rng() % static_cast<unsigned>(count));
                // Imitates a decaying voice: from level 1 the fourth halving gives 0.0625, below
                // 0.1, and frees the slot.
                alloc.voices[slot].level *= 0.5f;
                if (alloc.voices[slot].level < 0.1f)
                    alloc.voices[slot].active = false;
            }
            }
        }
    }
}

} // namespace dsp_test::voice_allocator

namespace dsp_test::voice_allocator {

TEST(VoiceAllocator, SerialClockRunsBesideTheStampsAndRestartsWithThem)
{
    VoiceAllocator alloc;
    alloc.setVoiceCount(2);
    EXPECT_EQ(alloc.nextSerial, 1u);
    alloc.noteOn(40, 1);
    alloc.noteOn(41, 1);
    alloc.noteOn(42, 1); // steals slot 0
    EXPECT_EQ(alloc.voices[0].serial, 3u);
    EXPECT_EQ(alloc.voices[1].serial, 2u);
    EXPECT_EQ(alloc.nextSerial, 4u);
    // Owners may move the stamp clock alone; the serial clock keeps counting.
    alloc.nextStamp = 100;
    // Makes slot 1 the releasing voice, so key 43 lands there rather than on slot 0.
    alloc.noteOff(41, false);
    alloc.noteOn(43, 1);
    EXPECT_EQ(alloc.voices[1].stamp, 100u);
    EXPECT_EQ(alloc.voices[1].serial, 4u);
    alloc.setVoiceCount(2);
    EXPECT_EQ(alloc.nextSerial, 1u);
    EXPECT_EQ(alloc.voices[1].serial, 0u);
}

} // namespace dsp_test::voice_allocator
