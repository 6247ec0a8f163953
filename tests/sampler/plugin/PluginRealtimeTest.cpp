// The audio thread's calls with a sample loaded, notes and controllers, and a
// program swapped under a sounding note: no allocation, lock or system call.
#include "PluginRig.h"
#include "RtGuard.h"

namespace sampler_plugin_test {
namespace {

using namespace ysampler;

class Realtime : public SamplerBundle {};

TEST_F(Realtime, ProgramSwappedUnderASoundingNoteIsAdoptedWithoutAllocating)
{
    auto p = withTone();
    constexpr int kBlock = 256;
    p->prepare(48000.0, kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    float peak = 0.0f;
    auto block = [&](int b) {
        const rtguard::RtScope scope;
        p->noteOn(54 + b % 24, 0.7f, b % kBlock);
        p->controlChange(b % 2 ? 64 : 1, b * 5 % 128, 3);
        if (b % 5 == 4)
            p->noteOff(54 + (b - 4) % 24, 10);
        p->process(nullptr, out, kBlock);
        peak = std::max(peak, peakOf(left));
        const rtguard::Counts c = scope.counts();
        EXPECT_EQ(c.allocations + c.frees + c.locks, 0u) << "block " << b << ": " << rtguard::describe(c);
    };
    // Warm up unguarded: the sanitizers' first checks of each type allocate.
    p->process(nullptr, out, kBlock);
    for (int b = 0; b < 20; ++b)
        block(b);
    // New programs published on this (UI) side while notes sound.
    for (int swap = 0; swap < 3; ++swap) {
        State s;
        Zone z = toneZone(material.tone);
        z.tuneSemitones = float(swap);
        s.zones = {z, z};
        ASSERT_TRUE(load(*p, s));
        for (int b = 0; b < 10; ++b)
            block(20 + swap * 10 + b);
    }
    EXPECT_GT(peak, 0.05f);
}

} // namespace
} // namespace sampler_plugin_test
