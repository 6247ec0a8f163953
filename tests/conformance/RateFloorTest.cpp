// Rates no audio runs at, down to the denormal ones, are read as a rate of 0,
// which every bundle takes as its own default: prepared at any of them, a
// plug-in plays a held chord (or passes noise) exactly as when prepared at 0,
// and finitely (the UndefinedBehaviorSanitizer halts on any overflow on the
// way).
#include "InstrumentRig.h"
#include "InstrumentRules.h"
#include "ShortTake.h"

#include <gtest/gtest.h>

#include <limits>

namespace conformance::ratefloor {
namespace {

// The edges: the smallest denormal, a tiny normal rate, 1 Hz and the floor itself
// (every rate between behaves alike).
const double kNoAudioRates[] = {std::numeric_limits<double>::denorm_min(), 1e-300, 1.0, 1000.0};

Stereo takeAt(double rate)
{
    Instance inst;
    inst->prepare(rate, kShortTakeBlock);
    if (subject().instrument() && instrumentRules().loadsInTheBackground) {
        EXPECT_TRUE(awaitSound(inst, 48000.0)) << "prepared at " << rate << " Hz, it never sounded complete";
    }
    return shortTake(inst);
}

TEST(RateFloor, RatesUpToOneKilohertzPlayAsARateOfZero)
{
    const Stereo expected = takeAt(0.0);
    ASSERT_TRUE(expected.allFinite());
    for (const double rate : kNoAudioRates) {
        const Stereo take = takeAt(rate);
        EXPECT_TRUE(take.allFinite()) << "prepared at " << rate << " Hz";
        EXPECT_TRUE(take == expected) << "prepared at " << rate << " Hz";
    }
}

} // namespace
} // namespace conformance::ratefloor
