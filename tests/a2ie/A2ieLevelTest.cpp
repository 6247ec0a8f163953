// The notes of a chord add their noise in power, as independent sources do.
#include "A2ieRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace a2ielevel {
namespace {

using a2ietest::Rig;

// Noise alone, two notes against one: independent noises add in power, a
// gain of sqrt 2; one sequence shared by both voices would double it.
TEST(A2ieLevels, TheNotesOfAChordAddTheirNoiseInPower)
{
    constexpr uint32_t kNoiseSustain = 71;
    const a2ie::Patch p =
        a2ietest::patchWith({{a2ietest::kToneLevel, -INFINITY}, {a2ietest::kNoiseLevel, 0.0}, {kNoiseSustain, 1.0}});
    double level[2] = {};
    for (int notes : {1, 2}) {
        Rig rig;
        for (int slot = 0; slot < a2ie::kKnobCount; ++slot) {
            const uint32_t id = a2ie::knobTable()[size_t(slot)].id;
            rig->setParameter(id, p.values[id]);
        }
        for (int n = 0; n < notes; ++n)
            rig->noteOn(60 + 7 * n, 1.0f, 0);
        level[notes - 1] = a2ietest::rms(rig.render(48000), 4800, 48000);
    }
    ASSERT_GT(level[0], 0.0);
    EXPECT_NEAR(level[1] / level[0], std::sqrt(2.0), 0.1);
}

} // namespace
} // namespace a2ielevel
