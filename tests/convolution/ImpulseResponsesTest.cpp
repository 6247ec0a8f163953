// The built-in spaces, the shaping and the picture of impulse responses: the
// table's lengths and echo, each space's decay time at 1 kHz measured by
// numpy (ref/ir_ref.py), and shaping's energy, length, pitch and decay
// against closed forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../dsp/ref/ref_script.h"
#include "ImpulseResponses.h"

namespace ondrel::irtest {
namespace {

// Measurements of ref/ir_ref.py: `mode`, then for each response its
// leading arguments (the rate) and its file, one number per response.
std::vector<double> measure(const std::string& mode,
                            const std::vector<std::pair<std::string, std::vector<float>>>& runs)
{
    // The vector owns the files until runRefScript has returned, so each path in `args` still has
    // its owner while the script reads it. Its size also numbers the names: conv-ir0, conv-ir1 and
    // so on.
    std::vector<std::unique_ptr<ondrel::dsptest::TempFile>> files;
    std::string args = mode;
    for (const auto& [lead, taps] : runs) {
        files.push_back(std::make_unique<ondrel::dsptest::TempFile>("conv-ir" + std::to_string(files.size())));
        // A failed write gives an empty result, which the callers' size assertions turn into a
        // test failure before any element is read.
        if (!files.back()->write(std::vector<double>(taps.begin(), taps.end())))
            return {};
        args += " " + lead + " " + files.back()->path;
    }
    return ondrel::dsptest::runRefScript("../../convolution/ref/ir_ref.py", args);
}

// Asks the script's `lag` mode for one number, a lag in samples between minLag and maxLag. A
// failed write or a reply of another size gives NAN, which equals nothing, so the caller's
// EXPECT_EQ fails.
double autocorrelationPeak(const std::vector<float>& taps, int minLag, int maxLag)
{
    const ondrel::dsptest::TempFile file("conv-acf");
    if (!file.write(std::vector<double>(taps.begin(), taps.end())))
        return NAN;
    const std::vector<double> got =
        ondrel::dsptest::runRefScript("../../convolution/ref/ir_ref.py",
                                      "lag " + file.path + " " + std::to_string(minLag) + " " + std::to_string(maxLag));
    return got.size() == 1 ? got[0] : NAN;
}

// Fills the left channel alone. Leaving `right` untouched is how these tests hand shapeIr and
// pictureOf a mono source.
zdcv::IrData monoIr(std::vector<float> taps, double rate)
{
    zdcv::IrData ir;
    ir.left = std::move(taps);
    ir.sampleRate = rate;
    return ir;
}

// The seed fixes the sequence, so a failure repeats. The exact values may still differ between
// standard libraries, because the standard pins down mt19937 but not how the distribution maps its
// output.
std::vector<float> noise(std::size_t n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> draw(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = draw(gen);
    return x;
}

// The built-in spaces' published values: name, decay time, low and high ratios.
struct SpaceRow {
    const char* name;
    double decaySeconds, lowRatio, highRatio;
};
// The row index is the space number given to builtInIr, so the order matters. The ratios multiply
// the decay time: Hall's low band lasts 2.6 x 1.25 = 3.25 s.
constexpr SpaceRow kRows[] = {{"Ambience", 0.28, 1.0, 0.6},  {"Room", 0.5, 1.1, 0.55},  {"Studio", 0.8, 1.0, 0.6},
                              {"Chamber", 1.3, 1.15, 0.5},   {"Plate", 1.9, 0.8, 0.75}, {"Hall", 2.6, 1.25, 0.42},
                              {"Cathedral", 5.2, 1.4, 0.35}, {"Tunnel", 2.2, 1.1, 0.5}};

TEST(BuiltInSpaces, DeterministicClampedAndStereo)
{
    for (int k = 0; k < zdcv::kSpaceCount; ++k) {
        SCOPED_TRACE(kRows[k].name);
        EXPECT_STREQ(zdcv::kSpaceNames[k], kRows[k].name);
        // Built twice so that the comparisons below catch anything that varies from one call to
        // the next.
        const zdcv::IrData a = zdcv::builtInIr(k), b = zdcv::builtInIr(k);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
        EXPECT_EQ(a.sampleRate, 48000.0);
        ASSERT_EQ(a.left.size(), a.right.size());
        EXPECT_NE(a.left, a.right);
        // Length: the longest band's decay time x 1.2 + 50 ms, at most 8 s.
        const double longest = std::max({kRows[k].highRatio, kRows[k].lowRatio, 1.0}) * kRows[k].decaySeconds;
        // The 1.0 above stands for the band that decays at the table's own time; it wins for
        // Plate, whose ratios are both below 1. Ambience gives 0.28 x 1.2 + 0.05 = 0.386 s, or
        // 18528 samples. Cathedral would reach 5.2 x 1.4 x 1.2 + 0.05 = 8.786 s and is cut to 8.
        // One sample is allowed for rounding.
        EXPECT_NEAR(static_cast<double>(a.left.size()), std::min(8.0, longest * 1.2 + 0.05) * 48000.0, 1.0);
    }
    // Space numbers out of range go to the nearest end: -3 gives space 0 and 12 gives space 7.
    EXPECT_EQ(zdcv::builtInIr(-3).left, zdcv::builtInIr(0).left);
    EXPECT_EQ(zdcv::builtInIr(12).right, zdcv::builtInIr(7).right);
    EXPECT_EQ(zdcv::builtInIr(6).left.size(), 384000u);
}

TEST(BuiltInSpaces, TunnelRecirculatesEvery436Samples)
{
    // 9.1 ms at 48 kHz, whole samples.
    const zdcv::IrData tunnel = zdcv::builtInIr(7);
    // 0.0091 x 48000 is 436.8, and the fraction is dropped. The search starts at lag 100 because
    // an autocorrelation is always greatest at lag 0.
    EXPECT_EQ(autocorrelationPeak(tunnel.left, 100, 4000), 436.0);
    EXPECT_EQ(autocorrelationPeak(tunnel.right, 100, 4000), 436.0);
}

TEST(BuiltInSpaces, DecayTimeAtOneKilohertzFollowsTheTable)
{
    std::vector<std::pair<std::string, std::vector<float>>> runs;
    // Only the first response carries the rate; the script gets it once, ahead of all the files.
    for (int k = 0; k < zdcv::kSpaceCount; ++k)
        runs.emplace_back(k == 0 ? "48000" : "", zdcv::builtInIr(k).left);
    const std::vector<double> t60 = measure("t60", runs);
    ASSERT_EQ(t60.size(), static_cast<std::size_t>(zdcv::kSpaceCount));
    // The tolerance is 15 % of each table value, so Hall may measure from 2.21 to 2.99 s.
    for (int k = 0; k < zdcv::kSpaceCount; ++k)
        EXPECT_NEAR(t60[k], kRows[k].decaySeconds, 0.15 * kRows[k].decaySeconds) << kRows[k].name;
}

// Sums both channels but takes the length from the left, so both must be equally long. Pass it
// shaped responses: an unshaped monoIr would be read past the end of its right channel.
double energyOf(const zdcv::IrData& ir)
{
    double e = 0.0;
    for (std::size_t i = 0; i < ir.left.size(); ++i)
        e += static_cast<double>(ir.left[i]) * ir.left[i] + static_cast<double>(ir.right[i]) * ir.right[i];
    return e;
}

TEST(Shaping, UnitEnergyFadedToZeroAndAtMostEightSeconds)
{
    struct Case {
        int space;
        double rate;
        float size, decay;
        bool reverse;
    };
    // The cases mix rates, sizes, decays and direction. Cathedral at size 200 would last 16 s
    // unshortened, so it exercises the eight-second limit.
    const Case cases[] = {{0, 48000.0, 100, 100, false}, {5, 44100.0, 100, 100, false}, {6, 96000.0, 200, 100, false},
                          {6, 44100.0, 400, 10, true},   {7, 48000.0, 50, 40, false},   {2, 22050.0, 150, 70, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("space " + std::to_string(c.space) + " at " + std::to_string(c.rate));
        const zdcv::IrData ir = zdcv::shapeIr(zdcv::builtInIr(c.space), c.rate, c.size, c.decay, c.reverse);
        EXPECT_EQ(ir.sampleRate, c.rate);
        ASSERT_EQ(ir.left.size(), ir.right.size());
        // 64 taps is what shapeIr returns for silence, so a longer result shows that a real
        // response came through. It also makes front() and back() valid below.
        ASSERT_GT(ir.left.size(), 64u);
        EXPECT_LE(ir.left.size(), static_cast<std::size_t>(8.0 * c.rate));
        // The level is the mean power gain over 0-24 kHz. The built-in
        // spaces carry nothing above 24 kHz, so above 48 kHz the same
        // response in more taps has the energy 48 kHz / rate.
        EXPECT_NEAR(energyOf(ir) * std::max(1.0, c.rate / 48000.0), 1.0, 1e-5);
        // Reversing puts the faded end first, so the zero tap is looked for at the front.
        if (c.reverse) {
            EXPECT_EQ(ir.left.front(), 0.0f);
            EXPECT_EQ(ir.right.front(), 0.0f);
        } else {
            EXPECT_EQ(ir.left.back(), 0.0f);
            EXPECT_EQ(ir.right.back(), 0.0f);
        }
    }
}

TEST(Shaping, UnitRatioKeepsTheTapsAsTheyAre)
{
    const zdcv::IrData source = zdcv::builtInIr(5);
    const zdcv::IrData ir = zdcv::shapeIr(source, 48000.0, 100, 100, false);
    // The loop below runs over the shaped length but indexes the source too, so the source must be
    // at least as long.
    ASSERT_LE(ir.left.size(), source.left.size());
    // One gain for all taps ahead of the 8 ms fade.
    const double gain = ir.left[1000] / source.left[1000];
    // The 8 ms fade covers 384 taps at 48 kHz; stopping 400 short stays clear of it. Adding to `i`
    // rather than subtracting from the unsigned size avoids wrapping round.
    for (std::size_t i = 0; i + 400 < ir.left.size(); i += 97) {
        EXPECT_NEAR(ir.left[i], source.left[i] * gain, 1e-6) << i;
        EXPECT_NEAR(ir.right[i], source.right[i] * gain, 1e-6) << i;
    }
}

TEST(Shaping, LengthScalesWithRateAndSize)
{
    // Steady noise leaves nothing to trim.
    const zdcv::IrData source = monoIr(noise(10000, 3u), 48000.0);
    struct Case {
        double rate;
        float size;
        std::size_t length;
    };
    // The length is 10000 x rate / 48000 x size / 100, so 24000 Hz at size 100 gives 5000. Size 10
    // would give 1000 but acts as 25, hence 2500.
    const Case cases[] = {{48000.0, 100, 10000}, {96000.0, 100, 20000}, {48000.0, 200, 20000},
                          {48000.0, 50, 5000},   {24000.0, 100, 5000},  {48000.0, 10, 2500}};
    for (const Case& c : cases) {
        const zdcv::IrData ir = zdcv::shapeIr(source, c.rate, c.size, 100, false);
        EXPECT_EQ(ir.left.size(), c.length) << c.rate << " Hz, size " << c.size;
        EXPECT_EQ(ir.left, ir.right) << "a mono source gives two equal channels";
    }
}

TEST(Shaping, SizeMovesEveryFrequency)
{
    std::vector<float> sine(24000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
    const zdcv::IrData source = monoIr(sine, 48000.0);
    struct Case {
        double rate;
        float size;
        double hz;
    };
    // Size 200 stretches the response to twice its length and so halves 1000 Hz to 500. A change
    // of rate alone must leave the pitch where it was, as the 44100 Hz case checks.
    const Case cases[] = {{48000.0, 200, 500.0}, {48000.0, 50, 2000.0}, {44100.0, 100, 1000.0}, {96000.0, 200, 500.0}};
    std::vector<std::pair<std::string, std::vector<float>>> runs;
    // The rates differ here, so every response carries its own, unlike in the decay time test.
    for (const Case& c : cases)
        runs.emplace_back(std::to_string(c.rate), zdcv::shapeIr(source, c.rate, c.size, 100, false).left);
    const std::vector<double> hz = measure("freq", runs);
    ASSERT_EQ(hz.size(), std::size(cases));
    for (std::size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR(hz[i], cases[i].hz, 0.002 * cases[i].hz) << cases[i].rate << " Hz, size " << cases[i].size;
}

TEST(Shaping, DecayLowersTheEndBySixtyDecibelsPerStep)
{
    // With every tap at 1, the shaped taps show the decay curve itself.
    const zdcv::IrData source = monoIr(std::vector<float>(48000, 1.0f), 48000.0);
    for (float decay : {80.0f, 50.0f, 25.0f}) {
        const zdcv::IrData ir = zdcv::shapeIr(source, 48000.0, 100, decay, false);
        const double d = decay * 0.01;
        // The fall grows linearly in dB towards 60 (1/D - 1) at the end.
        for (double at : {0.25, 0.5}) {
            const auto i = static_cast<std::size_t>(at * 48000.0);
            // A steep decay may leave the response trimmed before this point, and then there is no
            // tap to compare.
            if (i >= ir.left.size())
                continue;
            // Dividing by the first tap cancels the normalising gain. At decay 50 the end falls by
            // 60 dB, so the readings are -15 dB at a quarter and -30 dB at half.
            const double db = 20.0 * std::log10(ir.left[i] / ir.left[0]);
            EXPECT_NEAR(db, -60.0 * (1.0 / d - 1.0) * at, 0.01) << "decay " << decay << " at " << at;
        }
    }
}

TEST(Shaping, HugeRatioStopsAtEightSeconds)
{
    // A source claiming 1 Hz: n x ratio lies far beyond 32 bits.
    const zdcv::IrData source = monoIr(noise(100000, 5u), 1.0);
    // The ratio is 48000 / 1 x 2 = 96000, which asks for 9.6 billion taps from 100000. The length
    // must be limited before it is narrowed or allocated.
    const zdcv::IrData ir = zdcv::shapeIr(source, 48000.0, 200, 100, false);
    EXPECT_EQ(ir.left.size(), 384000u);
    EXPECT_NEAR(energyOf(ir), 1.0, 1e-5);
}

TEST(Shaping, EmptyStaysEmptyAndSilenceBecomesSixtyFourZeros)
{
    const zdcv::IrData empty = zdcv::shapeIr(zdcv::IrData{}, 44100.0, 100, 100, false);
    EXPECT_TRUE(empty.left.empty());
    EXPECT_TRUE(empty.right.empty());
    EXPECT_EQ(empty.sampleRate, 44100.0);
    // Silence has no energy to normalise, so it comes back as zeros of a fixed length. The
    // requested rate of 0 is replaced by 48000, which is also the source's rate.
    const zdcv::IrData silent = zdcv::shapeIr(monoIr(std::vector<float>(5000, 0.0f), 48000.0), 0.0, 100, 100, false);
    EXPECT_EQ(silent.left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(silent.right, std::vector<float>(64, 0.0f));
    EXPECT_EQ(silent.sampleRate, 48000.0);
}

// What it costs is a bench figure (`ondrel-host bench --convolution-shaping`).
TEST(Shaping, EightSecondSpaceAtCdRateKeepsItsLength)
{
    const zdcv::IrData cathedral = zdcv::builtInIr(6);
    const zdcv::IrData ir = zdcv::shapeIr(cathedral, 44100.0, 100, 100, false);
    // Eight seconds at 44100 Hz are 352800 taps; the bound leaves room for some trimming at the
    // quiet end.
    EXPECT_GT(ir.left.size(), 300000u);
}

TEST(Picture, ReadsAKnownDecayTime)
{
    for (double t60 : {0.4, 1.2, 3.0}) {
        std::vector<float> taps = noise(static_cast<std::size_t>(48000.0 * t60 * 1.5), 8u);
        // A factor of 1e-3 is -60 dB, reached after t60 seconds. The noise lasts 1.5 times that,
        // so it falls by 90 dB in all.
        for (std::size_t i = 0; i < taps.size(); ++i)
            taps[i] *= static_cast<float>(std::pow(1e-3, static_cast<double>(i) / 48000.0 / t60));
        const zdcv::IrPicture picture = zdcv::pictureOf(monoIr(taps, 48000.0));
        EXPECT_NEAR(picture.rt60, t60, 0.05 * t60);
        EXPECT_NEAR(picture.seconds, t60 * 1.5, 1e-4);
        ASSERT_EQ(picture.cells.size(), 9680u);
        ASSERT_EQ(picture.envelopeDb.size(), 220u);
        // Cells and envelope are both scaled to their own peak, 255 and 0 dB.
        EXPECT_EQ(*std::max_element(picture.cells.begin(), picture.cells.end()), 255);
        EXPECT_FLOAT_EQ(*std::max_element(picture.envelopeDb.begin(), picture.envelopeDb.end()), 0.0f);
        // The envelope falls 60 dB per decay time until the floor.
        const double perColumn = taps.size() / 219.0 / 48000.0;
        // 220 columns span 219 steps, and the whole response falls 90 dB, so 20 columns drop about
        // 8.2 dB whatever t60 is. The 3 dB allow for the noise's own unevenness.
        EXPECT_NEAR(picture.envelopeDb[40] - picture.envelopeDb[20], -60.0 * 20.0 * perColumn / t60, 3.0);
    }
    // 63 taps, one fewer than shapeIr returns for silence, give an empty picture with both times
    // at zero.
    const zdcv::IrPicture none = zdcv::pictureOf(monoIr(noise(63, 1u), 48000.0));
    EXPECT_TRUE(none.cells.empty());
    EXPECT_TRUE(none.envelopeDb.empty());
    EXPECT_EQ(none.seconds, 0.0f);
    EXPECT_EQ(none.rt60, 0.0f);
}

} // namespace
} // namespace ondrel::irtest
