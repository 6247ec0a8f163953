// Whether a plug-in forgets samples that are not finite numbers. Fed NaN or
// an infinity in one sample, in one channel or in a whole block of its input
// or of its sidechain, it must render that block and the clean noise after
// it finite and exactly as a twin that got silence there instead: the bad
// samples read as silence and leave no state behind. Shared by the
// conformance suite (every bundle at its defaults and two other settings)
// and the effects whose filters or loops could keep a bad value for good.
#pragma once

#include "OndrelAbi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ondrel::testfix {

enum class BadExtent { Sample, Channel, Block };

struct NonFiniteCase {
    float value;
    BadExtent extent;
    bool viaSidechain;
};

// NaN, +inf and -inf, each in one sample, one channel and a whole block, of
// the input and of the sidechain.
inline std::vector<NonFiniteCase> nonFiniteCases()
{
    std::vector<NonFiniteCase> cases;
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()})
        for (const BadExtent extent : {BadExtent::Sample, BadExtent::Channel, BadExtent::Block})
            for (const bool viaSidechain : {false, true})
                cases.push_back({value, extent, viaSidechain});
    return cases;
}

inline std::string nonFiniteCaseName(const NonFiniteCase& c)
{
    std::string name = std::isnan(c.value) ? "nan" : c.value > 0 ? "inf" : "minus_inf";
    name += c.extent == BadExtent::Sample ? "_sample" : c.extent == BadExtent::Channel ? "_channel" : "_block";
    return name + (c.viaSidechain ? "_sidechain" : "_input");
}

namespace nonfinite {

constexpr int kBlock = 256;

// Two channels of `frames` samples.
struct Channels {
    explicit Channels(int frames) : left(size_t(frames)), right(size_t(frames)) {}
    int frames() const { return int(left.size()); }

    std::vector<float> left, right;
};

// Seeded noise in [-0.5, 0.5).
inline Channels noise(int frames, uint32_t seed)
{
    Channels c(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (size_t i = 0; i < c.left.size(); ++i) {
        c.left[i] = dist(rng);
        c.right[i] = dist(rng);
    }
    return c;
}

// `value` over the case's extent: one sample of the left channel, the whole
// right channel, or both channels.
inline void spoil(Channels& p, BadExtent extent, float value)
{
    if (extent == BadExtent::Sample) {
        p.left[100] = value;
        return;
    }
    std::fill(p.right.begin(), p.right.end(), value);
    if (extent == BadExtent::Block)
        std::fill(p.left.begin(), p.left.end(), value);
}

// Renders `input` block by block through process, or through
// processSidechain with `key` when the case feeds the sidechain.
inline Channels render(zdp::IOndrelPlugin& plugin, const Channels& input, const Channels& key, bool viaSidechain)
{
    Channels out(input.frames());
    for (int at = 0; at < input.frames(); at += kBlock) {
        const float* in[2] = {input.left.data() + at, input.right.data() + at};
        const float* sc[2] = {key.left.data() + at, key.right.data() + at};
        float* o[2] = {out.left.data() + at, out.right.data() + at};
        if (viaSidechain)
            plugin.processSidechain(in, o, sc, kBlock);
        else
            plugin.process(in, o, kBlock);
    }
    return out;
}

inline bool allFinite(const Channels& p)
{
    for (size_t i = 0; i < p.left.size(); ++i)
        if (!std::isfinite(p.left[i]) || !std::isfinite(p.right[i]))
            return false;
    return true;
}

// The first frame where two renders differ in any bit, or -1.
inline int firstDifference(const Channels& a, const Channels& b)
{
    for (size_t i = 0; i < a.left.size(); ++i)
        if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
            std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0)
            return int(i);
    return -1;
}

} // namespace nonfinite

// Runs one case on two twins, set up and prepared alike for blocks of at
// least 256 frames: a few clean blocks, the bad block (silence instead for
// `silenced`), then 32 blocks of clean noise.
inline void expectForgetsNonFinite(zdp::IOndrelPlugin& spoiled, zdp::IOndrelPlugin& silenced, const NonFiniteCase& c)
{
    namespace nf = nonfinite;
    const std::string name = nonFiniteCaseName(c);
    const nf::Channels warm = nf::noise(4 * nf::kBlock, 41), warmKey = nf::noise(4 * nf::kBlock, 42);
    nf::render(spoiled, warm, warmKey, c.viaSidechain);
    nf::render(silenced, warm, warmKey, c.viaSidechain);

    nf::Channels input = nf::noise(nf::kBlock, 43), key = nf::noise(nf::kBlock, 44);
    nf::Channels& target = c.viaSidechain ? key : input;
    nf::spoil(target, c.extent, c.value);
    const nf::Channels gotBad = nf::render(spoiled, input, key, c.viaSidechain);
    nf::spoil(target, c.extent, 0.0f);
    const nf::Channels gotSilent = nf::render(silenced, input, key, c.viaSidechain);
    EXPECT_TRUE(nf::allFinite(gotBad)) << name << ": the bad block";
    EXPECT_EQ(nf::firstDifference(gotBad, gotSilent), -1) << name << ": the bad block";

    const nf::Channels tail = nf::noise(32 * nf::kBlock, 45), tailKey = nf::noise(32 * nf::kBlock, 46);
    const nf::Channels after = nf::render(spoiled, tail, tailKey, c.viaSidechain);
    EXPECT_TRUE(nf::allFinite(after)) << name << ": clean noise after the bad block";
    EXPECT_EQ(nf::firstDifference(after, nf::render(silenced, tail, tailKey, c.viaSidechain)), -1)
        << name << ": clean noise after the bad block";
}

} // namespace ondrel::testfix
