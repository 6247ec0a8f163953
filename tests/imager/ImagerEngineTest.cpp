// The imager's engine headless, against scipy's filters and the closed forms
// of its matrix, rotation and balance.
#include "ImagerGeometry.h"
#include "ImagerRig.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace imager_engine_test {
namespace {

using namespace imagerrig;
using namespace zdim;

constexpr int kFrames = 4096;

// The largest difference between a signal and a reference line.
double worst(const Signal& got, const std::vector<double>& want)
{
    EXPECT_EQ(got.size(), want.size());
    double d = 0.0;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        d = std::max(d, std::fabs(double(got[i]) - want[i]));
    return d;
}

struct BandCase {
    float lowX, highX;
    float low, mid, high; // widths, percent
};

// A pure side input comes out as the bands scaled by their widths: every
// crossover section against scipy, rounded to float after each.
TEST(ImagerEngine, WidthsScaleTheSideByTheBandResponses)
{
    const BandCase cases[] = {
        {250, 2800, 150, 25, 200}, {40, 500, 0, 100, 50}, {1000, 12000, 200, 0, 100}, {400, 2200, 60, 120, 165}};
    for (const BandCase& c : cases) {
        auto dsp =
            settled({{kLowX, c.lowX}, {kHighX, c.highX}, {kLowWidth, c.low}, {kMidWidth, c.mid}, {kHighWidth, c.high}});
        const Signal side = noise(kFrames, 7);
        const Stereo out = render(*dsp, {side, negated(side)});
        const auto bands = reference("bands", "48000 " + std::to_string(c.lowX) + " " + std::to_string(c.highX) + " @",
                                     // The engine splits (L - R) / 2, which is the side itself here.
                                     side);
        ASSERT_EQ(bands.size(), 3u);
        std::vector<double> want(static_cast<size_t>(kFrames));
        for (size_t i = 0; i < want.size(); ++i)
            want[i] = bands[0][i] * c.low * 0.01 + bands[1][i] * c.mid * 0.01 + bands[2][i] * c.high * 0.01;
        EXPECT_LT(worst(out.left, want), 2e-6) << c.lowX << " " << c.highX;
        EXPECT_EQ(out.right, negated(out.left));
    }
}

// At the defaults each channel is its input through the low- and high-edge
// all-passes, and the response is flat.
TEST(ImagerEngine, DefaultsPassEachChannelThroughTheEdgeAllPasses)
{
    auto dsp = settled({});
    const Stereo in{noise(kFrames, 3), noise(kFrames, 4)};
    const Stereo out = render(*dsp, in);
    for (const auto& [got, source] : {std::pair{&out.left, &in.left}, std::pair{&out.right, &in.right}}) {
        const auto want = reference("chain", "48000 @ ap@250 ap@2800", *source);
        ASSERT_FALSE(want.empty());
        EXPECT_LT(worst(*got, want[0]), 2e-6);
    }

    auto impulseDsp = settled({});
    Stereo impulse{Signal(16384), Signal(16384)};
    impulse.left[0] = impulse.right[0] = 1.0f;
    const Stereo response = render(*impulseDsp, impulse);
    const auto flatness = reference("flatness", "48000 20 20000 @", response.left);
    ASSERT_EQ(flatness.size(), 1u);
    EXPECT_LT(flatness[0][0], 0.01);
}

TEST(ImagerEngine, AllWidthsZeroGiveMonoExactly)
{
    auto dsp = settled({{kLowWidth, 0}, {kMidWidth, 0}, {kHighWidth, 0}});
    const Stereo out = render(*dsp, {noise(kFrames, 11), noise(kFrames, 12)});
    EXPECT_EQ(out.left, out.right);
}

// A pure mid x rotated by t comes out as AP(x)(cos t - sin t) on the left and
// AP(x)(cos t + sin t) on the right.
TEST(ImagerEngine, RotationFollowsItsClosedForm)
{
    const Signal x = noise(kFrames, 21);
    const auto all = reference("chain", "48000 @ ap@250 ap@2800", x);
    ASSERT_FALSE(all.empty());
    for (const float degrees : {-45.0f, -20.0f, 12.5f, 30.0f, 45.0f}) {
        auto dsp = settled({{kRotation, degrees}});
        const Stereo out = render(*dsp, {x, x});
        const double t = degrees * std::numbers::pi / 180.0;
        std::vector<double> wantL(all[0]), wantR(all[0]);
        for (size_t i = 0; i < wantL.size(); ++i) {
            wantL[i] *= std::cos(t) - std::sin(t);
            wantR[i] *= std::cos(t) + std::sin(t);
        }
        EXPECT_LT(worst(out.left, wantL), 3e-6) << degrees;
        EXPECT_LT(worst(out.right, wantR), 3e-6) << degrees;
    }
}

// Side sines through Mono Below 120 Hz lose what scipy's freqz of the two
// cascaded high-passes says (38.28, 24.61, 6.02 and 0.53 dB).
TEST(ImagerEngine, MonoBelowTakesTheSideDownByTheFourthOrderHighPass)
{
    const double freqs[] = {40, 60, 120, 240};
    const auto want = referenceNumbers("hp4db 48000 120 40 60 120 240");
    ASSERT_EQ(want.size(), 4u);
    const double rounded[] = {38.28, 24.61, 6.02, 0.53};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(want[k], rounded[k], 0.005);
        auto dsp = settled({{kMonoBelow, 120}});
        const int frames = 96000;
        const Signal s = sine(frames, freqs[k]);
        const Stereo out = render(*dsp, {s, negated(s)});
        Signal side(out.left.size());
        for (size_t i = 0; i < side.size(); ++i)
            side[i] = (out.left[i] - out.right[i]) * 0.5f;
        const double drop = 20.0 * std::log10(rms(s, frames / 2) / rms(side, frames / 2));
        EXPECT_NEAR(drop, want[k], 0.02) << freqs[k] << " Hz";
    }
}

TEST(ImagerEngine, MonoBelowSwitchesInAbove2001Hz)
{
    const Signal s = sine(24000, 40);
    for (const auto& [hz, untouched] : {std::pair{20.0f, true}, std::pair{20.01f, true}, std::pair{20.02f, false}}) {
        auto off = settled({});
        auto dsp = settled({{kMonoBelow, hz}});
        const Stereo got = render(*dsp, {s, negated(s)});
        const Stereo plain = render(*off, {s, negated(s)});
        EXPECT_EQ(got.left == plain.left, untouched) << hz;
    }
}

TEST(ImagerEngine, BalanceAtItsEndsSilencesASideExactly)
{
    for (const auto& [balance, silentLeft] : {std::pair{100.0f, true}, std::pair{-100.0f, false}}) {
        auto dsp = settled({{kBalance, balance}});
        const Stereo out = render(*dsp, {noise(kFrames, 5), noise(kFrames, 6)});
        const Signal& silent = silentLeft ? out.left : out.right;
        const Signal& kept = silentLeft ? out.right : out.left;
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; })) << balance;
        EXPECT_GT(rms(kept, 0), 0.1) << balance;
    }
}

struct EdgeCase {
    double rate;
    float lowX, highX;
    float wantLow, wantHigh;
};

TEST(ImagerEngine, CrossoverEdgesKeepTheirClamps)
{
    const EdgeCase cases[] = {
        {48000, 1000, 500, 1000, 1500},    // 1.5 x the low edge
        {22050, 250, 12000, 250, 9922.5f}, // 0.45 x the rate
        {48000, 400, 550, 400, 600},       // 1.5 x again
        {8000, 1000, 12000, 1000, 3600},   // both limits
        {48000, 250, 2800, 250, 2800},
    };
    for (const EdgeCase& c : cases) {
        auto dsp = settled({{kLowX, c.lowX}, {kHighX, c.highX}}, c.rate);
        EXPECT_FLOAT_EQ(dsp->effectiveLowX(), c.wantLow) << c.rate << " " << c.highX;
        EXPECT_FLOAT_EQ(dsp->effectiveHighX(), c.wantHigh) << c.rate << " " << c.highX;
    }
}

// Anti-correlated blocks move the readings a quarter of the remaining way
// each, whatever the block length; silence drives them back towards 1.
TEST(ImagerEngine, CorrelationReadingsMoveAQuarterOfTheWayPerBlock)
{
    auto dsp = settled({});
    double want = 1.0;
    for (const int frames : {64, 512, 7, 2048}) {
        const Signal s = noise(frames, uint32_t(frames));
        render(*dsp, {s, negated(s)}, frames);
        want += (-1.0 - want) * 0.25;
        EXPECT_NEAR(dsp->outputCorrelation(), want, 1e-6);
        EXPECT_NEAR(dsp->inputCorrelation(), want, 1e-6);
    }
    // A second of silence lets the filters' tails die out; from then on
    // every reading heads for 1.
    render(*dsp, {Signal(48000), Signal(48000)}, 48000);
    double output = dsp->outputCorrelation();
    double bands[3] = {dsp->bandCorrelation(0), dsp->bandCorrelation(1), dsp->bandCorrelation(2)};
    EXPECT_LT(output, 0.0);
    for (int block = 0; block < 3; ++block) {
        render(*dsp, {Signal(128), Signal(128)}, 128);
        output += (1.0 - output) * 0.25;
        EXPECT_NEAR(dsp->outputCorrelation(), output, 1e-6);
        for (int band = 0; band < 3; ++band) {
            bands[band] += (1.0 - bands[band]) * 0.25;
            EXPECT_NEAR(dsp->bandCorrelation(band), bands[band], 1e-6);
        }
    }
}

// Readings after 40 blocks of a pair, against the correlation's closed form
// sum(L R) / sqrt(sum(L^2) sum(R^2)): 0 when only one channel carries signal
// (nothing to correlate with), 1 for silence on both, +1 and -1 for equal
// and opposite channels. At the defaults each band and the output keep the
// input's pairing, so every reading has the same closed form.
struct PairCase {
    const char* name;
    float left, right; // gains of one noise on each channel
    double want;
};

const PairCase kPairCases[] = {
    {"left only", 1.0f, 0.0f, 0.0}, {"right only", 0.0f, 1.0f, 0.0},   {"both silent", 0.0f, 0.0f, 1.0},
    {"mono", 1.0f, 1.0f, 1.0},      {"anti-phase", 1.0f, -1.0f, -1.0},
};

TEST(ImagerEngine, CorrelationReadingsFollowTheClosedForm)
{
    for (const PairCase& c : kPairCases) {
        auto dsp = settled({});
        // Start from the other end of the scale, so each reading must move.
        const Signal s = noise(1024, 3);
        render(*dsp, {s, c.want > 0.5 ? negated(s) : s}, 256);
        Signal l(s), r(s);
        for (size_t i = 0; i < s.size(); ++i) {
            l[i] = s[i] * c.left;
            r[i] = s[i] * c.right;
        }
        for (int block = 0; block < 40; ++block)
            render(*dsp, {l, r}, 1024);
        EXPECT_NEAR(dsp->inputCorrelation(), c.want, 1e-4) << c.name;
        EXPECT_NEAR(dsp->outputCorrelation(), c.want, 1e-4) << c.name;
        for (int band = 0; band < 3; ++band)
            EXPECT_NEAR(dsp->bandCorrelation(band), c.want, 1e-4) << c.name << " band " << band;
    }
}

// The band meters take groups of four frames across block boundaries: blocks
// too short to close a group leave them as they are rather than reading
// silence, so anti-phase noise in tiny blocks still reads -1 in every band.
TEST(ImagerEngine, BandReadingsHoldThroughBlocksShorterThanAGroup)
{
    for (const int block : {1, 3, 5}) {
        auto dsp = settled({});
        const Signal s = noise(9600, 11);
        render(*dsp, {s, negated(s)}, block);
        for (int band = 0; band < 3; ++band)
            EXPECT_NEAR(dsp->bandCorrelation(band), -1.0, 1e-4) << block << " band " << band;
    }
}

TEST(ImagerEngine, AMonoCallWritesOnlyTheLeftAndScopesItTwice)
{
    auto dsp = settled({});
    const Signal x = noise(300, 9);
    Signal outL(300), outR(300, 7.0f);
    dsp->process(x.data(), nullptr, outL.data(), outR.data(), 300);
    EXPECT_TRUE(std::all_of(outR.begin(), outR.end(), [](float v) { return v == 7.0f; }));
    EXPECT_GT(rms(outL, 0), 0.1);
    EXPECT_EQ(dsp->scopeWriteCount(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(dsp->scopeLeft(i), outL[size_t(i)]);
        EXPECT_EQ(dsp->scopeRight(i), outL[size_t(i)]);
    }
}

TEST(ImagerEngine, ParametersAreClampedAndNonNumbersIgnored)
{
    ImagerDsp dsp;
    dsp.setParameter(9, 5.0f);
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        EXPECT_EQ(dsp.getParameter(id), paramTable()[id].defaultValue);
    dsp.setParameter(kMidWidth, 500.0f);
    EXPECT_EQ(dsp.getParameter(kMidWidth), 200.0f);
    dsp.setParameter(kRotation, -90.0f);
    EXPECT_EQ(dsp.getParameter(kRotation), -45.0f);
    EXPECT_EQ(dsp.getParameter(12), 0.0f);
    // One NaN would otherwise poison the crossovers and smoothers until the
    // next prepare.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        dsp.setParameter(kLowX, bad);
        dsp.setParameter(kOutput, bad);
        EXPECT_EQ(dsp.getParameter(kLowX), 250.0f);
        EXPECT_EQ(dsp.getParameter(kOutput), 0.0f);
    }
}

// The drag inverse: either limit point of width w at rotation r reads back w.
TEST(ImagerGeometry, WidthAtPointInvertsLimitPoint)
{
    for (float w = 0.0f; w <= 200.0f; w += 12.5f)
        for (float r = -45.0f; r <= 45.0f; r += 7.5f)
            for (const bool negative : {false, true}) {
                float x, y;
                limitPoint(w, r, negative, x, y);
                EXPECT_NEAR(widthAtPoint(x, y, r), w, 2e-3f) << w << " " << r << " " << negative;
            }
    float x, y;
    limitPoint(100, 0, false, x, y);
    EXPECT_NEAR(x, -0.70710677f, 1e-7f);
    EXPECT_NEAR(y, 0.70710677f, 1e-7f);
    limitPoint(100, 0, true, x, y);
    EXPECT_NEAR(x, 0.70710677f, 1e-7f);
    EXPECT_NEAR(y, 0.70710677f, 1e-7f);
    EXPECT_EQ(widthAtPoint(1.0f, 0.0f, 0.0f), 200.0f);
    EXPECT_EQ(widthAtPoint(-0.3f, -0.4f, 0.0f), 200.0f);
    EXPECT_NEAR(widthAtPoint(0.0f, 0.8f, 0.0f), 0.0f, 1e-6f);
}

} // namespace
} // namespace imager_engine_test
