// The editor's displays offscreen: the filter curve against scipy's design of
// the same filter, the envelope curve against the closed forms of its
// exponential segments, the handles and drags against their formulas, the
// LFO shapes and the wavetable view's frames and table ownership.
#include "FilterViews.h"
#include "Gestures.h"
#include "ModViews.h"
#include "SynthVoice.h"
#include "Wavetable.h"
#include "WavetableView.h"
#include "ref_script.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace synthviews {
namespace {

using namespace ysynth::seaui;

// ---- filter view ----

struct FilterCase {
    // Mode 0 is the low-pass and 1 the band-pass. The cutoff and the rate are in Hz, and the
    // resonance runs from 0 to 1.
    int mode;
    float cutoff, reso;
    double rate;
};

// Asks the script for the response in dB at each frequency, in the order given. The caller must
// compare the sizes before indexing, since a script that did not run gives no values.
std::vector<double> scipyDb(const FilterCase& c, const std::vector<double>& freqs)
{
    std::ostringstream args;
    // 17 digits carry a double exactly. The stream's usual six would move the frequencies, which
    // shows on the steep flanks of a resonance.
    args.precision(17);
    args << c.mode << ' ' << c.cutoff << ' ' << c.reso << ' ' << c.rate;
    for (double f : freqs)
        args << ' ' << f;
    return ondrel::dsptest::runRefScript("../../synth/ref/svf_response.py", args.str());
}

// Compares the view with the reference at 41 points evenly spaced along the axis, for each mode,
// three rates and a cutoff of 30 kHz, which is beyond half of 48 kHz.
TEST(SynthFilterView, CurveMatchesScipysDesignOfTheFilter)
{
    const FilterCase cases[] = {
        {0, 1000, 0.1f, 48000}, {0, 1000, 1.0f, 48000}, {1, 1000, 0.1f, 48000},
        {2, 300, 0.5f, 44100},  {1, 8000, 0.7f, 96000}, {0, 30000, 0.0f, 48000},
    };
    for (const FilterCase& c : cases) {
        FilterView view(nullptr);
        view.resize(300, 120);
        view.setFilter(c.mode, c.cutoff, c.reso, c.rate);
        // The right end of the axis depends on the rate: 22000 Hz at 48 kHz, but 21609 Hz at 44.1
        // kHz. The view has to use the same end, or each point would be compared at the wrong
        // frequency.
        const double top = std::min(0.49 * c.rate, 22000.0);
        std::vector<double> ts, freqs;
        for (int i = 0; i <= 40; ++i) {
            ts.push_back(i / 40.0);
            // The axis is logarithmic from 20 Hz. At 48 kHz the middle, t = 0.5, is the root of 20
            // x 22000, about 663 Hz.
            freqs.push_back(20.0 * std::pow(top / 20.0, i / 40.0));
        }
        const std::vector<double> ref = scipyDb(c, freqs);
        ASSERT_EQ(ref.size(), freqs.size()) << "the scipy reference did not run";
        // The tolerance grows with the level: 0.03 dB at 10 dB, 0.08 dB at -60 dB, where small
        // rounding differences weigh more.
        for (size_t i = 0; i < ts.size(); ++i)
            EXPECT_NEAR(view.responseDb(ts[i]), ref[i], 0.02 + 1e-3 * std::abs(ref[i]))
                << "mode " << c.mode << " at " << freqs[i] << " Hz";
    }
}

// The low-pass with slope 18 or 24 dB plays the ladder: the curve is the
// ladder's, not the state-variable filter's.
TEST(SynthFilterView, LadderSlopesDrawTheLaddersResponse)
{
    // Slope 1 goes with three stages, 18 dB, and slope 2 with four, 24 dB. The view takes the
    // slope, the script the stages.
    struct LadderCase {
        int slope, stages;
        float cutoff, reso;
        double rate;
    };
    for (const LadderCase& c :
         {LadderCase{2, 4, 1000, 0.1f, 48000}, LadderCase{2, 4, 1000, 0.8f, 48000}, LadderCase{1, 3, 300, 0.5f, 44100},
          LadderCase{1, 3, 8000, 0.9f, 96000}, LadderCase{2, 4, 30000, 0.0f, 48000}}) {
        FilterView view(nullptr);
        view.resize(300, 120);
        // Mode 0 with the slope as a fifth argument. The other tests leave it out and get the
        // state-variable filter.
        view.setFilter(0, c.cutoff, c.reso, c.rate, c.slope);
        const double top = std::min(0.49 * c.rate, 22000.0);
        std::ostringstream args;
        args.precision(17);
        // The stage count stands where the other script takes the mode; the rest of the arguments
        // keep their order.
        args << c.stages << ' ' << c.cutoff << ' ' << c.reso << ' ' << c.rate;
        std::vector<double> ts;
        for (int i = 0; i <= 40; ++i) {
            ts.push_back(i / 40.0);
            args << ' ' << 20.0 * std::pow(top / 20.0, i / 40.0);
        }
        const std::vector<double> ref = ondrel::dsptest::runRefScript("../../synth/ref/ladder_response.py", args.str());
        ASSERT_EQ(ref.size(), ts.size()) << "the scipy reference did not run";
        for (size_t i = 0; i < ts.size(); ++i)
            EXPECT_NEAR(view.responseDb(ts[i]), ref[i], 0.02 + 1e-3 * std::abs(ref[i]))
                << "slope " << c.slope << " at t " << ts[i];
    }
}

// Separates the computed response, which is not clipped, from the drawn curve, which ends at the
// edge of its rectangle.
TEST(SynthFilterView, BandPassPeakAndClippedResonanceOnTheDrawnCurve)
{
    FilterView view(nullptr);
    view.resize(300, 120);
    // Band-pass at resonance 0.1: the peak is Q = 0.745, -2.6 dB, at the cutoff.
    view.setFilter(1, 1000, 0.1f, 48000);
    // Inverts the axis: ln 50 / ln 1100, about 0.559, is where 1000 Hz lies.
    const double tAtCutoff = std::log(1000.0 / 20.0) / std::log(22000.0 / 20.0);
    EXPECT_NEAR(view.responseDb(tAtCutoff), 20 * std::log10(0.745), 0.01);
    // Low-pass at resonance 1: Q 25 (+28 dB), drawn clipped at the top edge.
    view.setFilter(0, 1000, 1.0f, 48000);
    EXPECT_NEAR(view.responseDb(tAtCutoff), 20 * std::log10(25.0), 0.05);
    // The points are made while painting, so the view has to paint before they are read.
    view.grab();
    const QRectF c = view.curveRect();
    // y grows downwards, so the highest point has the smallest y. The search starts from the
    // bottom edge.
    double highest = c.bottom();
    for (const QPointF& p : view.curve)
        highest = std::min(highest, p.y());
    // Exact, because a clipped point takes the edge's own coordinate.
    EXPECT_DOUBLE_EQ(highest, c.top());
    // Far below the cutoff: 0 dB, the middle.
    EXPECT_NEAR(view.curve.front().y(), c.center().y(), 0.05);
    // One point per pixel column, and one more to close the right end.
    EXPECT_EQ(view.curve.size(), int(c.width()) + 1);
}

// The pointer's x sets the cutoff and its y the resonance, 1 at the top. The end of the drag range
// is not the end of the drawn axis: it is 20000 Hz, or 0.45 of the rate where that is lower, which
// gives 19845 at 44.1 kHz.
TEST(SynthFilterView, CornerDragsReportTheEndsOfTheAxes)
{
    struct Case {
        double rate;
        QPointF at;
        float cutoff, reso;
    };
    FilterView view(nullptr);
    view.resize(300, 120);
    // The last case is outside the view on two sides and must stop at the lower ends, 20 Hz and
    // resonance 0.
    for (const Case c : {Case{48000, {0, 0}, 20.0f, 1.0f}, Case{48000, {299, 119}, 20000.0f, 0.0f},
                         Case{44100, {299, 119}, 19845.0f, 0.0f}, Case{48000, {-50, 500}, 20.0f, 0.0f}}) {
        view.setFilter(0, 1000, 0.1f, c.rate);
        // Neither value can come from a drag, so a press that reports nothing fails.
        float cutoff = -1, reso = -1;
        view.onDrag = [&](float f, float r) {
            cutoff = f;
            reso = r;
        };
        // The press alone reports; no move is needed.
        mouse(view, QEvent::MouseButtonPress, c.at);
        EXPECT_NEAR(cutoff, c.cutoff, 0.01f) << c.rate;
        EXPECT_EQ(reso, c.reso);
    }
}

// Setting the values a view already has must cost no paint, as an editor may repeat them often.
TEST(SynthFilterView, SameValuesDoNotRepaint)
{
    FilterView view(nullptr);
    view.resize(200, 80);
    PaintCounter paints(view);
    view.setFilter(0, 18000, 0.1f, 48000); // the defaults
    EXPECT_EQ(paints.settle(), 0);
    // Only the rate differs, but it moves the right end of the axis, so the curve must be redrawn.
    // The counter gives the total since it was made.
    view.setFilter(0, 18000, 0.1f, 44100);
    EXPECT_EQ(paints.settle(), 1);
}

// ---- envelope view ----

// The closed forms of the voice's segments at 1000 steps per second: attack
// 1.3 (1 - (3/13)^(n/A)), decay toward the target, release toward -0.001.
double attackAt(double n, double a)
{
    // At n = A the power is 3/13, and 1.3 x 10/13 is 1, so the curve aims at 1.3 but arrives at 1
    // on time. Half way it is already at about 0.68. Attacks under one step count as one.
    return std::min(1.3 * (1.0 - std::pow(3.0 / 13.0, n / std::max(a, 1.0))), 1.0);
}

// Rebuilds the view's layout and its levels from formulas and compares every point. The cases
// cover an attack of two steps, long segments, and a sustain of zero.
TEST(SynthEnvelopeView, CurveFollowsTheClosedForms)
{
    struct Case {
        float a, d, s, r;
    };
    for (const Case c : {Case{2, 250, 0.75f, 150}, Case{800, 1200, 0.3f, 3000}, Case{40, 90, 0.0f, 600}}) {
        EnvelopeView view(nullptr);
        view.resize(400, 160);
        view.setTimes(c.a, c.d, c.s, c.r);
        view.grab(); // the defaults draw at the first paint
        ASSERT_FALSE(view.curve.isEmpty());
        const QRectF plot = view.plot();
        // Turns a drawn y back into a level: 0 at the bottom of the plot, 1 at the top.
        const auto level = [&](const QPointF& p) { return (plot.bottom() - p.y()) / plot.height(); };
        const double pw = plot.width();
        // A segment's weight is the logarithm of its time: 0.5 ms gives 0 and 8000 ms gives 1. 250
        // ms gives ln 500 / ln 16000, about 0.64. The release is scaled so that 12000 ms gives 1.
        const double wa =
            std::clamp((std::log(std::max<double>(c.a, 0.5)) + std::log(2.0)) / std::log(16000.0), 0.0, 1.0);
        const double wd =
            std::clamp((std::log(std::max<double>(c.d, 0.5)) + std::log(2.0)) / std::log(16000.0), 0.0, 1.0);
        const double wr =
            std::clamp((std::log(std::max<double>(c.r, 0.5)) + std::log(2.0)) / std::log(24000.0), 0.0, 1.0);
        const double sum = wa + wd + wr;
        // The three segments share 82 % of the width by weight, and the rest is the sustain's
        // plateau. Two is the least number of steps, so a segment without width still has points.
        const int na = std::max(int(0.82 * pw * wa / sum), 2);
        const int nd = std::max(int(0.82 * pw * wd / sum), 2);
        const int nr = std::max(int(0.82 * pw * wr / sum), 2);
        // Whole model steps between two points, at least one. The division rounds down, so the
        // points may stop short of a segment's end. Where there are more points than steps, as
        // with the 2 ms attack, they run on into the decay.
        const int ka = std::max(std::max(int(c.a), 1) / na, 1);
        const int kd = std::max(std::max(int(c.d), 1) / nd, 1);
        const int kr = std::max(std::max(int(c.r), 1) / nr, 1);
        // The attack has na + 1 points, the decay nd + 1, the plateau's end one, and the release
        // nr + 1. So the plateau's end is at na + nd + 2 and the release starts one later.
        ASSERT_EQ(view.curve.size(), na + 1 + nd + 1 + 1 + nr + 1);

        // The attack reaches 1 after A steps in exact arithmetic; float
        // rounding may take one step more, so both ends are tried and one
        // must fit every point.
        const double target = c.s - 0.001 * std::max(1.0 - c.s, 1e-6);
        int bestMisses = 1 << 30;
        for (const double attackSteps : {double(std::max(c.a, 1.0f)), double(std::max(c.a, 1.0f)) + 1.0}) {
            const auto modelAt = [&](double n) {
                // Serves any step up to the end of the decay points, since the attack's points may
                // already be past the peak. The first decay step is at level 1, and the sustain
                // level is the floor.
                if (n <= attackSteps - 1)
                    return attackAt(n, c.a);
                const double m = n - attackSteps;
                return std::max(target + (1.0 - target) * std::pow(1.0 / 1001.0, m / c.d), double(c.s));
            };
            int misses = 0;
            const auto check = [&](int index, double expect) {
                misses += std::abs(level(view.curve[index]) - expect) > 2e-3 ? 1 : 0;
            };
            for (int i = 0; i <= na; ++i)
                check(i, modelAt(double(i) * ka));
            // Starts on the step where the attack's points ended, so the two segments share that
            // moment.
            for (int j = 0; j <= nd; ++j)
                check(na + 1 + j, modelAt(double(na) * ka + double(j) * kd));
            // The release falls from the level the last decay point reached. That may still be
            // above the sustain level when the step was rounded down, so the plateau's level would
            // be wrong here.
            const double from = modelAt(double(na) * ka + double(nd) * kd);
            // Aims a little under zero so as to reach it: from level 1 it arrives after R steps,
            // from lower levels sooner, and it then stays at zero.
            for (int i = 0; i <= nr; ++i)
                check(na + nd + 3 + i,
                      std::max((from + 0.001) * std::pow(1.0 / 1001.0, double(i) * kr / c.r) - 0.001, 0.0));
            bestMisses = std::min(bestMisses, misses);
        }
        EXPECT_EQ(bestMisses, 0) << "attack " << c.a << " decay " << c.d << " sustain " << c.s << " release " << c.r;
        EXPECT_NEAR(level(view.curve[na + nd + 2]), c.s, 1e-6);
        // The handles must sit on drawn points, or they would come loose from the curve.
        EXPECT_EQ(view.nodePos(EnvelopeView::kAttack), view.curve[na]);
        EXPECT_EQ(view.nodePos(EnvelopeView::kDecay), view.curve[na + nd + 2]);
        EXPECT_EQ(view.nodePos(EnvelopeView::kRelease), view.curve.back());
    }
}

// The two ends of the width scale at once: an attack of weight 0 and a release of weight 1.
TEST(SynthEnvelopeView, EdgeWidthsOfTheSegments)
{
    EnvelopeView view(nullptr);
    view.resize(400, 160);
    view.setTimes(0.5f, 250, 0.75f, 12000);
    // A 0.5 ms attack has no width: the curve starts at the top (its second
    // model step is already the decay's first).
    EXPECT_NEAR(view.nodePos(EnvelopeView::kAttack).x(), 10.5, 1e-9);
    EXPECT_NEAR(view.curve[1].y(), 10.5, 1e-3);
    EXPECT_NEAR(view.nodePos(EnvelopeView::kAttack).y(), 10.5, 0.01 * view.plot().height());
    const double pw = view.plot().width();
    // The decay weighs about 0.64 and the attack nothing, so the release gets 1 / 1.64 of the 82
    // %, just under half of the plot.
    const double wd = (std::log(250.0) + std::log(2.0)) / std::log(16000.0);
    EXPECT_NEAR(view.nodePos(EnvelopeView::kRelease).x() - view.nodePos(EnvelopeView::kSustain).x(),
                0.82 * pw * 1.0 / (wd + 1.0), 1e-6);
}

// Each handle changes its own values and passes the others on as they were. fx and fy are the
// pointer's place as fractions of the plot.
TEST(SynthEnvelopeView, HandleDragsFollowTheirFormulas)
{
    const double ln16000 = std::log(16000.0), ln24000 = std::log(24000.0), ln2 = std::log(2.0);
    struct Case {
        EnvelopeView::Node node;
        double fx, fy;
    };
    // Some cases lie left of a segment's range, where the floor of 0.02 applies: the sustain
    // handle at 0.1 gives a decay of about 0.6 ms. An attack dragged to the right edge gives about
    // 8.9e8 ms, as nothing caps it.
    for (const Case c : {Case{EnvelopeView::kAttack, 0.0, 0.5}, Case{EnvelopeView::kAttack, 1.0 / 2.2, 0.5},
                         Case{EnvelopeView::kAttack, 1.0, 0.5}, Case{EnvelopeView::kSustain, 0.5, 0.0},
                         Case{EnvelopeView::kSustain, 0.1, 1.0}, Case{EnvelopeView::kRelease, 0.9, 0.3},
                         Case{EnvelopeView::kRelease, 0.2, 0.3}}) {
        EnvelopeView view(nullptr);
        view.resize(400, 160);
        view.setTimes(300, 400, 0.5f, 500);
        float got[4] = {0, 0, 0, 0};
        view.onChange = [&](float a, float d, float s, float r) {
            got[0] = a;
            got[1] = d;
            got[2] = s;
            got[3] = r;
        };
        const QRectF plot = view.plot();
        // Three pixels off the handle still takes hold of it. The offset is not kept: the value
        // follows the pointer's own position.
        mouse(view, QEvent::MouseButtonPress, view.nodePos(c.node) + QPointF(3, 3));
        ASSERT_EQ(view.dragNode, c.node);
        mouse(view, QEvent::MouseMove, QPointF(plot.left() + c.fx * plot.width(), plot.top() + c.fy * plot.height()));
        // The times set above; only the entries of the dragged handle are replaced below.
        float expect[4] = {300, 400, 0.5f, 500};
        if (c.node == EnvelopeView::kAttack)
            expect[0] = float(std::exp(c.fx * 2.2 * ln16000 - ln2));
        if (c.node == EnvelopeView::kSustain) {
            // At 0.5 this is 0.45 x ln 16000 less ln 2, or about 39 ms. The same handle sets the
            // sustain level by its height.
            expect[1] = float(std::exp(std::max((c.fx - 0.25) * 1.8, 0.02) * ln16000 - ln2));
            expect[2] = float(1.0 - c.fy);
        }
        // At 0.9 the factor is 0.72, which gives about 712 ms.
        if (c.node == EnvelopeView::kRelease)
            expect[3] = float(std::exp(std::max((c.fx - 0.6) * 2.4, 0.02) * ln24000 - ln2));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], expect[i], 1e-4 * std::max(1.0f, expect[i])) << "node " << c.node << " value " << i;
        // The release ends the drag wherever it happens; the position is not used.
        mouse(view, QEvent::MouseButtonRelease, QPointF());
        EXPECT_EQ(view.dragNode, EnvelopeView::kNone);
    }
    // 0.5 ms at the far left; 8000 ms at 1/2.2 of the width.
    EXPECT_NEAR(std::exp(0.0 - ln2), 0.5, 1e-12);
    EXPECT_NEAR(std::exp(ln16000 - ln2), 8000.0, 1e-6);
}

TEST(SynthEnvelopeView, NearerHandleWinsAndTiesGoToTheEarlier)
{
    EnvelopeView view(nullptr);
    view.resize(400, 160);
    view.setTimes(300, 400, 0.05f, 0.5f); // no release width, a low plateau
    const QPointF s = view.nodePos(EnvelopeView::kSustain);
    const QPointF r = view.nodePos(EnvelopeView::kRelease);
    // Makes sure the midpoint is under 14 pixels from both handles, so that distance decides and
    // not reach.
    ASSERT_LT(QLineF(s, r).length(), 28.0);
    const QPointF mid = (s + r) / 2.0;
    // Exactly between the two, the sustain handle wins as the earlier one.
    mouse(view, QEvent::MouseButtonPress, mid);
    EXPECT_EQ(view.dragNode, EnvelopeView::kSustain);
    // A fifth of the way towards the release handle is enough to change the choice. Each press
    // chooses anew, even without a release before it.
    mouse(view, QEvent::MouseButtonPress, mid + (r - mid) * 0.2);
    EXPECT_EQ(view.dragNode, EnvelopeView::kRelease);
    // Far from every handle a press takes none, and the previous choice is dropped.
    mouse(view, QEvent::MouseButtonPress, QPointF(390, 5));
    EXPECT_EQ(view.dragNode, EnvelopeView::kNone);
}

// A change too small to move the line costs no paint. Switching it off does, because the line has
// to be erased.
TEST(SynthEnvelopeView, LiveLineRepaintsPerStep)
{
    EnvelopeView view(nullptr);
    view.resize(200, 100);
    PaintCounter paints(view);
    view.setLiveValue(0.5f, true);
    EXPECT_EQ(paints.settle(), 1);
    view.setLiveValue(0.501f, true);
    EXPECT_EQ(paints.settle(), 1);
    view.setLiveValue(0.5f, false);
    EXPECT_EQ(paints.settle(), 2);
}

// A stored time can be as long as an extreme drag makes it, or not a number at all. The points
// must still be made, here before any paint, and painting must finish.
TEST(SynthEnvelopeView, HugeStoredTimesStillDraw)
{
    EnvelopeView view(nullptr);
    view.resize(300, 120);
    view.setTimes(9.0e8f, NAN, 0.5f, INFINITY);
    EXPECT_FALSE(view.curve.isEmpty());
    EXPECT_FALSE(view.grab().isNull());
}

// ---- LFO view ----

TEST(SynthLfoView, ShapesOfOneCycle)
{
    struct Case {
        int shape;
        double first, quarter, late; // values at t = 0, 0.25, 0.75
    };
    // Shapes 0 and 9 agree at these three points, so this table alone does not tell them apart.
    for (const Case c :
         {Case{3, 1, 1, -1}, Case{2, 1, 0.5, -0.5}, Case{9, 0, 1, -1}, Case{0, 0, 1, -1}, Case{1, 1, 0, 0}}) {
        LfoView view(nullptr);
        // The margins are 8.5 pixels on each side, 17 in all.
        view.resize(217, 97); // a wave area of 200 x 80
        view.setShape(c.shape);
        view.grab();
        const int n = int(view.trace.size()) - 1;
        // One step per pixel of the wave area, so a quarter of the cycle is exactly point 50.
        ASSERT_EQ(n, 200);
        const double yc = 8.5 + 40.0;
        // Full scale is 0.45 of the height, 36 pixels each way from the centre at 48.5; the value
        // 1 is drawn at y = 12.5.
        const auto value = [&](int i) { return (yc - view.trace[i].y()) / (80.0 * 0.45); };
        EXPECT_NEAR(value(0), c.first, 1e-4) << c.shape;
        EXPECT_NEAR(value(n / 4), c.quarter, 1e-3) << c.shape;
        EXPECT_NEAR(value(3 * n / 4), c.late, 1e-3) << c.shape;
    }
    // The random shape restarts from a fixed state for the drawing, so the picture can be checked
    // like the others.
    LfoView random(nullptr);
    random.resize(217, 97);
    random.setShape(4);
    random.grab();
    const double yc = 8.5 + 40.0;
    // The kit LFO's first held value from state 1.
    EXPECT_NEAR((yc - random.trace[0].y()) / 36.0, -0.96851, 1e-4);
}

// The marker repaints by pixel column: 0.5 and 0.5001 are a fiftieth of a pixel apart and share
// one.
TEST(SynthLfoView, LiveMarkerPerPixel)
{
    LfoView view(nullptr);
    view.resize(200, 80);
    PaintCounter paints(view);
    view.setLivePhase(0.5f, true);
    view.setLivePhase(0.5001f, true);
    EXPECT_EQ(paints.settle(), 1);
    // A phase past 1 stops at the last column. Wrapped to 0.5 it would fall on the column already
    // drawn, and no second paint would follow.
    view.setLivePhase(1.5f, true);
    EXPECT_EQ(view.liveColumn, 200);
    EXPECT_EQ(paints.settle(), 2);
}

// ---- wavetable view ----

std::shared_ptr<const ysynth::Wavetable> tableOf(int frames)
{
    // Each frame is one sine cycle of 2048 samples, and the amplitude grows by frame: with four
    // frames 0.25, 0.5, 0.75 and 1. So no two frames are the same.
    std::vector<float> samples(size_t(frames) * 2048);
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < 2048; ++i)
            samples[size_t(f) * 2048 + size_t(i)] = float(std::sin(2 * M_PI * i / 2048.0) * (f + 1) / frames);
    auto t = std::make_shared<ysynth::Wavetable>();
    // A function that returns a value cannot use ASSERT, so a failed build is reported and the
    // table is still returned.
    EXPECT_TRUE(t->build(samples.data(), frames, 48000.0, 1, 8));
    return t;
}

TEST(SynthWavetableView, FramesCounterAndScrub)
{
    WavetableView view(nullptr);
    view.resize(247, 140);
    view.setTable(tableOf(64), "t");
    view.setFramePosition(0.5f);
    // 0.5 of the way through 64 frames is 31.5, which is cut to 31, not rounded up.
    EXPECT_EQ(view.frameAt(view.framePosition), 31);
    std::vector<float> scrubbed;
    view.onScrub = [&](float p) { scrubbed.push_back(p); };
    mouse(view, QEvent::MouseButtonPress, QPointF(100, 60));
    // 234 pixels are one full sweep at this width. From 0.5 that would make 1.5, which stops at 1.
    mouse(view, QEvent::MouseMove, QPointF(100 + 234, 60), Qt::LeftButton);
    // Measured from the press and not from the last move: a quarter sweep left of the press is 0.5
    // - 0.25. Counting from the stopped value 1 would give another result.
    mouse(view, QEvent::MouseMove, QPointF(100 - 234 / 4.0, 60), Qt::LeftButton);
    // The press itself reports nothing; only the two moves do.
    ASSERT_EQ(scrubbed.size(), 2u);
    EXPECT_FLOAT_EQ(scrubbed[0], 1.0f);
    EXPECT_FLOAT_EQ(scrubbed[1], 0.25f);

    // With a single frame there is nothing to scrub, so the cursor makes no offer and a press
    // starts no drag.
    WavetableView single(nullptr);
    single.resize(247, 140);
    single.setTable(tableOf(1), "one");
    EXPECT_EQ(single.cursor().shape(), Qt::ArrowCursor);
    mouse(single, QEvent::MouseButtonPress, QPointF(100, 60));
    EXPECT_FALSE(single.dragging);
}

// The view must keep its table alive by itself, since the owner may replace its own at any time.
TEST(SynthWavetableView, SharesOwnershipOfItsTable)
{
    WavetableView view(nullptr);
    view.resize(247, 140);
    // Observes the table without owning it, so it shows whether anyone still does.
    std::weak_ptr<const ysynth::Wavetable> watch;
    {
        auto table = tableOf(4);
        watch = table;
        view.setTable(table, "user");
    }
    // The slot that held it let go; the view still draws from it.
    ASSERT_FALSE(watch.expired());
    EXPECT_FALSE(view.grab().isNull());
    // Taking the table away must drop the last reference; a copy kept elsewhere in the view would
    // show in the next check.
    view.setTable(nullptr, "");
    EXPECT_TRUE(watch.expired());
}

// Runs the real menu for each entry. Entry 0 edits, 1 imports and 2 removes, the last only when
// there is a user table.
TEST(SynthWavetableView, ContextMenuEntriesAndAViewGoneDuringTheMenu)
{
    struct Case {
        bool userTable;
        int entry;
        bool deleteView;
        int edits, imports, removes;
    };
    // The fourth case picks the disabled entry and the last deletes the view first; both must call
    // nothing.
    for (const Case c : {Case{false, 0, false, 1, 0, 0}, Case{false, 1, false, 0, 1, 0}, Case{true, 2, false, 0, 0, 1},
                         Case{false, 2, false, 0, 0, 0}, Case{true, 0, true, 0, 0, 0}}) {
        // Held by a plain pointer because one case deletes it while the menu is open.
        auto* view = new WavetableView(nullptr);
        view->resize(247, 140);
        view->hasUserTable = c.userTable;
        int edits = 0, imports = 0, removes = 0;
        view->onEdit = [&] { ++edits; };
        view->onImport = [&] { ++imports; };
        view->onRemove = [&] { ++removes; };
        bool sawMenu = false;
        // Set before the menu opens, because the menu runs its own event loop and the event sent
        // below returns only when it closes. The timer fires inside that loop. The references it
        // captures stay good, as this scope is still waiting.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            sawMenu = true;
            EXPECT_EQ(menu->actions().size(), 3);
            EXPECT_EQ(menu->actions()[2]->isEnabled(), c.userTable);
            // Fetched before the view may go. The menu is still used afterwards, so it has to
            // outlive the view.
            QAction* chosen = menu->actions()[c.entry];
            // The editor may go while its menu is open (the host destroyed
            // the plug-in); the choice must then reach nothing.
            if (c.deleteView)
                delete view;
            // Return triggers the active entry, the way a user would choose it from the keyboard.
            menu->setActiveAction(chosen);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
            // A disabled entry does not close the menu, and an open menu would leave the test
            // waiting for ever.
            if (menu->isVisible())
                menu->close();
        });
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QApplication::sendEvent(view, &e);
        // If no menu appeared, the timer returned early and zero calls would look like success.
        EXPECT_TRUE(sawMenu);
        EXPECT_EQ(edits, c.edits);
        EXPECT_EQ(imports, c.imports);
        EXPECT_EQ(removes, c.removes);
        if (!c.deleteView)
            delete view;
    }
}

// The first local file with an audio extension is taken, in the order of the drop.
TEST(SynthWavetableView, AudioFilesOnly)
{
    // The extension counts in either case, and other files are passed over. An address on the web
    // gives nothing, even if it ends in .wav. None of these files are created, so the choice goes
    // by name alone.
    const struct {
        QList<QUrl> urls;
        const char* path;
    } cases[] = {
        {{QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.WAV")}, "/tmp/b.WAV"},
        {{QUrl("https://example.com/a.wav")}, ""},
        {{QUrl::fromLocalFile("/tmp/dir")}, ""},
        {{QUrl::fromLocalFile("/tmp/x.flac"), QUrl::fromLocalFile("/tmp/y.wav")}, "/tmp/x.flac"},
    };
    for (const auto& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(droppedAudioFile(&data), QString::fromLatin1(c.path));
    }
    // Plain text that looks like a file name carries no file, so the result is empty.
    QMimeData text;
    text.setText("a.wav");
    EXPECT_TRUE(droppedAudioFile(&text).isEmpty());
}

// The position may change many times within one frame, and only another frame gives another
// picture.
TEST(SynthWavetableView, LiveFrameRepaintsOnlyOnAnotherFrame)
{
    WavetableView view(nullptr);
    view.resize(247, 140);
    view.setTable(tableOf(8), "t");
    PaintCounter paints(view);
    view.setLiveFrame(0.5f, true);
    EXPECT_EQ(paints.settle(), 1);
    // With eight frames 0.5 gives 3.5 and 0.52 gives 3.64; both are cut to 3.
    view.setLiveFrame(0.52f, true); // still frame 3
    EXPECT_EQ(paints.settle(), 1);
    // The stored position stays that of the last paint; the call that changed no frame did not
    // replace it.
    EXPECT_FLOAT_EQ(view.livePosition, 0.5f);
}

} // namespace
} // namespace synthviews
