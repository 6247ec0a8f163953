// The meter engine beside libebur128 (linked here and in the benchmark only),
// both fed the same samples: EBU Tech 3341's 1 kHz sine levels and gating
// sequences, generated here, noise bursts and sweeps. Readings are compared
// at hop ends, where both windows cover the same samples.
#include "MeterDsp.h"
#include "MeterSignals.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace meter_reference_test {
namespace {

using meter_signals::Stereo;
using zdmt::MeterDsp;

constexpr double kRate = 48000.0;
// 100 ms at 48 kHz, the hop the engine uses at this rate. Feeding whole hops makes both meters'
// windows end on the same sample.
constexpr size_t kHop = 4800;

struct Ebur128Deleter {
    // ebur128_destroy takes the address of the handle and nulls it. Here that is the by-value
    // parameter, so only the local copy is cleared.
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

struct Readings {
    double momentary, shortTerm, integrated, truePeakDb;
};

// Both meters over the whole signal, compared at every tenth hop end (and at
// the last); `check` sees both readings.
template <typename Check> void compare(const Stereo& s, Check&& check)
{
    auto dsp = std::make_unique<MeterDsp>();
    dsp->prepare(kRate, 512);
    Ebur128 ref(ebur128_init(2, unsigned(kRate),
                             EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK |
                                 EBUR128_MODE_SAMPLE_PEAK));
    // A fatal assertion returns from compare alone, and the calling test goes on with whatever
    // `check` has recorded so far.
    ASSERT_TRUE(ref);
    std::vector<float> interleaved;
    // Whole hops only: a remainder shorter than 4800 frames is not fed to either meter.
    const size_t hops = s.size() / kHop;
    for (size_t h = 0; h < hops; ++h) {
        const size_t from = h * kHop, to = from + kHop;
        meter_signals::run(*dsp, s, from, to, 480);
        interleaved.clear();
        for (size_t i = from; i < to; ++i) {
            interleaved.push_back(s.left[i]);
            interleaved.push_back(s.right[i]);
        }
        // The count is in frames, not floats: 4800 frames are 9600 interleaved values.
        ASSERT_EQ(ebur128_add_frames_float(ref.get(), interleaved.data(), kHop), EBUR128_SUCCESS);
        // Hops count from 1 here, so a 20 s signal of 200 hops is compared at 10, 20 and so on to
        // 200, once per second.
        if ((h + 1) % 10 != 0 && h + 1 != hops)
            continue;
        Readings theirs{};
        ebur128_loudness_momentary(ref.get(), &theirs.momentary);
        ebur128_loudness_shortterm(ref.get(), &theirs.shortTerm);
        ebur128_loudness_global(ref.get(), &theirs.integrated);
        double left = 0.0, right = 0.0;
        ebur128_true_peak(ref.get(), 0, &left);
        ebur128_true_peak(ref.get(), 1, &right);
        // libebur128 gives a linear peak per channel, while the engine gives one dB value for the
        // larger channel.
        theirs.truePeakDb = 20.0 * std::log10(std::max(left, right));
        const Readings ours{dsp->momentaryLufs(), dsp->shortTermLufs(), dsp->integratedLufs(), dsp->truePeakDb()};
        check(h + 1, ours, theirs);
    }
}

// Silence reads -inf in libebur128 and -120 here.
void expectLoudness(double ours, double theirs, double tolerance, const char* what, size_t hop)
{
    // Under the -70 LUFS absolute gate only a ceiling is checked: theirs at -inf and ours at -120
    // pass, although no tolerance could join them.
    if (std::isinf(theirs) || theirs < -70.0)
        EXPECT_LE(ours, -69.0) << what << " at hop " << hop;
    else
        EXPECT_NEAR(ours, theirs, tolerance) << what << " at hop " << hop;
}

TEST(MeterBesideLibebur128, Tech3341SineLevels)
{
    for (double db : {-23.0, -33.0}) {
        const Stereo s = meter_signals::sineSequence(kRate, {{db, 20.0}});
        Readings last{};
        compare(s, [&](size_t hop, const Readings& ours, const Readings& theirs) {
            expectLoudness(ours.momentary, theirs.momentary, 0.01, "momentary", hop);
            // Short-term spans 30 hops. At hop 10 it still reads 10 log10(10/30), about 4.8 dB,
            // under the settled level.
            if (hop >= 30)
                expectLoudness(ours.shortTerm, theirs.shortTerm, 0.01, "short-term", hop);
            expectLoudness(ours.integrated, theirs.integrated, 0.1, "integrated", hop);
            last = ours;
        });
        // Checked against the nominal level as well, so two meters agreeing on a wrong value still
        // fail.
        EXPECT_NEAR(last.momentary, db, 0.1);
        EXPECT_NEAR(last.shortTerm, db, 0.1);
        EXPECT_NEAR(last.integrated, db, 0.1);
    }
}

TEST(MeterBesideLibebur128, Tech3341GatingSequences)
{
    const struct {
        const char* name;
        Stereo signal;
    } rows[] = {
        {"absolute and relative gate",
         meter_signals::sineSequence(kRate, {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}})},
        {"both gates, deep tails",
         meter_signals::sineSequence(kRate,
                                     {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}})},
    };
    for (const auto& r : rows) {
        Readings last{};
        compare(r.signal, [&](size_t hop, const Readings& ours, const Readings& theirs) {
            expectLoudness(ours.integrated, theirs.integrated, 0.1, r.name, hop);
            last = ours;
        });
        EXPECT_NEAR(last.integrated, -23.0, 0.1) << r.name;
    }
}

TEST(MeterBesideLibebur128, NoiseBurstsAndSweeps)
{
    const struct {
        const char* name;
        Stereo signal;
    } rows[] = {
        {"noise bursts", meter_signals::noiseBursts(kRate, {-20.0, -8.0, -40.0, -14.0, -60.0, -26.0}, 2.3, 0.7)},
        {"sweep", meter_signals::sweep(kRate, 20.0, 20000.0, -6.0, 8.0)},
    };
    for (const auto& r : rows) {
        compare(r.signal, [&](size_t hop, const Readings& ours, const Readings& theirs) {
            expectLoudness(ours.momentary, theirs.momentary, 0.01, r.name, hop);
            // Compared from hop 10 on, so part-filled windows must agree too.
            expectLoudness(ours.shortTerm, theirs.shortTerm, 0.01, r.name, hop);
            // The histogram's 0.1 LU bins, read at their centres.
            expectLoudness(ours.integrated, theirs.integrated, 0.1, r.name, hop);
            // Two interpolators; Tech 3341 allows true peaks 0.4 dB under.
            EXPECT_NEAR(ours.truePeakDb, theirs.truePeakDb, 0.4) << r.name << " at hop " << hop;
        });
    }
}

} // namespace
} // namespace meter_reference_test
