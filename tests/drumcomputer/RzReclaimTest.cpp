// Freeing replaced folder kits while the audio thread plays them: a retrigger
// moves the old kit's sound from its voice's slot into the voice's tail slot,
// and the kit must live until that tail has ended.
#include "RzRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rzreclaim_test {
namespace {

using rztest::constant;
using rztest::RzRig;
using rztest::TempDir;
using rztest::writeWav;

struct TwoKits {
    TwoKits()
    {
        writeWav(a.file("kick.wav"), constant(0.5f, 4800), 48000);
        writeWav(b.file("kick.wav"), constant(0.25f, 4800), 48000);
    }
    TempDir a, b;
};

TEST(RzReclaim, AKickMovedIntoItsTailKeepsItsKitUntilTheTailEnds)
{
    TwoKits kits;
    RzRig rig;
    ASSERT_TRUE(rig->setKitFolder(kits.a.path, nullptr));
    rig->setParameter(rzcomp::kKitId, 3.0f);
    rig->noteOn(36, 1.0f, 0);
    rig.block(64);
    ASSERT_TRUE(rig->setKitFolder(kits.b.path, nullptr));
    rig.block(64);
    rig.block(64);
    rig->reclaim();
    ASSERT_EQ(rig->retiredKits(), 1u) << "the old kick still sounds";
    // The new kit's kick at 60: the old one fades over the next 144 samples
    // (3 ms at 48 kHz), 4 of them in this block.
    rig->noteOn(36, 1.0f, 60);
    rig.block(64);
    // Both kicks play at one loudness after normalising: together, twice one.
    EXPECT_NEAR(rig.left[60], 2.0f * rig.left[59], 1e-6f) << "both kicks sound";
    for (int b = 0; b < 2; ++b) {
        rig->reclaim();
        EXPECT_EQ(rig->retiredKits(), 1u) << "the tail still reads the old kit after block " << b;
        rig.block(64);
    }
    rig.block(64);
    rig->reclaim();
    EXPECT_EQ(rig->retiredKits(), 0u);
}

// The audio thread retriggers the kick of whichever kit is current every few
// blocks while this thread replaces the kit and reclaims without pause. A
// reclaim that reads the slots while a block writes them could see the old
// kick in neither its slot nor its tail and free a kit the tail still reads
// (AddressSanitizer or ThreadSanitizer then report it).
TEST(RzReclaim, KitsReplacedWhileRetriggeringAreNeverFreedUnderATail)
{
    TwoKits kits;
    RzRig rig;
    ASSERT_TRUE(rig->setKitFolder(kits.a.path, nullptr));
    rig->setParameter(rzcomp::kKitId, 3.0f);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        float left[64], right[64];
        float* out[2] = {left, right};
        for (int64_t b = 0; !stop.load(std::memory_order_relaxed); ++b) {
            if (b % 6 == 0)
                rig->noteOn(36, 1.0f, int(b % 64));
            rig->process(nullptr, out, 64);
        }
    });
    using Clock = std::chrono::steady_clock;
    for (int replaced = 0; replaced < 200; ++replaced) {
        ASSERT_TRUE(rig->setKitFolder(replaced % 2 == 0 ? kits.b.path : kits.a.path, nullptr));
        const auto give = Clock::now() + std::chrono::milliseconds(20);
        while (rig->retiredKits() > 0 && Clock::now() < give)
            rig->reclaim();
    }
    stop.store(true);
    audio.join();
    // Once every kick has ended, nothing is left retired.
    for (int b = 0; b < 100; ++b)
        rig.block(64);
    rig->reclaim();
    EXPECT_EQ(rig->retiredKits(), 0u);
}

} // namespace
} // namespace rzreclaim_test
