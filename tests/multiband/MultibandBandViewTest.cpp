// The band view in the open editor: crossover and make-up drags, double-click
// resets and hover map to the parameter values that the log-frequency and dB
// axes give (worked here from the view's size and paddings), and the view's
// own axis, reduction and hit rules as tables of cases.
#include "Knob.h"
#include "MultibandEditorFixture.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace zdmb::test {
namespace {

class BandViewDrag : public MultibandEditorTest {
protected:
    void SetUp() override
    {
        MultibandEditorTest::SetUp();
        ASSERT_GT(view->width(), 300);
        ASSERT_GT(view->height(), 100);
        host.changes.clear();
    }

    // Press at `from`, move to `to`, release there.
    void drag(QPointF from, QPointF to)
    {
        mouse(*view, QEvent::MouseButtonPress, from);
        mouse(*view, QEvent::MouseMove, to);
        mouse(*view, QEvent::MouseButtonRelease, to);
    }
};

// A crossover grabbed a few pixels off its line keeps that offset while
// it moves; the hz sent is the axis' frequency under the line's new place,
// and the parameter stores it within its range (Cross Low 30..1000, Cross
// High 400..12000).
TEST_F(BandViewDrag, CrossoverDragsStoreTheFrequencyUnderTheLine)
{
    struct Case {
        uint32_t id;
        double grabOffsetPx;
        double toHz; // where the line is taken; 0: past the left edge, 1e9: past the right
        double lo, hi;
    };
    const Case cases[] = {
        {24, 0, 500, 30, 1000},    {24, 3, 90, 30, 1000},    {24, -2, 0, 30, 1000},
        {25, 0, 6000, 400, 12000}, {25, 4, 1e9, 400, 12000}, {25, -5, 700, 400, 12000},
    };
    for (const Case& c : cases) {
        // Defaults 180 and 2800 Hz lie far enough apart for either grab.
        plugin->setParameter(24, 180.0f);
        plugin->setParameter(25, 2800.0f);
        editor->refreshFromPlugin();
        const Plot plot(*view);
        const double lineX = plot.xOf(c.id == 24 ? 180 : 2800);
        const double y = plot.top + plot.height / 2;
        const double toX = c.toHz <= 0      ? plot.left - 40
                           : c.toHz > 20000 ? plot.left + plot.width + 40
                                            : plot.xOf(c.toHz);
        host.changes.clear();
        drag({lineX + c.grabOffsetPx, y}, {toX + c.grabOffsetPx, y});
        const double sent = plot.hzAt(toX);
        const float expected = float(std::clamp(sent, c.lo, c.hi));
        ASSERT_EQ(host.changes.size(), 1u) << c.id << " to " << c.toHz;
        EXPECT_EQ(host.changes[0].id, c.id);
        EXPECT_NEAR(plugin->getParameter(c.id), expected, expected * 1e-4) << c.id << " to " << c.toHz;
        EXPECT_EQ(host.changes[0].value, plugin->getParameter(c.id));
        EXPECT_NEAR(view->bands[c.id == 24 ? 0 : 1].highHz, expected, expected * 1e-4) << "edges move at once";
    }
}

// The low crossover dragged to the left edge sends 20 Hz; 30 Hz is stored.
TEST_F(BandViewDrag, LowCrossoverAtTheLeftEdgeStoresThirtyHertz)
{
    const Plot plot(*view);
    const double y = plot.top + 20;
    drag({plot.xOf(180), y}, {plot.left, y});
    EXPECT_EQ(plugin->getParameter(24), 30.0f);
    EXPECT_EQ(control<zdpui::Knob>(editor, 24)->value, 180.0f) << "the knob follows at the next refresh";
    editor->refreshFromPlugin();
    EXPECT_EQ(control<zdpui::Knob>(editor, 24)->value, 30.0f);
}

// Make-up: the dB under the pointer minus the grab offset, clamped to
// -12..24, on an axis frozen at its top from the press (12 dB with the
// defaults) until the release.
TEST_F(BandViewDrag, MakeupDragsFollowTheFrozenAxis)
{
    struct Case {
        int band;
        double pressDb; // where in the column the press lands
        double toDb;    // where the pointer goes, on the frozen axis
    };
    const Case cases[] = {
        {0, -6, 0}, {1, 0, 6}, {2, -12, -20}, {1, -3, 9.5}, {0, 0, 40}, {2, 6, -60},
    };
    for (const Case& c : cases) {
        for (int b = 0; b < 3; ++b)
            plugin->setParameter(bandParam(b, kMakeup), paramTable()[bandParam(b, kMakeup)].defaultValue);
        editor->refreshFromPlugin();
        const Plot plot(*view);
        const double top = 12;
        const double startMakeup = paramTable()[bandParam(c.band, kMakeup)].defaultValue;
        const double edges[4] = {20, 180, 2800, 20000};
        const double x = plot.xOf(std::sqrt(edges[c.band] * edges[c.band + 1]));
        const double pressY = plot.yOf(c.pressDb, top);
        const double toY = plot.yOf(c.toDb, top);
        host.changes.clear();
        mouse(*view, QEvent::MouseButtonPress, {x, pressY});
        mouse(*view, QEvent::MouseMove, {x, toY});
        EXPECT_EQ(view->topDb(), top) << "frozen while the drag runs";
        mouse(*view, QEvent::MouseButtonRelease, {x, toY});
        const double offset = plot.dbAt(pressY, top) - startMakeup;
        const float expected = float(std::clamp(plot.dbAt(toY, top) - offset, -12.0, 24.0));
        const uint32_t id = bandParam(c.band, kMakeup);
        ASSERT_EQ(host.changes.size(), 1u) << c.band << " to " << c.toDb;
        EXPECT_EQ(host.changes[0].id, id);
        EXPECT_NEAR(plugin->getParameter(id), expected, 1e-3) << c.band << " to " << c.toDb;
        EXPECT_EQ(view->bands[c.band].makeupDb, plugin->getParameter(id));
        EXPECT_EQ(view->topOverride, 0.0) << "the release unfreezes the axis";
    }
}

TEST_F(BandViewDrag, DoubleClicksResetOnlyWhatIsUnderThePointer)
{
    const Plot plot(*view);
    plugin->setParameter(24, 400.0f);
    plugin->setParameter(25, 6000.0f);
    for (int b = 0; b < 3; ++b)
        plugin->setParameter(bandParam(b, kMakeup), 9.0f);
    editor->refreshFromPlugin();
    const double y = plot.top + plot.height / 2;

    struct Case {
        double hz;
        uint32_t id;
        float value;
    };
    const Case cases[] = {
        {400, 24, 180}, {6000, 25, 2800}, {60, 4, 1.5f}, {1000, 12, 1}, {12000, 20, 2},
    };
    for (const Case& c : cases) {
        host.changes.clear();
        const auto before = values();
        doubleClick(*view, {plot.xOf(c.hz), y});
        auto expected = before;
        expected[c.id] = c.value;
        EXPECT_EQ(values(), expected) << c.hz;
        ASSERT_FALSE(host.changes.empty()) << c.hz;
        EXPECT_EQ(host.changes.back().id, c.id);
        EXPECT_EQ(host.changes.back().value, c.value);
        editor->refreshFromPlugin();
    }
}

TEST_F(BandViewDrag, HoverLightsTheNearestCrossoverWithinSevenPixels)
{
    const Plot plot(*view);
    const double y = plot.top + 10;
    struct Case {
        double x;
        int boundary;
    };
    const double low = plot.xOf(180), high = plot.xOf(2800);
    const Case cases[] = {
        {low, 0}, {low + 6.5, 0}, {low - 7.5, -1}, {high - 6.9, 1}, {high + 8, -1}, {(low + high) / 2, -1},
    };
    for (const Case& c : cases) {
        mouse(*view, QEvent::MouseMove, {c.x, y}, Qt::NoButton);
        EXPECT_EQ(view->hoverBoundary, c.boundary) << c.x - low;
        EXPECT_EQ(view->cursor().shape(), c.boundary >= 0 ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
    hover(*view, false);
    EXPECT_EQ(view->hoverBoundary, -1);
    EXPECT_TRUE(host.changes.empty()) << "hovering edits nothing";
}

// The view on its own, fed band data by hand.
class BandViewAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ondrel::testhost::App::ensure();
        view = std::make_unique<MultibandBandView>(QColor(0x7B, 0x5C, 0xD6), nullptr);
        view->resize(834, 240);
    }
    void setBands(float lo, float hi, float m0, float m1, float m2)
    {
        const BandView bands[3] = {
            {20, lo, m0, 0, false, true}, {lo, hi, m1, 0, false, true}, {hi, 20000, m2, 0, false, true}};
        view->setBands(bands);
    }
    std::unique_ptr<MultibandBandView> view;
};

// 12 dB until a make-up passes 10.5 dB, then 18 or 24.
TEST_F(BandViewAlone, AxisTopFollowsTheLargestMakeup)
{
    struct Case {
        float makeups[3];
        double top;
    };
    const Case cases[] = {
        {{0, 0, 0}, 12},     {{10.5f, 2, -12}, 12}, {{11, 0, 0}, 18},   {{0, 16.5f, 0}, 18},
        {{0, 0, 16.6f}, 24}, {{19, 0, 0}, 24},      {{24, 24, 24}, 24}, {{-12, -12, -12}, 12},
    };
    for (const Case& c : cases) {
        setBands(180, 2800, c.makeups[0], c.makeups[1], c.makeups[2]);
        EXPECT_EQ(view->topDb(), c.top) << c.makeups[0] << " " << c.makeups[1] << " " << c.makeups[2];
        EXPECT_EQ(view->gridKey(), uint64_t(std::llround(c.top * 10)));
    }
}

// Reductions are stored non-negative in 0.05 dB steps, rounded half away
// from zero; a reading that is not a number counts as none.
TEST_F(BandViewAlone, ReductionsAreQuantisedToTwentiethsOfADecibel)
{
    struct Case {
        float in;
        float stored;
    };
    const Case cases[] = {
        {0.0f, 0.0f},  {0.024f, 0.0f}, {0.03f, 0.05f},        {1.234f, 1.25f},
        {-3.0f, 0.0f}, {30.0f, 30.0f}, {std::nanf(""), 0.0f},
    };
    for (const Case& c : cases) {
        const float readings[3] = {c.in, c.in, c.in};
        view->setReductions(readings);
        for (const BandView& b : view->bands)
            EXPECT_FLOAT_EQ(b.reductionDb, c.stored) << c.in;
    }
    // New band data keeps the reductions.
    const float readings[3] = {3, 6, 9};
    view->setReductions(readings);
    setBands(300, 3000, 1, 2, 3);
    EXPECT_EQ(view->bands[1].reductionDb, 6.0f);
    EXPECT_EQ(view->bands[1].makeupDb, 2.0f);
}

TEST_F(BandViewAlone, CrossoversCloserThanTheGrabDistancePreferTheUpperOne)
{
    const QRectF r = view->plotRect();
    const Plot plot(*view);
    EXPECT_DOUBLE_EQ(r.left(), plot.left);
    EXPECT_DOUBLE_EQ(r.width(), plot.width);
    EXPECT_DOUBLE_EQ(r.height(), plot.height);
    // Two lines on one place: every point near them is a tie.
    setBands(1000, 1000, 0, 0, 0);
    EXPECT_EQ(view->boundaryAt({plot.xOf(1000) - 3, r.top() + 5}, r), 1);
    EXPECT_EQ(view->boundaryAt({plot.xOf(1000) + 6.5, r.top() + 5}, r), 1);
    // 1000 and 1040 Hz lie about 4.5 px apart on this width: the nearer wins.
    setBands(1000, 1040, 0, 0, 0);
    const double a = plot.xOf(1000), b = plot.xOf(1040);
    ASSERT_LT(b - a, 7.0);
    EXPECT_EQ(view->boundaryAt({(a + b) / 2 + 0.01, r.top() + 5}, r), 1);
    EXPECT_EQ(view->boundaryAt({(a + b) / 2 - 0.01, r.top() + 5}, r), 0);
    EXPECT_EQ(view->boundaryAt({a - 1, r.top() + 5}, r), 0);
    EXPECT_EQ(view->boundaryAt({b + 6, r.top() + 5}, r), 1);
    EXPECT_EQ(view->boundaryAt({b + 7.5, r.top() + 5}, r), -1);
    // Bands: the last one takes its right edge, nothing outside the plot.
    setBands(180, 2800, 0, 0, 0);
    EXPECT_EQ(view->bandAt({plot.xOf(100), r.top() + 5}, r), 0);
    EXPECT_EQ(view->bandAt({plot.xOf(180) + 0.01, r.top() + 5}, r), 1);
    EXPECT_EQ(view->bandAt({r.right(), r.top() + 5}, r), 2);
    EXPECT_EQ(view->bandAt({r.left() - 1, r.top() + 5}, r), -1);
    EXPECT_EQ(view->bandAt({plot.xOf(1000), r.bottom() + 3}, r), -1);
}

// A dim band (bypassed, or silenced by another band's solo) is drawn far
// fainter than a heard one.
TEST_F(BandViewAlone, BypassedAndSilencedBandsAreDrawnDim)
{
    const QColor colours[3] = {QColor(0x4E, 0x3A, 0x9E), QColor(0x7B, 0x5C, 0xD6), QColor(0xB4, 0x9B, 0xF0)};
    view->setBandColors(colours);
    const Plot plot(*view);
    const auto contrast = [&](int band, double hz) {
        const QImage image = renderWidget(*view).convertToFormat(QImage::Format_ARGB32);
        const QImage bare = [&] {
            const BandView saved = view->bands[band];
            view->bands[band].makeupDb = -24;
            QImage i = renderWidget(*view).convertToFormat(QImage::Format_ARGB32);
            view->bands[band] = saved;
            return i;
        }();
        const QPoint at(int(plot.xOf(hz)) + 3, int(plot.yOf(-6, 12)));
        const QColor a = image.pixelColor(at), b = bare.pixelColor(at);
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const BandView heard[3] = {
        {20, 180, 6, 0, false, true}, {180, 2800, 6, 0, false, true}, {2800, 20000, 6, 0, false, true}};
    view->setBands(heard);
    const int bright = contrast(1, 700);
    ASSERT_GT(bright, 40);
    BandView dim[3] = {heard[0], heard[1], heard[2]};
    dim[1].bypassed = true;
    view->setBands(dim);
    EXPECT_LT(contrast(1, 700) * 2, bright);
    dim[1].bypassed = false;
    dim[1].active = false;
    view->setBands(dim);
    EXPECT_LT(contrast(1, 700) * 2, bright);
}

} // namespace
} // namespace zdmb::test
