#include "SfzRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sfzengine_test::effects {

namespace {

std::unique_ptr<Chorus> chorusOf(const std::vector<Opcode>& opcodes)
{
    return Chorus::makeInstance(opcodes);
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
    const auto result = rig.load("<region> sample=click.wav\n<effect> bus=fx1 type=fverb");
    ASSERT_TRUE(result.parsed);
    EXPECT_NE(result.diagnostics.back().message.find("not available"), std::string::npos);
}

} // namespace sfzengine_test::effects
