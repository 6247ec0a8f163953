// The curve view's axes and node gestures: drags map to frequency (log axis
// 20 Hz .. 20 kHz) and gain (+-14 dB), the wheel to Q in steps of 1.18 a
// notch, a double-click to the band's switch. Expected values are the axis
// closed forms f = 20 x 1000^(x / W) and dB = 14 - 28 y / H over a 761 x 281
// view (W = 760, H = 280); the view only reports, so the engine keeps its
// values and every case starts from the same nodes.
#include "EqCurveView.h"
#include "EqDsp.h"
#include "Gestures.h"
#include "Material.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdq::test {

namespace {

// Sends mouse and wheel events to a curve view and checks the edits and selections it signals,
// along with its axis mapping, hit testing and drawing. The view places its nodes from the dsp,
// but reported edits are only collected here and not written back. A test that needs a node
// elsewhere, or a band switched, therefore sets the dsp parameter itself. Expected drag values
// come from freqAt and dbAt, so the view's own conversions are not used to check themselves.
constexpr double kW = 760, kH = 280;

// Clamping first makes a drag beyond the view expect the end of the axis: x = -40 gives 20 Hz and
// x = 900 gives 20 kHz. The middle, x = 380, gives 20 x sqrt(1000), about 632 Hz.
double freqAt(double x)
{
    return 20.0 * std::pow(1000.0, std::clamp(x, 0.0, kW) / kW);
}

// Rows count downwards, so gain falls as y grows: y = 50 gives 14 - 5 = 9 dB and y = 250 gives 14
// - 25 = -11 dB.
double dbAt(double y)
{
    return 14.0 - 28.0 * std::clamp(y, 0.0, kH) / kH;
}

// One bandEdited signal as received. The band is kept beside the parameter id so that a test can
// check that both name the same band.
struct Edit {
    int band;
    uint32_t id;
    float value;
};

class EqCurveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Node insets scale with this factor, so it is fixed here for the pixel positions expected
        // below.
        zdpui::uiScaleRef() = 0.85;
        dsp.setParameter(bandParam(0, kOn), 1.0f); // LC on, at 75 Hz
        view.resize(761, 281);
        QObject::connect(&view, &EqCurveView::bandEdited, [this](int band, uint32_t id, float value) {
            edits.push_back({band, id, value});
        });
        QObject::connect(&view, &EqCurveView::bandSelected, [this](int band) { selected.push_back(band); });
    }

    // The last value reported for id, NaN when none was.
    float lastFor(uint32_t id) const
    {
        // One gesture may report the same id more than once, so the search runs from the newest
        // edit back.
        for (auto it = edits.rbegin(); it != edits.rend(); ++it)
            if (it->id == id)
                return it->value;
        // NaN fails any EXPECT_NEAR, so a missing report cannot pass as a value, and a test can
        // also ask for its absence.
        return std::nanf("");
    }

    // Sends one wheel event at a position in the view and returns whether it was accepted. Qt
    // counts 120 units of angle to a usual wheel notch, so 240 is two notches.
    bool wheelAt(QPointF at, int angleY)
    {
        QWheelEvent e(at, view.mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // The flag is cleared first so that a true result comes from the delivery and not from the
        // event's initial state.
        e.setAccepted(false);
        QApplication::sendEvent(&view, &e);
        return e.isAccepted();
    }

    // Declared before the view, which takes its address: members are destroyed in reverse order,
    // so the dsp outlives the view.
    EqDsp dsp;
    EqCurveView view{&dsp, nullptr};
    std::vector<Edit> edits;
    std::vector<int> selected;
};

TEST_F(EqCurveViewTest, AxesAreLogFrequencyAndLinearDecibels)
{
    // On a log axis of three decades 200 Hz lies one decade up, at a third of the width. 10 Hz and
    // 30 kHz are held at the ends.
    const struct {
        double hz, x;
    } freq[] = {{20, 0}, {20000, kW}, {20 * std::sqrt(1000.0), kW / 2}, {200, kW / 3}, {10, 0}, {30000, kW}};
    for (const auto& c : freq) {
        EXPECT_NEAR(view.xForFreq(c.hz), c.x, 1e-9) << c.hz << " Hz";
        // Clamped frequencies share the position of an axis end and cannot be recovered from it,
        // so only those in range are checked backwards.
        if (c.hz >= 20 && c.hz <= 20000) {
            EXPECT_NEAR(view.freqForX(c.x), c.hz, 1e-9 * c.hz) << c.x;
        }
    }
    EXPECT_EQ(view.freqForX(-3), 20.0);
    EXPECT_NEAR(view.freqForX(5000), 20000.0, 1e-6);

    // +7 dB is a quarter of the way down: (14 - 7) / 28 x 280 = 70.
    const struct {
        double db, y;
    } gain[] = {{14, 0}, {0, kH / 2}, {-14, kH}, {7, kH / 4}, {30, 0}, {-40, kH}};
    for (const auto& c : gain) {
        EXPECT_NEAR(view.yForDb(c.db), c.y, 1e-9) << c.db << " dB";
        if (std::abs(c.db) <= 14) {
            EXPECT_NEAR(view.dbForY(c.y), c.db, 1e-9) << c.y;
        }
    }
    EXPECT_EQ(view.dbForY(-1), 14.0);
    EXPECT_EQ(view.dbForY(900), -14.0);
}

TEST_F(EqCurveViewTest, NodeDragsMapToFrequencyAndGain)
{
    struct Case {
        const char* name;
        int band;
        QPointF to;
        bool movesGain;
    };
    const Case cases[] = {
        {"MF up and left", 3, {100, 50}, true},
        {"MF down and right", 3, {700, 250}, true},
        {"MF past the top left corner", 3, {-40, -40}, true},
        {"MF past the bottom right corner", 3, {900, 400}, true},
        {"LF to the middle", 1, {380, 140}, true},
        {"LC moves along the frequency axis only", 0, {300, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edits.clear();
        selected.clear();
        // Pressing exactly on the node leaves no offset between pointer and node, so the drag's
        // end point alone sets the expected values.
        const QPointF from = view.nodePos(c.band);
        mouse(view, QEvent::MouseButtonPress, from);
        EXPECT_EQ(selected, std::vector<int>{c.band});
        EXPECT_EQ(view.selectedBand(), c.band);
        mouse(view, QEvent::MouseMove, c.to, Qt::LeftButton);
        EXPECT_NEAR(lastFor(bandParam(c.band, kFreq)), freqAt(c.to.x()), 1e-3 * freqAt(c.to.x()));
        if (c.movesGain) {
            EXPECT_NEAR(lastFor(bandParam(c.band, kGain)), dbAt(c.to.y()), 1e-4);
        } else {
            // The pointer did move vertically, yet no gain may be reported; NaN means no such edit
            // arrived.
            EXPECT_TRUE(std::isnan(lastFor(bandParam(c.band, kGain))));
        }
        for (const Edit& e : edits)
            EXPECT_EQ(e.band, c.band);
        mouse(view, QEvent::MouseButtonRelease, c.to);
        EXPECT_EQ(view.draggedBand(), -1);
    }
}

TEST_F(EqCurveViewTest, WheelStepsQByNotches)
{
    const QPointF mf = view.nodePos(3);
    // The expected values start from a Q of 1, which the dsp keeps from case to case. Two notches
    // give 1.18 x 1.18 = 1.3924, and one back gives about 0.847. Half a notch must be left
    // unaccepted and report nothing.
    const struct {
        int delta;
        bool accepted;
        double q;
    } cases[] = {{240, true, 1.18 * 1.18}, {120, true, 1.18}, {-120, true, 1 / 1.18}, {60, false, 0}, {-60, false, 0}};
    for (const auto& c : cases) {
        edits.clear();
        EXPECT_EQ(wheelAt(mf, c.delta), c.accepted) << c.delta;
        if (c.accepted) {
            EXPECT_NEAR(lastFor(bandParam(3, kQ)), c.q, 1e-5) << c.delta;
        } else {
            EXPECT_TRUE(edits.empty()) << c.delta;
        }
    }
    // Three notches from 9 would reach 9 x 1.18^3, about 14.8, so the upper limit has to act.
    dsp.setParameter(bandParam(3, kQ), 9.0f);
    wheelAt(mf, 360);
    EXPECT_FLOAT_EQ(lastFor(bandParam(3, kQ)), 10.0f) << "held within 0.1 .. 10";

    edits.clear();
    EXPECT_FALSE(wheelAt(view.nodePos(0), 240)) << "a cut band has no Q";
    EXPECT_FALSE(wheelAt(QPointF(380, 20), 240)) << "empty space";
    EXPECT_TRUE(edits.empty());
}

TEST_F(EqCurveViewTest, PressesAndDoubleClicksHitOnlyBandsThatAreOn)
{
    // This point is about 632 Hz at +12 dB, away from the nodes of the bands that are on.
    mouse(view, QEvent::MouseButtonPress, QPointF(380, 20));
    mouse(view, QEvent::MouseButtonRelease, QPointF(380, 20));
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(edits.empty());

    doubleClick(view, view.nodePos(3));
    ASSERT_FALSE(edits.empty());
    // The band was on, so the last report must be its switch going to 0.
    EXPECT_EQ(edits.back().id, bandParam(3, kOn));
    EXPECT_EQ(edits.back().value, 0.0f);

    // Switched off, the node no longer reacts.
    dsp.setParameter(bandParam(3, kOn), 0.0f);
    // The earlier double-click left reports behind; without clearing them the checks for emptiness
    // would fail.
    edits.clear();
    selected.clear();
    doubleClick(view, view.nodePos(3));
    EXPECT_FALSE(wheelAt(view.nodePos(3), 240));
    EXPECT_TRUE(edits.empty());
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(view.bandAtPos(view.nodePos(3)), -1);
}

TEST_F(EqCurveViewTest, NodesStayInsideAndTheLowerBandWinsATie)
{
    // At this scale a node keeps 8.925 pixels from the edges, more than the clamped axis position
    // alone would give.
    const double inset = 10.5 * 0.85;
    dsp.setParameter(bandParam(4, kGain), 20.0f);
    EXPECT_NEAR(view.nodePos(4).y(), inset, 1e-9) << "+20 dB is drawn at the top edge";
    dsp.setParameter(bandParam(6, kOn), 1.0f);
    // 20 kHz maps to x = 760, and the inset from the 761-pixel width moves the node back to
    // 752.075.
    EXPECT_NEAR(view.nodePos(6).x(), kW + 1 - inset, 1e-9) << "HC at 20 kHz";

    // LC's node rides on the whole response at its frequency: -3 dB there.
    EXPECT_NEAR(view.nodePos(0).y(), view.yForDb(dsp.magnitudeDbAt(75)), 1e-9);

    // With equal frequency and gain the two nodes coincide, so the distance from the pointer
    // cannot decide between them.
    for (int b : {2, 3}) {
        dsp.setParameter(bandParam(b, kFreq), 1000.0f);
        dsp.setParameter(bandParam(b, kGain), 3.0f);
    }
    EXPECT_EQ(view.bandAtPos(view.nodePos(3)), 2);
}

TEST_F(EqCurveViewTest, BandsDrawAFillOnlyWhenTheyDepartFromFlat)
{
    dsp.setParameter(bandParam(3, kGain), 0.1f);
    dsp.setParameter(bandParam(2, kGain), 6.0f);
    // The gains went straight into the dsp, so the paths are rebuilt before the view is asked
    // about them. A band at 0.1 dB counts as flat, one at 6 dB does not.
    view.rebuildPaths();
    EXPECT_FALSE(view.isAudible(3));
    EXPECT_TRUE(view.isAudible(2));
    EXPECT_TRUE(view.isAudible(0)) << "LC cuts below 75 Hz";
    EXPECT_FALSE(view.isAudible(6)) << "HC is off";
}

// On dark and light bases alike: white lines would vanish on a light one.
TEST_F(EqCurveViewTest, TheGridSwitchRemovesLinesButKeepsLabels)
{
    for (const QColor& base : {QColor(24, 25, 30), QColor(250, 250, 250)}) {
        SCOPED_TRACE(base.name().toStdString());
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, base);
        view.setPalette(palette);
        const auto render = [&](bool grid) {
            view.showGrid = grid;
            // Dropped between the switch and the grab, so that neither picture reuses what was
            // drawn for the other setting.
            view.layer.drop();
            return view.grab().toImage();
        };
        const QImage with = render(true);
        const QImage without = render(false);
        // Rounded to the nearest pixel column: 760 x log10(5) / 3 is about 177.
        const int x100 = int(std::lround(view.xForFreq(100)));
        EXPECT_NE(with.pixel(x100, 60), without.pixel(x100, 60)) << "a frequency line";
        const int y6 = int(std::lround(view.yForDb(6)));
        EXPECT_NE(with.pixel(300, y6), without.pixel(300, y6)) << "the +6 dB line";
        // The "+12" label at the left edge, away from its own grid line.
        int labelInk = 0, labelDiffers = 0;
        for (int y = int(view.yForDb(12) - 6); y < int(view.yForDb(12) + 6); ++y) {
            for (int x = 4; x < 30; ++x) {
                // The +12 dB line runs through the label at y = 20 and does change with the
                // switch, so its row and the ones beside it are left out.
                if (std::abs(y - view.yForDb(12)) <= 1)
                    continue;
                // Ink is whatever differs from the base colour. Counting it shows that text is
                // present, since two blank areas would also have no differing pixels.
                labelInk += with.pixel(x, y) != base.rgb();
                labelDiffers += with.pixel(x, y) != without.pixel(x, y);
            }
        }
        EXPECT_GT(labelInk, 5) << "the label is drawn";
        EXPECT_EQ(labelDiffers, 0) << "and stays without the grid";
    }
}

} // namespace
} // namespace zdq::test
