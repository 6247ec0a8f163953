#include "SfzRig.h"
#include "ref_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sfzengine_test::effects {

namespace {

std::unique_ptr<Chorus> chorusOf(const std::vector<Opcode>& opcodes)
{
    return Chorus::makeInstance(opcodes);
}

// The tone's low-pass passes b0 = k / (1 + k), k = tan(pi fc / rate), of a
// click in its first sample; fc = 20 Hz x 1000^(tone / 100).
double toneFirstSample(double tone)
{
    const double k = std::tan(std::numbers::pi * 20.0 * std::pow(1000.0, tone / 100.0) / kRate);
    return k / (1.0 + k);
}

// The equal-tempered keys from MIDI 24 that lie below 0.45 of the rate.
std::vector<double> bankKeys(double rate, int count)
{
    std::vector<double> hz;
    for (int k = 0; k < count; ++k) {
        const double f = 440.0 * std::pow(2.0, (24 + k - 69) / 12.0);
        if (f < 0.45 * rate)
            hz.push_back(f);
    }
    return hz;
}

// The bank's summed impulse response from scipy: resonators 1 Hz wide, each
// at unit gain at its centre, at gain 1e-3.
std::vector<double> bankReference(double rate, int count, int frames)
{
    std::string args = std::to_string(rate) + " 1 0.001 " + std::to_string(frames);
    for (const double hz : bankKeys(rate, count))
        args += " " + std::to_string(hz);
    return ondrel::dsptest::runRefScript("resonator_bank_ref.py", args);
}

double peakOf(const std::vector<double>& v)
{
    double peak = 0.0;
    for (const double x : v)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

// The bank's steady gain for a tone of `hz`: the sum of each resonator's
// response 1 / A(z), A(z) = 1 - 2 r cos(wk) z^-1 + r^2 z^-2, taken over its
// magnitude at its own centre wk.
double bankGainAt(double hz, double rate, int count)
{
    const double r = std::exp(-std::numbers::pi / rate);
    const auto a = [r](double wk, double w) {
        const std::complex<double> z1 = std::polar(1.0, -w);
        return 1.0 - 2.0 * r * std::cos(wk) * z1 + r * r * z1 * z1;
    };
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0.0;
    for (const double f : bankKeys(rate, count)) {
        const double wk = 2.0 * std::numbers::pi * f / rate;
        sum += std::abs(a(wk, wk)) / a(wk, w);
    }
    return std::abs(sum);
}

double amplitudeOf(const std::vector<double>& v, size_t from)
{
    double e = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        e += v[i] * v[i];
    return std::sqrt(2.0 * e / double(v.size() - from));
}

} // namespace

TEST(SfzChorus, OpcodesAreClampedAndSkippedWhenNotNumbers)
{
    struct Case {
        std::vector<Opcode> opcodes;
        int voices;
        float rate, depth, delay, level;
    };
    const Case cases[] = {
        {{}, 3, 0.3f, 4.0f, 10.0f, 1.0f},
        {{{"chorus_voices", "2.5"}}, 3, 0.3f, 4.0f, 10.0f, 1.0f},
        {{{"chorus_voices", "0"}}, 1, 0.3f, 4.0f, 10.0f, 1.0f},
        {{{"chorus_rate", "0"}}, 3, 0.01f, 4.0f, 10.0f, 1.0f},
        {{{"chorus_level", "300"}}, 3, 0.3f, 4.0f, 10.0f, 2.0f},
        {{{"chorus_depth", "abc"}}, 3, 0.3f, 4.0f, 10.0f, 1.0f},
        {{{"chorus_delay", "0.5"}, {"chorus_depth", "25"}}, 3, 0.3f, 20.0f, 1.0f, 1.0f},
        {{{"chorus_voices", "4"}, {"chorus_voices", "2"}, {"bus", "fx2"}, {"type", "chorus"}},
         2,
         0.3f,
         4.0f,
         10.0f,
         1.0f},
    };
    for (const Case& c : cases) {
        const auto chorus = chorusOf(c.opcodes);
        EXPECT_EQ(chorus->voices, c.voices);
        EXPECT_FLOAT_EQ(chorus->rate, c.rate);
        EXPECT_FLOAT_EQ(chorus->depth, c.depth);
        EXPECT_FLOAT_EQ(chorus->delay, c.delay);
        EXPECT_FLOAT_EQ(chorus->level, c.level);
    }
}

TEST(SfzChorus, LineIsThePowerOfTwoAboveTheLongestDelay)
{
    struct Case {
        std::vector<Opcode> opcodes;
        double rate;
        size_t length;
    };
    const Case cases[] = {
        {{}, 48000, 1024},
        {{}, 44100, 1024},
        {{{"chorus_depth", "20"}, {"chorus_delay", "40"}}, 48000, 4096},
        {{}, 0, 1024}, // 44100 stands in
    };
    for (const Case& c : cases) {
        auto chorus = chorusOf(c.opcodes);
        chorus->setSampleRate(c.rate);
        EXPECT_EQ(chorus->line.size(), c.length);
        EXPECT_EQ(chorus->mask, int(c.length) - 1);
    }
    // Before any sample rate: silence.
    auto unprepared = chorusOf({});
    std::vector<float> in(64, 1.0f), outL(64, 5.0f), outR(64, 5.0f);
    const float* inputs[2] = {in.data(), in.data()};
    float* const outputs[2] = {outL.data(), outR.data()};
    unprepared->process(inputs, outputs, 64);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE(outL[i] == 0.0f && outR[i] == 0.0f);
}

// With depth 0 every voice taps the click delay ms later; the voices' gains
// sum to the table's: 1; 0.987688 + 0.156434; 0.806444 + 0.577350 + 0.127728;
// 0.698401 + 0.593030 + 0.385118 + 0.110616 (times level), the same on the right.
TEST(SfzChorus, ClickComesBackAfterTheDelayAtTheVoicesGains)
{
    struct Case {
        int voices;
        double level;
        double sum;
    };
    const Case cases[] = {{1, 1.0, 1.0},
                          {2, 1.0, 0.987688 + 0.156434},
                          {3, 1.0, 0.806444 + 0.577350 + 0.127728},
                          {4, 0.5, 0.5 * (0.698401 + 0.593030 + 0.385118 + 0.110616)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voices);
        auto chorus = chorusOf({{"chorus_voices", std::to_string(c.voices)},
                                {"chorus_depth", "0"},
                                {"chorus_level", std::to_string(c.level * 100)}});
        chorus->setSampleRate(48000);
        std::vector<float> inL(1024, 0.0f), inR(1024, 0.0f), outL(1024), outR(1024);
        inL[0] = inR[0] = 1.0f;
        const float* inputs[2] = {inL.data(), inR.data()};
        float* const outputs[2] = {outL.data(), outR.data()};
        chorus->process(inputs, outputs, 1024);
        for (size_t i = 0; i < 1024; ++i) {
            ASSERT_NEAR(outL[i], i == 480 ? c.sum : 0.0, 2e-6) << i;
            ASSERT_NEAR(outR[i], i == 480 ? c.sum : 0.0, 2e-6) << i;
        }
    }
}

// Through the engine: a region sends to fx2, whose chorus returns the click
// 480 frames after the dry one at the bus's gain into the main output.
TEST(SfzEffectBuses, SendsReturnAtTheirBusGain)
{
    struct Case {
        const char* name;
        const char* extra;
        int bus;
        float gain;
        int output;
        double dry, wet;
    };
    const Case cases[] = {
        {"as loaded", "fx2tomain=100", -1, 0, 0, 1.0, 1.0},
        {"no return", "", -1, 0, 0, 1.0, 0.0},
        {"forced", "fx2tomain=100", 2, 0.5f, 0, 1.0, 0.5},
        {"forced from 0", "", 2, 2.0f, 0, 1.0, 2.0},
        {"bus 0 untouched", "fx2tomain=100", 0, 0.5f, 0, 1.0, 1.0},
        {"other output", "fx2tomain=100", 2, 0.5f, 1, 1.0, 1.0},
        {"bus without block", "fx2tomain=100", 1, 0.5f, 0, 1.0, 1.0},
        {"direct half", "fx2tomain=100 directtomain=50", -1, 0, 0, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SfzRig rig;
        std::vector<float> click(2000, 0.0f);
        click[0] = 1.0f;
        rig.add("click.wav", click);
        ASSERT_TRUE(rig.load("<region> sample=click.wav effect2=50\n"
                             "<effect> bus=fx2 type=chorus chorus_voices=1 chorus_depth=0 chorus_delay=10 " +
                             std::string(c.extra))
                        .parsed);
        if (c.bus >= 0)
            rig.synth.setEffectBusGainToMain(c.bus, c.gain, c.output);
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(1024);
        EXPECT_NEAR(out.left[0], c.dry, 1e-6);
        EXPECT_NEAR(out.right[0], c.dry, 1e-6);
        // The send is 50 %: the wet click is half the dry one at gain 1.
        EXPECT_NEAR(out.left[480], 0.5 * c.wet, 1e-6);
        EXPECT_NEAR(out.right[480], 0.5 * c.wet, 1e-6);
    }
    SfzRig rig;
    rig.add("click.wav", std::vector<float>(100, 0.0f));
    const auto result = rig.load("<region> sample=click.wav\n<effect> bus=fx1 type=lofi");
    ASSERT_TRUE(result.parsed);
    EXPECT_NE(result.diagnostics.back().message.find("not available"), std::string::npos);
}

TEST(SfzFverb, OpcodesAreClampedAndSkippedWhenNotNumbers)
{
    struct Case {
        std::vector<Opcode> opcodes;
        bool chamber;
        float input, dry, wet, size, tone, damp;
        double predelay;
    };
    const Case cases[] = {
        {{}, false, 1.0f, 1.0f, 0.25f, 0.5f, 1.0f, 0.5f, 0.0},
        {{{"reverb_type", "chamber"}, {"reverb_input", "150"}, {"reverb_dry", "-3"}},
         true,
         1.0f,
         0.0f,
         0.25f,
         0.5f,
         1.0f,
         0.5f,
         0.0},
        {{{"reverb_type", "chamber"}, {"reverb_type", "hall"}, {"reverb_wet", "x"}},
         true,
         1,
         1,
         0.25f,
         0.5f,
         1,
         0.5f,
         0},
        {{{"reverb_size", "32"}, {"reverb_tone", "72"}, {"reverb_damp", "38"}, {"reverb_predelay", "0.012"}},
         false,
         1.0f,
         1.0f,
         0.25f,
         0.32f,
         0.72f,
         0.38f,
         0.012},
        {{{"reverb_predelay", "2"}, {"reverb_wet", "40.0"}}, false, 1, 1, 0.4f, 0.5f, 1, 0.5f, 0.5},
    };
    for (const Case& c : cases) {
        const auto f = Fverb::makeInstance(c.opcodes);
        EXPECT_EQ(f->chamber, c.chamber);
        EXPECT_FLOAT_EQ(f->input, c.input);
        EXPECT_FLOAT_EQ(f->dry, c.dry);
        EXPECT_FLOAT_EQ(f->wet, c.wet);
        EXPECT_FLOAT_EQ(f->size, c.size);
        EXPECT_FLOAT_EQ(f->tone, c.tone);
        EXPECT_FLOAT_EQ(f->damp, c.damp);
        EXPECT_DOUBLE_EQ(f->predelay, c.predelay);
    }
}

// The effect's mix: dry x input plus wet x the reverb of input x input; the
// reverb's first echo of a click into both sides leaves after the predelay
// and the shortest comb (1116 frames at 44.1 kHz, 0.7 of that for a chamber,
// the right side 23 frames longer) at 2 x 0.015 x 3 (Freeverb's input gain
// and wet scale), and it runs in blocks longer than the one prepared.
TEST(SfzFverb, MixesDryAndTheRoomsFirstEcho)
{
    struct Case {
        const char* text;
        double dry, wet, input, scale, predelay;
    };
    const Case cases[] = {
        {"reverb_dry=35 reverb_wet=0", 0.35, 0.0, 1.0, 1.0, 0.0},
        {"reverb_dry=0 reverb_wet=50 reverb_input=60 reverb_predelay=0.01", 0.0, 0.5, 0.6, 1.0, 0.01},
        {"reverb_type=chamber reverb_wet=100 reverb_predelay=0.0031", 1.0, 1.0, 1.0, 0.7, 0.0031},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EffectBlock block;
        block.type = "fverb";
        std::string text = c.text;
        for (size_t at = 0; at < text.size();) {
            const size_t eq = text.find('=', at);
            size_t end = text.find(' ', eq);
            if (end == std::string::npos)
                end = text.size();
            block.opcodes.push_back({text.substr(at, eq - at), text.substr(eq + 1, end - eq - 1)});
            at = end + 1;
        }
        auto effect = makeEffect(block);
        ASSERT_NE(effect, nullptr);
        effect->setSampleRate(kRate);
        effect->setSamplesPerBlock(256);
        effect->clear();
        const size_t n = 3000;
        std::vector<float> left(n, 0.0f), right(n, 0.0f);
        left[0] = right[0] = 1.0f;
        const float* in[2] = {left.data(), right.data()};
        float* const out[2] = {left.data(), right.data()};
        effect->process(in, out, unsigned(n));
        const double factor = kRate / 44100.0 * c.scale;
        const size_t predelay = size_t(std::lround(c.predelay * kRate));
        const size_t echo[2] = {predelay + size_t(std::lround(1116 * factor)),
                                predelay + size_t(std::lround(1139 * factor))};
        const double first = c.wet * c.input * 2.0 * 0.015 * 3.0;
        const std::vector<float>* sides[2] = {&left, &right};
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& o = *sides[side];
            EXPECT_NEAR(o[0], c.dry, 1e-7);
            for (size_t i = 1; i < echo[side]; ++i)
                ASSERT_EQ(o[i], 0.0f) << i;
            EXPECT_NEAR(o[echo[side]], first, 1e-7);
        }
    }
}

// Through the engine, the two reverb texts instruments use: a chamber on the
// main bus (dry 100) and a large room on fx1 (dry 0) fed by a 50 % send.
TEST(SfzFverb, BusesCarryTheRoomsFirstEcho)
{
    struct Case {
        const char* name;
        std::string text;
        double wet, send, scale, tone;
    };
    const Case cases[] = {
        {"chamber on main",
         "<region> sample=click.wav\n<effect>\nbus=main\ndirecttomain=100\ntype=fverb\nreverb_type=chamber\n"
         "reverb_input=100\nreverb_dry=100\nreverb_wet=40.0\nreverb_size=32\nreverb_tone=72\nreverb_damp=38\n"
         "reverb_predelay=0.012\n",
         0.4, 1.0, 0.7, 72},
        {"large room on fx1",
         "<region> sample=click.wav effect1=50\n<effect>\nbus=fx1\nfx1tomain=100\ntype=fverb\n"
         "reverb_type=large_room\nreverb_input=100\nreverb_dry=0\nreverb_wet=25\nreverb_size=55\n"
         "reverb_predelay=0.012\nreverb_tone=75\nreverb_damp=35\n",
         0.25, 0.5, 1.0, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SfzRig rig;
        std::vector<float> click(2000, 0.0f);
        click[0] = 1.0f;
        rig.add("click.wav", click);
        const auto result = rig.load(c.text);
        ASSERT_TRUE(result.parsed);
        for (const Diagnostic& d : result.diagnostics)
            EXPECT_EQ(d.message.find("not available"), std::string::npos) << d.message;
        rig.synth.cc(0, 7, 127);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.render(3000);
        const double factor = kRate / 44100.0 * c.scale;
        const size_t echo[2] = {576 + size_t(std::lround(1116 * factor)), 576 + size_t(std::lround(1139 * factor))};
        const double first = c.wet * 2.0 * c.send * 0.015 * 3.0 * toneFirstSample(c.tone);
        const std::vector<float>* sides[2] = {&out.left, &out.right};
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& o = *sides[side];
            EXPECT_NEAR(o[0], 1.0, 1e-6);
            for (size_t i = 1; i < echo[side]; ++i)
                ASSERT_EQ(o[i], 0.0f) << i;
            EXPECT_NEAR(o[echo[side]], first, 1e-7);
        }
    }
}

TEST(SfzStrings, OpcodesAreClampedAndKeysStopBelowTheRatesLimit)
{
    struct Case {
        std::vector<Opcode> opcodes;
        double rate;
        int count, active;
        float wet;
    };
    const Case cases[] = {
        {{}, 48000, 88, 88, 0.0f},
        {{{"strings_number", "88"}, {"strings_wet", "35.5"}}, 44100, 88, 88, 0.355f},
        {{{"strings_number", "200"}, {"strings_wet", "150"}}, 48000, 88, 88, 1.0f},
        {{{"strings_number", "-4"}, {"strings_wet", "x"}}, 48000, 0, 0, 0.0f},
        {{{"strings_number", "2.6"}}, 48000, 3, 3, 0.0f},
        // MIDI 111 is 4978 Hz, above 0.45 x 11025.
        {{}, 11025, 88, 87, 0.0f},
    };
    for (const Case& c : cases) {
        auto strings = Strings::makeInstance(c.opcodes);
        strings->setSampleRate(c.rate);
        EXPECT_EQ(strings->count, c.count);
        EXPECT_EQ(strings->active, c.active);
        EXPECT_FLOAT_EQ(strings->wet, c.wet);
    }
}

// A click on the left only feeds the bank 1 / sqrt 2 of it; both sides get
// the dry signal plus wet x the bank's response.
TEST(SfzStrings, BankMatchesScipysResonators)
{
    struct Case {
        double rate;
        int count;
        double wet;
    };
    const Case cases[] = {{48000, 1, 1.0}, {48000, 3, 0.5}, {44100, 88, 1.0}, {11025, 88, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.count));
        EffectBlock block;
        block.type = "strings";
        block.opcodes = {{"strings_number", std::to_string(c.count)}, {"strings_wet", std::to_string(c.wet * 100)}};
        auto effect = makeEffect(block);
        ASSERT_NE(effect, nullptr);
        effect->setSampleRate(c.rate);
        effect->setSamplesPerBlock(512);
        effect->clear();
        const int n = 6000;
        const std::vector<double> ref = bankReference(c.rate, c.count, n);
        ASSERT_EQ(ref.size(), size_t(n));
        std::vector<float> left(size_t(n), 0.0f), right(size_t(n), 0.0f);
        left[0] = 1.0f;
        const float* in[2] = {left.data(), right.data()};
        float* const out[2] = {left.data(), right.data()};
        effect->process(in, out, unsigned(n));
        // The ring is small beside the click: compared to its own peak, and
        // the first left sample to within the click's float rounding.
        const double tolerance = 1e-5 * c.wet * peakOf(ref) / std::sqrt(2.0);
        for (size_t i = 0; i < size_t(n); ++i) {
            const double wet = c.wet * ref[i] / std::sqrt(2.0);
            ASSERT_NEAR(left[i], (i == 0 ? 1.0 : 0.0) + wet, tolerance + (i == 0 ? 1.2e-7 : 0.0)) << i;
            ASSERT_NEAR(right[i], wet, tolerance) << i;
        }
    }
}

// Each resonator is 1 Hz wide, so a struck key rings to 1/e in 1 / pi s (a
// 50 ms decay would take a 6.4 Hz band). For y = r^n sin((n + 1) w) / sin w
// the quantity y[n]^2 + r^2 y[n-1]^2 - 2 r cos w y[n] y[n-1] is r^(2n), so its
// square root gives the ring's envelope frame by frame.
TEST(SfzStrings, ResonatorsRingForTheirOneHertzBandwidth)
{
    const double rate = 48000.0;
    EffectBlock block;
    block.type = "strings";
    block.opcodes = {{"strings_number", "1"}, {"strings_wet", "100"}};
    auto effect = makeEffect(block);
    effect->setSampleRate(rate);
    effect->clear();
    const int n = int(rate);
    std::vector<float> left(size_t(n), 0.0f), right(size_t(n), 0.0f);
    left[0] = 1.0f;
    const float* in[2] = {left.data(), right.data()};
    float* const out[2] = {left.data(), right.data()};
    effect->process(in, out, unsigned(n));
    const double r = std::exp(-M_PI * 1.0 / rate);
    const double w = 2.0 * M_PI * 440.0 * std::exp2((24 - 69) / 12.0) / rate;
    const auto envelope = [&](double seconds) {
        const size_t i = size_t(seconds * rate);
        const double y = right[i], y1 = right[i - 1];
        return std::sqrt(y * y + r * r * y1 * y1 - 2.0 * r * std::cos(w) * y * y1);
    };
    for (const double t : {0.05, 0.3, 0.6})
        EXPECT_NEAR(envelope(0.02 + t) / envelope(0.02), std::exp(-M_PI * t), 1e-3 * std::exp(-M_PI * t)) << t;
}

// Through the engine, the strings text instruments add to the main bus: a
// click on both sides feeds the bank sqrt 2 of it.
TEST(SfzStrings, MainBusRingsAsComputed)
{
    SfzRig rig;
    std::vector<float> click(3000, 0.0f);
    click[0] = 1.0f;
    rig.add("click.wav", click);
    const auto result = rig.load(
        "<region> sample=click.wav\n\n<effect>\nbus=main\ntype=strings\nstrings_number=88\nstrings_wet=40.0\n");
    ASSERT_TRUE(result.parsed);
    for (const Diagnostic& d : result.diagnostics)
        EXPECT_EQ(d.message.find("not available"), std::string::npos) << d.message;
    rig.synth.cc(0, 7, 127);
    rig.synth.noteOn(0, 60, 127);
    const int n = 3000;
    const Rendered out = rig.render(n);
    const std::vector<double> ref = bankReference(kRate, 88, n);
    ASSERT_EQ(ref.size(), size_t(n));
    const double tolerance = 1e-5 * 0.4 * std::sqrt(2.0) * peakOf(ref);
    for (size_t i = 0; i < size_t(n); ++i) {
        const double expected = (i == 0 ? 1.0 : 0.0) + 0.4 * std::sqrt(2.0) * ref[i];
        ASSERT_NEAR(out.left[i], expected, tolerance + (i == 0 ? 1.2e-7 : 0.0)) << i;
        ASSERT_NEAR(out.right[i], expected, tolerance + (i == 0 ? 1.2e-7 : 0.0)) << i;
    }
}

// A sustained tone on a key of the bank, through the engine: the ring (the
// output less the same text's at wet 0) stays below the dry tone from its
// onset on and settles at 1e-3 x wet x the bank's steady gain times what the
// bank hears, (L + R) / sqrt 2.
TEST(SfzStrings, ASustainedKeyRingsBelowTheDryTone)
{
    struct Case {
        int key;
        int wet;
    };
    const Case cases[] = {{69, 100}, {69, 10}, {28, 100}, {100, 100}};
    const int n = 3 * int(kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " at " + std::to_string(c.wet));
        const double hz = 440.0 * std::exp2((c.key - 69) / 12.0);
        const auto play = [&](int wet) {
            SfzRig rig;
            rig.add("tone.wav", sineFrames(hz, kRate, n + kBlock));
            const auto result = rig.load(
                "<region> sample=tone.wav pitch_keycenter=" + std::to_string(c.key) +
                "\n<effect>\nbus=main\ntype=strings\nstrings_number=88\nstrings_wet=" + std::to_string(wet) + "\n");
            EXPECT_TRUE(result.parsed);
            rig.synth.cc(0, 7, 127);
            rig.synth.noteOn(0, c.key, 100);
            return rig.render(n);
        };
        const Rendered dry = play(0);
        const Rendered out = play(c.wet);
        std::vector<double> heard(static_cast<size_t>(n)), ring(static_cast<size_t>(n));
        double dryPeak = 0.0, ringPeak = 0.0;
        for (size_t i = 0; i < size_t(n); ++i) {
            heard[i] = (double(dry.left[i]) + double(dry.right[i])) / std::sqrt(2.0);
            ring[i] = double(out.left[i]) - double(dry.left[i]);
            ASSERT_NEAR(double(out.right[i]) - double(dry.right[i]), ring[i], 1e-7) << i;
            dryPeak = std::max({dryPeak, std::fabs(double(dry.left[i])), std::fabs(double(dry.right[i]))});
            ringPeak = std::max(ringPeak, std::fabs(ring[i]));
        }
        ASSERT_GT(dryPeak, 0.1);
        EXPECT_LT(ringPeak, dryPeak);
        // After 2.5 s the onset's ring on the other keys has fallen by e^(-2.5 pi).
        const size_t settled = size_t(2.5 * kRate);
        const double expected = 1e-3 * c.wet / 100.0 * bankGainAt(hz, kRate, 88) * amplitudeOf(heard, settled);
        EXPECT_NEAR(amplitudeOf(ring, settled), expected, 0.01 * expected);
    }
}

} // namespace sfzengine_test::effects
