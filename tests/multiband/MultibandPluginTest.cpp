// The multiband plug-in class: descriptor and parameter table through the
// real bundle, latency, the defaults it keeps (no sidechain),
// the editor-side setter, a non-finite block leaving no trace, and the
// factory presets with their match rule. Expected values are typed from the
// documented tables.
#include "MultibandPlugin.h"
#include "MultibandBundleFixture.h"
#include "NonFiniteChecks.h"

#include <cmath>
#include <limits>

namespace zdmb::test {

using ondrel::zdp::ZdpDescriptor;
using ondrel::zdp::ZdpParamInfo;
using MultibandBundle = MultibandBundleTest;

// An expected parameter row. The row's position in kRows is its id, so the struct holds none; the
// 0..1 switches are the rows with flags 1.
struct Row {
    const char* name;
    const char* unit;
    float min, max, def;
    uint32_t flags;
};

// Indexed by parameter id: eight rows per band, then six shared ones, so MID Ratio is 8 + 1 = 9
// and Cross Low is 3 x 8 = 24. Keep the order. A list that is too short still compiles, but the
// rows left over have null names, which strcpy must not read.
const Row kRows[kCount] = {
    {"LOW Threshold", "dB", -60, 0, -22, 0},
    {"LOW Ratio", "", 1, 20, 3, 0},
    {"LOW Attack", "ms", 0.1f, 300, 20, 0},
    {"LOW Release", "ms", 5, 2000, 180, 0},
    {"LOW Makeup", "dB", -12, 24, 1.5f, 0},
    {"LOW Knee", "dB", 0, 24, 6, 0},
    {"LOW Bypass", "", 0, 1, 0, 1},
    {"LOW Solo", "", 0, 1, 0, 1},
    {"MID Threshold", "dB", -60, 0, -20, 0},
    {"MID Ratio", "", 1, 20, 2.5f, 0},
    {"MID Attack", "ms", 0.1f, 300, 10, 0},
    {"MID Release", "ms", 5, 2000, 120, 0},
    {"MID Makeup", "dB", -12, 24, 1, 0},
    {"MID Knee", "dB", 0, 24, 6, 0},
    {"MID Bypass", "", 0, 1, 0, 1},
    {"MID Solo", "", 0, 1, 0, 1},
    {"HIGH Threshold", "dB", -60, 0, -18, 0},
    {"HIGH Ratio", "", 1, 20, 2, 0},
    {"HIGH Attack", "ms", 0.1f, 300, 3, 0},
    {"HIGH Release", "ms", 5, 2000, 80, 0},
    {"HIGH Makeup", "dB", -12, 24, 2, 0},
    {"HIGH Knee", "dB", 0, 24, 6, 0},
    {"HIGH Bypass", "", 0, 1, 0, 1},
    {"HIGH Solo", "", 0, 1, 0, 1},
    {"Cross Low", "Hz", 30, 1000, 180, 0},
    {"Cross High", "Hz", 400, 12000, 2800, 0},
    {"Detector", "", 0, 1, 0, 1},
    {"Lookahead", "ms", 0, 10, 0, 0},
    {"Mix", "%", 0, 100, 100, 0},
    {"Output", "dB", -24, 24, 0, 0},
};

TEST_F(MultibandBundle, DescribesItselfAsTheMultibandEffect)
{
    ZdpDescriptor d;
    // A fill that is not zero exposes bytes describe() leaves unwritten. The memcmp below covers
    // padding too, so it holds reliably only if describe() and queryDescriptors() both write the
    // whole struct.
    std::memset(&d, 0x5A, sizeof d);
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.multiband", "Ondrel Multiband", 30);
    ZdpDescriptor exported;
    ASSERT_EQ(bundle_->queryDescriptors(&exported, 1), 1);
    EXPECT_EQ(std::memcmp(&d, &exported, sizeof d), 0);
    // The magic is right here, so the refusal comes from the id, which belongs to another plug-in.
    EXPECT_EQ(bundle_->bootstrap(&host, "ondrel.compressor", ondrel::zdp::kZdpMagic), nullptr);
}

// Every byte of every row: the documented fields, and zeros behind them.
TEST_F(MultibandBundle, ParameterTableMatchesDocumentedRows)
{
    for (int i = 0; i < kCount; ++i) {
        ZdpParamInfo row;
        // paramInfo() has to clear the tails of the name and unit buffers itself: 0x5A left behind
        // the terminator of "dB" would differ from the zeroed row built below.
        std::memset(&row, 0x5A, sizeof row);
        ASSERT_TRUE(plugin->paramInfo(i, row));
        ZdpParamInfo want;
        std::memset(&want, 0, sizeof want);
        want.id = uint32_t(i);
        std::strcpy(want.name, kRows[i].name);
        std::strcpy(want.unit, kRows[i].unit);
        want.minValue = kRows[i].min;
        want.maxValue = kRows[i].max;
        want.defaultValue = kRows[i].def;
        want.flags = kRows[i].flags;
        EXPECT_EQ(std::memcmp(&row, &want, sizeof row), 0) << kRows[i].name;
        // Nothing has been set on this instance yet, so the stored value must be the row's
        // default, bit for bit.
        EXPECT_EQ(plugin->getParameter(uint32_t(i)), kRows[i].def) << kRows[i].name;
    }
    // Starts zeroed, so a refused index that still wrote an id or a maximum would show. Index 30
    // is the first one past the table, -1 the one before it.
    ZdpParamInfo untouched{};
    EXPECT_FALSE(plugin->paramInfo(-1, untouched));
    EXPECT_FALSE(plugin->paramInfo(30, untouched));
    EXPECT_EQ(untouched.id, 0u);
    EXPECT_EQ(untouched.maxValue, 0.0f);
    EXPECT_EQ(plugin->getParameter(30), 0.0f);
}

// Built once: every caller, the engine included, sees the same rows.
TEST(MultibandTable, IsBuiltOnceAndShared)
{
    // Compares addresses, not contents: a table rebuilt per call with equal rows would fail.
    const ZdpParamInfo* first = paramTable();
    EXPECT_EQ(paramTable(), first);
    EXPECT_STREQ(first[4].name, "LOW Makeup");
    // The band title is spelled "High", while the parameter names use the prefix "HIGH"; the
    // comparison is case-sensitive.
    EXPECT_STREQ(bandSpecs()[2].title, "High");
    EXPECT_EQ(bandSpecs()[1].color, 0xFF7B5CD6u);
}

TEST_F(MultibandBundle, LatencyIsTheLookaheadAndNoSidechainIsWanted)
{
    plugin->prepare(48000.0, 256);
    EXPECT_EQ(plugin->latencySamples(), 0);
    // Id 27 is Lookahead. It is changed after prepare(), so the latency has to follow at once: 10
    // ms x 48000 / 1000 = 480 samples. The second prepare() keeps the 10 ms and recomputes it as
    // 441 at 44.1 kHz.
    plugin->setParameter(27, 10.0f);
    EXPECT_EQ(plugin->latencySamples(), 480);
    plugin->prepare(44100.0, 256);
    EXPECT_EQ(plugin->latencySamples(), 441);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
}

// processSidechain keeps its default: the sidechain is ignored.
TEST_F(MultibandBundle, ProcessSidechainIsProcess)
{
    // Two instances with equal settings, so the only difference is the call used. The input peaks
    // at 0.5, about -6 dB, well above the default thresholds, so a detector fed by the constant
    // 0.9 key would change the gain and break the exact match.
    auto other = create();
    plugin->prepare(48000.0, 512);
    other->prepare(48000.0, 512);
    std::vector<float> x(512), key(512, 0.9f), a(512), b(512), c(512), d(512);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = 0.5f * std::sin(0.05f * float(n));
    const float* in[2] = {x.data(), x.data()};
    const float* sc[2] = {key.data(), key.data()};
    float* outA[2] = {a.data(), b.data()};
    float* outB[2] = {c.data(), d.data()};
    plugin->processSidechain(in, outA, sc, 512);
    other->process(in, outB, 512);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
}

// An own plug-in object with a recording host, for the editor-side calls.
class MultibandEditorSide : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and this order matters: the
    // plug-in receives the host's address, and p refers to the object that owner holds.
    // Destruction runs backwards, so the plug-in goes before its host.
    MultibandEditorSide() : owner(new MultibandPlugin(&host)), p(static_cast<MultibandPlugin&>(*owner)) {}
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr owner;
    MultibandPlugin& p;
};

// The crossovers, followers and look-ahead lines would each keep a
// non-finite sample for good; with every band compressing hard, a bad
// block reads as silence and leaves no trace.
TEST_F(MultibandBundle, ANonFiniteBlockLeavesNoTrace)
{
    for (const ondrel::testfix::NonFiniteCase& c : ondrel::testfix::nonFiniteCases()) {
        // A fresh pair for each case, so nothing left by one bad value can hide or cause a failure
        // in the next. Both get the same settings, so a difference can only come from what they
        // are fed.
        auto spoiled = create();
        auto silenced = create();
        for (auto* p : {spoiled.get(), silenced.get()}) {
            for (int band = 0; band < 3; ++band) {
                p->setParameter(bandParam(band, kThreshold), -40.0f);
                p->setParameter(bandParam(band, kRatio), 8.0f);
            }
            p->prepare(48000.0, 256);
        }
        ondrel::testfix::expectForgetsNonFinite(*spoiled, *silenced, c);
    }
}

TEST_F(MultibandEditorSide, ReportsTheStoredValue)
{
    p.setParameterFromEditor(kMix, 150.0f);
    p.setParameterFromEditor(kCrossHigh, 500.0f);
    // kParamCount names no parameter, so this call must send nothing. That is why four calls give
    // three reports.
    p.setParameterFromEditor(kParamCount, 1.0f);
    // A NaN must not reach the store or the host; it arrives as 0, which is also the default of
    // Output.
    p.setParameterFromEditor(kOutput, std::numeric_limits<float>::quiet_NaN());
    // ASSERT rather than EXPECT, because the lines below index the first three entries.
    ASSERT_EQ(host.changes.size(), 3u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kMix));
    EXPECT_EQ(host.changes[0].value, 100.0f);
    EXPECT_EQ(host.changes[1].id, uint32_t(kCrossHigh));
    EXPECT_EQ(host.changes[1].value, 500.0f);
    EXPECT_EQ(host.changes[2].id, uint32_t(kOutput));
    EXPECT_EQ(host.changes[2].value, 0.0f);
}

TEST(MultibandEditorSideWithoutHost, StoresTheValue)
{
    ondrel::testhost::PluginPtr owner(new MultibandPlugin(nullptr));
    auto& p = static_cast<MultibandPlugin&>(*owner);
    // 7 ms lies inside the 0 to 10 range, so it must come back unchanged even though there is no
    // host to report to.
    p.setParameterFromEditor(kLookahead, 7.0f);
    EXPECT_EQ(p.getParameter(kLookahead), 7.0f);
}

// The factory presets as documented: one column per preset, one row per id.
const char* const kPresetNames[10] = {"Init",           "Flat",           "Bus Glue",         "Master Polish",
                                      "Vocal Control",  "Drum Bus Punch", "Tame Harsh Highs", "De-Boom",
                                      "Loudness Shell", "Over The Top"};
// Read as kPresetColumns[id][preset], columns in the order of kPresetNames: [28][5] is the Mix of
// "Drum Bus Punch", 45 %. Column 0 repeats the defaults in kRows, and a later test ties the two
// together.
const float kPresetColumns[kCount][10] = {
    {-22, -20, -18, -14, -24, -26, -20, -30, -32, -46},
    {3, 1, 2, 2.5f, 3, 5, 1, 6, 8, 6},
    {20, 20, 30, 25, 40, 8, 20, 30, 12, 45},
    {180, 180, 250, 220, 200, 120, 180, 220, 150, 280},
    {1.5f, 0, 1, 1.5f, 0, 3, 0, 2, 5, 21.5f},
    {6, 6, 8, 10, 4, 3, 6, 4, 6, 12},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-20, -20, -16, -12, -22, -24, -20, -20, -30, -44},
    {2.5f, 1, 1.8f, 2, 3.5f, 4, 1, 1, 6, 5},
    {10, 10, 20, 15, 12, 5, 10, 10, 8, 22},
    {120, 120, 200, 180, 140, 90, 120, 120, 110, 280},
    {1, 0, 0.5f, 0, 2, 2, 0, 0, 4, 19},
    {6, 6, 8, 10, 6, 3, 6, 6, 6, 12},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-18, -20, -16, -14, -26, -22, -28, -20, -30, -46},
    {2, 1, 1.8f, 2.2f, 5, 4, 6, 1, 6, 6},
    {3, 3, 10, 8, 1, 1, 0.5f, 3, 2, 13},
    {80, 80, 150, 120, 60, 60, 50, 80, 70, 130},
    {2, 0, 1, 1.5f, 0, 2.5f, 0, 0, 5, 21.5f},
    {6, 6, 8, 10, 3, 3, 2, 6, 6, 12},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {180, 180, 160, 140, 200, 120, 200, 120, 150, 90},
    {2800, 2800, 3200, 3600, 5200, 4000, 6000, 2800, 3000, 2500},
    {0, 0, 1, 1, 0, 0, 0, 1, 1, 0},
    {0, 0, 0, 5, 0, 2, 1, 0, 3, 0},
    {100, 100, 100, 100, 100, 45, 100, 100, 100, 40},
    {0, 0, 0, -0.5f, 0, 0, 0, 0, -3, -2},
};

// Adds WithParamInterface instead of deriving from TestWithParam, which would bring in a second
// ::testing::Test base beside the one from MultibandEditorSide.
class MultibandPresets : public MultibandEditorSide, public ::testing::WithParamInterface<int> {};

// From any state, a preset sets every value of its column, each reported to
// the host once in id order, and the values then match that preset first.
TEST_P(MultibandPresets, SetEveryValueAndAreRecognised)
{
    const int row = GetParam();
    ASSERT_EQ(presetTable().size(), 10u);
    EXPECT_STREQ(presetTable()[size_t(row)].name, kPresetNames[row]);

    // Moves the values away from the defaults first, so a preset that skipped a parameter is
    // caught even where its column equals the default.
    scramble(p, 7);
    ASSERT_TRUE(p.applyPreset(row));
    // Exactly one report per parameter: neither scramble() nor a second write inside applyPreset()
    // may add an entry. The loop below relies on this count when it uses the id as an index.
    ASSERT_EQ(host.changes.size(), size_t(kCount));
    std::array<float, kCount> now{};
    for (uint32_t id = 0; id < kCount; ++id) {
        EXPECT_EQ(p.getParameter(id), kPresetColumns[id][row]) << "id " << id;
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, kPresetColumns[id][row]) << "id " << id;
        now[id] = p.getParameter(id);
    }
    EXPECT_EQ(matchingPreset(now), row);
}

INSTANTIATE_TEST_SUITE_P(Multiband, MultibandPresets, ::testing::Range(0, 10),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(MultibandPresetTable, InitHoldsTheDefaults)
{
    for (uint32_t id = 0; id < kCount; ++id)
        EXPECT_EQ(presetTable()[0].values[id], kRows[id].def) << "id " << id;
    std::array<float, kCount> defaults{};
    for (uint32_t id = 0; id < kCount; ++id)
        defaults[id] = kRows[id].def;
    // A plug-in nobody has touched is therefore recognised as "Init" and not as a custom state.
    EXPECT_EQ(matchingPreset(defaults), 0);
}

TEST_F(MultibandEditorSide, PresetRowsOutsideTheTableSendNothing)
{
    // With the defaults still in place, a bad row that wrongly loaded "Init" would change nothing
    // and go unnoticed.
    scramble(p, 8);
    const std::vector<float> before = values(p);
    // 10 is the first row past the table. The int limits catch index arithmetic that overflows or
    // a negative row turned into a large unsigned one.
    for (int row : {10, 11, -1, -10, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_FALSE(p.applyPreset(row)) << row;
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(values(p), before);
}

// One parameter moved away from an otherwise exact "Init", so the result depends on that value
// alone.
struct MatchCase {
    const char* name;
    uint32_t id;
    float value; // put over "Init"
    int matches; // preset index, -1 for "Custom"
};

class PresetMatch : public ::testing::TestWithParam<MatchCase> {};

// Tolerance: (max - min) x 1e-4 + |preset value| x 1e-5; stepped rows round.
// Threshold -22: 0.00622 dB; Cross High 2800: 1.188 Hz; Mix 100: 0.011 %.
TEST_P(PresetMatch, FollowsTheTolerance)
{
    const MatchCase& c = GetParam();
    std::array<float, kCount> v{};
    for (uint32_t id = 0; id < kCount; ++id)
        v[id] = kPresetColumns[id][0];
    v[c.id] = c.value;
    EXPECT_EQ(matchingPreset(v), c.matches);
}

// The pairs straddle the tolerance: -22.006 is 0.006 off and passes under 0.00622, -22.0065 is
// 0.0065 off and fails; 2801.1 is 1.1 Hz off against 1.188, 2801.3 is 1.3 off. Bypass 0.4 is far
// outside any such tolerance and matches only by rounding to 0. The NaN case needs care when the
// rule is rewritten: comparisons with NaN are false, so a test of the form "difference greater
// than tolerance" would let it through.
INSTANTIATE_TEST_SUITE_P(
    Multiband, PresetMatch,
    ::testing::Values(MatchCase{"threshold just inside", 0, -22.006f, 0},
                      MatchCase{"threshold just outside", 0, -22.0065f, -1},
                      MatchCase{"cross high inside", 25, 2801.1f, 0}, MatchCase{"cross high outside", 25, 2801.3f, -1},
                      MatchCase{"mix inside", 28, 99.99f, 0}, MatchCase{"mix outside", 28, 99.985f, -1},
                      MatchCase{"bypass 0.4 rounds to off", 6, 0.4f, 0},
                      MatchCase{"bypass 0.5 rounds to on", 6, 0.5f, -1}, MatchCase{"detector 0.6 is rms", 26, 0.6f, -1},
                      MatchCase{"nan matches nothing", 3, std::numeric_limits<float>::quiet_NaN(), -1},
                      MatchCase{"infinity matches nothing", 29, std::numeric_limits<float>::infinity(), -1}));

} // namespace zdmb::test
