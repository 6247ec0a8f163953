// The bitcrusher's engine: the quantiser bit for bit against numpy, the clip
// modes against their closed forms, the hold rate, the dither's error power,
// the converter filters against scipy (ref/crush_ref.py), the preview
// against the engine's own output, and the channel fallbacks.
#include "../dsp/ref/ref_script.h"
#include "BitcrushDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace zdbc::test {
namespace {

constexpr double kFs = 48000.0;

// An engine on the given settings whose smoothers have settled, with its
// filters, hold and phase cleared again.
class CrushRig {
public:
    explicit CrushRig(std::initializer_list<std::pair<uint32_t, float>> settings)
    {
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(kFs, 512);
        // Long enough for a glide to zero to reach the flush.
        run(std::vector<float>(24000, 0.0f));
        dsp.reset();
    }

    std::vector<float> run(const std::vector<float>& x)
    {
        std::vector<float> out(x.size()), right(x.size());
        for (size_t at = 0; at < x.size(); at += 512) {
            const int n = int(std::min<size_t>(512, x.size() - at));
            dsp.process(x.data() + at, x.data() + at, out.data() + at, right.data() + at, n);
        }
        return out;
    }

    BitcrushDsp dsp;
};

std::vector<float> noise(size_t n, float span, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-span, span);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(rng);
    return x;
}

std::vector<double> reference(const std::string& args, const std::vector<float>& x)
{
    const ondrel::dsptest::TempFile file("crush");
    if (!file.write(std::vector<double>(x.begin(), x.end())))
        return {};
    return ondrel::dsptest::runRefScript("../../bitcrush/ref/crush_ref.py",
                                         args.substr(0, args.find(' ')) + " '" + file.path + "'" +
                                             args.substr(std::min(args.size(), args.find(' '))));
}

TEST(BitcrushEngine, AtTheSampleRateTheOutputIsTheQuantiserBitForBit)
{
    const std::vector<float> x = noise(4096, 1.3f, 5);
    for (float bits : {1.0f, 3.0f, 4.5f, 8.0f, 12.0f, 16.0f, 24.0f}) {
        CrushRig rig({{kRate, 48000}, {kBits, bits}, {kAdcQ, 0}, {kDacQ, 0}, {kDither, 0}});
        const std::vector<float> out = rig.run(x);
        const std::vector<double> ref = reference("quantise " + std::to_string(bits), x);
        ASSERT_EQ(ref.size(), x.size());
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(out[i], float(ref[i])) << bits << " bits at " << i;
        if (bits == 1.0f) {
            for (float v : out)
                ASSERT_TRUE(v == -1.0f || v == 0.0f || v == 1.0f) << v;
        }
    }
}

TEST(BitcrushEngine, ClipModesFollowTheirClosedForms)
{
    std::vector<float> x;
    for (int i = -500; i <= 500; ++i)
        x.push_back(float(i) * 0.0113f);
    const std::vector<double> ref = reference("clip", x);
    ASSERT_EQ(ref.size(), 2 * x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(clipSample(x[i], 0), std::clamp(x[i], -1.0f, 1.0f));
        EXPECT_NEAR(clipSample(x[i], 1), ref[i], 2e-6) << x[i];
        EXPECT_NEAR(clipSample(x[i], 2), ref[x.size() + i], 2e-6) << x[i];
        // Inside the rails every mode passes the signal (the fold to within
        // the rounding of its |x| + 1).
        if (std::fabs(x[i]) <= 1.0f) {
            EXPECT_EQ(clipSample(x[i], 0), x[i]);
            EXPECT_NEAR(clipSample(x[i], 2), x[i], 1.2e-7);
        }
    }
    EXPECT_EQ(levelsForBits(0.5f), 2.0f);
    EXPECT_EQ(levelsForBits(30.0f), 16777216.0f);
}

TEST(BitcrushEngine, AtATwelveKilohertzRateEachValueHoldsFourSamples)
{
    CrushRig rig({{kRate, 12000}, {kBits, 24}, {kAdcQ, 0}, {kDacQ, 0}});
    const std::vector<float> x = noise(4000, 0.9f, 9);
    const std::vector<float> out = rig.run(x);
    // The first sample is taken at once (the phase starts full) and the
    // phase fills again three samples later; from there every value lasts
    // four.
    for (size_t i = 0; i < out.size(); ++i) {
        const float taken = i < 3 ? x[0] : x[i - (i + 1) % 4];
        ASSERT_NEAR(out[i], taken, 1.2e-7) << i;
    }
}

TEST(BitcrushEngine, DitherAddsItsTriangularPower)
{
    const std::vector<float> x = noise(200000, 0.8f, 13);
    for (float d : {0.0f, 0.5f, 1.0f}) {
        CrushRig rig({{kRate, 48000}, {kBits, 6}, {kAdcQ, 0}, {kDacQ, 0}, {kDither, d}});
        const std::vector<float> out = rig.run(x);
        double power = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            power += double(out[i] - x[i]) * (out[i] - x[i]);
        power /= double(x.size());
        const double step = 2.0 / 64.0;
        const double expected = step * step / 12.0 + std::pow(d * step / 2.0, 2.0) / 6.0;
        EXPECT_NEAR(power, expected, 0.05 * expected) << "dither " << d;
    }
}

TEST(BitcrushEngine, ConverterFiltersMatchScipy)
{
    // At a 48 kHz rate every sample is held, so each side's four poles are
    // alone in the path (corner 0.95 x 24 kHz).
    struct Case {
        float adc, dac;
        int stages;
    };
    const std::vector<double> hz = {1000, 5000, 10000, 16000, 20000};
    for (const Case& c : {Case{1, 0, 4}, Case{0, 1, 4}, Case{1, 1, 8}}) {
        CrushRig rig({{kRate, 48000}, {kBits, 24}, {kAdcQ, c.adc}, {kDacQ, c.dac}});
        std::vector<float> x(4096, 0.0f);
        x[0] = 1.0f;
        const std::vector<float> out = rig.run(x);
        std::string args = "response 48000 22800 " + std::to_string(c.stages);
        for (double f : hz)
            args += " " + std::to_string(f);
        const std::vector<double> ref = ondrel::dsptest::runRefScript("../../bitcrush/ref/crush_ref.py", args);
        ASSERT_EQ(ref.size(), hz.size());
        for (size_t j = 0; j < hz.size(); ++j) {
            std::complex<double> sum;
            for (size_t n = 0; n < out.size(); ++n)
                sum += double(out[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz[j] * double(n) / kFs);
            EXPECT_NEAR(20.0 * std::log10(std::abs(sum)), ref[j], 0.01) << c.stages << " stages at " << hz[j];
        }
    }
}

TEST(BitcrushEngine, ThePreviewIsTheEnginesOwnTransfer)
{
    // Two cycles of 500 Hz over 192 points is the engine's own 48 kHz (at
    // rates from 1500 Hz up, where six holds fit in the two cycles).
    struct Setting {
        float rate, bits, adc, dac, drive, clip;
    };
    for (const Setting& s :
         {Setting{6000, 12, 1, 1, 0, 0}, Setting{1800, 3, 0, 0, 12, 2}, Setting{11025, 8, 0.55f, 0.3f, 2, 1}}) {
        CrushRig rig(
            {{kRate, s.rate}, {kBits, s.bits}, {kAdcQ, s.adc}, {kDacQ, s.dac}, {kDrive, s.drive}, {kClip, s.clip}});
        constexpr int kCount = 192;
        std::vector<float> x(kCount), preview(kCount);
        for (int i = 0; i < kCount; ++i)
            x[size_t(i)] = float(std::sin(i * 2.0 * std::numbers::pi * 2.0 / kCount));
        rig.dsp.renderPreview(preview.data(), kCount, 2.0f);
        const std::vector<float> out = rig.run(x);
        for (int i = 0; i < kCount; ++i)
            ASSERT_NEAR(preview[size_t(i)], out[size_t(i)], 1e-5) << s.rate << " at " << i;
    }
}

TEST(BitcrushEngine, ChannelsFallBackToTheLeft)
{
    BitcrushDsp dsp;
    dsp.prepare(kFs, 64);
    std::vector<float> in = noise(64, 0.5f, 3), left(64), right(64, 7.0f);
    dsp.process(in.data(), nullptr, left.data(), right.data(), 64);
    EXPECT_EQ(left, right) << "no right input: the left processed as the right channel";
    std::vector<float> untouched(64, 7.0f);
    dsp.process(in.data(), in.data(), left.data(), nullptr, 64);
    dsp.process(in.data(), in.data(), untouched.data(), untouched.data(), 0);
    EXPECT_EQ(untouched, std::vector<float>(64, 7.0f));
}

// A mono source processed in place (its buffer is the left output): the
// right output is still the left one, the dry part included, whether the
// blocks are settled or gliding and whatever their length.
TEST(BitcrushEngine, AMonoSourceInPlaceGivesBothChannelsTheSameAudio)
{
    struct Case {
        const char* name;
        bool settled;
        int frames;
    };
    const Case cases[] = {
        {"settled, long block", true, 512},
        {"settled, odd block", true, 37},
        {"settled, one frame", true, 1},
        {"gliding", false, 200},
    };
    for (const Case& c : cases) {
        CrushRig rig({{kMix, 50}, {kBits, 6}, {kRate, 11000}});
        if (!c.settled)
            rig.dsp.setParameter(kMix, 70);
        std::vector<float> buffer = noise(size_t(c.frames), 0.8f, 5), right(size_t(c.frames), 9.0f);
        rig.dsp.process(buffer.data(), nullptr, buffer.data(), right.data(), c.frames);
        EXPECT_EQ(right, buffer) << c.name;
    }
}

TEST(BitcrushEngine, SettersIgnoreNonFiniteValuesAndTheScopeKeepsTheNewest)
{
    BitcrushDsp dsp;
    dsp.setParameter(kBits, 5.5f);
    dsp.setParameter(kBits, std::nanf(""));
    EXPECT_EQ(dsp.getParameter(kBits), 5.5f);
    dsp.setParameter(kClip, 1.6f);
    EXPECT_EQ(dsp.getParameter(kClip), 1.6f) << "stored unrounded";
    dsp.setParameter(kMix, 150);
    EXPECT_EQ(dsp.getParameter(kMix), 100.0f);

    dsp.setParameter(kBits, 24);
    dsp.setParameter(kRate, 48000);
    dsp.setParameter(kAdcQ, 0);
    dsp.setParameter(kDacQ, 0);
    dsp.prepare(kFs, 4096);
    std::vector<float> ramp(3000), out(3000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 4000.0f;
    dsp.process(ramp.data(), ramp.data(), out.data(), out.data(), 3000);
    std::vector<float> scope(2100, -5.0f);
    dsp.readScope(scope.data(), 2100);
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(scope[i], out[3000 - 2048 + i]) << i;
    EXPECT_EQ(scope[2048], -5.0f) << "at most 2048 samples";
}

// Settled blocks run both converter filters in one pass, a frame apart; the
// first and last frame of every block are its edges. Whatever the block
// length (one frame, odd lengths, long blocks), the audio and the scope are
// the same bit for bit, for every clip mode, with dither, blended filters,
// a missing right output and a rate change half-way through; with a right
// input of its own, and with the input falling silent, so that every stage
// decays through the flush.
TEST(BitcrushEngine, BlockLengthsDoNotChangeTheAudio)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, float>> settings;
        bool stereoOut;
        bool stereoIn = false;
        size_t silentFrom = 0; // 0: never
        size_t frames = 6000;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, true},
        {"wrap, dither, blends", {{kClip, 1}, {kDrive, 12}, {kDither, 0.7f}, {kAdcQ, 0.4f}, {kDacQ, 0.6f}}, true},
        {"fold, raw stairs", {{kClip, 2}, {kDrive, 18}, {kBits, 5}, {kAdcQ, 0}, {kDacQ, 0}}, true},
        {"full rate, mix, gain", {{kRate, 48000}, {kMix, 40}, {kOutput, -5}, {kDither, 1}}, true},
        {"slow hold, mono out", {{kRate, 700}, {kBits, 3}}, false},
        {"stereo input", {{kBits, 7}, {kAdcQ, 0.8f}, {kDacQ, 0.9f}}, true, true},
        // Silent once the glide to the rate of the second half has landed.
        {"falling silent", {{kBits, 16}}, true, true, 13000, 16000},
        {"falling silent, raw", {{kRate, 48000}, {kAdcQ, 0}, {kDacQ, 1}}, true, true, 13000, 16000},
    };
    for (const Case& c : cases) {
        std::vector<float> x = noise(c.frames, 1.2f, 7);
        std::vector<float> xr = noise(c.frames, 0.9f, 11);
        if (c.silentFrom > 0) {
            std::fill(x.begin() + std::ptrdiff_t(c.silentFrom), x.end(), 0.0f);
            std::fill(xr.begin() + std::ptrdiff_t(c.silentFrom), xr.end(), 0.0f);
        }
        std::vector<float> outs[3][2];
        std::vector<float> scopes[3];
        const int blocks[3] = {1, 37, 512};
        for (int e = 0; e < 3; ++e) {
            BitcrushDsp dsp;
            for (const auto& [id, value] : c.settings)
                dsp.setParameter(id, value);
            dsp.prepare(kFs, 512);
            outs[e][0].assign(x.size(), 0.0f);
            outs[e][1].assign(x.size(), 3.0f);
            const size_t half = x.size() / 2;
            for (size_t at = 0; at < x.size();) {
                if (at == half)
                    dsp.setParameter(kRate, 9000.0f);
                const size_t end = at < half ? half : x.size();
                const int n = int(std::min<size_t>(size_t(blocks[e]), end - at));
                dsp.process(x.data() + at, c.stereoIn ? xr.data() + at : nullptr, outs[e][0].data() + at,
                            c.stereoOut ? outs[e][1].data() + at : nullptr, n);
                at += size_t(n);
            }
            scopes[e].assign(BitcrushDsp::kScopeSize, 0.0f);
            dsp.readScope(scopes[e].data(), BitcrushDsp::kScopeSize);
        }
        for (int e = 1; e < 3; ++e) {
            EXPECT_EQ(outs[e][0], outs[0][0]) << c.name << ", blocks of " << blocks[e];
            EXPECT_EQ(outs[e][1], outs[0][1]) << c.name << ", blocks of " << blocks[e];
            EXPECT_EQ(scopes[e], scopes[0]) << c.name << ", blocks of " << blocks[e];
        }
        if (!c.stereoOut) {
            EXPECT_EQ(outs[2][1], std::vector<float>(x.size(), 3.0f)) << c.name;
        }
        if (c.silentFrom > 0) {
            EXPECT_EQ(outs[2][0].back(), 0.0f) << c.name << ": every stage flushed";
            EXPECT_EQ(outs[2][1].back(), 0.0f) << c.name << ": every stage flushed";
        }
    }
}

// A second prepare, at another rate, works the settings out afresh: the
// converter filters' coefficient of the new rate and the drive and output
// gains, exactly as an engine prepared once at that rate.
TEST(BitcrushEngine, APrepareAtAnotherRateStartsAfresh)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, float>> settings;
    };
    const std::vector<Case> cases = {
        {"defaults", {}},
        {"gains", {{kDrive, 6}, {kOutput, -4}, {kMix, 70}}},
        {"rate and filters", {{kRate, 9000}, {kAdcQ, 0.7f}, {kDacQ, 0.9f}, {kBits, 9}}},
    };
    const std::vector<float> x = noise(12000, 0.9f, 21);
    for (const Case& c : cases) {
        BitcrushDsp twice, once;
        for (const auto& [id, value] : c.settings) {
            twice.setParameter(id, value);
            once.setParameter(id, value);
        }
        std::vector<float> l(x.size()), r(x.size()), l2(x.size()), r2(x.size());
        twice.prepare(96000.0, 256);
        twice.process(x.data(), x.data(), l.data(), r.data(), 256);
        twice.prepare(kFs, 256);
        once.prepare(kFs, 256);
        for (size_t at = 0; at < x.size(); at += 256) {
            const int n = int(std::min<size_t>(256, x.size() - at));
            twice.process(x.data() + at, x.data() + at, l.data() + at, r.data() + at, n);
            once.process(x.data() + at, x.data() + at, l2.data() + at, r2.data() + at, n);
        }
        EXPECT_EQ(l, l2) << c.name;
        EXPECT_EQ(r, r2) << c.name;
    }
}

} // namespace
} // namespace zdbc::test
