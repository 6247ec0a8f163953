// The audio thread with the rendered pack loaded: notes over every section
// mode and articulation, key switches, controllers, pitch bend, tone, width
// and room, while the loader rebuilds programs under sounding notes: no
// allocation, free or lock.
#include "RtGuard.h"
#include "StringsRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace stringstest::realtime {
namespace {

TEST(Realtime, PlayingTheLoadedPackNeverAllocatesOrLocks)
{
    const char* content = std::getenv("ONDREL_STRINGS_CONTENT");
    ASSERT_TRUE(content && *content) << "ONDREL_STRINGS_CONTENT is not set";
    stringsfix::PluginPtr p(new ystrings::StringsPlugin(nullptr));
    constexpr int kBlock = 256;
    p->prepare(48000.0, kBlock);
    p->setContentDirectory(content);
    for (int mode : {0, 5}) {
        p->sectionMode.store(mode);
        for (int a = 0; a < 4; ++a)
            p->requestArticulation(a);
    }
    // The whole pack, decoded under the sanitizers on a shared machine.
    ASSERT_TRUE(stringsfix::Rig::waitReady(*p, 300));
    for (int e = 0; e < ystrings::kEngines; ++e)
        ASSERT_EQ(p->loaded[size_t(e)].load(), 1) << e;
    p->setParameter(ystrings::kTone, 0.6f);
    p->setParameter(ystrings::kWidth, 1.4f);
    p->setParameter(ystrings::kRoom, 0.5f);

    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    float peak = 0.0f;
    p->process(nullptr, out, kBlock); // the sanitizers' first checks of each kind allocate
    for (int b = 0; b < 120; ++b) {
        if (b == 40)
            p->setParameter(ystrings::kRelease, 0.9f); // the loader rebuilds every engine meanwhile
        const rtguard::RtScope scope;
        p->sectionMode.store(b / 20 % 6);
        p->setParameter(ystrings::kLegato, float(b / 10 % 2));
        p->noteOn(40 + b * 7 % 48, 0.3f + float(b % 4) * 0.2f, b % kBlock);
        if (b % 6 == 5)
            p->noteOn(12 + b / 6 % 4, 1.0f, 7);
        if (b % 4 == 3)
            p->noteOff(40 + (b - 3) * 7 % 48, 20);
        p->controlChange(b % 3 ? 1 : 11, b * 13 % 128, 9);
        p->pitchBend(float(b % 5) * 0.25f - 0.5f, 30);
        if (b == 100)
            p->controlChange(120, 0, 0);
        p->process(nullptr, out, kBlock);
        const rtguard::Counts c = scope.counts();
        EXPECT_EQ(c.allocations + c.frees + c.locks, 0u) << "block " << b << ": " << rtguard::describe(c);
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_TRUE(std::isfinite(peak));
}

} // namespace
} // namespace stringstest::realtime
