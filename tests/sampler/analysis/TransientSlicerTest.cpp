// The transient slicer on drum hits synthesised at known times (hits.py),
// with aubio's onsets of the same files as a cross-check, and through the
// plug-in's Hits chopping.
#include "analysis/TransientSlicer.h"

#include "SamplerPlugin.h"
#include "TestFiles.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sampler_analysis_test::slices {
namespace {

using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::readWithSndfile;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;

struct Hits {
    std::vector<float> mono;
    int rate = 0;
    std::vector<double> aubio; // onset times in seconds
};

Hits hits(int rate, double seconds, const std::string& spec)
{
    ScratchDir dir;
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    const auto script = std::filesystem::path(source ? source : ".") / "tests/sampler/analysis/hits.py";
    Hits h;
    EXPECT_TRUE(run("/usr/bin/python3 " + quoted(script) + " " + quoted(dir.file("h.wav")) + " " +
                    std::to_string(rate) + " " + std::to_string(seconds) + " " + spec + " --aubio " +
                    quoted(dir.file("a.txt"))));
    int channels = 0;
    h.mono = readWithSndfile(dir.file("h.wav"), channels, h.rate);
    std::ifstream in(dir.file("a.txt"));
    for (double t; in >> t;)
        h.aubio.push_back(t);
    return h;
}

slicer::Options sampler(int maxSlices = 92)
{
    slicer::Options o;
    o.sensitivity = 0.5;
    o.minGapMs = 45;
    o.maxSlices = maxSlices;
    return o;
}

std::vector<slicer::Slice> detect(const Hits& h, const slicer::Options& o)
{
    return slicer::detectSlices(h.mono.data(), int64_t(h.mono.size()), h.rate, o);
}

TEST(Slicer, OneSlicePerHitStartingAMillisecondBeforeIt)
{
    struct Case {
        int rate;
        const char* spec;
        std::vector<double> times;
    };
    const Case cases[] = {
        {44100, "kick@0.2 snare@0.7 hat@1.1 kick@1.6 hat@2.0 snare@2.5", {0.2, 0.7, 1.1, 1.6, 2.0, 2.5}},
        {48000, "kick@0.25 hat@0.5 hat@0.75 snare@1.0 kick@1.5 kick@1.75", {0.25, 0.5, 0.75, 1.0, 1.5, 1.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        const Hits h = hits(c.rate, 3, c.spec);
        const std::vector<slicer::Slice> s = detect(h, sampler());
        ASSERT_EQ(s.size(), c.times.size());
        const int64_t hop = c.rate / 344;
        for (size_t i = 0; i < s.size(); ++i) {
            const double hit = c.times[i] * c.rate;
            // The attack's frame is the hop its rise peaks in, the hit's own or
            // the next; the start is a millisecond before that frame.
            const int64_t preRoll = c.rate / 1000;
            EXPECT_EQ((s[i].start + preRoll) % hop, 0) << i;
            EXPECT_GT(double(s[i].start + preRoll), hit - hop) << i;
            EXPECT_LT(double(s[i].start + preRoll), hit + hop) << i;
            EXPECT_EQ(s[i].end, i + 1 < s.size() ? s[i + 1].start : int64_t(h.mono.size())) << i;
            EXPECT_GE(s[i].confidence, 0.05f);
            EXPECT_LE(s[i].confidence, 1.0f);
            EXPECT_GT(s[i].peak, 0.1f);
            EXPECT_NEAR(s[i].low + s[i].mid + s[i].high, 1.0f, 1e-5f);
        }
        // aubio finds the same hits within 10 ms.
        ASSERT_EQ(h.aubio.size(), c.times.size());
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_NEAR(h.aubio[i], double(s[i].start) / c.rate, 0.01) << i;
    }
}

TEST(Slicer, KindsOfHitAreTold)
{
    const Hits h = hits(44100, 2, "kick@0.2 hat@0.8 kick@1.4");
    const std::vector<slicer::Slice> s = detect(h, sampler());
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].hitClass, 0);
    EXPECT_EQ(s[2].hitClass, 0);
    EXPECT_GT(s[0].low, 0.5f);
    EXPECT_GT(s[1].high, 0.5f);
    EXPECT_NE(s[1].hitClass, 0);
}

TEST(Slicer, GapFlamsAndEchoes)
{
    struct Case {
        const char* name;
        const char* spec;
        std::vector<double> times;
    };
    const Case cases[] = {
        {"30 ms apart: one slice, at the stronger", "click@0.5x0.4 click@0.53", {0.53}},
        {"60 ms apart, the later stronger: two", "click@0.5x0.5 click@0.56", {0.5, 0.56}},
        {"half as strong 100 ms later: an echo", "click@0.5 click@0.6x0.5", {0.5}},
        // The strength is the envelope's rise, over the first click's 70 ms
        // release (about a quarter left after 100 ms).
        {"nearly as strong 100 ms later: kept", "click@0.5 click@0.6x0.95", {0.5, 0.6}},
        {"half as strong 250 ms later: kept", "click@0.5 click@0.75x0.5", {0.5, 0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Hits h = hits(44100, 1.2, c.spec);
        const std::vector<slicer::Slice> s = detect(h, sampler());
        ASSERT_EQ(s.size(), c.times.size());
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_NEAR(double(s[i].start) / h.rate, c.times[i], 0.004) << i;
    }
}

TEST(Slicer, LimitKeepsTheLoudestOfEachKind)
{
    // Four kicks and eight hats at rising levels; a limit of 4 keeps the two
    // loudest of each, in time order.
    std::string spec;
    const double kicks[] = {0.2, 0.8, 1.4, 2.0};
    const double kickGain[] = {0.4, 1.0, 0.6, 0.9};
    for (int i = 0; i < 4; ++i)
        spec += " kick@" + std::to_string(kicks[i]) + "x" + std::to_string(kickGain[i]);
    const double hats[] = {0.5, 1.1, 1.7, 2.3, 2.6, 2.9, 3.2, 3.5};
    const double hatGain[] = {0.3, 0.5, 1.0, 0.4, 0.6, 0.35, 0.9, 0.45};
    for (int i = 0; i < 8; ++i)
        spec += " hat@" + std::to_string(hats[i]) + "x" + std::to_string(hatGain[i]);
    const Hits h = hits(44100, 3.8, spec);
    const auto limited = [](int n) {
        slicer::Options o = sampler(n);
        o.sensitivity = 1;
        return o;
    };
    const std::vector<slicer::Slice> all = detect(h, limited(0));
    ASSERT_EQ(all.size(), 12u);
    int lowClass = all[0].hitClass, highClass = all[1].hitClass;
    ASSERT_NE(lowClass, highClass);
    for (const slicer::Slice& s : all)
        ASSERT_TRUE(s.hitClass == lowClass || s.hitClass == highClass);
    const std::vector<slicer::Slice> four = detect(h, limited(4));
    ASSERT_EQ(four.size(), 4u);
    const double want[] = {0.8, 1.7, 2.0, 3.2}; // kicks 1.0 and 0.9, hats 1.0 and 0.9
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(double(four[i].start) / h.rate, want[i], 0.004) << i;
    EXPECT_EQ(detect(h, limited(12)).size(), 12u);
}

TEST(Slicer, SensitivityShortInputAndSilence)
{
    std::vector<float> tiny(256, 0.5f);
    EXPECT_TRUE(slicer::detectSlices(tiny.data(), 256, 44100, sampler()).empty());
    std::vector<float> silence(44100, 0.0f);
    EXPECT_TRUE(slicer::detectSlices(silence.data(), 44100, 44100, sampler()).empty());
    EXPECT_TRUE(slicer::detectSlices(nullptr, 44100, 44100, sampler()).empty());
    EXPECT_TRUE(slicer::detectSlices(silence.data(), 44100, 0, sampler()).empty());
    // A soft hit among loud ones: found at sensitivity 1, not at 0.
    const Hits h = hits(44100, 2.5, "snare@0.2 snare@0.7 snare@1.2x0.25 snare@1.7 snare@2.2");
    slicer::Options o = sampler();
    o.sensitivity = 1;
    EXPECT_EQ(detect(h, o).size(), 5u);
    o.sensitivity = 0;
    EXPECT_EQ(detect(h, o).size(), 4u);
}

TEST(Slicer, ClassifyScores)
{
    struct Case {
        float low, mid, high, decay, zcr;
        int cls;
        float confidence;
    };
    // Low and dark: S0 = 1.8 + 0.9 + 0.5 + 0.3 + 0.2 = 3.7 against S4 = 1 +
    // 0.6 + 0.3 - 0.2 = 1.7. High, short: S2 = 2.2 + 0.7 + 0.9 + 0.4 = 4.2
    // against S3 = 2 + 0.7 - 0.5 + 0.3 = 2.5 and S1 = 1.3 + 0.6 + 0.4 = 2.3.
    // Middle only with a long tail: S4 = 1.2 - 0.6 + 0.3 + 0.4 = 1.3 (Z 0.05),
    // S1 = 1.5 - 0.9 + 0.4 + 0 = 1.0, S5 = 0.8 + 1.0 + 0.2 = 2.0 wins: (2.0 -
    // 1.3) / 1.2. Nothing above 0.85 (L 0.4, M 0.45, H 0.15, Z 0.5, D 20): the
    // best is S1 = 0.675 + 0.195 - 0.9 + 0.4 + 0.4 = 0.77, so (0.85 - 0.77) / 1.2.
    const Case cases[] = {
        {1, 0, 0, 50, 0.01f, 0, 1.0f},
        {0, 0, 1, 50, 0.03f, 2, (4.2f - 2.5f) / 1.2f > 1 ? 1.0f : (4.2f - 2.5f) / 1.2f},
        {0, 1, 0, 600, 0.05f, 5, (2.0f - 1.3f) / 1.2f},
        {0.4f, 0.45f, 0.15f, 20, 0.5f, 6, (0.85f - 0.77f) / 1.2f},
        // All shares 0: H is not below L and M, S2 = 0.7 + 0.9 + 0.4 = 2.0
        // against S0 = 0.9 + 0.5 = 1.4.
        {0, 0, 0, 0, 0.5f, 2, 0.5f},
    };
    for (const Case& c : cases) {
        float confidence = -1;
        EXPECT_EQ(slicer::detail::classify(c.low, c.mid, c.high, c.decay, c.zcr, &confidence), c.cls) << c.cls;
        EXPECT_NEAR(confidence, c.confidence, 1e-5f) << c.cls;
    }
}

TEST(Slicer, HitsChopThroughThePlugin)
{
    const Hits h = hits(44100, 2, "kick@0.2 snare@0.7 hat@1.1 kick@1.6");
    ondrel::testhost::TestHost host;
    auto* p = new ysampler::SamplerPlugin(&host);
    p->sampleCache["/hits.wav"] = ysampler::SampleBuffer::build(h.mono.data(), 1, int64_t(h.mono.size()), h.rate, 1);
    ysampler::State s;
    s.zones.emplace_back();
    s.zones[0].path = "/hits.wav";
    s.chop.by = ysampler::ChopBy::Hits;
    s.chop.snapToZero = false;
    p->setState(s, false);
    p->enterChopMode(-1, -1);
    // The silence before the first hit is chop 1; then one chop per hit.
    ASSERT_EQ(p->state.zones.size(), 5u);
    const double times[] = {0, 0.2, 0.7, 1.1, 1.6};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(double(p->state.zones[i].start) / h.rate, times[i], 0.004) << i;
        EXPECT_EQ(p->state.zones[i].keyLow, 36 + i);
    }
    p->destroy();
}

} // namespace
} // namespace sampler_analysis_test::slices
