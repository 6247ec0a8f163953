// The factory bank heard from outside: every program at full velocity stays
// at or below full scale in the low, middle and high registers.
#include "FmPluginRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace fmtest::bank {
namespace {

float peakOf(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// A C-E-G-C chord held 2.5 s (the slowest pad has reached its plateau by
// then) on a fresh instance per program and register.
TEST(FmBank, EveryProgramStaysAtOrBelowFullScaleInEveryRegister)
{
    for (int program = 0; program < ondrelfm::kFactoryCount; ++program) {
        for (int root : {36, 60, 84}) {
            FmRig rig;
            rig->setParameter(ondrelfm::kProgram, float(program));
            for (int offset : {0, 4, 7, 12})
                rig->noteOn(root + offset, 1.0f, 0);
            const float peak = peakOf(rig.render(120000));
            EXPECT_GT(peak, 0.02f) << ondrelfm::factoryPatches()[program].name << " at key " << root;
            EXPECT_LE(peak, 1.0f) << ondrelfm::factoryPatches()[program].name << " at key " << root;
        }
    }
}

} // namespace
} // namespace fmtest::bank
