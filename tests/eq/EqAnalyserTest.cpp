// The plug-in's analyser feed: while an editor is attached, the mean of the
// two input channels goes into the analyser's ring before the engine runs,
// also when there is no output to write; with no editor nothing goes in. Read back through the kit analyser, whose
// documented reading of a full-scale sine at a bin centre is 0.5 x 2047.5 / 2048. A non-finite sample goes in as
// silence.
#include "AnalyserInterval.h"
#include "OndrelEqPlugin.h"
#include "TestHost.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace zdq::test {

namespace {

constexpr double kRate = 48000.0;
constexpr int kBin = 100;
constexpr int kFrames = zdpdsp::SpectrumAnalyser::kSize;

std::vector<float> binSine(float amplitude)
{
    std::vector<float> x(static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        x[size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * kBin * i / kFrames));
    return x;
}

// With its editor open unless told otherwise: the analyser is fed only then.
struct Plugin {
    explicit Plugin(bool withEditor = true) : p(new OndrelEqPlugin(&host))
    {
        p->prepare(kRate, 512);
        if (withEditor)
            editor = p->createEditor(nullptr);
    }
    ~Plugin() { p->destroy(); }
    // The analyser's fresh reading at the sine's bin.
    float readBin()
    {
        p->analyser().analyse(0.0f);
        return p->analyser().spectrum()[kBin];
    }
    ondrel::testhost::TestHost host;
    OndrelEqPlugin* p;
    QWidget* editor = nullptr;
};

} // namespace

TEST(EqAnalyser, FedWithTheMeanOfTheInputChannels)
{
    const float expected = 0.5f * 2047.5f / 2048.0f;
    const auto sine = binSine(0.8f);
    std::vector<float> inverted(sine), out(sine.size()), outR(sine.size());
    for (float& v : inverted)
        v = -v;

    struct Case {
        const char* name;
        const float* right;
        bool withOutput;
        float reading; // relative to a full-scale sine
    };
    const Case cases[] = {
        {"mono input reads the left channel unchanged", nullptr, true, 0.8f},
        {"mono input without an output still feeds", nullptr, false, 0.8f},
        {"equal channels", sine.data(), true, 0.8f},
        {"opposite channels cancel", inverted.data(), true, 0.0f},
    };
    for (const Case& c : cases) {
        Plugin plugin;
        const float* in[] = {sine.data(), c.right};
        float* outs[] = {out.data(), outR.data()};
        plugin.p->process(in, c.withOutput ? outs : nullptr, kFrames);
        EXPECT_NEAR(plugin.readBin(), c.reading * expected, 1e-5f) << c.name;
    }
}

// A non-finite input sample reads as silence in the ring too, so the view's
// smoothed spectrum never takes one in and reads the sine again once the
// ring has moved on, with or without an output to write.
TEST(EqAnalyser, NonFiniteInputReadsAsSilence)
{
    const auto sine = binSine(0.8f);
    std::vector<float> bad(sine);
    bad[10] = std::numeric_limits<float>::quiet_NaN();
    bad[20] = std::numeric_limits<float>::infinity();
    std::vector<float> outL(sine.size()), outR(sine.size());
    for (const bool withOutput : {false, true}) {
        Plugin plugin;
        const float* spoiled[] = {bad.data(), sine.data()};
        float* outs[] = {outL.data(), outR.data()};
        plugin.p->process(spoiled, withOutput ? outs : nullptr, kFrames);
        plugin.p->analyser().analyse(0.5f);
        for (float m : plugin.p->analyser().spectrum())
            ASSERT_TRUE(std::isfinite(m)) << "output " << withOutput;
        const float* clean[] = {sine.data(), sine.data()};
        plugin.p->process(clean, withOutput ? outs : nullptr, kFrames);
        EXPECT_NEAR(plugin.readBin(), 0.8f * 0.5f * 2047.5f / 2048.0f, 1e-5f) << "output " << withOutput;
    }
}

// Nobody sees the analyser without an editor, so nothing feeds it: it stays
// empty until an editor opens and keeps its last picture once the editor has
// closed, with or without an output to write.
TEST(EqAnalyser, FedOnlyWhileAnEditorIsAttached)
{
    const auto sine = binSine(0.8f);
    const std::vector<float> silence(sine.size(), 0.0f);
    std::vector<float> outL(sine.size()), outR(sine.size());
    const float* tone[] = {sine.data(), sine.data()};
    const float* quiet[] = {silence.data(), silence.data()};
    const float expected = 0.8f * 0.5f * 2047.5f / 2048.0f;
    for (const bool withOutput : {false, true}) {
        SCOPED_TRACE(withOutput ? "with output" : "without output");
        float* outs[] = {outL.data(), outR.data()};
        Plugin plugin(false);
        plugin.p->process(tone, withOutput ? outs : nullptr, kFrames);
        EXPECT_EQ(plugin.readBin(), 0.0f) << "no editor";

        QWidget* editor = plugin.p->createEditor(nullptr);
        ASSERT_NE(editor, nullptr);
        plugin.p->process(tone, withOutput ? outs : nullptr, kFrames);
        EXPECT_NEAR(plugin.readBin(), expected, 1e-5f) << "editor attached";

        plugin.p->editorClosed();
        delete editor;
        plugin.p->process(quiet, withOutput ? outs : nullptr, kFrames);
        EXPECT_NEAR(plugin.readBin(), expected, 1e-5f) << "editor closed: the silence never went in";
    }
}

TEST(EqAnalyser, PrepareFallsBackAndClearsTheRing)
{
    Plugin plugin;
    plugin.p->prepare(0, 0);
    EXPECT_EQ(plugin.p->engine().sampleRate(), 44100.0);
    EXPECT_EQ(plugin.p->analyser().rate(), 48000.0);

    const auto sine = binSine(1.0f);
    const float* in[] = {sine.data(), sine.data()};
    plugin.p->process(in, nullptr, kFrames);
    EXPECT_GT(plugin.readBin(), 0.4f);
    plugin.p->reset();
    EXPECT_GT(plugin.readBin(), 0.4f) << "reset keeps the ring";
    plugin.p->prepare(44100, 256);
    EXPECT_EQ(plugin.p->analyser().rate(), 44100.0);
    EXPECT_EQ(plugin.readBin(), 0.0f) << "prepare clears it";
}

TEST(EqAnalyser, IntervalIsOneScreenFrameWithinEightToSixteenMilliseconds)
{
    const struct {
        double hz;
        int ms;
    } cases[] = {{144, 8}, {120, 8}, {100, 10}, {75, 13}, {60, 16}, {50, 16}, {1, 16}, {0, 16}, {-5, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(analyserIntervalForRate(c.hz), c.ms) << c.hz << " Hz";
    EXPECT_EQ(analyserIntervalMs(), analyserIntervalMs());
    EXPECT_GE(analyserIntervalMs(), 8);
    EXPECT_LE(analyserIntervalMs(), 16);
}

} // namespace zdq::test
