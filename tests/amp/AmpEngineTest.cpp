// The amp's engine: the tone stack against scipy.signal.bilinear of the
// network's analog function, the synthesised cabinets against
// scipy.signal.lfilter, the small-signal chain against scipy.signal.freqz of
// its linear parts (ref/amp_ref.py); the shaper, the gate, cabinet changes,
// loaded cabinets and the mono path against closed forms.
#include "../dsp/ref/ref_script.h"
#include "AmpDsp.h"
#include "Cabinets.h"
#include "ToneStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zdga::test {
namespace {

// Also built into amplitudeAt and throughMic, which are therefore right only for engines prepared
// at this rate.
constexpr double kFs = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// 17 significant digits bring a double back unchanged, so the script computes with exactly the
// numbers used here.
std::string num(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::vector<double> reference(const std::string& args)
{
    return ondrel::dsptest::runRefScript("../../amp/ref/amp_ref.py", args);
}

// Starts at phase 0, so the signal begins without a jump.
std::vector<float> sine(size_t n, double hz, double amplitude, double rate = kFs)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(kTwoPi * hz * double(i) / rate));
    return x;
}

// A fixed seed gives the same signal in each run. The expected values are computed from the signal
// itself, so nothing depends on particular random numbers.
std::vector<float> noise(size_t n, float span, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-span, span);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(rng);
    return x;
}

// An engine with the settings given, prepared at `rate`.
struct AmpRig {
    // The settings are made before prepare, and the tests count on that: the chosen cabinet sounds
    // from the first sample, without a fade from another one.
    explicit AmpRig(std::initializer_list<std::pair<uint32_t, float>> settings, double rate = kFs, int maxBlock = 512)
    {
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(rate, maxBlock);
    }

    // Feeds x in blocks, the last one shorter if needed. The engine keeps its state between calls,
    // so several runs in a row make one continuous signal. The right input is null, which means
    // mono, and only the left output is returned.
    std::vector<float> run(const std::vector<float>& x, int block = 64)
    {
        std::vector<float> outL(x.size()), outR(x.size());
        for (size_t at = 0; at < x.size(); at += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), x.size() - at));
            dsp.process(x.data() + at, nullptr, outL.data() + at, outR.data() + at, n);
        }
        return outL;
    }

    AmpDsp dsp;
};

// The amplitude of the component at `hz` in x[from, to), by projection.
double amplitudeAt(const std::vector<float>& x, double hz, size_t from, size_t to)
{
    // A sine of amplitude A over n samples gives hypot(s, c) = A n / 2, whatever its phase, hence
    // the factor 2 / n. This is exact only when the window holds whole periods.
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double ph = kTwoPi * hz * double(i) / kFs;
        s += x[i] * std::sin(ph);
        c += x[i] * std::cos(ph);
    }
    return 2.0 * std::hypot(s, c) / double(to - from);
}

// An empty buffer gives 0.
double peak(const std::vector<float>& x)
{
    double p = 0.0;
    for (float v : x)
        p = std::max(p, double(std::fabs(v)));
    return p;
}

// Two one-pole low-passes in series with the microphone coefficient for
// `mic` percent, in double: the closed form of the microphone position.
std::vector<double> throughMic(const std::vector<double>& x, double mic)
{
    // The corner falls from 14000 Hz at 0 percent to 2600 Hz at 100 percent, evenly in octaves; 40
    // percent gives about 7140 Hz. The cap of 0.45 times the rate is 21600 Hz here and does not
    // act.
    const double hz = std::min(14000.0 * std::pow(13.0 / 70.0, mic / 100.0), 0.45 * kFs);
    const double c = 1.0 - std::exp(-kTwoPi * hz / kFs);
    double s1 = 0.0, s2 = 0.0;
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // The second stage takes the first one's new value of the same sample; taking the old one
        // would add a sample of delay.
        s1 += (x[i] - s1) * c;
        s2 += (s1 - s2) * c;
        y[i] = s2;
    }
    return y;
}

// Plain convolution, cut to the length of x, so the tail after the input is lost.
std::vector<double> convolve(const std::vector<float>& taps, const std::vector<double>& x)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        // Only saves time: a zero sample adds nothing. The input that stays silent up to a cabinet
        // change gains from it.
        if (x[i] == 0.0)
            continue;
        for (size_t k = 0; k < taps.size() && i + k < x.size(); ++k)
            y[i + k] += x[i] * double(taps[k]);
    }
    return y;
}

TEST(AmpToneStack, MatchesScipyBilinearOfTheAnalogNetwork)
{
    // Checked at four times the 48 kHz rate, so the coefficients are those for 192 kHz.
    const double rate = 4.0 * kFs;
    struct Case {
        const char* set;
        double bass, middle, treble;
    };
    // Cases and script arguments grow in the same loop, so line c of the answer belongs to
    // cases[c]. There are 2 x 3 x 3 x 3 = 54 of them, with the end positions 0 and 1 of each
    // control among them.
    std::vector<Case> cases;
    std::string args = "tonestack " + num(rate);
    for (const char* set : {"american", "british"})
        for (double b : {0.0, 0.35, 1.0})
            for (double m : {0.0, 0.6, 1.0})
                for (double t : {0.0, 0.45, 1.0}) {
                    cases.push_back({set, b, m, t});
                    args += std::string(" ") + set + " " + num(b) + " " + num(m) + " " + num(t);
                }
    const auto rows = ondrel::dsptest::runRefScriptLines("../../amp/ref/amp_ref.py", args);
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        SCOPED_TRACE(std::string(k.set) + " b " + num(k.bass) + " m " + num(k.middle) + " t " + num(k.treble));
        const auto& want = rows[c];
        ASSERT_EQ(want.size(), 8u);
        const ToneStackParts& parts = std::string(k.set) == "american" ? kAmericanParts : kBritishParts;
        const ToneStackCoefs got = toneStack(parts, k.bass, k.middle, k.treble, rate);
        // The order must be that of the script's line: b0 to b3, then a0 to a3.
        const double coefs[8] = {got.b0, got.b1, got.b2, got.b3, got.a0, got.a1, got.a2, got.a3};
        // Relative to the coefficient when it is above 1, absolute below, so that a coefficient
        // near 0 can still be compared.
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(coefs[i], want[size_t(i)], 1e-9 * std::max(1.0, std::fabs(want[size_t(i)])))
                << "coefficient " << i;
    }
}

// The curve is odd, meets its limits of 1 and -1 at 3 and -3 and stays there, so 40 gives the same
// as 3.
TEST(AmpShaper, ClosedFormValuesAndStageLimits)
{
    EXPECT_DOUBLE_EQ(shape(0.25), 0.24546485260770975);
    EXPECT_DOUBLE_EQ(shape(3.0), 1.0);
    EXPECT_DOUBLE_EQ(shape(-3.0), -1.0);
    EXPECT_DOUBLE_EQ(shape(40.0), 1.0);
    EXPECT_DOUBLE_EQ(shape(0.0), 0.0);
    // A biased stage's output limits.
    EXPECT_DOUBLE_EQ(shape(2.75 + 0.25) - shape(0.25), 0.7545351473922902);
    // A stage adds a bias of 0.25 and takes shape(0.25) off again, so silence stays at 0. The
    // limits become uneven: 1 - 0.2455 = 0.7545 above and -1 - 0.2455 = -1.2455 below.
    EXPECT_DOUBLE_EQ(shape(-3.25 + 0.25) - shape(0.25), -1.2454648526077097);
    // Continuous where the curve meets its limits.
    EXPECT_NEAR(shape(2.999999), 1.0, 1e-9);
}

TEST(AmpCabinets, EachCabinetMatchesItsScipyCascade)
{
    const double rates[] = {44100.0, 48000.0, 96000.0};
    // Rate outside and index inside; the loop below has to walk in the same order, because it
    // takes the lines one after the other.
    std::string args = "cabinet";
    for (double rate : rates)
        for (int index = 1; index <= 5; ++index)
            args += " " + std::to_string(index) + " " + num(rate);
    const auto rows = ondrel::dsptest::runRefScriptLines("../../amp/ref/amp_ref.py", args);
    ASSERT_EQ(rows.size(), 15u);
    size_t row = 0;
    for (double rate : rates)
        for (int index = 1; index <= 5; ++index) {
            SCOPED_TRACE("cabinet " + std::to_string(index) + " at " + num(rate));
            const auto& want = rows[row++];
            const zdcv::IrData ir = cabinetIr(index, rate);
            // 85 ms, cut down to whole samples: at 44.1 kHz 3748.5 becomes 3748.
            ASSERT_EQ(ir.left.size(), size_t(0.085 * rate));
            ASSERT_EQ(want.size(), ir.left.size());
            EXPECT_EQ(ir.right, ir.left);
            EXPECT_EQ(ir.sampleRate, rate);
            // The tolerance refers to the largest tap, since the taps near the end are too small
            // for a relative comparison in float.
            double top = 0.0;
            for (double v : want)
                top = std::max(top, std::fabs(v));
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_NEAR(ir.left[i], want[i], 2e-6 * top) << "tap " << i;
        }
}

TEST(AmpChain, SmallSignalResponseFollowsScipyFreqzOfTheLinearParts)
{
    // Each of these is an even number of hertz, so the half second measured below holds whole
    // periods and amplitudeAt is exact.
    const std::vector<double> freqs = {50, 80, 150, 300, 600, 1000, 2000, 3500, 5000, 7000, 10000};
    struct Case {
        float voicing, gain, bass, middle, treble, presence, master;
    };
    // Gain stays at 0 and the input is tiny, while the other controls differ between the three
    // voicings.
    for (const Case& c : {Case{0, 0, 5, 5, 5, 5, 5}, Case{1, 0, 2, 8, 7, 0, 3}, Case{2, 0, 9, 1, 3, 10, 8}}) {
        SCOPED_TRACE("voicing " + num(c.voicing));
        std::string args = "chain " + num(c.voicing) + " " + num(c.gain) + " " + num(c.bass) + " " + num(c.middle) +
                           " " + num(c.treble) + " " + num(c.presence) + " " + num(c.master) + " " + num(kFs);
        for (double f : freqs)
            args += " " + num(f);
        const auto wantDb = reference(args);
        ASSERT_EQ(wantDb.size(), freqs.size());
        for (size_t i = 0; i < freqs.size(); ++i) {
            // A new engine for each frequency, so that nothing of the previous tone rings into the
            // measurement. Cabinet 0 keeps cabinet and microphone out of the response.
            AmpRig rig({{kAmp, c.voicing},
                        {kGain, c.gain},
                        {kBass, c.bass},
                        {kMiddle, c.middle},
                        {kTreble, c.treble},
                        {kPresence, c.presence},
                        {kMaster, c.master},
                        {kCabinet, 0}});
            // So small that the shaper works on its nearly straight part; a louder tone would
            // measure its curve as well.
            constexpr double kLevel = 1e-4;
            // One second is played and only the second half measured, after the filters have
            // settled.
            const auto y = rig.run(sine(48000, freqs[i], kLevel), 512);
            const double gotDb = 20.0 * std::log10(amplitudeAt(y, freqs[i], 24000, 48000) / kLevel);
            EXPECT_NEAR(gotDb, wantDb[i], 0.5) << freqs[i] << " Hz";
        }
    }
}

TEST(AmpChain, ClipFractionIsZeroOnSilenceAndNearOneWhenDrivenHard)
{
    // Silence must give exactly 0, even though the stages have a bias: the bias alone must not
    // count as clipping.
    AmpRig quiet({});
    quiet.run(std::vector<float>(4096, 0.0f), 512);
    EXPECT_EQ(quiet.dsp.clipFraction(), 0.0f);

    AmpRig hard({{kAmp, 2}, {kGain, 10}});
    hard.run(sine(9600, 220, 0.8), 512);
    EXPECT_GT(hard.dsp.clipFraction(), 0.9f);
    EXPECT_LE(hard.dsp.clipFraction(), 1.0f);
}

// The gate's gain after each sample, fed one sample per call.
std::vector<float> gateTrace(AmpDsp& dsp, const std::vector<float>& x)
{
    // One sample per call, so the gain can be read after each of them. The right output is null
    // here.
    std::vector<float> gains(x.size());
    float out = 0.0f;
    for (size_t i = 0; i < x.size(); ++i) {
        dsp.process(&x[i], nullptr, &out, nullptr, 1);
        gains[i] = dsp.gateGain();
    }
    return gains;
}

TEST(AmpGate, OffAtItsMinimumAndAtOrBelowMinus89Point5)
{
    for (float gate : {-90.0f, -89.5f}) {
        AmpRig rig({{kGate, gate}});
        EXPECT_EQ(gateTrace(rig.dsp, std::vector<float>(4800, 0.0f)).back(), 1.0f) << gate;
    }
    // Only 0.1 dB above the limit the gate works again: a second of silence closes it.
    AmpRig on({{kGate, -89.4f}});
    EXPECT_LT(gateTrace(on.dsp, std::vector<float>(48000, 0.0f)).back(), 1e-3f);
}

TEST(AmpGate, OpensAboveTheThresholdAndClosesBelowSixtyThreePercentOfIt)
{
    constexpr double kThreshold = 0.01; // -40 dB
    // A tone below the threshold never opens a closed gate; one above does.
    for (const auto& [level, opens] : {std::pair{0.95, false}, std::pair{1.05, true}}) {
        // 200 ms of silence first, so that the tone meets a closed gate.
        AmpRig rig({{kGate, -40}});
        gateTrace(rig.dsp, std::vector<float>(9600, 0.0f));
        // The levels lie 5 percent either side of the threshold, at the peak of the tone, since
        // the gate listens to a peak envelope.
        const auto g = gateTrace(rig.dsp, sine(9600, 1000, level * kThreshold));
        EXPECT_EQ(g.back() > 0.99f, opens) << level;
    }
    // Once open it stays open down to 0.63 of the threshold.
    for (const auto& [level, stays] : {std::pair{0.66, true}, std::pair{0.60, false}}) {
        // The gate is opened with twice the threshold, then the tone drops. 0.66 and 0.60 lie
        // either side of 0.63; both are below the opening threshold, so only the hysteresis can
        // hold the gate open.
        AmpRig rig({{kGate, -40}});
        gateTrace(rig.dsp, sine(4800, 1000, 2.0 * kThreshold));
        // A full second, so that the slowly falling envelope reaches the new level and the gain
        // has time to follow.
        const auto g = gateTrace(rig.dsp, sine(48000, 1000, level * kThreshold));
        EXPECT_EQ(g.back() > 0.99f, stays) << level;
    }
}

TEST(AmpGate, AttackAndReleaseFollowTheirTimeConstants)
{
    AmpRig rig({{kGate, -40}});
    // Two seconds are about 25 release times of 80 ms, so the rise below starts from practically
    // 0.
    gateTrace(rig.dsp, std::vector<float>(96000, 0.0f));
    ASSERT_LT(rig.dsp.gateGain(), 1e-6f);

    // A step to 0.1 opens at once; the gain rises with 2 ms.
    const auto rise = gateTrace(rig.dsp, std::vector<float>(2400, 0.1f));
    // With 96 samples to 2 ms the expected gains are 0.221, 0.632 and 0.950. The gain after the
    // nth sample has index n - 1.
    for (int n : {24, 96, 288})
        EXPECT_NEAR(rise[size_t(n - 1)], 1.0 - std::exp(-n / (0.002 * kFs)), 1e-4) << n;

    // Silence: the 60 ms peak envelope falls below 0.63 x 0.01 after
    // ln(0.1 / 0.0063) x 2880 samples, then the gain falls with 80 ms.
    const auto fall = gateTrace(rig.dsp, std::vector<float>(24000, 0.0f));
    // ln(15.87) x 2880 gives about 7962 samples, or 166 ms, in which the gate still stays fully
    // open after the sound has stopped.
    const double closeAt = std::log(0.1 / 0.0063) * 0.06 * kFs;
    // The gain reached by the end of the rise. The first sample below it marks the moment when the
    // gate closes.
    const float held = rise.back();
    const auto closed =
        size_t(std::find_if(fall.begin(), fall.end(), [held](float g) { return g < held; }) - fall.begin());
    EXPECT_NEAR(double(closed), closeAt, 2.0);
    // 80 ms, or 3840 samples, after the gate closes the gain has fallen to 1 / e = 0.368 of where
    // it was.
    const size_t later = closed + size_t(0.08 * kFs);
    EXPECT_NEAR(fall[later - 1], held * std::exp(-1.0), 2e-3);
}

TEST(AmpCabinets, ChangeBlendsLinearlyOverTwentyMilliseconds)
{
    // 1920 is 30 blocks of 64, so the change falls on a block boundary and takes effect at exactly
    // this sample.
    constexpr size_t kSwitch = 1920, kLength = 4800;
    const auto x = noise(kLength, 0.2f, 11u);
    // Cabinet 0 gives the amp alone. Its output is what the cabinets receive in the other engine,
    // so the expected signal can be built from it.
    AmpRig direct({{kCabinet, 0}});
    const auto dry = direct.run(x);
    const std::vector<double> amp(dry.begin(), dry.end());

    AmpRig switched({{kCabinet, 3}, {kMic, 40}});
    std::vector<float> y(kLength), unused(kLength);
    for (size_t at = 0; at < kLength; at += 64) {
        if (at == kSwitch)
            switched.dsp.setParameter(kCabinet, 4);
        switched.dsp.process(x.data() + at, nullptr, y.data() + at, unused.data() + at, 64);
    }

    // The new cabinet hears the amp from the switch on; the old one all along.
    std::vector<double> fromSwitch = amp;
    // Zeros up to the change: the new cabinet begins empty and has no tail from earlier sound.
    std::fill(fromSwitch.begin(), fromSwitch.begin() + kSwitch, 0.0);
    const auto oldCab = convolve(cabinetIr(3, kFs).left, amp);
    const auto newCab = convolve(cabinetIr(4, kFs).left, fromSwitch);
    std::vector<double> blend(kLength);
    for (size_t i = 0; i < kLength; ++i) {
        // The fade takes 960 samples: the weight is 0 at sample 1920, 0.5 at 2400 and 1 from 2880
        // on.
        const double w = i < kSwitch ? 0.0 : std::min(1.0, double(i - kSwitch) / 960.0);
        blend[i] = w * newCab[i] + (1.0 - w) * oldCab[i];
    }
    // The microphone comes after the blend, as one filter that runs on through the change; a
    // filter per cabinet would start anew.
    const auto want = throughMic(blend, 40);
    double top = 0.0;
    for (double v : want)
        top = std::max(top, std::fabs(v));
    for (size_t i = 0; i < kLength; ++i)
        ASSERT_NEAR(y[i], want[i], 1e-5 * top) << "sample " << i;
}

TEST(AmpCabinets, ASecondChangeDuringTheFadeWaitsForItsEnd)
{
    constexpr size_t kSwitch = 1920, kLength = 6400;
    const auto x = noise(kLength, 0.2f, 12u);
    // Both runs get the same input and the same first change; only the second change, 256 samples
    // into the 960 of the fade, differs.
    auto runWith = [&](bool secondChange) {
        AmpRig rig({{kCabinet, 3}});
        std::vector<float> y(kLength), unused(kLength);
        for (size_t at = 0; at < kLength; at += 64) {
            if (at == kSwitch)
                rig.dsp.setParameter(kCabinet, 4);
            if (secondChange && at == kSwitch + 256)
                rig.dsp.setParameter(kCabinet, 1);
            rig.dsp.process(x.data() + at, nullptr, y.data() + at, unused.data() + at, 64);
        }
        return y;
    };
    const auto once = runWith(false), twice = runWith(true);
    // Equal bit for bit until the first fade ends at sample 2880: the second change must not
    // disturb it.
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + kSwitch + 960, twice.begin()));
    // 100 samples into the second fade the two must differ, which shows that the change was kept
    // and not lost.
    EXPECT_NE(once[kSwitch + 960 + 100], twice[kSwitch + 960 + 100]);
}

TEST(AmpCabinets, ReturningToACabinetReplaysNothingItHeardBefore)
{
    AmpRig rig({{kCabinet, 3}});
    // Fills cabinet 3 with loud noise, whose tail would be heard later if it were kept.
    rig.run(noise(9600, 0.5f, 13u));
    rig.dsp.setParameter(kCabinet, 4);
    rig.run(std::vector<float>(9600, 0.0f)); // cabinet 4's tail dies away
    rig.dsp.setParameter(kCabinet, 3);
    // The input is silent, so any sound here would be old noise coming out of cabinet 3.
    EXPECT_LT(peak(rig.run(std::vector<float>(4800, 0.0f))), 1e-7);
}

TEST(AmpCabinets, UserCabinetWithoutAFileIsDirectThroughTheMicrophone)
{
    const auto x = noise(4800, 0.2f, 14u);
    AmpRig direct({{kCabinet, 0}});
    const auto dry = direct.run(x);
    AmpRig user({{kCabinet, 6}, {kMic, 70}});
    const auto y = user.run(x);
    // Without a file the cabinet passes the amp unchanged, but the microphone still filters.
    // Cabinet 0 leaves both out.
    const auto want = throughMic(std::vector<double>(dry.begin(), dry.end()), 70);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], want[i], 1e-6) << i;
}

TEST(AmpCabinets, LoadedCabinetIsCutToHalfASecondWithItsLastEighthFaded)
{
    zdcv::IrData stored;
    stored.left = noise(480000, 0.5f, 15u); // 10 s at 48 kHz
    stored.sampleRate = kFs;
    const zdcv::IrData ir = userCabinetIr(stored, kFs);
    // Half a second is 24000 taps; the last eighth of them, 3000, is faded.
    ASSERT_EQ(ir.left.size(), 24000u);
    EXPECT_EQ(ir.right, ir.left);

    // One scale over the uncut part, the raised cosine over the last 3000.
    const double scale = double(ir.left[100]) / double(stored.left[100]);
    // The scale is taken from one tap, and the others before the fade must fit it. A step of 97 is
    // enough, since a wrong scale or offset would show at once.
    for (size_t i = 0; i < 21000; i += 97)
        ASSERT_NEAR(ir.left[i], stored.left[i] * scale, 1e-5 * std::fabs(scale)) << i;
    for (size_t j = 1; j < 3000; j += 37) {
        // j counts back from the last tap, so the factor is near 0 at the end, 0.5 at j = 1500 and
        // nears 1 at 3000, where it joins the unfaded part without a jump.
        const double fade = 0.5 - 0.5 * std::cos(std::numbers::pi * double(j) / 3000.0);
        ASSERT_NEAR(ir.left[23999 - j], stored.left[23999 - j] * scale * fade, 1e-5 * std::fabs(scale)) << j;
    }

    // The passband: RMS magnitude 1 over 24 frequencies from 150 to 1500 Hz.
    double sum = 0.0;
    // Spaced evenly in octaves: k = 0 gives 150 Hz and k = 23 gives 1500 Hz.
    for (int k = 0; k < 24; ++k) {
        const double w = kTwoPi * 150.0 * std::pow(10.0, k / 23.0) / kFs;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < ir.left.size(); ++i) {
            re += ir.left[i] * std::cos(w * double(i));
            im += ir.left[i] * std::sin(w * double(i));
        }
        // The squared magnitude of the response at this frequency, summed directly over the taps.
        sum += re * re + im * im;
    }
    EXPECT_NEAR(std::sqrt(sum / 24.0), 1.0, 1e-4);

    // A short one keeps its length.
    stored.left.resize(9600);
    // 0.2 s lies below the limit, so nothing is cut.
    EXPECT_EQ(userCabinetIr(stored, kFs).left.size(), 9600u);
}

TEST(AmpCabinets, LoadedCabinetSoundsThroughTheAmp)
{
    zdcv::IrData stored;
    stored.left = noise(7200, 0.5f, 16u);
    // Falls by a factor of e each 900 samples, so the noise resembles the response of a real
    // cabinet and is almost gone at its end.
    for (size_t i = 0; i < stored.left.size(); ++i)
        stored.left[i] *= float(std::exp(-double(i) / 900.0));
    stored.sampleRate = kFs;
    const auto x = noise(4800, 0.2f, 17u);

    AmpRig direct({{kCabinet, 0}});
    const auto dry = direct.run(x);
    // At 0 percent the microphone still filters, with its corner at 14000 Hz, so the expected
    // signal goes through it too.
    AmpRig user({{kCabinet, 6}, {kMic, 0}});
    // Set after prepare with an empty right channel. The expected signal has no blend in it, so
    // the loaded cabinet must sound from the first sample.
    user.dsp.setUserCab(stored.left, {}, kFs);
    EXPECT_TRUE(user.dsp.hasUserCab());
    const auto y = user.run(x);

    const auto want =
        throughMic(convolve(userCabinetIr(stored, kFs).left, std::vector<double>(dry.begin(), dry.end())), 0);
    double top = 0.0;
    for (double v : want)
        top = std::max(top, std::fabs(v));
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], want[i], 1e-5 * top) << i;

    user.dsp.clearUserCab();
    EXPECT_FALSE(user.dsp.hasUserCab());
}

TEST(AmpMonoPath, BothOutputsCarryTheMonoSumBitForBit)
{
    const auto left = noise(4800, 0.4f, 18u), right = noise(4800, 0.4f, 19u);
    std::vector<float> mono(left.size());
    // The same operations in the same order as the engine is expected to use; halving each side
    // first could round differently and break the exact comparison.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;

    AmpRig stereoRig({});
    std::vector<float> outL(left.size()), outR(left.size());
    for (size_t at = 0; at < left.size(); at += 64)
        stereoRig.dsp.process(left.data() + at, right.data() + at, outL.data() + at, outR.data() + at, 64);
    // Vector equality compares each sample, with no tolerance.
    EXPECT_EQ(outL, outR);
    AmpRig monoRig({});
    EXPECT_EQ(monoRig.run(mono), outL);
}

TEST(AmpLifecycle, LatencyIs48AfterPrepareAtEveryRateAndSilenceBefore)
{
    AmpDsp unprepared;
    EXPECT_EQ(unprepared.latencySamples(), 0);
    // The outputs are filled with 7 beforehand, which shows that an unprepared engine writes zeros
    // and does not just leave the buffers alone.
    std::vector<float> in(256, 0.5f), outL(256, 7.0f), outR(256, 7.0f);
    unprepared.process(in.data(), in.data(), outL.data(), outR.data(), 256);
    EXPECT_EQ(peak(outL), 0.0);
    EXPECT_EQ(peak(outR), 0.0);

    // The latency is 48 samples at each rate, so in time it becomes shorter as the rate rises.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        AmpDsp dsp;
        dsp.prepare(rate, 256);
        EXPECT_EQ(dsp.latencySamples(), 48) << rate;
    }
}

TEST(AmpLifecycle, LongHostBlocksAreProcessedWhole)
{
    const auto x = noise(5000, 0.3f, 20u);
    AmpRig whole({}, kFs, 4096);
    std::vector<float> y(x.size()), unused(x.size());
    // 5000 samples in one call, more than the 4096 announced to prepare: the engine has to split
    // the call itself.
    whole.dsp.process(x.data(), nullptr, y.data(), unused.data(), 5000);
    AmpRig pieces({}, kFs, 4096);
    // Pieces of 100 samples give the very same output, so the result must not depend on how the
    // host cuts its blocks.
    EXPECT_EQ(pieces.run(x, 100), y);

    // The smallest sub-block is 64 samples, whatever the host promises.
    AmpRig tiny({}, kFs, 16);
    EXPECT_EQ(tiny.run(x, 1000), y);
}

// Automation from another thread while blocks run: every value set lands,
// clamped, and the blocks after it sound as an engine prepared with those
// values (the same input, long enough for both to settle).
TEST(AmpThreads, ParametersSetFromAnotherThreadLandInTheBlocksThatFollow)
{
    const std::pair<uint32_t, float> last[] = {{kAmp, 1},     {kGain, 7},     {kBass, 3},   {kMiddle, 6},
                                               {kTreble, 8},  {kPresence, 4}, {kMaster, 6}, {kGate, -90},
                                               {kCabinet, 2}, {kMic, 40},     {kOutput, 30}};
    const auto x = sine(48000, 220.0, 0.3);
    // Used by two threads at once: this one processes, the other sets parameters. The vectors
    // belong to this thread alone.
    AmpRig automated({});
    std::vector<float> y(x.size() / 2), unused(x.size() / 2);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread automation([&] {
        // Moves every parameter while at least 400 blocks run.
        for (int pass = 0; blocks.load() < 400; ++pass)
            for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
                automated.dsp.setParameter(id, float(pass % 11));
        // The final values come after the random moves, and done is set after them, so the audio
        // loop runs until each has been handed over.
        for (const auto& [id, value] : last)
            automated.dsp.setParameter(id, value);
        done.store(true);
    });
    const std::vector<float> head(x.begin(), x.begin() + std::ptrdiff_t(x.size() / 2));
    const std::vector<float> tail(x.begin() + std::ptrdiff_t(x.size() / 2), x.end());
    // The half second is 375 blocks of 64, so the position wraps to 0 without a block running past
    // the end. What is played here does not matter, only that blocks run meanwhile.
    for (size_t at = 0; !done.load(); at = (at + 64) % head.size()) {
        automated.dsp.process(head.data() + at, nullptr, y.data() + at, unused.data() + at, 64);
        blocks.fetch_add(1);
    }
    automation.join();
    // Output was set to 30 and must read as its upper limit of 24; the others lie within their
    // ranges and come back exactly.
    for (const auto& [id, value] : last)
        EXPECT_EQ(automated.dsp.getParameter(id), id == kOutput ? 24.0f : value) << id;
    // Both engines play the same two halves. The first lets smoothing and cabinet fades come to
    // rest, as the histories of the two engines differ.
    automated.run(head);
    const std::vector<float> got = automated.run(tail);

    AmpRig prepared({});
    for (const auto& [id, value] : last)
        prepared.dsp.setParameter(id, value);
    prepared.run(head);
    const std::vector<float> want = prepared.run(tail);
    // Only the last quarter second is compared, and relative to the peak, because the remains of
    // the earlier settings fade out gradually and never reach exactly 0.
    const size_t settled = tail.size() / 2;
    const double top = peak(want);
    ASSERT_GT(top, 0.01);
    for (size_t i = settled; i < tail.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-4 * top) << i;
}

} // namespace
} // namespace zdga::test
