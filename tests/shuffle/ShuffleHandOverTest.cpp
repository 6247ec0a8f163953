// The bank hand-over under the sanitizers: one thread replaces banks while
// another processes blocks that read them. AddressSanitizer reports any read
// of a freed bank; the counts show that replaced banks are still freed.
#include "ShuffleBundleFixture.h"
#include "ShuffleDsp.h"

#include <atomic>
#include <memory>
#include <thread>

namespace zdshuffle::test::handover {
namespace {

TEST(ShuffleHandOver, NoRetiredBankIsFreedWhileABlockCanReadIt)
{
    auto dsp = std::make_unique<ShuffleDsp>();
    dsp->setParameter(kSwitchOn, 0);
    dsp->setParameter(kTimeSlot, 6); // every sample evaluates both lanes
    dsp->setParameter(kVolumeSlot, 10);
    const Stereo in = noise(256);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        double position = 0.0;
        while (!stop.load()) {
            dsp->setTransport(120.0, position, true, false, 0.0);
            dsp->process(in.left.data(), in.right.data(), l.data(), r.data(), 64);
            position += 64;
        }
    });
    Bank a = factory::defaultBank(), b = factory::defaultBank();
    std::swap(b.time[6], b.time[1]);
    size_t mostRetired = 0;
    for (int k = 0; k < 400; ++k) {
        dsp->setBank(k % 2 == 0 ? a : b);
        mostRetired = std::max(mostRetired, dsp->retiredCount());
        dsp->collectGarbage();
    }
    stop.store(true);
    audio.join();
    dsp->collectGarbage();
    EXPECT_EQ(dsp->retiredCount(), 0u);
    EXPECT_LT(mostRetired, 400u);
    EXPECT_GT(dsp->blockCounter(), 0u);
}

// Without a block running every replaced bank goes at once.
TEST(ShuffleHandOver, IdleReplacementFreesAtOnce)
{
    auto dsp = std::make_unique<ShuffleDsp>();
    for (int k = 0; k < 3; ++k) {
        dsp->setBank(factory::defaultBank());
        EXPECT_EQ(dsp->retiredCount(), 0u);
    }
}

} // namespace
} // namespace zdshuffle::test::handover
