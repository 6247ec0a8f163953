// The voice and engine headless: the FM law against numpy and scipy, the
// pitch rules against their closed forms, voice stealing, and patches from
// outside the ranges.
#include "FmRig.h"
#include "HarmonicProbe.h"

#include "../dsp/ref/ref_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <set>
#include <sstream>

namespace fmtest::voice {
namespace {

using ondrelfm::FmEngine;

constexpr double kRate = 44100.0;

// Operator 2 (ratio 1, output 75) modulates operator 1 (ratio 4, output
// 99) in algorithm 1; operators 3-6 silent. Output 75 is two octaves of
// level below unity, a gain of 1/4 cycle: beta = pi/2.
TEST(FmVoice, TwoOperatorSpectrumFollowsTheFmLaw)
{
    Patch p = silentPatch();
    p[ondrelfm::kAlgorithmByte] = 0;
    opByte(p, 1, 16) = 99;
    opByte(p, 1, 18) = 4;
    opByte(p, 2, 16) = 75;
    const std::vector<float> x = playNote(p, 57, kRate, 32768);
    const double fm = 440.0 * std::exp2((57 - 69) / 12.0);

    constexpr int kCount = 10;
    std::vector<double> measured;
    std::ostringstream args;
    args << fm << " " << 4 * fm << " " << std::numbers::pi / 2 << " " << kCount;
    for (int h = 1; h <= kCount; ++h) {
        measured.push_back(ondrel::testfix::amplitudeAt(x, h * fm, kRate));
        args << " " << measured.back();
    }
    const std::vector<double> ref = ondrel::dsptest::runRefScript("../../fm/ref/fm_law.py", args.str());
    ASSERT_EQ(ref.size(), size_t(kCount + 1)) << "the numpy reference did not run";

    auto norm = [](const std::vector<double>& v) {
        double s = 0.0;
        for (int h = 0; h < kCount; ++h)
            s += v[size_t(h)] * v[size_t(h)];
        return std::sqrt(s);
    };
    const double mNorm = norm(measured), rNorm = norm(ref);
    for (int h = 0; h < kCount; ++h) {
        const double r = ref[size_t(h)] / rNorm;
        if (r < 0.01) // below -40 dB the table's own noise floor counts
            continue;
        EXPECT_NEAR(20.0 * std::log10(measured[size_t(h)] / mNorm / r), 0.0, 0.3) << "harmonic " << h + 1;
    }
    EXPECT_NEAR(ref[kCount], std::numbers::pi / 2, 0.02 * std::numbers::pi / 2) << "beta fitted with scipy's jv";
}

// One carrier (operator 1) alone with the given mode, coarse and fine.
Patch oneCarrier(int mode, int coarse, int fine)
{
    Patch p = silentPatch();
    opByte(p, 1, 16) = 99;
    opByte(p, 1, 17) = uint8_t(mode);
    opByte(p, 1, 18) = uint8_t(coarse);
    opByte(p, 1, 19) = uint8_t(fine);
    return p;
}

struct PitchCase {
    const char* what;
    int mode, coarse, fine, key;
    double hz;
};

TEST(FmVoice, OperatorFrequenciesFollowTheirRules)
{
    const double a4 = 440.0;
    const PitchCase cases[] = {
        {"key 69, ratio 1", 0, 1, 0, 69, a4},
        {"ratio 1, fine 50", 0, 1, 50, 69, 1.5 * a4},
        {"ratio 3", 0, 3, 0, 57, 3 * a4 / 2},
        {"coarse 0 is one half", 0, 0, 0, 69, a4 / 2},
        {"fixed 10^1", 1, 1, 0, 40, 10.0},
        {"fixed 10^2.5 on key 40", 1, 2, 50, 40, std::pow(10.0, 2.5)},
        {"fixed 10^2.5 on key 90", 1, 2, 50, 90, std::pow(10.0, 2.5)},
        {"fixed coarse 4 is coarse 0", 1, 4, 30, 60, std::pow(10.0, 0.3)},
        {"fixed 10^3.2", 1, 3, 20, 20, std::pow(10.0, 3.2)},
    };
    for (const PitchCase& c : cases) {
        const std::vector<float> x = playNote(oneCarrier(c.mode, c.coarse, c.fine), c.key, kRate, 88200);
        EXPECT_NEAR(crossingFrequency(x, kRate), c.hz, c.hz * 2e-5 + 0.005) << c.what;
    }
}

TEST(FmVoice, VelocitySensitivityZeroIgnoresVelocity)
{
    const Patch p = oneCarrier(0, 1, 0);
    const std::vector<float> soft = playNote(p, 60, kRate, 4096, 1);
    const std::vector<float> hard = playNote(p, 60, kRate, 4096, 127);
    EXPECT_EQ(soft, hard);
}

// Carrier output 99 at levels 99 is one octave above unity: 2^25.
TEST(FmVoice, FullCarrierSwingsTwiceUnity)
{
    const std::vector<float> x = playNote(oneCarrier(0, 1, 0), 69, kRate, 8192);
    const float peak = *std::max_element(x.begin(), x.end());
    EXPECT_NEAR(peak, std::ldexp(1.0, 25), std::ldexp(1.0, 25) * 1e-3);
}

TEST(FmEngineVoices, SeventeenthKeyStealsByTheRule)
{
    Patch p = oneCarrier(0, 1, 0);
    FmEngine engine;
    engine.prepare(kRate);
    engine.setPatch(p.data());
    for (int k = 0; k < 16; ++k)
        engine.noteOn(40 + k, 100);
    // Every slot held: the one held longest (key 40, slot 0) goes.
    engine.noteOn(70, 100);
    EXPECT_EQ(engine.slot(0).key, 70);
    // Released keys go before held ones, the longest released first.
    engine.noteOff(45);
    engine.noteOff(43);
    engine.noteOn(71, 100);
    EXPECT_EQ(engine.slot(3).key, 71);
    engine.noteOn(72, 100);
    EXPECT_EQ(engine.slot(5).key, 72);
    // None released any more: the oldest held (key 41, slot 1).
    engine.noteOn(73, 100);
    EXPECT_EQ(engine.slot(1).key, 73);
}

// The engine renders the self-modulating operators of several notes side by
// side: a chord of seven (a group of four and one of three) sums, bit for bit
// in the engine's wrapping words, to its notes rendered by engines of their
// own, in the two algorithms whose feedback operator feeds a bus or the
// output.
TEST(FmEngineVoices, ChordEqualsItsNotesRenderedAlone)
{
    for (const int algorithm : {0, 31}) {
        Patch p = silentPatch();
        p[ondrelfm::kAlgorithmByte] = uint8_t(algorithm);
        p[ondrelfm::kFeedbackByte] = 7;
        for (int n = 1; n <= 6; ++n)
            opByte(p, n, 16) = uint8_t(70 + 4 * n);
        constexpr int kKeys[7] = {36, 43, 50, 57, 64, 71, 78};
        constexpr int kBlocks = 12;
        FmEngine chord;
        chord.prepare(kRate);
        chord.setPatch(p.data());
        for (const int key : kKeys)
            chord.noteOn(key, 90 + key % 30);
        std::vector<uint32_t> expected(size_t(kBlocks * ondrelfm::kBlock), 0u);
        for (const int key : kKeys) {
            FmEngine alone;
            alone.prepare(kRate);
            alone.setPatch(p.data());
            alone.noteOn(key, 90 + key % 30);
            for (int b = 0; b < kBlocks; ++b) {
                alone.generateBlock();
                for (int i = 0; i < ondrelfm::kBlock; ++i)
                    expected[size_t(b * ondrelfm::kBlock + i)] += uint32_t(alone.block[i]);
            }
        }
        bool silent = true;
        for (int b = 0; b < kBlocks; ++b) {
            chord.generateBlock();
            for (int i = 0; i < ondrelfm::kBlock; ++i) {
                ASSERT_EQ(uint32_t(chord.block[i]), expected[size_t(b * ondrelfm::kBlock + i)])
                    << "algorithm " << algorithm + 1 << ", block " << b << ", sample " << i;
                silent = silent && chord.block[i] == 0;
            }
        }
        EXPECT_FALSE(silent) << "algorithm " << algorithm + 1;
    }
}

// The operators' eight-lane form against the one-sample form, bit for bit:
// every algorithm, operators at random levels, frequencies and phases (the
// gains ramping both ways, the phases wrapping), and the self-modulating
// operator's block given.
TEST(FmCoreForms, WideOperatorsMatchTheScalarForm)
{
    ondrelfm::FmTables wide;
    wide.build(48000.0);
    if (!wide.wideOperators)
        GTEST_SKIP() << "no AVX2 on this processor";
    ondrelfm::FmTables scalar = wide;
    scalar.wideOperators = false;
    uint32_t seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int algorithm = 0; algorithm < 32; ++algorithm) {
        ondrelfm::FmOpParams ops[6];
        for (ondrelfm::FmOpParams& op : ops) {
            op.levelIn = int32_t(next() % (15u << 24));
            op.gainOut = int32_t(next() % (1u << 25));
            op.frequency = int32_t(next() >> 6);
            op.phase = next();
        }
        int32_t feedback[ondrelfm::kBlock];
        for (int32_t& x : feedback)
            x = int32_t(next() >> 7) - (1 << 24);
        ondrelfm::FmOpParams wideOps[6], scalarOps[6];
        std::copy(std::begin(ops), std::end(ops), wideOps);
        std::copy(std::begin(ops), std::end(ops), scalarOps);
        ondrelfm::FmCore wideCore, scalarCore;
        int32_t wideOut[ondrelfm::kBlock] = {}, scalarOut[ondrelfm::kBlock] = {};
        for (int block = 0; block < 3; ++block) {
            wideCore.render(wide, wideOut, wideOps, algorithm, 3, feedback);
            scalarCore.render(scalar, scalarOut, scalarOps, algorithm, 3, feedback);
            for (int i = 0; i < ondrelfm::kBlock; ++i)
                ASSERT_EQ(wideOut[i], scalarOut[i]) << "algorithm " << algorithm + 1 << ", sample " << i;
        }
    }
}

TEST(FmPatchRanges, ClampBringsEveryByteIntoRangeAndKeepsTheName)
{
    Patch p;
    p.fill(255);
    std::memcpy(p.data() + ondrelfm::kNameBytes, "\x01Strange\xff\x80", 10);
    ondrelfm::clampPatch(p.data());
    for (int i = 0; i < ondrelfm::kNameBytes; ++i)
        EXPECT_EQ(p[size_t(i)], ondrelfm::patchByteMax(i)) << "byte " << i;
    EXPECT_EQ(std::memcmp(p.data() + ondrelfm::kNameBytes, "\x01Strange\xff\x80", 10), 0);
    EXPECT_EQ(p[ondrelfm::kSpareByte], 255);
    // Spot checks against the format's ranges.
    EXPECT_EQ(p[ondrelfm::kAlgorithmByte], 31);
    EXPECT_EQ(p[ondrelfm::kFeedbackByte], 7);
    EXPECT_EQ(p[ondrelfm::kLfoBytes + 5], 5);
    EXPECT_EQ(p[ondrelfm::kTransposeByte], 48);
    EXPECT_EQ(opByte(p, 1, 20), 14);
    EXPECT_EQ(opByte(p, 3, 18), 31);
}

// A damaged patch reaches the engine clamped: it plays, in range of its
// tables, and stays finite.
TEST(FmPatchRanges, EngineClampsADamagedPatch)
{
    Patch p;
    p.fill(250);
    FmEngine engine;
    engine.prepare(48000.0);
    engine.setPatch(p.data());
    for (int k = 50; k < 66; ++k)
        engine.noteOn(k, 127);
    const std::vector<float> x = renderEngine(engine, 48000);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); }));
}

TEST(FmFactory, TableHoldsTwentyNineNamedRowsInRange)
{
    const ondrelfm::FactoryPatch* rows = ondrelfm::factoryPatches();
    EXPECT_STREQ(rows[0].name, "Velvet Tine");
    EXPECT_STREQ(rows[5].name, "Glass Tine Attack");
    EXPECT_EQ(std::memcmp(rows[5].bytes + ondrelfm::kNameBytes, "GlassTine ", 10), 0);
    EXPECT_STREQ(rows[28].name, "Classic Tine");
    EXPECT_EQ(std::memcmp(rows[28].bytes + ondrelfm::kNameBytes, "ClassicTin", 10), 0);
    for (int i = 0; i < ondrelfm::kFactoryCount; ++i) {
        EXPECT_STRNE(rows[i].category, "") << i;
        EXPECT_STREQ(rows[i].comment, "") << i;
        EXPECT_EQ(rows[i].bytes[ondrelfm::kSpareByte], 0) << i;
        for (int b = 0; b < ondrelfm::kNameBytes; ++b)
            EXPECT_LE(rows[i].bytes[b], ondrelfm::patchByteMax(b)) << "program " << i << " byte " << b;
    }
}

// Basses, brass, bells, pads, organs and leads need different operator
// connections; a bank on one or two algorithms cannot hold them all.
TEST(FmFactory, BankSpansAtLeastEightAlgorithms)
{
    std::set<int> algorithms;
    for (int i = 0; i < ondrelfm::kFactoryCount; ++i)
        algorithms.insert(ondrelfm::factoryPatches()[i].bytes[ondrelfm::kAlgorithmByte]);
    EXPECT_GE(algorithms.size(), 8u);
}

} // namespace
} // namespace fmtest::voice
