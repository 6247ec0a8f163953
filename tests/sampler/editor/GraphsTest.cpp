// The filter graph's response against scipy's prewarped bilinear
// state-variable filter, and the envelope graph's segment widths against
// their square-root rule.
#include "EditorRig.h"
#include "SamplerGraphs.h"
#include "SamplerLook.h"

#include <QImage>

#include <cmath>

namespace sampler_editor_test {
namespace {

using namespace ysampler::ui;

// Each row holds type, slope, cutoff, resonance, sample rate, probe frequency and the expected
// linear magnitude, in that order. The loop loads the first five into one graph and asks it for
// the magnitude at the sixth.
TEST(SamplerGraphs, FilterResponseMatchesScipy)
{
    const auto rows = numberRows("filter.txt");
    // An empty table would let the loop below pass without comparing anything.
    ASSERT_FALSE(rows.empty());
    FilterGraph g(nullptr);
    g.on = true;
    for (const auto& r : rows) {
        // This assertion ends the test before a short row is read past its end.
        ASSERT_EQ(r.size(), 7u);
        g.type = int(r[0]);
        g.slope = int(r[1]);
        g.cutoffHz = r[2];
        g.resonance = r[3];
        g.sampleRate = r[4];
        // Both sides are compared in decibels, which makes the tolerance relative: 1e-6 dB is
        // about one part in ten million, at a deep cut as well as at a peak.
        const double expectedDb = 20 * std::log10(r[6]);
        EXPECT_NEAR(20 * std::log10(g.magnitude(r[5])), expectedDb, 1e-6)
            << "type " << r[0] << " slope " << r[1] << " cutoff " << r[2] << " reso " << r[3] << " at " << r[5];
    }
}

// Unity gain sits at 0.42 x 58 = 24.36. A magnitude of 0.1 is -20 dB and lands 20 rows lower, so
// one decibel takes one row here. Zero has no finite decibel value and stops at the bottom, row
// 58.
TEST(SamplerGraphs, FilterOffIsFlatAtFortyTwoPercent)
{
    FilterGraph g(nullptr);
    g.resize(300, 58);
    g.on = false;
    g.cutoffHz = 200;
    for (double f : {20.0, 1000.0, 20000.0})
        EXPECT_EQ(g.magnitude(f), 1.0);
    EXPECT_DOUBLE_EQ(g.rowOf(1.0), 0.42 * 58);
    EXPECT_DOUBLE_EQ(g.rowOf(0.1), 0.42 * 58 + 20);
    EXPECT_DOUBLE_EQ(g.rowOf(0.0), 58) << "never below the widget";
}

TEST(SamplerGraphs, EnvelopeWidthsFollowSquareRoots)
{
    struct Case {
        double a, d, r;
    };
    const Case cases[] = {{2, 300, 120}, {100, 100, 100}, {0, -5, 0}, {10000, 1, 20000}};
    EnvGraph g(nullptr);
    // Four pixels of margin on either side leave 300 for the curve.
    const int w = 308;
    for (const Case& c : cases) {
        g.attackMs = c.a;
        g.decayMs = c.d;
        g.releaseMs = c.r;
        // Times below 0.5 ms count as 0.5, so the zero and negative cases still get a width and
        // the root stays real. Sustain takes 0.45 of the other three together: for 100, 100, 100
        // the roots are 10 each, the total is 43.5, and each stage gets 10 x 300 / 43.5 = 69
        // pixels.
        const double a = std::sqrt(std::max(c.a, 0.5));
        const double d = std::sqrt(std::max(c.d, 0.5));
        const double r = std::sqrt(std::max(c.r, 0.5));
        const double total = a + d + r + 0.45 * (a + d + r);
        const EnvGraph::Ends e = g.ends(w);
        EXPECT_NEAR(e.attack - 4, a * 300 / total, 1e-9);
        EXPECT_NEAR(e.decay - e.attack, d * 300 / total, 1e-9);
        EXPECT_NEAR(e.sustain - e.decay, 0.45 * (a + d + r) * 300 / total, 1e-9);
        // What is left is the release, ending at w - 4.
        EXPECT_NEAR(w - 4 - e.sustain, r * 300 / total, 1e-9);
    }
    g.attackMs = g.decayMs = g.releaseMs = 50;
    const EnvGraph::Ends e = g.ends(w);
    EXPECT_NEAR(e.attack - 4, e.decay - e.attack, 1e-9) << "equal times draw equal widths";
}

TEST(SamplerGraphs, QuickStripSeparatesAllButTheLastSection)
{
    QuickStrip strip(nullptr);
    strip.resize(300, 128);
    const int rights[] = {99, 199, 279};
    for (int i = 0; i < 3; ++i) {
        auto* section = new QWidget(&strip);
        // Starting 79 pixels before its right edge with a width of 80 puts the section's last
        // column exactly at rights[i], where the separator is looked for.
        section->setGeometry(rights[i] - 79, 0, 80, 128);
        section->setProperty("samplerLast", i == 2);
    }
    strip.show();
    QImage image(strip.size(), QImage::Format_ARGB32);
    strip.render(&image);
    const QRgb separator = look().borderSubtle.rgb();
    EXPECT_EQ(image.pixel(99, 64), separator);
    EXPECT_EQ(image.pixel(199, 64), separator);
    EXPECT_NE(image.pixel(279, 64), separator) << "the last section gets none";
    EXPECT_NE(image.pixel(99, 5), separator) << "separators run from row 10 to h - 11";
    EXPECT_EQ(image.pixel(150, 0), look().border.rgb());
}

} // namespace
} // namespace sampler_editor_test
