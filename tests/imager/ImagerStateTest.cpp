// The imager through its built bundle: descriptor, table, presets, and state
// blobs written by an independent Python writer.
#include "../dsp/ref/ref_script.h"
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "ImagerParams.h"
#include "ImagerPresets.h"

#include <cmath>
#include <string>
#include <vector>

namespace imager_state_test {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::saved;
using ondrel::testfix::valuesOf;

class ImagerBundleTest : public ondrel::testfix::BundleTest {
protected:
    ImagerBundleTest() : BundleTest(ondrel::testfix::bundlePath("OndrelImager")) {}
};

// The blob the Python writer makes for `args` (magic, version, count, pairs).
Bytes pythonBlob(const std::string& args)
{
    std::string hex;
    EXPECT_TRUE(ondrel::dsptest::refScriptOutput("../../imager/ref/pair_blob.py", args, hex)) << args;
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

std::vector<float> defaults()
{
    std::vector<float> v;
    for (int id = 0; id < zdim::kParamCount; ++id)
        v.push_back(zdim::paramTable()[id].defaultValue);
    return v;
}

TEST_F(ImagerBundleTest, DescribesItselfAndItsTable)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.imager", "Ondrel Imager", 9);
    const struct {
        const char* name;
        const char* unit;
        float min, max, def;
    } rows[] = {{"Low X", "Hz", 40, 1000, 250},    {"High X", "Hz", 500, 12000, 2800}, {"Low", "%", 0, 200, 100},
                {"Mid", "%", 0, 200, 100},         {"High", "%", 0, 200, 100},         {"Rotation", "deg", -45, 45, 0},
                {"Mono Below", "Hz", 20, 500, 20}, {"Balance", "%", -100, 100, 0},     {"Output", "dB", -24, 24, 0}};
    for (int i = 0; i < 9; ++i) {
        ondrel::zdp::ZdpParamInfo info{};
        ASSERT_TRUE(plugin->paramInfo(i, info));
        EXPECT_EQ(info.id, uint32_t(i));
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.unit, rows[i].unit);
        EXPECT_EQ(info.minValue, rows[i].min);
        EXPECT_EQ(info.maxValue, rows[i].max);
        EXPECT_EQ(info.defaultValue, rows[i].def);
        EXPECT_EQ(info.flags, 0u);
    }
    ondrel::zdp::ZdpParamInfo info{};
    EXPECT_FALSE(plugin->paramInfo(-1, info));
    EXPECT_FALSE(plugin->paramInfo(9, info));
}

TEST_F(ImagerBundleTest, SavesTheBytesThePythonWriterWrites)
{
    const float values[9] = {320, 2200.5f, 45, 120, 165, -12.25f, 180, 33, -0.5f};
    std::string pairs;
    for (int id = 0; id < 9; ++id) {
        plugin->setParameter(uint32_t(id), values[id]);
        pairs += " " + std::to_string(id) + ":" + std::to_string(values[id]);
    }
    EXPECT_EQ(plugin->saveState(nullptr, 0), 88);
    Bytes short87(87, 0xAB);
    EXPECT_EQ(plugin->saveState(short87.data(), 87), 88);
    EXPECT_EQ(short87, Bytes(87, 0xAB));
    Bytes buffer(96, 0xCD);
    EXPECT_EQ(plugin->saveState(buffer.data(), 96), 88);
    EXPECT_EQ(Bytes(buffer.begin() + 88, buffer.end()), Bytes(8, 0xCD));
    buffer.resize(88);
    EXPECT_EQ(buffer, pythonBlob("ZDIM 1 9" + pairs));
    expectReloadsExactly(buffer, 9);
}

struct LoadCase {
    const char* what;
    std::string args;
    int cut; // bytes left off the end
    bool accepted;
    std::vector<std::pair<uint32_t, float>> changed; // from the defaults
};

TEST_F(ImagerBundleTest, LoadsWhatFitsAndRefusesForeignOrNewerBlobs)
{
    const std::string nine = " 0:400 1:5000 2:10 3:20 4:30 5:40 6:50 7:60 8:7";
    const LoadCase cases[] = {
        {"full",
         "ZDIM 1 9" + nine,
         0,
         true,
         {{0, 400}, {1, 5000}, {2, 10}, {3, 20}, {4, 30}, {5, 40}, {6, 50}, {7, 60}, {8, 7}}},
        {"count 9 in 40 bytes", "ZDIM 1 9" + nine, 48, true, {{0, 400}, {1, 5000}, {2, 10}}},
        {"header only", "ZDIM 1 9", 0, true, {}},
        {"version 0", "ZDIM 0 2 2:10 3:20", 0, true, {{2, 10}, {3, 20}}},
        {"version 2", "ZDIM 2 2 2:10 3:20", 0, false, {}},
        {"foreign magic", "ZDTL 1 2 2:10 3:20", 0, false, {}},
        {"short header", "ZDIM 1 0", 1, false, {}},
        {"negative count", "ZDIM 1 -1 2:10", 0, true, {}},
        {"clamped and unknown", "ZDIM 1 2 3:500 12:1", 0, true, {{3, 200}}},
        {"non-numbers ignored", "ZDIM 1 3 0:nan 8:inf 4:55", 0, true, {{4, 55}}},
    };
    for (const LoadCase& c : cases) {
        auto fresh = create();
        Bytes blob = pythonBlob(c.args);
        blob.resize(blob.size() - size_t(c.cut));
        EXPECT_EQ(fresh->loadState(blob.data(), int(blob.size())), c.accepted) << c.what;
        std::vector<float> want = defaults();
        for (const auto& [id, value] : c.changed)
            want[id] = value;
        EXPECT_EQ(valuesOf(*fresh, 9), want) << c.what;
    }
    EXPECT_FALSE(plugin->loadState(nullptr, 88));
}

// Values a blob lacks keep their current values, not the defaults.
TEST_F(ImagerBundleTest, ALoadKeepsTheValuesABlobLacks)
{
    plugin->setParameter(zdim::kRotation, 17.0f);
    plugin->setParameter(zdim::kOutput, -3.0f);
    ASSERT_TRUE(load(pythonBlob("ZDIM 1 1 2:150")));
    EXPECT_EQ(plugin->getParameter(zdim::kLowWidth), 150.0f);
    EXPECT_EQ(plugin->getParameter(zdim::kRotation), 17.0f);
    EXPECT_EQ(plugin->getParameter(zdim::kOutput), -3.0f);
}

// A missing right input reads as the left, and a missing right output
// leaves the left written.
TEST_F(ImagerBundleTest, WritesEveryOutputTheHostPasses)
{
    plugin->prepare(48000, 256);
    std::vector<float> left(256), right(256, 9.0f), outL(256, 9.0f), outR(256, 9.0f);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = 0.4f * std::sin(0.05f * float(i));
    const float* in[2] = {left.data(), nullptr};
    float* out[2] = {outL.data(), outR.data()};
    plugin->process(in, out, 256);
    // A mono source stays mono: both outputs written alike.
    EXPECT_EQ(outL, outR);
    EXPECT_NE(outL, std::vector<float>(256, 9.0f));

    std::fill(outL.begin(), outL.end(), 9.0f);
    const float* both[2] = {left.data(), right.data()};
    float* leftOnly[2] = {outL.data(), nullptr};
    plugin->process(both, leftOnly, 256);
    EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float v) { return std::isfinite(v) && v != 9.0f; }));
}

TEST_F(ImagerBundleTest, PresetsReportEveryValueInIdOrder)
{
    const auto presets = zdim::presetTable();
    ASSERT_EQ(presets.size(), 9u);
    const char* names[] = {"Init",         "Bass Mono",   "Wide Master", "Tighten Low End", "Drum Overheads",
                           "Synth Spread", "Vocal Focus", "Air Only",    "Mono Check"};
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_STREQ(presets[i].name, names[i]);
    EXPECT_EQ(presets[2].values[zdim::kOutput], -0.5f);
    EXPECT_EQ(presets[7].values[zdim::kHighX], 6000.0f);
}

} // namespace
} // namespace imager_state_test
