/*
 * Checks how knob positions from 0 to 1 turn into native values and back, how a patch of such
 * positions becomes engine parameters, and what the host is told about each slot. The curves are
 * compared with numbers from a reference script, then pinned at their ends, at defaults and for
 * input out of range. Knobs have two numberings that must not be mixed: patch values are indexed
 * by id, while the knob table, reference lines and host rows go by slot.
 */
#include "A2ieParams.h"
#include "A2ieRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace a2ieknobs {
namespace {

using a2ietest::row;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The order matters: entry i belongs to reference columns i and 7 + i.
constexpr float kU[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};

// A magnitude of 1e299 or more in the reference stands for infinity, so only the sign is compared
// there. Elsewhere the tolerance is 1e-9 absolute up to magnitude 1 and relative above it, so
// 18000 may be off by 1.8e-5.
void expectNative(double got, double want, const std::string& where)
{
    if (std::abs(want) >= 1e299) {
        EXPECT_TRUE(std::isinf(got) && (got > 0) == (want > 0)) << where << " got " << got;
        return;
    }
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::abs(want))) << where;
}

TEST(A2ieKnobs, CurvesMatchTheirClosedForms)
{
    const auto lines = a2ietest::refLines("knobs_ref.py", "");
    ASSERT_EQ(lines.size(), size_t(a2ie::kKnobCount));
    for (int slot = 0; slot < a2ie::kKnobCount; ++slot) {
        const a2ie::KnobSpec& r = a2ie::knobTable()[size_t(slot)];
        const std::vector<double>& ref = lines[size_t(slot)];
        // Seven native values, the seven positions they map back to, then the position of the
        // default.
        ASSERT_EQ(ref.size(), 15u);
        for (int i = 0; i < 7; ++i) {
            const std::string where = std::string(r.name) + " u=" + std::to_string(kU[i]);
            const double native = a2ie::toNative(r, kU[i]);
            expectNative(native, ref[size_t(i)], where);
            const double refNative =
                std::abs(ref[size_t(i)]) >= 1e299 ? std::copysign(kInf, ref[size_t(i)]) : ref[size_t(i)];
            EXPECT_NEAR(a2ie::fromNative(r, refNative), ref[size_t(7 + i)], 2e-7) << where;
        }
        EXPECT_NEAR(a2ie::fromNative(r, r.defaultValue), ref[14], 2e-7) << r.name << " default";
    }
}

TEST(A2ieKnobs, NormalisedDefaults)
{
    const struct {
        uint32_t id;
        double want;
    } cases[] = {{0, 0.5},          {33, 0.4},  {34, 40.0 / 46.0}, {35, 2.0 / 3.0},
                 {37, 18.0 / 42.0}, {38, 0.5},  {68, 0.5},         {103, 0.5},
                 {105, 0.5},        {100, 1.0}, {108, 1.0},        {1, std::log(30.0) / std::log(500.0)},
                 {45, 1.0},         {32, 1.0},  {64, 0.0},         {96, 0.0}};
    const a2ie::Patch p;
    for (const auto& c : cases) {
        EXPECT_NEAR(p.values[c.id], c.want, 1e-7) << row(c.id).name;
        // Exact, unlike the check above: a fresh patch must hold the very float that fromNative
        // returns for the default.
        EXPECT_EQ(p.values[c.id], a2ie::fromNative(row(c.id), row(c.id).defaultValue));
    }
    EXPECT_EQ(p.values[7], 0.0f); // no knob has id 7
}

// Positions are floats, and a fraction such as 40/46 has no exact float, so plain arithmetic could
// return a tiny non-zero value. The exact comparison demands a true 0.
TEST(A2ieKnobs, NativeZeroComesBackExactly)
{
    for (uint32_t id : {33u, 34u, 35u, 37u})
        EXPECT_EQ(a2ie::toNative(row(id), a2ie::fromNative(row(id), 0.0)), 0.0) << row(id).name;
}

TEST(A2ieKnobs, CurveEdges)
{
    EXPECT_EQ(a2ie::toNative(row(0), 0.0f), -24.0);
    EXPECT_EQ(a2ie::toNative(row(0), 1.0f), 24.0);
    // Not linear, which would give 12: halfway from centre to top yields a quarter of 24, as a
    // square law does.
    EXPECT_EQ(a2ie::toNative(row(0), 0.75f), 6.0);
    EXPECT_EQ(a2ie::toNative(row(0), 0.5f), 0.0);
    EXPECT_EQ(a2ie::toNative(row(45), 1.0f), kInf);
    EXPECT_DOUBLE_EQ(a2ie::toNative(row(45), 0.0f), 300.0);
    EXPECT_EQ(a2ie::toNative(row(32), 0.0f), -kInf);
    EXPECT_EQ(a2ie::toNative(row(32), 0.5f), -24.0);
    // Values the curve cannot take land on the nearer end, 0 below.
    EXPECT_EQ(a2ie::fromNative(row(1), -5.0), 0.0f);
    EXPECT_EQ(a2ie::fromNative(row(1), 0.0), 0.0f);
    EXPECT_EQ(a2ie::fromNative(row(2), -1.0), 0.0f);
    EXPECT_EQ(a2ie::fromNative(row(1), 1e9), 1.0f);
    EXPECT_EQ(a2ie::fromNative(row(32), -100.0), 0.0f);
    EXPECT_EQ(a2ie::fromNative(row(32), 3.0), 1.0f);
    // NaN compares false with everything, so an ordinary range check can let it through; it has to
    // end at 0.
    EXPECT_EQ(a2ie::fromNative(row(33), std::nan("")), 0.0f);
}

TEST(A2ieKnobs, ApplyGivesEngineUnits)
{
    a2ie::Patch p;
    p.values[32] = 0.5f;  // -24 dB
    p.values[64] = 0.0f;  // off
    p.values[96] = 1.0f;  // 0 dB
    p.values[45] = 1.0f;  // endless
    p.values[34] = 7.0f;  // above the range acts as 1
    p.values[46] = -3.0f; // below acts as 0
    // The patch stores 7 and -3 as written, so the limiting has to happen on the way through
    // apply.
    const a2ie::Params params = a2ie::apply(p);
    EXPECT_NEAR(params.toneLevel, std::pow(10.0, -24.0 / 20.0), 1e-15);
    // Off has to be a gain of exactly 0, not merely a very small one.
    EXPECT_EQ(params.noiseLevel, 0.0);
    EXPECT_EQ(params.synth.level, 1.0);
    EXPECT_EQ(params.sustainDecay, kInf);
    EXPECT_EQ(params.even, 6.0);
    EXPECT_EQ(params.ring, 0.0);
    // Defaults pass through float normalised values: native to float precision.
    const struct {
        double got, want;
    } natives[] = {{params.pitchTime, 0.060}, {params.attack, 0.002},
                   {params.release, 0.3},     {params.synth.attack, 0.001},
                   {params.synth.decay, 0.5}, {params.synth.envDecay, 0.3},
                   {params.noiseDecay, 0.2},  {params.synth.cutoff, 18000.0},
                   {params.synth.shape, 0.4}, {params.tilt, 6.0},
                   {params.decay, 1.0},       {params.formant, 1000.0}};
    // Dividing by the expected value makes the tolerance relative, so 18000 and 0.001 are held to
    // the same precision. It needs non-zero expected values.
    for (const auto& n : natives)
        EXPECT_NEAR(n.got / n.want, 1.0, 5e-7) << n.want;
}

TEST(A2ieKnobs, HostRows)
{
    ondrel::zdp::ZdpParamInfo info{};
    // The argument is a slot, not an id: slot 7 holds id 32, while id 7 has no slot at all.
    ASSERT_TRUE(a2iei::paramInfoAt(7, info));
    EXPECT_EQ(info.id, 32u);
    EXPECT_STREQ(info.name, "Tone Level");
    EXPECT_STREQ(info.unit, "");
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    EXPECT_EQ(info.defaultValue, 1.0f);
    ASSERT_TRUE(a2iei::paramInfoAt(20, info));
    EXPECT_STREQ(info.name, "Sustain Decay");
    // The host sees the finite position 1, though apply turns that position into an infinite
    // decay.
    EXPECT_EQ(info.defaultValue, 1.0f);
    ASSERT_TRUE(a2iei::paramInfoAt(23, info));
    EXPECT_EQ(info.defaultValue, 0.0f);
    ASSERT_TRUE(a2iei::paramInfoAt(44, info));
    EXPECT_STREQ(info.name, "Volume");
    EXPECT_STREQ(info.unit, "dB");
    // Volume and Match Gain are exposed in native ranges rather than 0 to 1.
    EXPECT_EQ(info.minValue, -36.0f);
    EXPECT_EQ(info.maxValue, 6.0f);
    EXPECT_EQ(info.defaultValue, 0.0f);
    ASSERT_TRUE(a2iei::paramInfoAt(45, info));
    EXPECT_EQ(info.id, 193u);
    EXPECT_STREQ(info.name, "Match Gain");
    EXPECT_EQ(info.minValue, -24.0f);
    EXPECT_EQ(info.maxValue, 48.0f);
    EXPECT_EQ(info.defaultValue, -20.0f);
    // A marker value, to show that a refused index leaves the caller's struct untouched.
    info.id = 999;
    EXPECT_FALSE(a2iei::paramInfoAt(46, info));
    EXPECT_FALSE(a2iei::paramInfoAt(-1, info));
    EXPECT_EQ(info.id, 999u);

    EXPECT_EQ(a2iei::slotFor(108), 43);
    EXPECT_EQ(a2iei::slotFor(192), 44);
    EXPECT_EQ(a2iei::slotFor(193), 45);
    // An unknown id gives -1, which paramInfoAt refuses as an index.
    EXPECT_EQ(a2iei::slotFor(7), -1);
    EXPECT_EQ(a2iei::slotFor(0), 0);
}

} // namespace
} // namespace a2ieknobs
