// The meter engine's rules against closed forms and the standard's numbers:
// the published 48 kHz K-weighting, its response at other rates against
// scipy's freqz of the same design (ref/kweight_ref.py), the window and
// hop rules, the histogram and its gates, the true peak against numpy
// (ref/truepeak_ref.py), the reset request, the capture rings and the
// parameter values.
#include "MeterDsp.h"
#include "MeterSignals.h"

#include "../dsp/ref/ref_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <vector>

namespace meter_engine_test {
namespace {

using meter_signals::Stereo;
using zdmt::MeterDsp;

constexpr double kRate = 48000.0;

// A fresh prepared engine; the rings allocate, so engines live on the heap.
std::unique_ptr<MeterDsp> prepared(double rate = kRate)
{
    auto dsp = std::make_unique<MeterDsp>();
    dsp->prepare(rate, 512);
    return dsp;
}

TEST(MeterKWeighting, FortyEightKilohertzGivesThePublishedCoefficients)
{
    auto dsp = prepared();
    const struct {
        int section;
        double b0, b1, b2, a1, a2;
    } rows[] = {
        {0, 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
        {1, 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
        {2, 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621},
        {3, 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621},
    };
    for (const auto& r : rows) {
        const MeterDsp::Section& s = dsp->section(r.section);
        SCOPED_TRACE(r.section);
        EXPECT_NEAR(s.b0, r.b0, 1e-10);
        EXPECT_NEAR(s.b1, r.b1, 1e-10);
        EXPECT_NEAR(s.b2, r.b2, 1e-10);
        EXPECT_NEAR(s.a1, r.a1, 1e-10);
        EXPECT_NEAR(s.a2, r.a2, 1e-10);
    }
}

// A steady sine on both channels reads the K-weighting's gain at its
// frequency: momentary = -0.691 + 10 log10(2 * 0.5 * g^2).
TEST(MeterKWeighting, ResponseAtOtherRatesMatchesScipy)
{
    const std::vector<double> freqs = {25.0, 60.0, 200.0, 997.0, 3000.0, 8000.0, 15000.0};
    for (double rate : {44100.0, 96000.0}) {
        std::ostringstream args;
        args << rate;
        for (double f : freqs)
            args << ' ' << f;
        const std::vector<double> gains = ondrel::dsptest::runRefScript("../../meter/ref/kweight_ref.py", args.str());
        ASSERT_EQ(gains.size(), freqs.size()) << "ref/kweight_ref.py did not run";
        for (size_t i = 0; i < freqs.size(); ++i) {
            auto dsp = prepared(rate);
            double phase = 0.0;
            Stereo s;
            meter_signals::appendSine(s, rate, freqs[i], 0.0, 2.0, phase);
            meter_signals::run(*dsp, s);
            EXPECT_NEAR(dsp->momentaryLufs(), -0.691 + gains[i], 0.01) << rate << " Hz rate, " << freqs[i] << " Hz";
        }
    }
}

TEST(MeterLoudness, FullScale997HzReadsZeroAfterFourHops)
{
    double phase = 0.0;
    Stereo s;
    meter_signals::appendSine(s, kRate, 997.0, 0.0, 0.4, phase);
    auto stereo = prepared();
    meter_signals::run(*stereo, s);
    EXPECT_EQ(stereo->hopCounter(), 4u);
    EXPECT_NEAR(stereo->momentaryLufs(), 0.0, 0.01);

    // The left channel alone, with no right input, is counted for both.
    auto mono = prepared();
    std::vector<float> out(512);
    for (size_t at = 0; at < s.size(); at += 512)
        mono->process(s.left.data() + at, nullptr, out.data(), nullptr, int(std::min<size_t>(512, s.size() - at)));
    EXPECT_NEAR(mono->momentaryLufs(), 0.0, 0.01);
}

TEST(MeterLoudness, HopSizeFollowsTheRate)
{
    const struct {
        double rate;
        int hop;
    } rows[] = {{44100.0, 4410},
                {48000.0, 4800},
                {96000.0, 9600},
                {22050.0, 2205},
                {0.0, 4800},
                {-5.0, 4800},
                {std::numeric_limits<double>::quiet_NaN(), 4800},
                {15.0, 2},
                {10.0, 1}};
    for (const auto& r : rows) {
        auto dsp = prepared(r.rate);
        EXPECT_EQ(dsp->hopSize(), r.hop) << r.rate;
    }
    MeterDsp fresh;
    EXPECT_EQ(fresh.hopSize(), 4800);
}

// The windows always divide by their full length: after k hops of a steady
// signal momentary reads 10 log10(k/4) and short-term 10 log10(k/30) below
// their settled values.
TEST(MeterLoudness, WindowsFillAsTheirClosedForms)
{
    Stereo s;
    double phase = 0.0;
    meter_signals::appendSine(s, kRate, 997.0, -20.0, 3.1, phase);
    auto dsp = prepared();
    // The K-weighting's onset settles within the first hop: the level that
    // window sums reach is taken from hop 30.
    std::vector<float> momentary, shortTerm;
    for (int k = 1; k <= 30; ++k) {
        meter_signals::run(*dsp, s, size_t(k - 1) * 4800, size_t(k) * 4800, 4800);
        momentary.push_back(dsp->momentaryLufs());
        shortTerm.push_back(dsp->shortTermLufs());
    }
    const double settled = shortTerm.back();
    EXPECT_NEAR(momentary.back(), settled, 0.01);
    for (int k = 2; k < 30; ++k) {
        EXPECT_NEAR(shortTerm[size_t(k - 1)], settled + 10.0 * std::log10(k / 30.0), 0.01) << k << " hops";
        if (k < 4) {
            EXPECT_NEAR(momentary[size_t(k - 1)], settled + 10.0 * std::log10(k / 4.0), 0.01) << k << " hops";
        }
    }
}

TEST(MeterGating, HistogramBinsAndGates)
{
    auto dsp = prepared();
    Stereo s;
    double phase = 0.0;
    // -20.33 dBFS reads about -20.33 LUFS, well inside bin 496.
    meter_signals::appendSine(s, kRate, 997.0, -20.33, 1.0, phase);
    // Three hops add nothing; the fourth is the first gating block.
    for (int k = 1; k <= 4; ++k) {
        meter_signals::run(*dsp, s, size_t(k - 1) * 4800, size_t(k) * 4800, 4800);
        uint32_t blocks = 0;
        for (int b = 0; b < MeterDsp::kHistogramBins; ++b)
            blocks += dsp->histogramCount(b);
        EXPECT_EQ(blocks, k < 4 ? 0u : 1u) << k;
        if (k < 4) {
            EXPECT_EQ(dsp->integratedLufs(), -120.0f);
        }
    }
    // The steady level's bin: its centre is the integrated value.
    meter_signals::run(*dsp, s, 4 * 4800, s.size(), 4800);
    const double m = dsp->momentaryLufs();
    const int bin = int(std::floor((m + 70.0) * 10.0));
    EXPECT_EQ(dsp->histogramCount(bin), 7u);
    EXPECT_NEAR(dsp->integratedLufs(), -70.0 + 0.1 * (bin + 0.5), 1e-4);
    EXPECT_NEAR(dsp->integratedLufs(), m, 0.05);

    // Below the absolute gate nothing is stored.
    auto quiet = prepared();
    Stereo q;
    phase = 0.0;
    meter_signals::appendSine(q, kRate, 997.0, -75.0, 2.0, phase);
    meter_signals::run(*quiet, q);
    for (int b = 0; b < MeterDsp::kHistogramBins; ++b)
        ASSERT_EQ(quiet->histogramCount(b), 0u) << b;
    EXPECT_EQ(quiet->integratedLufs(), -120.0f);
    EXPECT_LT(quiet->momentaryLufs(), -70.0f);

    // Integrated and true peak keep their values through silence, once the
    // blocks that still overlap the signal are in.
    std::vector<float> silence(48000, 0.0f);
    Stereo quietTail{silence, silence};
    meter_signals::run(*dsp, quietTail);
    const float integrated = dsp->integratedLufs();
    const float truePeak = dsp->truePeakDb();
    meter_signals::run(*dsp, quietTail);
    EXPECT_EQ(dsp->integratedLufs(), integrated);
    EXPECT_EQ(dsp->truePeakDb(), truePeak);
    EXPECT_EQ(dsp->momentaryLufs(), -120.0f);
}

// Blocks below the relative gate stay in the histogram and count again once
// quieter material lowers the gate below them.
TEST(MeterGating, RelativeGateReadmitsStoredBlocks)
{
    auto dsp = prepared();
    const Stereo loud = meter_signals::sineSequence(kRate, {{-20.0, 10.0}, {-34.0, 10.0}});
    meter_signals::run(*dsp, loud);
    // -34 lies more than 10 LU below the gated mean of both: left out of
    // the value (with it the level would be -22.8) but kept in the histogram.
    EXPECT_NEAR(dsp->integratedLufs(), -20.0, 0.1);
    uint32_t stored = 0;
    for (int b = 340; b < 370; ++b)
        stored += dsp->histogramCount(b);
    EXPECT_GE(stored, 95u);
    // Much quieter material lowers the gate below -34 and pulls the level
    // towards -40: all three levels count.
    const Stereo quieter = meter_signals::sineSequence(kRate, {{-40.0, 200.0}});
    meter_signals::run(*dsp, quieter);
    EXPECT_LT(dsp->integratedLufs(), -32.0f);
    EXPECT_GT(dsp->integratedLufs(), -33.0f);
}

// Taps of the true-peak filter: each phase has unit gain at 0 Hz.
TEST(MeterTruePeak, PhasesHaveUnitGain)
{
    MeterDsp fresh;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fresh.truePeakTap(k, 5), 0.0f) << "no taps before prepare";
    auto dsp = prepared();
    for (int k = 0; k < 4; ++k) {
        double sum = 0.0;
        for (int j = 0; j < 12; ++j)
            sum += dsp->truePeakTap(k, j);
        EXPECT_NEAR(sum, 1.0, 1e-6) << k;
    }
}

struct TruePeakReference {
    double truePeakDb;
    double samplePeakDb;
};

TruePeakReference numpyTruePeak(const std::vector<float>& x, size_t skip = 0)
{
    const ondrel::dsptest::TempFile file("meter-tp");
    EXPECT_TRUE(file.write(std::vector<double>(x.begin(), x.end())));
    const std::vector<double> v =
        ondrel::dsptest::runRefScript("../../meter/ref/truepeak_ref.py", file.path + " " + std::to_string(skip));
    EXPECT_EQ(v.size(), 2u) << "ref/truepeak_ref.py did not run";
    return v.size() == 2 ? TruePeakReference{v[0], v[1]} : TruePeakReference{0.0, 0.0};
}

float samplePeakDb(MeterDsp& dsp)
{
    return 20.0f * std::log10(dsp.takeSamplePeak(0));
}

// A sine at a quarter of the rate with a 45 degree phase. The filter from a
// silent history overshoots at the onset (about -0.07 dBTP); once its
// history is full it reads the steady value (about -0.21 dBTP: the peaks
// lie midway between samples and the phases nearest them 0.125 sample off,
// less the filter's 0.035 dB loss there). Both come from the filter itself.
TEST(MeterTruePeak, QuarterRateSineMatchesTheFilter)
{
    std::vector<float> x;
    for (int i = 0; i < 48000; ++i)
        x.push_back(i % 4 < 2 ? 0.7071f : -0.7071f);
    const Stereo s{x, x};

    auto onset = prepared();
    meter_signals::run(*onset, s);
    const TruePeakReference fromSilence = numpyTruePeak(x);
    EXPECT_NEAR(onset->truePeakDb(), fromSilence.truePeakDb, 1e-3);
    EXPECT_NEAR(fromSilence.truePeakDb, -0.07, 0.01);
    EXPECT_NEAR(samplePeakDb(*onset), -3.01, 0.005);

    // A reset request keeps the histories: the steady value alone.
    auto steady = prepared();
    meter_signals::run(*steady, s, 0, 24000);
    steady->requestReset();
    meter_signals::run(*steady, s, 24000, s.size());
    const TruePeakReference primed = numpyTruePeak(x, 24000);
    EXPECT_NEAR(steady->truePeakDb(), primed.truePeakDb, 1e-3);
    EXPECT_NEAR(primed.truePeakDb, -0.21, 0.01);
}

TEST(MeterTruePeak, NoiseAndSweepsMatchTheFilter)
{
    const struct {
        const char* name;
        Stereo signal;
    } rows[] = {
        {"noise", meter_signals::noiseBursts(kRate, {-6.0, -1.0, -12.0}, 0.5, 0.1)},
        {"sweep", meter_signals::sweep(kRate, 20.0, 20000.0, -1.0, 3.0)},
        {"high sweep", meter_signals::sweep(kRate, 8000.0, 23000.0, -3.0, 1.0)},
    };
    for (const auto& r : rows) {
        auto dsp = prepared();
        meter_signals::run(*dsp, r.signal);
        // The reading is the larger channel's, never below its samples.
        const TruePeakReference left = numpyTruePeak(r.signal.left);
        const TruePeakReference right = numpyTruePeak(r.signal.right);
        // Updated once per hop: compare after the last full hop.
        EXPECT_NEAR(dsp->truePeakDb(),
                    std::max({left.truePeakDb, left.samplePeakDb, right.truePeakDb, right.samplePeakDb}), 0.02)
            << r.name;
    }
}

// Quarter-rate sines of amplitude 0.5 (-6.02 dB) at the phases of Tech 3341's
// true-peak cases, read once the history is full: within the tolerance of
// +0.2 / -0.4 dB of the true -6.02 dBTP, and never below the sample peak
// 0.5 max(|cos p|, |sin p|). At phase 0 the samples hit the crests, which
// lie 0.125 sample from the nearest phase, so the reading is the samples'.
TEST(MeterTruePeak, QuarterRateSinesNeverReadBelowTheirSamples)
{
    const double trueDb = 20.0 * std::log10(0.5);
    for (const double degrees : {0.0, 45.0, 60.0, 67.5}) {
        const double p = degrees * std::numbers::pi / 180.0;
        std::vector<float> x;
        for (int i = 0; i < 48000; ++i)
            x.push_back(float(0.5 * std::cos(std::numbers::pi / 2.0 * i + p)));
        const Stereo s{x, std::vector<float>(x.size())};
        auto dsp = prepared();
        meter_signals::run(*dsp, s, 0, 24000);
        dsp->requestReset();
        meter_signals::run(*dsp, s, 24000, s.size());
        const double sampleDb = 20.0 * std::log10(0.5 * std::max(std::fabs(std::cos(p)), std::fabs(std::sin(p))));
        EXPECT_GE(dsp->truePeakDb(), sampleDb - 1e-4) << degrees;
        EXPECT_LE(dsp->truePeakDb(), trueDb + 0.2) << degrees;
        EXPECT_GE(dsp->truePeakDb(), trueDb - 0.4) << degrees;
        if (degrees == 0.0) {
            EXPECT_NEAR(dsp->truePeakDb(), trueDb, 1e-4);
        }
    }
}

TEST(MeterReset, RequestKeepsFilterStatesHostResetClearsThem)
{
    const Stereo s = meter_signals::sineSequence(kRate, {{-10.0, 1.0}}, 50.0);
    auto requested = prepared();
    auto reference = prepared();
    auto hostReset = prepared();
    meter_signals::run(*requested, s, 0, 24000);
    meter_signals::run(*reference, s, 0, 24000);
    meter_signals::run(*hostReset, s, 0, 24000);
    requested->requestReset();
    hostReset->reset();
    std::vector<float> out(1);
    // An empty block takes no request.
    requested->process(s.left.data(), s.right.data(), out.data(), out.data(), 0);
    EXPECT_NE(requested->momentaryLufs(), -120.0f);
    meter_signals::run(*requested, s, 24000, 24010);
    meter_signals::run(*reference, s, 24000, 24010);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(requested->section(i).z1, reference->section(i).z1) << i;
        EXPECT_EQ(requested->section(i).z2, reference->section(i).z2) << i;
        EXPECT_EQ(hostReset->section(i).z1, 0.0) << i;
        EXPECT_EQ(hostReset->section(i).b0, reference->section(i).b0) << "coefficients kept";
    }
    for (MeterDsp* d : {requested.get(), hostReset.get()}) {
        EXPECT_EQ(d->momentaryLufs(), -120.0f);
        EXPECT_EQ(d->integratedLufs(), -120.0f);
        EXPECT_EQ(d->truePeakDb(), -120.0f);
    }
    EXPECT_GT(reference->integratedLufs(), -20.0f);
    // The hop counter and the capture count never clear.
    EXPECT_EQ(requested->hopCounter(), reference->hopCounter());
    EXPECT_EQ(requested->captureCount(), 24010u);
    EXPECT_EQ(hostReset->captureCount(), 24000u);
}

TEST(MeterCapture, ReadBounds)
{
    auto dsp = prepared();
    Stereo s;
    for (int i = 0; i < 70000; ++i) {
        s.left.push_back(float(i));
        s.right.push_back(float(-i));
    }
    meter_signals::run(*dsp, s, 1000);
    ASSERT_EQ(dsp->captureCount(), 70000u);
    std::vector<float> l(70000, -1.0f), r(70000, -1.0f);
    const struct {
        uint32_t end;
        int count;
        int copied;
    } rows[] = {{70000, 100000, 65536}, {70000, 10, 10}, {69000, 5000, 5000}, {70000, 0, 0}, {70000, -3, 0}};
    for (const auto& row : rows) {
        std::fill(l.begin(), l.end(), -1.0f);
        std::fill(r.begin(), r.end(), -1.0f);
        dsp->read(row.end, row.count, l.data(), r.data());
        for (int k = 0; k < row.copied; ++k) {
            const float expected = float(row.end - uint32_t(row.copied) + uint32_t(k));
            ASSERT_EQ(l[size_t(k)], expected) << row.count << " at " << k;
            ASSERT_EQ(r[size_t(k)], -expected) << row.count << " at " << k;
        }
        EXPECT_EQ(l[size_t(row.copied)], -1.0f) << "nothing past the count";
    }
    dsp->read(70000, 10, nullptr, r.data());
    dsp->read(70000, 10, l.data(), nullptr);
}

TEST(MeterPassThrough, OutputsCarryTheInput)
{
    auto dsp = prepared();
    std::vector<float> inL = {0.1f, -0.5f, 0.25f}, inR = {0.3f, 0.2f, -0.1f};
    std::vector<float> outL(3, 9.0f), outR(3, 9.0f);
    dsp->process(inL.data(), inR.data(), outL.data(), outR.data(), 3);
    EXPECT_EQ(outL, inL);
    EXPECT_EQ(outR, inR);
    // No right input: the right output gets the left, as everything passes.
    std::fill(outR.begin(), outR.end(), 9.0f);
    dsp->process(inL.data(), nullptr, outL.data(), outR.data(), 3);
    EXPECT_EQ(outR, inL);
    // In place.
    std::vector<float> l = inL, r = inR;
    dsp->process(l.data(), r.data(), l.data(), r.data(), 3);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
    // The sample peaks are taken once each.
    EXPECT_FLOAT_EQ(dsp->takeSamplePeak(0), 0.5f);
    EXPECT_FLOAT_EQ(dsp->takeSamplePeak(1), 0.5f);
    EXPECT_EQ(dsp->takeSamplePeak(0), 0.0f);
}

TEST(MeterParameters, ClampedNotRoundedNonFiniteIgnored)
{
    MeterDsp dsp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        uint32_t id;
        float value;
        float view, theme;
    } rows[] = {
        {0, 12.5f, 8.0f, 0.0f}, {0, 2.6f, 2.6f, 0.0f}, {5, 1.0f, 2.6f, 0.0f}, {1, 0.4f, 2.6f, 0.4f},
        {1, -3.0f, 2.6f, 0.0f}, {0, nan, 2.6f, 0.0f},  {1, inf, 2.6f, 0.0f},  {0, -inf, 2.6f, 0.0f},
    };
    for (const auto& r : rows) {
        dsp.setParameter(r.id, r.value);
        EXPECT_EQ(dsp.getParameter(0), r.view) << r.id << " = " << r.value;
        EXPECT_EQ(dsp.getParameter(1), r.theme) << r.id << " = " << r.value;
    }
    EXPECT_EQ(dsp.getParameter(5), 0.0f);
}

} // namespace
} // namespace meter_engine_test
