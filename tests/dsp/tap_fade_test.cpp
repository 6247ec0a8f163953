#include "tap_fade.h"

#include <gtest/gtest.h>

#include <cmath>

using zdpdsp::TapFade;

namespace dsp_test::tap_fade {

// One fade's frames against the smoothstep 3u^2 - 2u^3 at u = k/N, N the fade
// time in whole frames: it starts on the old tap and has the new one's full
// share only once it is over.
TEST(TapFade, FollowsTheSmoothstepOverTheFadeTime)
{
    struct Case {
        double rate, seconds;
        int frames;
    };
    for (const Case& c : {Case{48000.0, 0.02, 960}, Case{44100.0, 0.02, 882}, Case{8000.0, 0.0001, 1}}) {
        SCOPED_TRACE(c.rate);
        TapFade fade;
        fade.prepare(c.rate, c.seconds);
        fade.reset(10);
        for (int k = 0; k < c.frames; ++k) {
            ASSERT_TRUE(fade.step(4));
            EXPECT_EQ(fade.tap(), 4);
            EXPECT_EQ(fade.from(), 10);
            const double u = double(k) / c.frames;
            EXPECT_NEAR(fade.blend(0.0f, 1.0f), u * u * (3.0 - 2.0 * u), 1e-6) << k;
        }
        EXPECT_FALSE(fade.step(4));
        EXPECT_EQ(fade.tap(), 4);
    }
}

// A change asked for during a fade waits for it: the next fade starts on the
// frame the first one ends, from the tap the first one reached.
TEST(TapFade, AChangeDuringAFadeStartsWhenItEnds)
{
    TapFade fade;
    fade.prepare(1000.0, 0.005);
    fade.reset(0);
    ASSERT_TRUE(fade.step(3));
    for (int k = 1; k < 5; ++k) {
        ASSERT_TRUE(fade.step(7));
        EXPECT_EQ(fade.tap(), 3);
    }
    ASSERT_TRUE(fade.step(7));
    EXPECT_EQ(fade.from(), 3);
    EXPECT_EQ(fade.tap(), 7);
    EXPECT_EQ(fade.blend(0.0f, 1.0f), 0.0f);
}

// reset lands on its tap at once, dropping a fade in progress.
TEST(TapFade, ResetEndsAFade)
{
    TapFade fade;
    fade.prepare(1000.0, 0.005);
    fade.reset(0);
    ASSERT_TRUE(fade.step(3));
    fade.reset(5);
    EXPECT_FALSE(fade.step(5));
    EXPECT_EQ(fade.tap(), 5);
}

} // namespace dsp_test::tap_fade
