// The meter bundle as the host loads it: descriptor and table, the pass
// through the plug-in's process, and the "ZDMT" blob, read from blobs that
// ref/blob_ref.py writes with Python's struct.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "MeterPlugin.h"

#include "../dsp/ref/ref_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace meter_state_test {
namespace {

using ondrel::testfix::Bytes;

class MeterBundle : public ondrel::testfix::BundleTest {
protected:
    MeterBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelMeter")) {}
};

// A blob from the Python writer: version, pair count, size, then id:value.
Bytes pythonBlob(const std::string& args)
{
    std::string hex;
    EXPECT_TRUE(ondrel::dsptest::refScriptOutput("../../meter/ref/blob_ref.py", args, hex))
        << "ref/blob_ref.py did not run";
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

float pairValue(const Bytes& b, int pair)
{
    const uint32_t bits = ondrel::testfix::getLe(b, size_t(20 + 8 * pair));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

TEST_F(MeterBundle, DescriptorAndTable)
{
    ondrel::zdp::ZdpDescriptor d;
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.meter", "Ondrel Meter", 2);
    const struct {
        int index;
        const char* name;
        float max;
    } rows[] = {{0, "View", 8.0f}, {1, "Theme", 1.0f}};
    for (const auto& r : rows) {
        ondrel::zdp::ZdpParamInfo info;
        ASSERT_TRUE(plugin->paramInfo(r.index, info));
        EXPECT_EQ(info.id, uint32_t(r.index));
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.unit, "");
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, r.max);
        EXPECT_EQ(info.defaultValue, 0.0f);
        EXPECT_EQ(info.flags, 1u);
    }
    ondrel::zdp::ZdpParamInfo untouched{};
    EXPECT_FALSE(plugin->paramInfo(2, untouched));
    EXPECT_FALSE(plugin->paramInfo(-1, untouched));
    EXPECT_EQ(plugin->latencySamples(), 0);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
}

// The right output of a block with no right input carries the left input,
// like everything else the meter passes, never stale audio.
TEST_F(MeterBundle, PassesAudioAndFillsAMissingRight)
{
    plugin->prepare(48000.0, 64);
    std::vector<float> left(64), right(64), outL(64, 7.0f), outR(64, 7.0f);
    for (int i = 0; i < 64; ++i) {
        left[size_t(i)] = 0.01f * float(i);
        right[size_t(i)] = -0.02f * float(i);
    }
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    plugin->process(in, out, 64);
    EXPECT_EQ(outL, left);
    EXPECT_EQ(outR, right);
    const float* mono[2] = {left.data(), nullptr};
    std::fill(outR.begin(), outR.end(), 7.0f);
    plugin->process(mono, out, 64);
    EXPECT_EQ(outR, left);
}

TEST_F(MeterBundle, SavesViewThemeAndEighteenSizes)
{
    EXPECT_EQ(plugin->saveState(nullptr, 0), 176);
    Bytes shortBuffer(175, 0xAB);
    EXPECT_EQ(plugin->saveState(shortBuffer.data(), 175), 176);
    EXPECT_EQ(shortBuffer, Bytes(175, 0xAB));

    const Bytes fresh = ondrel::testfix::saved(*plugin);
    ASSERT_EQ(fresh.size(), 176u);
    EXPECT_EQ(fresh, pythonBlob("1 20 176 0:0 1:0 " + [] {
                  std::string pairs;
                  for (int id = 1000; id < 1018; ++id)
                      pairs += std::to_string(id) + ":0 ";
                  return pairs;
              }()));

    plugin->setParameter(0, 5.0f);
    plugin->setParameter(1, 1.0f);
    const Bytes b = ondrel::testfix::saved(*plugin);
    EXPECT_EQ(pairValue(b, 0), 5.0f);
    EXPECT_EQ(pairValue(b, 1), 1.0f);
    expectReloadsExactly(b, 2);
}

TEST_F(MeterBundle, LoadsSizesHeldAndTruncated)
{
    // View 3.6 is stored as it is; sizes truncate and hold to 0..8192.
    ASSERT_TRUE(load(pythonBlob("1 10 96 0:3.6 1:1 1000:640.9 1001:-5 1002:9000 1003:nan 1016:140 1017:400.5 "
                                "7:3 2000:1")));
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 3.6f);
    EXPECT_EQ(plugin->getParameter(1), 1.0f);
    const Bytes b = ondrel::testfix::saved(*plugin);
    const struct {
        int pair;
        float value;
    } rows[] = {{2, 640.0f}, {3, 0.0f}, {4, 8192.0f}, {5, 0.0f}, {18, 140.0f}, {19, 400.0f}, {6, 0.0f}};
    for (const auto& r : rows)
        EXPECT_EQ(pairValue(b, r.pair), r.value) << "pair " << r.pair;
}

TEST_F(MeterBundle, CountBeyondTheBytesAppliesWhatIsThere)
{
    // Count 20 in 100 bytes: 10 pairs, so the width of view 4 (pair 10) is not read.
    std::string pairs = "0:2 1:1";
    for (int id = 1000; id < 1018; ++id)
        pairs += " " + std::to_string(id) + ":" + std::to_string(100 + id - 1000);
    ASSERT_TRUE(load(pythonBlob("1 20 100 " + pairs)));
    const Bytes b = ondrel::testfix::saved(*plugin);
    for (int pair = 2; pair < 20; ++pair)
        EXPECT_EQ(pairValue(b, pair), pair < 10 ? float(100 + pair - 2) : 0.0f) << "pair " << pair;
}

TEST_F(MeterBundle, RefusesForeignNewerAndShortBlobs)
{
    plugin->setParameter(0, 2.0f);
    const Bytes before = ondrel::testfix::saved(*plugin);
    EXPECT_FALSE(load(pythonBlob("2 20 176 0:5 1:1 1000:300")));
    EXPECT_FALSE(load(Bytes(before.begin(), before.begin() + 15)));
    Bytes foreign = before;
    foreign[0] = 'Q';
    EXPECT_FALSE(load(foreign));
    EXPECT_FALSE(plugin->loadState(nullptr, 176));
    EXPECT_EQ(ondrel::testfix::saved(*plugin), before);
    // Version 0 reads like 1; a count of 0 changes nothing and succeeds.
    EXPECT_TRUE(load(pythonBlob("0 2 32 0:4 1:1")));
    EXPECT_EQ(plugin->getParameter(0), 4.0f);
    EXPECT_TRUE(load(pythonBlob("1 0 16")));
    EXPECT_EQ(plugin->getParameter(0), 4.0f);
}

// A View or Theme that is not a finite number keeps the value it had, so
// the editor never rounds NaN.
TEST_F(MeterBundle, NonFiniteViewOrThemeIsIgnored)
{
    plugin->setParameter(0, 6.0f);
    plugin->setParameter(1, 1.0f);
    ASSERT_TRUE(load(pythonBlob("1 2 32 0:nan 1:inf")));
    EXPECT_EQ(plugin->getParameter(0), 6.0f);
    EXPECT_EQ(plugin->getParameter(1), 1.0f);
    plugin->setParameter(0, std::nanf(""));
    plugin->setParameter(1, -INFINITY);
    EXPECT_EQ(plugin->getParameter(0), 6.0f);
    EXPECT_EQ(plugin->getParameter(1), 1.0f);
}

// Loading keeps the measurement running.
TEST_F(MeterBundle, LoadKeepsTheMeasurement)
{
    auto* meter = static_cast<zdmt::MeterPlugin*>(plugin.get());
    plugin->prepare(48000.0, 480);
    std::vector<float> x(24000), outL(480), outR(480);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * float(std::sin(0.13 * double(i)));
    for (size_t at = 0; at < x.size(); at += 480) {
        const float* in[2] = {x.data() + at, x.data() + at};
        float* out[2] = {outL.data(), outR.data()};
        plugin->process(in, out, 480);
    }
    const float before = meter->engine().momentaryLufs();
    ASSERT_GT(before, -10.0f);
    ASSERT_TRUE(load(pythonBlob("1 2 32 0:1 1:0")));
    EXPECT_EQ(meter->engine().momentaryLufs(), before);
    EXPECT_EQ(meter->engine().hopCounter(), 5u);
}

} // namespace
} // namespace meter_state_test
