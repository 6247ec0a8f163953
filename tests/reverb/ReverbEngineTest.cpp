// The reverb's engine: its early reflections and first echoes against the
// image-source model in numpy, the late decay against the set Decay read
// from the backward-integrated energy in numpy, the fully damped octaves'
// decay at other rates against 48 kHz in scipy, a room change during a
// crossfade against scipy's high-pass, the mixing matrix against scipy's
// Hadamard matrix, the diffusion kernels' energy, the output cuts against
// scipy.signal.freqz, the modulation against its closed form, and its guards.
#include "../dsp/ref/ref_script.h"
#include "ReverbDsp.h"
#include "ReverbRef.h"
#include "RoomGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace zdr::enginetest {
namespace {

using test::reverbRef;
using test::roomArgs;

constexpr double kFs = 48000.0;
constexpr int kBlock = 512;

// An engine on the given settings whose smoothers have settled, its signal
// state cleared again.
class ReverbRig {
public:
    explicit ReverbRig(std::initializer_list<std::pair<uint32_t, float>> settings)
    {
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(kFs, kBlock);
        run(std::vector<float>(24000, 0.0f));
        dsp.reset();
    }

    // Both channels fed x; the left and right outputs.
    std::pair<std::vector<float>, std::vector<float>> run(const std::vector<float>& x)
    {
        std::vector<float> left(x.size()), right(x.size());
        for (size_t at = 0; at < x.size(); at += kBlock) {
            const int n = int(std::min<size_t>(kBlock, x.size() - at));
            dsp.process(x.data() + at, x.data() + at, left.data() + at, right.data() + at, n);
        }
        return {left, right};
    }

    ReverbDsp dsp;
};

std::vector<float> impulse(size_t n)
{
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

// Early reflections alone, with the cuts at their ends.
const std::initializer_list<std::pair<uint32_t, float>> kEarlyOnly = {
    {kPreDelay, 18}, {kEarlyLate, 0}, {kDiffusion, 0}, {kMix, 1}, {kLowCut, 20}, {kHighCut, 20000}};

TEST(ReverbEngine, TheFirstEchoArrivesAfterPreDelayPlusTheFloorPathOnBothSides)
{
    ReverbRig rig(kEarlyOnly);
    const auto [left, right] = rig.run(impulse(4096));
    const std::vector<double> ref = reverbRef("images " + roomArgs(9, 12, 5, 0, -0.35f, 0, 0.45f) + " 0.45");
    ASSERT_EQ(ref.size(), 72u);
    const double floorAt = 0.018 * kFs + ref[0] * 0.001 * kFs;
    const double sideAt = 0.018 * kFs + ref[8] * 0.001 * kFs;
    ASSERT_EQ(std::lround(floorAt), 1834);
    ASSERT_NEAR(sideAt, 2291.5, 0.15);

    const auto peak = [](const std::vector<float>& v) {
        return std::max_element(v.begin(), v.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
               v.begin();
    };
    EXPECT_EQ(peak(left), 1834);
    EXPECT_EQ(peak(right), 1834);
    EXPECT_FLOAT_EQ(left[1834], right[1834]);
    for (int n = 0; n < 1833; ++n)
        ASSERT_LT(std::fabs(left[size_t(n)]), 1e-3f * std::fabs(left[1834])) << n;
    // The side walls straddle 2291 and 2292: the two samples there stand
    // above their neighbours.
    const float side = left[2291] + left[2292];
    EXPECT_GT(std::fabs(side), 4.0f * (std::fabs(left[2289]) + std::fabs(left[2294])));
}

TEST(ReverbEngine, EarlyTapsAreTheImagesDelayedAndPannedToTheirSide)
{
    const struct {
        float w, d, h, sx, sz, lx, lz, damping;
    } rooms[] = {
        {9, 12, 5, 0, -0.35f, 0, 0.45f, 0.45f},
        {6.5f, 7.5f, 3.2f, 0.15f, -0.3f, 0, 0.35f, 0.38f},
        {30, 40, 15, -0.5f, -0.85f, 0.1f, 0.75f, 0.3f},
        {24, 32, 13, 0.7f, 0.2f, -0.4f, 0.2f, 1},
    };
    ReverbRig rig({});
    for (const auto& r : rooms) {
        for (const auto& [id, v] : {std::pair{kRoomWidth, r.w},
                                    {kRoomDepth, r.d},
                                    {kRoomHeight, r.h},
                                    {kSourceX, r.sx},
                                    {kSourceZ, r.sz},
                                    {kListenerX, r.lx},
                                    {kListenerZ, r.lz},
                                    {kDamping, r.damping}})
            rig.dsp.setParameter(id, v);
        // The geometry is taken up at the next block.
        rig.run(std::vector<float>(16, 0.0f));
        const std::string args = roomArgs(r.w, r.d, r.h, r.sx, r.sz, r.lx, r.lz);
        const std::vector<double> ref = reverbRef("images " + args + " " + std::to_string(r.damping));
        ASSERT_EQ(ref.size(), 72u);
        // Echoes beyond the input line's reach are dropped.
        const double reach = int(0.55 * kFs) + 8 - 4;
        int expected = 0;
        for (size_t i = 0; i < 18; ++i)
            expected += ref[i * 4] * 0.001 * kFs < reach ? 1 : 0;
        ASSERT_EQ(rig.dsp.tapCount(), expected) << args;
        std::vector<bool> used(18, false);
        for (int t = 0; t < rig.dsp.tapCount(); ++t) {
            const ReverbDsp::Tap& tap = rig.dsp.tap(t);
            bool found = false;
            for (size_t i = 0; i < 18 && !found; ++i) {
                const double delay = ref[i * 4] * 0.001 * kFs;
                const double theta = (ref[i * 4 + 3] * 0.5 + 0.5) * std::numbers::pi / 2;
                if (used[i] || std::fabs(tap.delay - delay) > 1e-4 * delay ||
                    std::fabs(tap.left - ref[i * 4 + 1] * std::cos(theta)) > 1e-6 ||
                    std::fabs(tap.right - ref[i * 4 + 1] * std::sin(theta)) > 1e-6)
                    continue;
                used[i] = found = true;
            }
            EXPECT_TRUE(found) << args << " tap " << t << " at " << tap.delay;
        }
    }
}

TEST(ReverbEngine, LateDecayMatchesDecayFromTheBackwardIntegratedEnergy)
{
    for (const float decay : {0.2f, 2.4f, 8.5f}) {
        ReverbRig rig({{kDecay, decay},
                       {kEarlyLate, 1},
                       {kDamping, 0},
                       {kDiffusion, 0},
                       {kModulation, 0},
                       {kHighQuality, 1},
                       {kMix, 1},
                       {kLowCut, 20},
                       {kHighCut, 20000}});
        const auto [left, right] = rig.run(impulse(size_t((1.2 * decay + 0.5) * kFs)));
        std::vector<double> wet(left.size());
        for (size_t i = 0; i < wet.size(); ++i)
            wet[i] = double(left[i]) + double(right[i]);
        const ondrel::dsptest::TempFile file("reverb-ir");
        ASSERT_TRUE(file.write(wet));
        const std::vector<double> t60 = reverbRef("decay '" + file.path + "' 48000");
        ASSERT_EQ(t60.size(), 1u);
        EXPECT_NEAR(t60[0], decay, 0.1 * decay) << decay;
    }
}

// The wet impulse response at `rate` with the damping at its maximum.
std::vector<double> dampedResponse(double rate)
{
    ReverbDsp dsp;
    dsp.setParameter(kDamping, 1);
    dsp.setParameter(kMix, 1);
    dsp.prepare(rate, kBlock);
    const size_t frames = size_t(1.5 * rate);
    std::vector<float> x(frames, 0.0f), left(frames), right(frames);
    x[0] = 1.0f;
    for (size_t at = 0; at < frames; at += kBlock) {
        const int n = int(std::min<size_t>(kBlock, frames - at));
        dsp.process(x.data() + at, x.data() + at, left.data() + at, right.data() + at, n);
    }
    return std::vector<double>(left.begin(), left.end());
}

// The damping acts once per pass through the loop; its pole follows the rate
// so that each band decays in the same seconds at every rate (the suite's
// check covers the default damping).
TEST(ReverbEngine, FullyDampedBandsDecayAsAt48kHzAtEveryRate)
{
    using ondrel::dsptest::TempFile;
    const double rates[] = {48000.0, 44100.0, 96000.0, 192000.0};
    const TempFile files[] = {TempFile("reverb-damped-48"), TempFile("reverb-damped-44"), TempFile("reverb-damped-96"),
                              TempFile("reverb-damped-192")};
    std::string args = "banddecay";
    for (size_t r = 0; r < 4; ++r) {
        ASSERT_TRUE(files[r].write(dampedResponse(rates[r])));
        args += " '" + files[r].path + "' " + std::to_string(rates[r]);
    }
    // The 1 and 2 kHz octaves' decays at each rate, 48 kHz first.
    const std::vector<double> t60 = reverbRef(args);
    ASSERT_EQ(t60.size(), 8u);
    for (size_t r = 1; r < 4; ++r)
        for (size_t b = 0; b < 2; ++b)
            EXPECT_NEAR(t60[2 * r + b] / t60[b], 1.0, 0.05)
                << (b == 0 ? "1" : "2") << " kHz octave at " << rates[r] << " Hz: " << t60[2 * r + b] << " s, "
                << t60[b] << " s at 48 kHz";
}

// A room or pre-delay change crossfades in; one that comes while a
// crossfade runs waits for it and then crossfades in the same way. A 1 kHz
// tone hears the room deepen and, a block later, shrink with the pre-delay
// at its longest: what the output holds above 5 kHz (scipy) in the 150 ms
// after stays within twice what it holds steadily before and after, and the
// lines end at the small room's lengths (the mean free path 4V/S).
TEST(ReverbEngine, AChangeDuringACrossfadeWaitsAndFadesInWithoutAClick)
{
    constexpr int kSmall = 64;
    const size_t frames = size_t(1.5 * kFs), change = size_t(0.5 * kFs);
    ReverbDsp dsp;
    dsp.prepare(kFs, kSmall);
    std::vector<float> x(frames), left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = 0.25f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kFs));
    for (size_t at = 0; at < frames; at += kSmall) {
        if (at == change)
            dsp.setParameter(kRoomDepth, 40);
        if (at == change + kSmall) {
            dsp.setParameter(kRoomDepth, 2);
            dsp.setParameter(kPreDelay, 200);
        }
        dsp.process(x.data() + at, x.data() + at, left.data() + at, right.data() + at, kSmall);
    }
    const double volume = 9.0 * 2 * 5, surface = 2 * (9.0 * 2 + 9.0 * 5 + 2 * 5.0);
    EXPECT_NEAR(dsp.lineDelay(0), 0.8123 * 4 * volume / surface / 343 * kFs, 0.01);

    const ondrel::dsptest::TempFile file("reverb-queued-change");
    ASSERT_TRUE(file.write(std::vector<double>(left.begin(), left.end())));
    const auto stretch = [](double from, double to) {
        return " " + std::to_string(long(from * kFs)) + " " + std::to_string(long(to * kFs));
    };
    const std::vector<double> peaks =
        reverbRef("highpeak '" + file.path + "' 48000" + stretch(0.3, 0.5) + stretch(0.5, 0.65) + stretch(1.0, 1.5));
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_LE(peaks[1], 2.0 * std::max(peaks[0], peaks[2]))
        << "before " << peaks[0] << ", after the changes " << peaks[1] << ", settled " << peaks[2];
}

// The switches on a 250 Hz tone, low enough that what the output holds above
// 5 kHz is the tail's own: High Quality coming on continues its
// interpolators from the linear reads, and Pre-Delay Tail Only crossfades
// the early taps to their new offset. Above 5 kHz (scipy) the 150 ms after
// the switch stay within twice the steady content.
TEST(ReverbEngine, SwitchesChangeWithoutAClick)
{
    const struct {
        uint32_t id;
        float from, to;
    } switches[] = {{kHighQuality, 0, 1}, {kTailOnly, 0, 1}};
    for (const auto& s : switches) {
        // The switch moves at a block boundary, half a second in.
        const size_t frames = size_t(1.2 * kFs), change = size_t(kBlock) * 47;
        ReverbDsp dsp;
        dsp.setParameter(s.id, s.from);
        dsp.prepare(kFs, kBlock);
        std::vector<float> x(frames), left(frames), right(frames);
        for (size_t i = 0; i < frames; ++i)
            x[i] = 0.25f * float(std::sin(2.0 * std::numbers::pi * 250.0 * double(i) / kFs));
        for (size_t at = 0; at < frames; at += kBlock) {
            if (at == change)
                dsp.setParameter(s.id, s.to);
            const int n = int(std::min<size_t>(kBlock, frames - at));
            dsp.process(x.data() + at, x.data() + at, left.data() + at, right.data() + at, n);
        }
        const ondrel::dsptest::TempFile file("reverb-switch");
        ASSERT_TRUE(file.write(std::vector<double>(left.begin(), left.end())));
        const auto stretch = [](size_t from, size_t to) {
            return " " + std::to_string(from) + " " + std::to_string(to);
        };
        const size_t after = change + size_t(0.15 * kFs);
        const std::vector<double> peaks =
            reverbRef("highpeak '" + file.path + "' 48000" + stretch(size_t(0.3 * kFs), change) +
                      stretch(change, after) + stretch(size_t(0.7 * kFs), frames));
        ASSERT_EQ(peaks.size(), 3u);
        EXPECT_LE(peaks[1], 2.0 * std::max(peaks[0], peaks[2]))
            << "switch " << s.id << ": before " << peaks[0] << ", after " << peaks[1] << ", settled " << peaks[2];
    }
}

TEST(ReverbEngine, TheMixingMatrixIsScipysHadamardOverSqrt8)
{
    const std::vector<double> ref = reverbRef("hadamard");
    ASSERT_EQ(ref.size(), 64u);
    for (int j = 0; j < 8; ++j) {
        float unit[8] = {};
        unit[j] = 1.0f;
        float column[8];
        hadamard8(unit, column);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(column[i], ref[size_t(i * 8 + j)], 1e-7) << i << ", " << j;
    }
}

TEST(ReverbEngine, EachDiffusionKernelHasUnitEnergyWithinItsSpan)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        ReverbDsp dsp;
        dsp.prepare(rate, 256);
        const int span = std::max(64, int(0.02 * rate));
        for (int k = 0; k < 3; ++k) {
            double energy = 0.0;
            for (int i = 0; i < ReverbDsp::kKernelTaps; ++i) {
                energy += double(dsp.kernel(k).gains[i]) * dsp.kernel(k).gains[i];
                EXPECT_GE(dsp.kernel(k).delays[i], 1);
                EXPECT_LE(dsp.kernel(k).delays[i], span);
            }
            EXPECT_NEAR(energy, 1.0, 1e-5) << rate << " kernel " << k;
        }
    }
}

TEST(ReverbEngine, OutputCutsMatchFreqzOfTheOnePoles)
{
    const std::vector<double> freqs = {25, 60, 150, 1000, 4000, 9000, 15000, 21000};
    const std::pair<float, float> cuts[] = {{20, 20000}, {90, 9000}, {1000, 1000}, {220, 12000}};
    for (const auto& [low, high] : cuts) {
        std::string args = "cuts 48000 " + std::to_string(low) + " " + std::to_string(high);
        for (double f : freqs)
            args += " " + std::to_string(f);
        const std::vector<double> ref = reverbRef(args);
        ASSERT_EQ(ref.size(), freqs.size());
        OutputFilter filter;
        const float lowCoeff = cutCoefficient(low, kFs), highCoeff = cutCoefficient(high, kFs);
        std::vector<double> h(1 << 15);
        for (size_t n = 0; n < h.size(); ++n)
            h[n] = filter.step(n == 0 ? 1.0f : 0.0f, lowCoeff, highCoeff);
        for (size_t i = 0; i < freqs.size(); ++i) {
            std::complex<double> sum;
            const double w = 2 * std::numbers::pi * freqs[i] / kFs;
            for (size_t n = 0; n < h.size(); ++n)
                sum += h[n] * std::polar(1.0, -w * double(n));
            EXPECT_NEAR(20 * std::log10(std::abs(sum)), ref[i], 0.05) << low << "/" << high << " at " << freqs[i];
        }
    }
}

TEST(ReverbEngine, FullModulationSwingsEachLineByOnePointSixMillisecondsAtItsRate)
{
    const double rates[8] = {0.113, 0.171, 0.229, 0.283, 0.347, 0.411, 0.467, 0.523};
    ReverbRig rig({{kModulation, 1}});
    // The rig has run 24000 samples since prepare set the start phases. The
    // modulation's glide to 1 comes to rest a float rounding step short of
    // it, some 3e-5 of the swing.
    long elapsed = 24000;
    for (const long more : {0L, 3000L, 7000L, 12000L}) {
        rig.run(std::vector<float>(size_t(more), 0.0f));
        elapsed += more;
        for (int k = 0; k < 8; ++k) {
            EXPECT_FLOAT_EQ(ReverbDsp::lfoRate(k), float(rates[k]));
            const double phase = 0.125 * k + rates[k] * double(elapsed) / kFs;
            EXPECT_NEAR(rig.dsp.modulationOffset(k), 0.0016 * kFs * std::sin(2 * std::numbers::pi * phase), 0.01)
                << "line " << k << " after " << elapsed;
        }
    }
}

// While High Quality is off the interpolators follow the linear reads. Once
// the lines have gone silent, an interpolator that kept a stale value would
// play it into the silence when the switch comes on again.
TEST(ReverbEngine, SwitchingHighQualityOnAfterSilencePlaysSilenceEachTime)
{
    ReverbRig rig({{kDecay, 0.2f}, {kEarlyLate, 1}, {kDiffusion, 0}, {kMix, 1}, {kHighQuality, 1}});
    std::vector<float> noise(9600);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(0.37f * float(i)) * std::cos(0.011f * float(i));
    for (int round = 0; round < 2; ++round) {
        rig.run(noise);
        rig.dsp.setParameter(kHighQuality, 0);
        // Long enough for the lines and filters to flush to exact zeros.
        const auto [offLeft, offRight] = rig.run(std::vector<float>(size_t(3 * kFs), 0.0f));
        ASSERT_EQ(offLeft.back(), 0.0f);
        ASSERT_EQ(offRight.back(), 0.0f);
        rig.dsp.setParameter(kHighQuality, 1);
        const auto [left, right] = rig.run(std::vector<float>(2048, 0.0f));
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(left[i], 0.0f) << "round " << round << ", sample " << i;
            ASSERT_EQ(right[i], 0.0f) << "round " << round << ", sample " << i;
        }
    }
}

TEST(ReverbEngine, NonFiniteSettingsAreIgnoredAndOthersClamped)
{
    ReverbDsp dsp;
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        dsp.setParameter(kDecay, bad);
        EXPECT_EQ(dsp.getParameter(kDecay), 2.4f);
    }
    const struct {
        uint32_t id;
        float value, stored;
    } cases[] = {{kRoomWidth, 100, 30}, {kRoomDepth, 0, 2}, {kSourceX, -3, -1}, {kHighCut, 50, 1000}, {21, 5, 0}};
    for (const auto& c : cases) {
        dsp.setParameter(c.id, c.value);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << c.id;
    }
}

TEST(ReverbEngine, ProcessBeforePrepareWritesSilence)
{
    ReverbDsp dsp;
    std::vector<float> in(256, 0.5f), left(256, 1.0f), right(256, 1.0f);
    dsp.process(in.data(), in.data(), left.data(), right.data(), 256);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
}

// A host may set its values before prepare or between prepare and the first
// block: either way the first frame plays them. At Mix 0 and Dry 0 dB the
// output is the input itself from the first frame, where a Mix gliding in
// from its default would still let the room through.
TEST(ReverbEngine, MixSetBeforeOrAfterPrepareHoldsFromTheFirstFrame)
{
    for (const bool afterPrepare : {false, true}) {
        SCOPED_TRACE(afterPrepare ? "set after prepare" : "set before prepare");
        ReverbDsp dsp;
        if (!afterPrepare)
            dsp.setParameter(kMix, 0.0f);
        dsp.prepare(48000.0, 256);
        if (afterPrepare)
            dsp.setParameter(kMix, 0.0f);
        std::vector<float> in(256), left(256), right(256);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(std::sin(0.05 * double(i)));
        dsp.process(in.data(), in.data(), left.data(), right.data(), 256);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(left[i], in[i]) << i;
            ASSERT_EQ(right[i], in[i]) << i;
        }
    }
}

// The engine works through a block in pieces; how the host cuts its blocks
// must not show in the output. Two engines hear the same programme in
// different cuts (single frames, odd lengths, long blocks), with the
// pre-delay and the tail-only switch moving half-way, so that the taps read
// while their offsets glide as well as while they hold.
TEST(ReverbEngine, HowTheBlocksAreCutDoesNotChangeTheOutput)
{
    std::vector<float> x(static_cast<size_t>(kFs));
    for (size_t i = 0; i < x.size() / 2; ++i)
        x[i] = 0.5f * std::sin(0.031f * float(i)) * std::sin(0.0007f * float(i) + 0.3f);
    const std::vector<std::vector<int>> cuts = {{512}, {1, 3, 77, 64, 130, 2048}};
    std::vector<std::vector<float>> outputs;
    for (const std::vector<int>& cut : cuts) {
        ReverbDsp dsp;
        dsp.prepare(kFs, 2048);
        std::vector<float> left(x.size()), right(x.size());
        size_t at = 0, piece = 0;
        const auto runTo = [&](size_t end) {
            while (at < end) {
                const int n = int(std::min<size_t>(size_t(cut[piece++ % cut.size()]), end - at));
                dsp.process(x.data() + at, x.data() + at, left.data() + at, right.data() + at, n);
                at += size_t(n);
            }
        };
        runTo(x.size() / 2);
        dsp.setParameter(kPreDelay, 60);
        dsp.setParameter(kTailOnly, 1);
        runTo(x.size());
        left.insert(left.end(), right.begin(), right.end());
        outputs.push_back(left);
    }
    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < outputs[0].size(); ++i) {
        peak = std::max(peak, std::fabs(outputs[0][i]));
        worst = std::max(worst, std::fabs(outputs[0][i] - outputs[1][i]));
    }
    ASSERT_GT(peak, 0.05f);
    // The chunks end at other frames in the two runs: float rounding at
    // most, far below the signal.
    EXPECT_LT(worst, 1e-4f * peak);
}

// With the line delays modulated, the modulation's phase must follow the
// frames since prepare, not the number of blocks they came in: blocks of
// every size give the output of blocks of 64 to within rounding, however
// long the run. The programme is a tone burst every two seconds, so that the
// comparison covers fresh attacks as well as tails.
std::vector<float> modulatedRun(int block, size_t frames)
{
    ReverbDsp dsp;
    dsp.setParameter(kModulation, 1);
    dsp.prepare(kFs, block);
    std::vector<float> in(static_cast<size_t>(block)), left(frames), right(frames);
    for (size_t at = 0; at < frames; at += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), frames - at));
        for (int i = 0; i < n; ++i) {
            const size_t t = (at + size_t(i)) % size_t(2 * kFs);
            in[size_t(i)] = t < size_t(kFs / 4) ? 0.5f * std::sin(0.057f * float(t)) : 0.0f;
        }
        dsp.process(in.data(), in.data(), left.data() + at, right.data() + at, n);
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

void expectBlockSizesAgree(double seconds)
{
    const size_t frames = size_t(seconds * kFs);
    const std::vector<float> reference = modulatedRun(64, frames);
    float peak = 0.0f;
    for (const float v : reference)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.05f);
    for (const int block : {1, 37, 512, 4096}) {
        const std::vector<float> out = modulatedRun(block, frames);
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - reference[i]));
        std::printf("blocks of %4d against 64 over %g s: worst %.3g of peak\n", block, seconds, double(worst / peak));
        EXPECT_LT(worst, 1e-4f * peak) << "blocks of " << block;
    }
}

TEST(ReverbEngine, ModulatedOutputIsTheSameForEveryBlockSize)
{
    expectBlockSizesAgree(4.0);
}

// The long run, about five seconds under the sanitizers, goes with the slow
// sweeps.
TEST(ReverbEngineSlow, DISABLED_ModulatedOutputIsTheSameForEveryBlockSizeOverThirtySeconds)
{
    expectBlockSizesAgree(30.0);
}

} // namespace
} // namespace zdr::enginetest
