// The engine's parameter rules, its straight-wire cases, the channel
// handling and the glide of an automated band and of Output.
#include "EqRig.h"
#include "ref_script.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace zdq::test {

namespace {

std::vector<float> sine(double hz, double rate, int frames, float amplitude = 0.5f, int start = 0)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * (start + i) / rate));
    return x;
}

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

} // namespace

TEST(EqTable, RowsFollowTheBandTable)
{
    const ondrel::zdp::ZdpParamInfo* t = paramTable();
    const char* names[kParamCount] = {
        "LC On", "LC Freq",   "LC Gain",   "LC Q",   "LC Shape", "LC Slope", "LF On",  "LF Freq",   "LF Gain",
        "LF Q",  "LF Shape",  "LF Slope",  "LMF On", "LMF Freq", "LMF Gain", "LMF Q",  "LMF Shape", "LMF Slope",
        "MF On", "MF Freq",   "MF Gain",   "MF Q",   "MF Shape", "MF Slope", "HMF On", "HMF Freq",  "HMF Gain",
        "HMF Q", "HMF Shape", "HMF Slope", "HF On",  "HF Freq",  "HF Gain",  "HF Q",   "HF Shape",  "HF Slope",
        "HC On", "HC Freq",   "HC Gain",   "HC Q",   "HC Shape", "HC Slope", "Output"};
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        EXPECT_EQ(t[id].id, id);
        EXPECT_STREQ(t[id].name, names[id]);
    }
    struct Row {
        uint32_t id;
        const char* unit;
        float min, max, def;
        uint32_t flags;
    };
    const Row rows[] = {
        {0, "", 0, 1, 0, 1},
        {1, "Hz", 20, 20000, 75, 0},
        {3, "", 0.1f, 10, 0.707f, 0},
        {4, "", 0, 4, 3, 1},
        {5, "", 0, 3, 0, 1},
        {6, "", 0, 1, 1, 1},
        {7, "Hz", 20, 20000, 110, 0},
        {8, "dB", -24, 24, 0, 0},
        {10, "", 0, 4, 1, 1},
        {13, "Hz", 20, 20000, 500, 0},
        {19, "Hz", 20, 20000, 2000, 0},
        {25, "Hz", 20, 20000, 5000, 0},
        {31, "Hz", 20, 20000, 11000, 0},
        {34, "", 0, 4, 2, 1},
        {36, "", 0, 1, 0, 1},
        {37, "Hz", 20, 20000, 20000, 0},
        {39, "", 0.1f, 10, 0.707f, 0},
        {40, "", 0, 4, 4, 1},
        {42, "dB", -24, 24, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(t[r.id].name);
        EXPECT_STREQ(t[r.id].unit, r.unit);
        EXPECT_EQ(t[r.id].minValue, r.min);
        EXPECT_EQ(t[r.id].maxValue, r.max);
        EXPECT_EQ(t[r.id].defaultValue, r.def);
        EXPECT_EQ(t[r.id].flags, r.flags);
    }
    EXPECT_EQ(paramTable(), t) << "built once";
}

TEST(EqParameters, StoredValuesFollowTheRowRules)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        uint32_t id;
        float value, stored;
    };
    const Case cases[] = {
        {"On below one half is off", 6, 0.49f, 0.0f},    {"On from one half is exactly 1", 6, 0.5f, 1.0f},
        {"On above the range is 1", 0, 7.0f, 1.0f},      {"Shape rounds halves away from zero", 4, 2.5f, 3.0f},
        {"Shape clamps to 4", 22, 9.0f, 4.0f},           {"Slope rounds", 5, 1.4f, 1.0f},
        {"Slope below the range is 0", 41, -3.0f, 0.0f}, {"Freq clamps to 20 kHz", 19, 30000.0f, 20000.0f},
        {"Freq keeps fractions", 19, 1234.5f, 1234.5f},  {"Q clamps to 0.1", 21, 0.0f, 0.1f},
        {"Gain clamps to 24", 20, 40.0f, 24.0f},         {"Output clamps to -24", 42, -100.0f, -24.0f},
    };
    for (const Case& c : cases) {
        EqDsp dsp;
        dsp.setParameter(c.id, c.value);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << c.name;
    }

    EqDsp dsp;
    dsp.setParameter(43, 1.0f);
    EXPECT_EQ(dsp.getParameter(43), 0.0f) << "unknown id";
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        EXPECT_EQ(dsp.getParameter(id), paramTable()[id].defaultValue) << "id " << id << " untouched";
    // Non-finite values keep what was there.
    dsp.setParameter(19, 800.0f);
    for (float bad : {kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        dsp.setParameter(19, bad);
        dsp.setParameter(22, bad);
        EXPECT_EQ(dsp.getParameter(19), 800.0f);
        EXPECT_EQ(dsp.getParameter(22), 0.0f);
    }
}

TEST(EqWire, DefaultsAndEveryBandOffPassTheInputUnchanged)
{
    const double rate = 48000;
    const auto left = sine(440, rate, 4096);
    const auto right = sine(3100, rate, 4096, 0.8f);
    for (bool bandsOff : {false, true}) {
        EqDsp dsp;
        if (bandsOff)
            allBandsOff(dsp);
        dsp.prepare(rate, 512);
        for (int block = 0; block < 3; ++block) {
            const auto [l, r] = runStereo(dsp, left, right);
            EXPECT_EQ(l, left) << (bandsOff ? "bands off" : "defaults");
            EXPECT_EQ(r, right) << (bandsOff ? "bands off" : "defaults");
        }
    }
}

// Output glides per sample with a 20 ms time constant: frame n after a change
// from 0 to -20 dB at 48 kHz reads 0.1 + 0.9 exp(-(n + 1) / 960), and lands
// on 0.1.
TEST(EqWire, TinySamplesAreWrittenAsZeroAndOutputGlides)
{
    EqDsp dsp;
    allBandsOff(dsp);
    dsp.prepare(48000, 64);
    const std::vector<float> tiny(64, 1e-25f);
    EXPECT_EQ(runStereo(dsp, tiny, tiny).first, std::vector<float>(64, 0.0f));

    dsp.setParameter(kOutput, -20.0f);
    const std::vector<float> ones(48000, 1.0f);
    const std::vector<float> right = runStereo(dsp, ones, ones).second;
    for (size_t n = 0; n < right.size(); ++n)
        ASSERT_NEAR(right[n], 0.1 + 0.9 * std::exp(-double(n + 1) / 960.0), 2e-5) << "frame " << n;
    EXPECT_EQ(right.back(), 0.1f);
}

// A mono input feeds both channels; a missing right output leaves the left
// result in out[0] rather than overwriting it with the right one.
TEST(EqChannels, MissingRightInputOrOutput)
{
    const double rate = 48000;
    const auto left = sine(1000, rate, 2048);
    const std::vector<float> silence(2048, 0.0f);

    EqDsp stereo;
    setBand(stereo, 3, kGain, 6.0f);
    stereo.prepare(rate, 2048);
    const auto [expectedLeft, expectedRight] = runStereo(stereo, left, silence);

    EqDsp mono;
    setBand(mono, 3, kGain, 6.0f);
    mono.prepare(rate, 2048);
    std::vector<float> outL(2048), outR(2048);
    const float* monoIn[] = {left.data(), nullptr};
    float* both[] = {outL.data(), outR.data()};
    mono.process(monoIn, both, 2048);
    EXPECT_EQ(outL, expectedLeft);
    EXPECT_EQ(outR, expectedLeft) << "the right channel reads the left input";

    EqDsp single;
    setBand(single, 3, kGain, 6.0f);
    single.prepare(rate, 2048);
    std::vector<float> only(2048, 7.0f);
    const float* stereoIn[] = {left.data(), silence.data()};
    float* one[] = {only.data(), nullptr};
    single.process(stereoIn, one, 2048);
    EXPECT_EQ(only, expectedLeft) << "a single output carries the left channel";
    EXPECT_GT(rms(only), 0.3) << "not the silent right channel";
}

TEST(EqChannels, NullBuffersAndEmptyBlocksWriteNothing)
{
    EqDsp dsp;
    dsp.prepare(48000, 64);
    std::vector<float> in(64, 0.5f), out(64, 3.0f);
    const float* ins[] = {in.data(), in.data()};
    const float* noLeft[] = {nullptr, in.data()};
    float* outs[] = {out.data(), out.data()};
    float* noOutLeft[] = {nullptr, out.data()};
    dsp.process(nullptr, outs, 64);
    dsp.process(ins, nullptr, 64);
    dsp.process(noLeft, outs, 64);
    dsp.process(ins, noOutLeft, 64);
    dsp.process(ins, outs, 0);
    EXPECT_EQ(out, std::vector<float>(64, 3.0f));
}

// Automating MF's gain from 0 to +12 dB: at its centre a bell's gain is its
// Gain exactly, so one sine cycle per 32 frames reads the glide there. The
// glide steps once per 32 frames with the coefficient exp(-1 / 30) at 48 kHz,
// and the sections slide to each step's design over the following 32 frames,
// so the k-th 32 frames after the change sit about halfway between
// 12 (1 - c^(k - 1)) and 12 (1 - c^k) dB: never more than 12 (1 - c) dB from
// the 32 before, and about 63 % of the way after 20 ms. Host blocks of 1, 37
// (straddling the steps) and 4096 frames give the same samples.
TEST(EqGlide, AnAutomatedGainMovesByAtMostOneGlideStepPer32Frames)
{
    const double rate = 48000;
    const int step = 32;
    const double hz = rate / step;
    const double c = std::exp(-1.0 / (0.02 * rate / step));
    const int before = 20 * step;
    const int after = 120 * step;
    const std::vector<float> x = sine(hz, rate, before + after, 0.5f);

    const auto render = [&](int block) {
        EqDsp dsp;
        setBand(dsp, 3, kFreq, float(hz));
        dsp.prepare(rate, block);
        std::vector<float> y;
        // The change lands between two blocks, on a step.
        for (int at = 0; at < before + after;) {
            if (at == before)
                setBand(dsp, 3, kGain, 12.0f);
            const int end = std::min(at < before ? before : before + after, at + block);
            const std::vector<float> part(x.begin() + at, x.begin() + end);
            const std::vector<float> out = runStereo(dsp, part, part).first;
            y.insert(y.end(), out.begin(), out.end());
            at = end;
        }
        return y;
    };
    const std::vector<float> y = render(step);
    for (const int block : {1, 37, 4096})
        EXPECT_EQ(render(block), y) << "host blocks of " << block << " frames";

    double previous = 0.0;
    const double maxStep = 12.0 * (1.0 - c);
    for (int k = 1; k <= 120; ++k) {
        const auto from = y.begin() + before + (k - 1) * step;
        const auto in = x.begin() + before + (k - 1) * step;
        const double measured =
            dbOf(rms(std::vector<float>(from, from + step)) / rms(std::vector<float>(in, in + step)));
        const double expected = 12.0 * (1.0 - std::pow(c, k - 0.5));
        EXPECT_NEAR(measured, expected, 0.3) << "32 frames number " << k;
        EXPECT_LE(measured - previous, maxStep + 0.15) << "32 frames number " << k;
        previous = measured;
    }
    EXPECT_NEAR(12.0 * (1.0 - std::pow(c, 30)), 12.0 * (1.0 - std::exp(-1.0)), 1e-9) << "30 steps are 20 ms";
}

TEST(EqGlide, PrepareFallsBackAndStartsAtTheTargets)
{
    EqDsp dsp;
    dsp.prepare(0, 0);
    EXPECT_EQ(dsp.sampleRate(), 44100.0);
    // After prepare the first block already uses the new gain: no glide
    // from the construction values.
    setBand(dsp, 3, kFreq, 441.0f);
    setBand(dsp, 3, kGain, -12.0f);
    dsp.prepare(44100, 100);
    const auto x = sine(441, 44100, 100 * 20);
    const auto [l, r] = runStereo(dsp, x, x);
    const std::vector<float> tail(l.end() - 100, l.end());
    EXPECT_NEAR(dbOf(rms(tail) / rms(std::vector<float>(x.end() - 100, x.end()))), -12.0, 0.05);
}

// Bands at exactly 0 dB are flat, but each must come back as if it had run
// all along: in front of every running band, between two, behind all of
// them, after a single-frame block, and next to a band switched off and on.
// The reference runs every section of every band that is on, with the same
// glide every 32 frames and the same slide between designs, on the same
// stereo noise.
TEST(EqGlide, FlatBandsComeBackAsIfTheyHadRunAllAlong)
{
    const double rate = 48000;
    const int maxBlock = 61;
    struct Block {
        int frames;
        bool on[5]; // LF, LMF, MF, HMF, HF
        float gainDb[5];
    };
    std::vector<Block> blocks;
    const auto add = [&](int count, int frames, std::array<bool, 5> on, std::array<float, 5> gain) {
        for (int k = 0; k < count; ++k) {
            Block b{frames, {}, {}};
            std::copy(on.begin(), on.end(), b.on);
            std::copy(gain.begin(), gain.end(), b.gainDb);
            blocks.push_back(b);
        }
    };
    const std::array<bool, 5> allOn = {true, true, true, true, true};
    add(8, maxBlock, allOn, {0, 0, 6, 0, 0});
    add(1, 1, allOn, {0, 0, 6, 0, 0});
    add(1, 2, allOn, {5, 0, 6, -8, 0}); // the flats ahead of and behind MF move
    add(8, maxBlock, allOn, {5, 0, 6, -8, 0});
    add(1, 1, allOn, {5, 0, 6, -8, 4}); // HF, flat behind every running band
    add(8, maxBlock, allOn, {5, 0, 6, -8, 4});
    add(4, maxBlock, {true, true, false, true, true}, {5, 0, 6, -8, 4});
    add(1, 1, allOn, {5, -6, 6, -8, 4}); // MF back on, LMF between moves
    add(6, maxBlock, allOn, {5, -6, 6, -8, 4});
    add(12, maxBlock, allOn, {0, -6, 6, 0, 4}); // gliding back towards 0 dB

    int total = 0;
    for (const Block& b : blocks)
        total += b.frames;
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    uint32_t seed = 12345u;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed)) * 0x1p-32f;
    };
    for (int i = 0; i < total; ++i) {
        left[size_t(i)] = noise();
        right[size_t(i)] = noise();
    }

    EqDsp dsp;
    dsp.prepare(rate, maxBlock);
    std::vector<float> outL(static_cast<size_t>(total)), outR(static_cast<size_t>(total));
    std::ostringstream schedule;
    schedule.precision(9);
    int at = 0;
    for (const Block& b : blocks) {
        schedule << b.frames;
        for (int band = 0; band < 5; ++band)
            schedule << ' ' << b.on[band];
        for (int band = 0; band < 5; ++band) {
            schedule << ' ' << b.gainDb[band];
            setBand(dsp, band + 1, kOn, b.on[band] ? 1.0f : 0.0f);
            setBand(dsp, band + 1, kGain, b.gainDb[band]);
        }
        schedule << '\n';
        const float* in[] = {left.data() + at, right.data() + at};
        float* out[] = {outL.data() + at, outR.data() + at};
        dsp.process(in, out, b.frames);
        at += b.frames;
    }

    const ondrel::dsptest::TempFile input("eq-blocks-in");
    std::vector<double> interleaved;
    for (int i = 0; i < total; ++i) {
        interleaved.push_back(left[size_t(i)]);
        interleaved.push_back(right[size_t(i)]);
    }
    ASSERT_TRUE(input.write(interleaved));
    const std::string schedulePath = ::testing::TempDir() + "eq_blocks_" + std::to_string(::getpid()) + ".txt";
    std::ofstream(schedulePath) << schedule.str();
    const auto expected = ondrel::dsptest::runRefScript("../../eq/ref/eq_blocks.py",
                                                        "'" + input.path + "' '" + schedulePath + "' 48000 32");
    std::remove(schedulePath.c_str());
    ASSERT_EQ(expected.size(), size_t(2 * total)) << "the scipy reference did not run";

    // Float rounding of the output is all that may differ.
    double worst = 0.0;
    int worstAt = 0;
    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            const double e = std::abs((ch ? outR : outL)[size_t(i)] - expected[size_t(2 * i + ch)]);
            if (e > worst) {
                worst = e;
                worstAt = i;
            }
        }
    EXPECT_LT(worst, 1e-6) << "at frame " << worstAt;
}

} // namespace zdq::test
