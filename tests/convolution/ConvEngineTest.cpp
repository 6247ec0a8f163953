// The partitioned convolution engine against scipy.signal.fftconvolve
// (ref/fftconvolve_ref.py) at response lengths around each segment's edges
// and at every kind of caller block, its partition counts and long-partition
// schedule against the closed forms, and its shared-buffer rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../dsp/ref/ref_script.h"
#include "ConvEngine.h"

namespace ondrel::convtest {
namespace {

using ondrel::dsptest::TempFile;

// Decaying noise: a reverb-like response whose every tap is non-zero.
std::vector<float> decayingNoise(std::size_t n, std::uint32_t seed)
{
    // A fixed seed gives the same taps on every run, so a failing sample index can be looked up
    // again.
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> taps(n);
    // The envelope falls by e every fifth of the response: 5000 taps give tau 1000, so the last
    // tap is still scaled by about exp(-5), or 0.007, and a lost tail partition shows. The floor
    // of 1 covers lengths under five taps.
    const double tau = std::max<double>(1.0, static_cast<double>(n) / 5.0);
    for (std::size_t i = 0; i < n; ++i)
        taps[i] = noise(gen) * static_cast<float>(std::exp(-static_cast<double>(i) / tau));
    return taps;
}

std::vector<float> whiteNoise(std::size_t n, std::uint32_t seed)
{
    // Callers vary the seed between channels, so that swapped or mixed inputs cannot pass as
    // equal.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = noise(gen);
    return x;
}

bool writeFloats(const TempFile& file, const std::vector<float>& values)
{
    // Widening float to double is exact, so the script convolves the very values the engine gets.
    return file.write(std::vector<double>(values.begin(), values.end()));
}

std::vector<double> readDoubles(const std::string& path)
{
    // Opened at its end, the file gives its size in bytes through tellg(); the seek back to 0
    // below must come before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<double> values(bytes / sizeof(double));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
    return values;
}

// Samples are held as double for both sides: the engine's floats widen without loss, and the
// script's results keep their full precision. An empty pair is how reference() reports failure.
struct Stereo {
    std::vector<double> left, right;
};

// scipy's convolution of each input channel with its response channel.
Stereo reference(const zdcv::IrData& ir, const std::vector<float>& inL, const std::vector<float>& inR)
{
    // The first four files carry the responses and inputs to the script, the last two bring its
    // outputs back. All six objects must live until the outputs have been read in the return
    // statement.
    const TempFile irL("conv-irl"), irR("conv-irr"), xL("conv-inl"), xR("conv-inr"), yL("conv-outl"), yR("conv-outr");
    if (!writeFloats(irL, ir.left) || !writeFloats(irR, ir.right) || !writeFloats(xL, inL) || !writeFloats(xR, inR))
        return {};
    const std::vector<double> counts = ondrel::dsptest::runRefScript("../../convolution/ref/fftconvolve_ref.py",
                                                                     irL.path + " " + irR.path + " " + xL.path + " " +
                                                                         xR.path + " " + yL.path + " " + yR.path);
    // The script has to print two numbers; anything else counts as a failed run. The empty result
    // then trips the caller's check against the frame count, which is at least 5000.
    if (counts.size() != 2)
        return {};
    return {readDoubles(yL.path), readDoubles(yR.path)};
}

// Plays the input through a new engine, so no state carries over from one call to the next. Both
// inputs must have the same length, and `block` must be positive or the loop would not advance.
Stereo runEngine(const zdcv::IrData& ir, const std::vector<float>& inL, const std::vector<float>& inR, int block)
{
    zdcv::ConvEngine engine(ir);
    std::vector<float> outL(inL.size()), outR(inR.size());
    for (std::size_t at = 0; at < inL.size(); at += static_cast<std::size_t>(block)) {
        // The last call is cut to what is left: 5065 frames in blocks of 512 make nine full calls,
        // 4608 frames, and one of 457.
        const int frames = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), inL.size() - at));
        engine.process(inL.data() + at, inR.data() + at, outL.data() + at, outR.data() + at, frames);
    }
    return {std::vector<double>(outL.begin(), outL.end()), std::vector<double>(outR.begin(), outR.end())};
}

double peakOf(const std::vector<double>& x)
{
    // Starting at 0 makes an empty or silent signal answer 0, which expectMatches() takes as its
    // cue to demand exact silence.
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    return peak;
}

// Worst deviation relative to the reference's peak; exact silence is
// required where the reference is silent.
void expectMatches(const std::vector<double>& got, const std::vector<double>& want)
{
    // Guards the indexing of `want` below. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    ASSERT_EQ(got.size(), want.size());
    const double peak = peakOf(want);
    double worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double err = std::abs(got[i] - want[i]);
        if (err > worst) {
            worst = err;
            worstAt = i;
        }
    }
    // A silent reference, as from the response of 0 taps, has no peak to divide by. Otherwise the
    // bound scales with the signal: a peak of 4 allows an error of 4e-5.
    if (peak == 0.0)
        EXPECT_EQ(worst, 0.0) << "at sample " << worstAt;
    else
        EXPECT_LE(worst / peak, 1e-5) << "at sample " << worstAt;
}

// 63, 64 and 65 sit around the 64-sample partition, so calls end just before, on and after its
// edge; 4096 runs through four whole 1024-sample cycles in a single call.
constexpr int kBlocks[] = {1, 63, 64, 65, 512, 4096};

struct LengthCase {
    std::size_t taps;
    bool stereo;
};

TEST(ConvEngineReference, MatchesFftConvolveAtEveryLengthAndBlockSize)
{
    // 64 and 65 lie either side of the head's end, 2048 and 2049 either side of the first long
    // partition. The mono cases leave the right response empty.
    const LengthCase cases[] = {
        {0, true},    {1, true},    {64, true},    {65, true},    {65, false},    {2047, true},
        {2048, true}, {2049, true}, {2049, false}, {96000, true}, {96000, false}, {384000, true},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE("taps " + std::to_string(c.taps) + (c.stereo ? " stereo" : " mono"));
        zdcv::IrData ir;
        // The two channels get different seeds, so an engine that used one response for both sides
        // would fail.
        ir.left = decayingNoise(c.taps, 11u + static_cast<std::uint32_t>(c.taps));
        if (c.stereo)
            ir.right = decayingNoise(c.taps, 23u + static_cast<std::uint32_t>(c.taps));
        // Long enough that the last outputs see every tap.
        const std::size_t frames = c.taps + 5000;
        const std::vector<float> inL = whiteNoise(frames, 5u), inR = whiteNoise(frames, 6u);
        // One reference serves every block size, because the output must not depend on how the
        // caller cuts the input.
        const Stereo want = reference(ir, inL, inR);
        ASSERT_EQ(want.left.size(), frames) << "reference script failed";
        for (int block : kBlocks) {
            SCOPED_TRACE("block " + std::to_string(block));
            const Stereo got = runEngine(ir, inL, inR, block);
            expectMatches(got.left, want.left);
            expectMatches(got.right, want.right);
        }
    }
}

TEST(ConvEngineReference, UnitImpulseReproducesTheResponseAtAnyPosition)
{
    zdcv::IrData ir;
    ir.left = decayingNoise(5000, 3u);
    ir.right = decayingNoise(5000, 4u);
    // Convolving a unit impulse at `at` yields the response shifted by `at`. 777 falls inside a
    // 64-sample block (12 x 64 + 9), 2048 on the edge of a long cycle.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{777}, std::size_t{2048}}) {
        SCOPED_TRACE("impulse at " + std::to_string(at));
        std::vector<float> in(at + 6000, 0.0f);
        in[at] = 1.0f;
        const Stereo got = runEngine(ir, in, in, 65);
        // Runs 1000 samples past the 5000 taps, where the wanted value is 0, to catch a tail that
        // repeats or rings on.
        for (std::size_t k = 0; k < 6000; ++k) {
            const double wantL = k < ir.left.size() ? ir.left[k] : 0.0;
            const double wantR = k < ir.right.size() ? ir.right[k] : 0.0;
            ASSERT_NEAR(got.left[at + k], wantL, 1e-5) << "tap " << k;
            ASSERT_NEAR(got.right[at + k], wantR, 1e-5) << "tap " << k;
        }
        for (std::size_t k = 0; k < at; ++k)
            ASSERT_EQ(got.left[k], 0.0);
    }
}

TEST(ConvEnginePartitions, CountsFollowTheSegmentEdges)
{
    struct Case {
        std::size_t taps;
        int shortCount, longCount;
    };
    // Head 0-63, short partitions of 64 up to tap 2047, long ones of 1024.
    const Case cases[] = {{0, 0, 0},     {1, 0, 0},     {64, 0, 0},    {65, 1, 0},    {128, 1, 0},   {129, 2, 0},
                          {2047, 31, 0}, {2048, 31, 0}, {2049, 31, 1}, {3072, 31, 1}, {3073, 31, 2}, {21505, 31, 20}};
    // Both counts round up: 129 taps leave 65 after the head, hence 2 short partitions; 3073 leave
    // 1025 after tap 2048, hence 2 long ones.
    for (const Case& c : cases) {
        zdcv::IrData ir;
        ir.left.assign(c.taps, 0.5f);
        const zdcv::ConvEngine engine(ir);
        EXPECT_EQ(engine.leftChannel().shortCount, c.shortCount) << c.taps << " taps";
        EXPECT_EQ(engine.leftChannel().longCount, c.longCount) << c.taps << " taps";
        // Only the left response was filled, so this also checks that a mono response counts the
        // same on the right.
        EXPECT_EQ(engine.rightChannel().longCount, c.longCount) << c.taps << " taps";
    }
}

TEST(ConvEnginePartitions, LongWorkIsSpreadOverTheFirstFourteenBlocks)
{
    struct Case {
        std::size_t taps;
        std::vector<int> done;
    };
    // After block m the number done is the long count times (m + 1) / 14, rounded up. With 20
    // partitions, block 0 gives 1.43, so 2, and block 6 gives exactly 10.
    const Case cases[] = {
        {2049, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {21505, {2, 3, 5, 6, 8, 9, 10, 12, 13, 15, 16, 18, 19, 20}},
    };
    for (const Case& c : cases) {
        zdcv::IrData ir;
        ir.left = decayingNoise(c.taps, 9u);
        zdcv::ConvEngine engine(ir);
        std::vector<float> in = whiteNoise(64, 2u), out(64);
        // The second cycle, so the schedule runs on real spectra.
        for (int cycle = 0; cycle < 2; ++cycle) {
            // Sixteen blocks of 64 samples make one long partition of 1024. The last two blocks
            // are not checked, since all the work is due by block 13.
            for (int m = 0; m < 16; ++m) {
                engine.process(in.data(), in.data(), out.data(), out.data(), 64);
                if (m < 14) {
                    EXPECT_EQ(engine.leftChannel().longDone, c.done[static_cast<std::size_t>(m)])
                        << c.taps << " taps, block " << m;
                }
            }
            EXPECT_EQ(engine.currentCycleBlock(), 0);
        }
    }
}

TEST(ConvEngineBuffers, SharedAndInPlaceBuffersGiveTheSameOutput)
{
    zdcv::IrData ir;
    ir.left = decayingNoise(4000, 7u);
    ir.right = decayingNoise(4000, 8u);
    const std::vector<float> inL = whiteNoise(9000, 1u), inR = whiteNoise(9000, 2u);

    // The baseline uses the same block of 100 as the runs below, which lets them be compared bit
    // for bit.
    const Stereo separate = runEngine(ir, inL, inR, 100);
    // Each output on its own channel's input.
    std::vector<float> a = inL, b = inR;
    // Here `a` and `b` start as the inputs and end as the outputs. 9000 samples are 90 whole
    // blocks, so no shorter last call is needed.
    zdcv::ConvEngine inPlace(ir);
    for (std::size_t at = 0; at < a.size(); at += 100)
        inPlace.process(a.data() + at, b.data() + at, a.data() + at, b.data() + at, 100);
    EXPECT_EQ(std::vector<double>(a.begin(), a.end()), separate.left);
    EXPECT_EQ(std::vector<double>(b.begin(), b.end()), separate.right);

    // One mono buffer for both inputs, the right output written over it.
    const Stereo monoSeparate = runEngine(ir, inL, inL, 100);
    std::vector<float> mono = inL, outL(inL.size());
    // The engine must have taken both inputs from `mono` before it writes the right output there;
    // otherwise one channel would hear output as input.
    zdcv::ConvEngine shared(ir);
    for (std::size_t at = 0; at < mono.size(); at += 100)
        shared.process(mono.data() + at, mono.data() + at, outL.data() + at, mono.data() + at, 100);
    EXPECT_EQ(std::vector<double>(outL.begin(), outL.end()), monoSeparate.left);
    EXPECT_EQ(std::vector<double>(mono.begin(), mono.end()), monoSeparate.right);
}

// After clear() an engine answers as a new one, whatever it heard before and
// wherever in its long-partition cycle it stopped.
TEST(ConvEngineBuffers, ClearedEngineAnswersAsANewOne)
{
    zdcv::IrData ir;
    ir.left = decayingNoise(6000, 3u);
    ir.right = decayingNoise(6000, 4u);
    // 5123 samples are 80 blocks of 64 and 3 more, so clear() arrives in the middle of a block.
    const std::vector<float> heard = whiteNoise(5123, 5u), inL = whiteNoise(7000, 6u), inR = whiteNoise(7000, 7u);

    const Stereo fresh = runEngine(ir, inL, inR, 64);
    zdcv::ConvEngine engine(ir);
    std::vector<float> sinkL(heard.size()), sinkR(heard.size());
    engine.process(heard.data(), heard.data(), sinkL.data(), sinkR.data(), static_cast<int>(heard.size()));
    engine.clear();
    std::vector<float> outL(inL.size()), outR(inR.size());
    for (std::size_t at = 0; at < inL.size(); at += 64)
        engine.process(inL.data() + at, inR.data() + at, outL.data() + at, outR.data() + at,
                       static_cast<int>(std::min<std::size_t>(64, inL.size() - at)));
    // Exact equality: any leftover history, however faint, would change some bits.
    EXPECT_EQ(std::vector<double>(outL.begin(), outL.end()), fresh.left);
    EXPECT_EQ(std::vector<double>(outR.begin(), outR.end()), fresh.right);
}

TEST(ConvEngineBuffers, LeftAloneMatchesTheStereoLeftOutput)
{
    zdcv::IrData ir;
    // 9000 taps need seven long partitions, so processLeft() is checked through all three
    // segments.
    ir.left = decayingNoise(9000, 9u);
    const std::vector<float> x = whiteNoise(20000, 10u);
    const Stereo both = runEngine(ir, x, x, 100);
    zdcv::ConvEngine engine(ir);
    std::vector<float> out(x.size());
    for (std::size_t at = 0; at < x.size(); at += 100)
        engine.processLeft(x.data() + at, out.data() + at, 100);
    EXPECT_EQ(std::vector<double>(out.begin(), out.end()), both.left);
}

} // namespace
} // namespace ondrel::convtest
