// The guard's scan of a block: every position of blocks of every length up
// to a few vector widths, so that the four-lane body and the scalar tail both
// meet the bad sample.
#include "BlockGuard.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace frame_test::block_guard {

using ondrel::zdp::BlockGuard;

// Runs the guard over short stereo blocks and checks what the callback receives and what reaches
// the output. Here one non-finite input sample is planted at each position, in either channel, and
// the callback must see zero in its place. The test after it feeds good input and lets the
// callback write infinity, which the guard must replace with zero and report through its return
// value.
TEST(BlockGuardScan, FindsABadSampleAtEveryPositionAndLength)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    BlockGuard guard;
    for (const float value : bad) {
        // Thirteen is three groups of four and one over, so lengths such as 8 leave no remainder
        // and 5, 6 and 7 leave one, two and three samples.
        for (int frames = 1; frames <= 13; ++frames) {
            for (int at = 0; at < frames; ++at) {
                for (int channel = 0; channel < 2; ++channel) {
                    // The channels hold different non-zero values, so a zeroed sample stands out
                    // and swapped channels would be noticed.
                    std::vector<float> left(size_t(frames), 0.25f), right(size_t(frames), -0.25f);
                    (channel == 0 ? left : right)[size_t(at)] = value;
                    std::vector<float> outLeft(size_t(frames), 0.0f), outRight(size_t(frames), 0.0f);
                    const float* in[2] = {left.data(), right.data()};
                    float* out[2] = {outLeft.data(), outRight.data()};
                    std::vector<float> seen;
                    guard.run(in, out, nullptr, frames, [&](const float* const* i, float* const* o, auto, int n) {
                        for (int k = 0; k < n; ++k) {
                            // Samples are appended rather than stored by index, so the count stays
                            // right even if the guard hands over the block in several pieces.
                            seen.push_back(i[channel][k]);
                            o[0][k] = i[0][k];
                            o[1][k] = i[1][k];
                        }
                    });
                    SCOPED_TRACE(testing::Message() << "frames " << frames << " at " << at << " channel " << channel);
                    ASSERT_EQ(seen.size(), size_t(frames));
                    EXPECT_EQ(seen[size_t(at)], 0.0f);
                    // The first sample shows that clean input passes unchanged: with the bad one
                    // at 3 in the left channel it is still 0.25, and it is zero only when it is
                    // the bad one itself.
                    EXPECT_EQ(seen[0], at == 0 ? 0.0f : (channel == 0 ? 0.25f : -0.25f));
                }
            }
        }
    }
}

TEST(BlockGuardScan, CleansANonFiniteOutputInTheTailAndReportsIt)
{
    BlockGuard guard;
    for (int frames = 1; frames <= 13; ++frames) {
        std::vector<float> left(size_t(frames), 0.5f), right(size_t(frames), 0.5f);
        std::vector<float> outLeft(size_t(frames), 0.0f), outRight(size_t(frames), 0.0f);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        // The input is finite throughout, so a true result can come only from what the callback
        // wrote.
        const bool poisoned =
            guard.run(in, out, nullptr, frames, [&](const float* const* i, float* const* o, auto, int n) {
                for (int k = 0; k < n; ++k) {
                    o[0][k] = i[0][k];
                    // Infinity goes into the last frame of the right channel alone. With 5 frames
                    // that is index 4, the single sample after a full group of four.
                    o[1][k] = k == n - 1 ? std::numeric_limits<float>::infinity() : i[1][k];
                }
            });
        SCOPED_TRACE(testing::Message() << "frames " << frames);
        EXPECT_TRUE(poisoned);
        EXPECT_EQ(outRight[size_t(frames - 1)], 0.0f);
        // The left channel keeps its 0.5 in the same frame: only the bad sample is zeroed, not the
        // whole frame or block.
        EXPECT_EQ(outLeft[size_t(frames - 1)], 0.5f);
    }
}

} // namespace frame_test::block_guard
