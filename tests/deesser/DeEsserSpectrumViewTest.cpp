// The spectrum view of the de-esser's editor: its mapping of frequency and
// level, the node drag on the real editor, what it draws from the engine's
// readings (reduction curve, listen shading, live spectrum) and its repaint
// economy while the input is silent.
#include "DeEsserBands.h"
#include "DeEsserEditorFixture.h"
#include "DeEsserRig.h"
#include "Gestures.h"
#include "Knob.h"

#include <cmath>
#include <functional>

namespace zdde::test {
namespace {

// The plot's mapping, written out: margins 8, 5, 8, 13; width and height
// less one pixel.
struct Mapping {
    double pw, ph;
    double x(double hz) const { return 8 + pw * std::log(hz / 20.0) / std::log(1000.0); }
    double y(double db) const { return 5 + ph * -db / 72.0; }
};

Mapping mappingOf(const QWidget& w)
{
    return {std::max(1.0, w.width() - 17.0), std::max(1.0, w.height() - 19.0)};
}

TEST(DeEsserSpectrumViewMapping, FrequencyAndLevelAxesAndTheirInverses)
{
    ondrel::testhost::App::ensure();
    DeEsserSpectrumView view(kAccent, nullptr);
    view.resize(617, 219);
    const Mapping m = mappingOf(view);
    for (double hz : {20.0, 100.0, 1000.0, 7000.0, 20000.0}) {
        EXPECT_NEAR(view.xForFreq(hz), m.x(hz), 1e-9) << hz;
        EXPECT_NEAR(view.freqForX(m.x(hz)), hz, hz * 1e-9) << hz;
    }
    EXPECT_EQ(view.xForFreq(5), 8.0);
    EXPECT_EQ(view.xForFreq(30000), 8.0 + m.pw);
    EXPECT_EQ(view.freqForX(0), 20.0);
    EXPECT_NEAR(view.freqForX(5000), 20000.0, 1e-6);
    for (double db : {0.0, -12.0, -30.0, -72.0}) {
        EXPECT_NEAR(view.yForDb(db), m.y(db), 1e-9) << db;
        EXPECT_NEAR(view.dbForY(m.y(db)), db, 1e-9) << db;
    }
    EXPECT_EQ(view.yForDb(-100), 5.0 + m.ph);
    EXPECT_EQ(view.yForDb(6), 5.0);
    EXPECT_EQ(view.dbForY(-3), 0.0);
    EXPECT_EQ(view.dbForY(1000), -72.0);

    // The node at the defaults: 7 kHz on the -30 dB line.
    EXPECT_NEAR(view.nodePos().x(), m.x(7000), 1e-9);
    EXPECT_NEAR(view.nodePos().y(), m.y(-30), 1e-9);
    EXPECT_TRUE(view.nearNode(view.nodePos() + QPointF(14, 0)));
    EXPECT_FALSE(view.nearNode(view.nodePos() + QPointF(10, 10.1)));

    // 16 px wide still maps (one pixel of plot); 8 px draws only the grid.
    view.resize(16, 40);
    EXPECT_EQ(view.xForFreq(20000), 9.0);
    EXPECT_FALSE(renderWidget(view).isNull());
}

TEST(DeEsserSpectrumViewMapping, CrossoverCaptions)
{
    EXPECT_EQ(crossoverLabel(crossoverHz(7000)), "5.24k");
    EXPECT_EQ(crossoverLabel(crossoverHz(2000)), "1.50k");
    EXPECT_EQ(crossoverLabel(crossoverHz(12000)), "8.99k");
    EXPECT_EQ(crossoverLabel(640.4), "640");
}

class DeEsserPlot : public DeEsserEditorTest {};

TEST_F(DeEsserPlot, DraggingTheNodeSetsFrequencyAndThresholdWithinTheirRanges)
{
    DeEsserSpectrumView& v = view();
    ASSERT_GT(v.width(), 200);
    const QPointF node = v.nodePos();
    mouse(v, QEvent::MouseMove, node + QPointF(3, 3));
    EXPECT_TRUE(v.hovering);
    EXPECT_EQ(v.cursor().shape(), Qt::SizeAllCursor);

    mouse(v, QEvent::MouseButtonPress, node);
    ASSERT_TRUE(v.dragging);
    const Mapping m = mappingOf(v);
    mouse(v, QEvent::MouseMove, QPointF(m.x(4000), m.y(-20)), Qt::LeftButton);
    EXPECT_NEAR(plugin->getParameter(kFrequency), 4000.0f, 4000 * 1e-5);
    EXPECT_NEAR(plugin->getParameter(kThreshold), -20.0f, 1e-4);
    EXPECT_EQ(control<zdpui::Knob>(kFrequency)->value, plugin->getParameter(kFrequency));
    EXPECT_EQ(control<zdpui::Knob>(kThreshold)->value, plugin->getParameter(kThreshold));
    EXPECT_EQ(v.frequency, plugin->getParameter(kFrequency));

    // Far left and bottom: the ends of the parameter ranges, not of the plot.
    host.changes.clear();
    mouse(v, QEvent::MouseMove, QPointF(0, v.height()), Qt::LeftButton);
    EXPECT_EQ(plugin->getParameter(kFrequency), 2000.0f);
    EXPECT_EQ(plugin->getParameter(kThreshold), -60.0f);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kFrequency));
    EXPECT_EQ(host.changes[0].value, 2000.0f);
    EXPECT_EQ(host.changes[1].id, uint32_t(kThreshold));
    EXPECT_EQ(host.changes[1].value, -60.0f);
    EXPECT_EQ(crossoverLabel(crossoverHz(v.frequency)), "1.50k");

    mouse(v, QEvent::MouseButtonRelease, QPointF(0, v.height()));
    EXPECT_FALSE(v.dragging);
    host.changes.clear();
    mouse(v, QEvent::MouseMove, QPointF(m.x(9000), m.y(-10)));
    EXPECT_TRUE(host.changes.empty()) << "moving after the release drags nothing";

    // A press away from the node starts no drag.
    mouse(v, QEvent::MouseButtonPress, QPointF(m.x(100), m.y(-10)));
    EXPECT_FALSE(v.dragging);
    mouse(v, QEvent::MouseButtonRelease, QPointF(m.x(100), m.y(-10)));
    hover(v, false);
    EXPECT_FALSE(v.hovering);
    EXPECT_EQ(v.cursor().shape(), Qt::ArrowCursor);
}

// Pixels of the plot that differ between two renders, within a column band.
int differingPixels(const QImage& a, const QImage& b, int x0, int x1, int y0, int y1)
{
    int n = 0;
    for (int x = std::max(0, x0); x <= std::min(a.width() - 1, x1); ++x)
        for (int y = std::max(0, y0); y <= std::min(a.height() - 1, y1); ++y)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The reduction curve: flat at -r in wideband mode; in split mode near 0 dB
// well below the crossover and at -r at the top of the range.
TEST_F(DeEsserPlot, ReductionCurveFollowsTheModeAndTheReading)
{
    DeEsserSpectrumView& v = view();
    v.analyser = nullptr;
    const Mapping m = mappingOf(v);
    const int rowAt6 = int(std::lround(m.y(-6)));
    const auto rendered = [&](bool split, float reduction) {
        v.setParams(7000, -30, 0, split, false); // no range line in the way
        v.setLive(reduction, -120, 0);
        return renderWidget(v);
    };
    for (bool split : {false, true}) {
        const QImage none = rendered(split, 0);
        const QImage six = rendered(split, 6);
        const int low = int(std::lround(m.x(150)));
        const int high = int(std::lround(m.x(18000)));
        EXPECT_GT(differingPixels(none, six, high - 2, high + 2, rowAt6 - 1, rowAt6 + 1), 0) << split;
        if (split) // below the crossover the curve hugs the top of the plot
            EXPECT_EQ(differingPixels(none, six, low - 2, low + 2, rowAt6 - 3, rowAt6 + 3), 0);
        else
            EXPECT_GT(differingPixels(none, six, low - 2, low + 2, rowAt6 - 1, rowAt6 + 1), 0);
    }
}

TEST_F(DeEsserPlot, ListenShadesTheSpectrumOutsideTheBand)
{
    DeEsserSpectrumView& v = view();
    const Mapping m = mappingOf(v);
    v.setParams(7000, -30, 6, true, false);
    const QImage off = renderWidget(v);
    v.setParams(7000, -30, 6, true, true);
    const QImage on = renderWidget(v);
    const int y = int(std::lround(m.y(-40)));
    const int outside = int(std::lround(m.x(300))) + 3;
    const int inside = int(std::lround(m.x(7000))) + 8;
    EXPECT_GT(differingPixels(off, on, outside, outside, y, y), 0);
    EXPECT_EQ(differingPixels(off, on, inside, inside, y - 5, y + 5), 0);
}

// A tone fed through the plug-in shows in the plot at its frequency once the
// timer has passed the readings on; silence draws no spectrum.
TEST_F(DeEsserPlot, LiveSpectrumComesFromTheEngine)
{
    DeEsserSpectrumView& v = view();
    const Mapping m = mappingOf(v);
    editor->onTick();
    const QImage silent = renderWidget(v);
    feed(sine(0.5, 1125, 512), 16);
    editor->onTick();
    ASSERT_GE(v.liveInputPeak, 0.49f);
    const QImage live = renderWidget(v);
    const int x = int(std::lround(m.x(1125)));
    EXPECT_GT(differingPixels(silent, live, x - 1, x + 1, int(m.y(0)), int(m.y(-50))), 0);
    // The rest of the tone's column stays clear of it: nothing above 0 dB.
    EXPECT_EQ(differingPixels(silent, live, x - 1, x + 1, 0, 3), 0);
}

TEST_F(DeEsserPlot, RepaintsStopOnceASilentReadingHasSettled)
{
    DeEsserSpectrumView& v = view();
    // Only the readings given here: a meter tick of the editor landing inside
    // a count (a loaded machine delays the event loop) would add its own.
    editor->meterTimer()->stop();
    PaintCounter counter(v);
    const auto paintsAfter = [&](const std::function<void()>& change) {
        counter.settle();
        counter.count = 0;
        change();
        return counter.settle();
    };
    paintsAfter([&] { v.setLive(0.0f, -120.0f, 0.0f); });
    EXPECT_EQ(paintsAfter([&] {
                  for (int i = 0; i < 5; ++i)
                      v.setLive(0.02f, -120.0f, 0.0f);
              }),
              0);
    // The reduction still moves: one more.
    EXPECT_EQ(paintsAfter([&] { v.setLive(0.2f, -120.0f, 0.0f); }), 1);
    // Input again.
    EXPECT_EQ(paintsAfter([&] { v.setLive(0.2f, -50.0f, 0.01f); }), 1);
    EXPECT_EQ(paintsAfter([&] { v.setParams(v.frequency, v.threshold, v.range, v.split, v.listen); }), 0)
        << "unchanged parameters do not repaint";
    EXPECT_EQ(paintsAfter([&] { v.setParams(v.frequency, -20, v.range, v.split, v.listen); }), 1);
}

} // namespace
} // namespace zdde::test
