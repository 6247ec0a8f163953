// The auto-pan's own dials and switches: drags, Shift drags, wheel notches and
// double clicks map to the right values (a table of cases), the rate dial's
// two faces, commit's rules and the mode switch's phase rule.
#include "AutoPanEditorFixture.h"
#include "Gestures.h"

#include <cmath>

namespace zdap::test {
namespace {

// The dial centre in the knob's own coordinates.
QPointF dialOf(const Knob* k)
{
    // Measured up from the bottom edge, half a width plus 30 pixels, so extra height above the
    // dial moves the point down with it. A knob 60 wide and 120 high gives (30, 60).
    return QPointF(k->width() / 2.0, k->height() - (k->width() / 2.0) - 30);
}

// One drag gesture. start and expected are in the parameter's own units, not a 0 to 1 position.
struct DragCase {
    const char* name;
    uint32_t id;      // the parameter the knob edits
    // The rate knob is bound to kDivision when this is true and to kRate when it is false, so a
    // row's id must agree with it or the knob is not found.
    bool followTempo; // for the rate knob
    float start;      // value before the gesture
    double dy;        // drag distance in pixels (negative: upwards)
    bool shift;
    float expected;
};

// The editor fixture has no parameter of its own; WithParamInterface adds the GetParam that TEST_P
// needs.
class KnobDrag : public EditorTest, public ::testing::WithParamInterface<DragCase> {};

// Searches by the current binding, so the rate knob turns up under kDivision or kRate depending on
// the sync state. Returns null when no knob edits the id.
Knob* knobFor(EditorTest&, AutoPanEditor* e, uint32_t id)
{
    for (ApCtl* c : e->controls())
        if (auto* k = dynamic_cast<Knob*>(c); k && c->boundId() == id)
            return k;
    return nullptr;
}

TEST_P(KnobDrag, DragMapsToTheValue)
{
    const DragCase& c = GetParam();
    // Both values are set before the editor opens, so the rate knob is already bound to the row's
    // id when knobFor looks for it.
    plugin->setParameter(kFollowTempo, c.followTempo ? 1.0f : 0.0f);
    plugin->setParameter(c.id, c.start);
    AutoPanEditor* e = open();
    Knob* k = knobFor(*this, e, c.id);
    // Fatal on purpose, because dialOf dereferences the knob next.
    ASSERT_TRUE(k);
    const QPointF at = dialOf(k);
    // Several moves, so the value follows the pointer, not a sum of steps.
    mouse(*k, QEvent::MouseButtonPress, at);
    // Each position is an offset from the press point. For a dy of -100 the moves are -25, -50,
    // -75 and -100; adding them up would give -250 and drive the depth to 100 instead of 50.
    for (int i = 1; i <= 4; ++i)
        mouse(*k, QEvent::MouseMove, at + QPointF(0, c.dy * i / 4), Qt::LeftButton,
              c.shift ? Qt::ShiftModifier : Qt::NoModifier);
    mouse(*k, QEvent::MouseButtonRelease, at + QPointF(0, c.dy));
    // The tolerance is 0.1 % of the expected value, but at least 0.001 so that an expected 0 still
    // has some room.
    EXPECT_NEAR(plugin->getParameter(c.id), c.expected, 1e-3 * std::max(1.0f, std::fabs(c.expected))) << c.name;
    EXPECT_EQ(e->value(c.id), plugin->getParameter(c.id)) << c.name;
}

// Full travel is 200 pixels, or 900 with Shift. Phase: 50 / 200 of 360 degrees is 90.
// DepthDownClamps would take 60 down by 150 to -90 and must stop at 0. The names become part of
// the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Knobs, KnobDrag,
                         ::testing::Values(DragCase{"DepthFullTravel", kDepth, true, 0, -200, false, 100},
                                           DragCase{"DepthHalfTravel", kDepth, true, 0, -100, false, 50},
                                           DragCase{"DepthShiftNeeds900", kDepth, true, 0, -450, true, 50},
                                           DragCase{"DepthShiftFull", kDepth, true, 0, -900, true, 100},
                                           DragCase{"DepthDownClamps", kDepth, true, 60, 300, false, 0},
                                           DragCase{"PhaseQuarter", kStereoPhase, true, 0, -50, false, 90},
                                           DragCase{"DivisionUpOneThird", kDivision, true, 0, -66.7, false, 7},
                                           DragCase{"RateFullTravel", kRate, false, 0.01f, -200, false, 60},
                                           // Halfway on the log travel: 0.01 x 6000^0.5 Hz.
                                           DragCase{"RateHalfway", kRate, false, 0.01f, -100, false,
                                                    float(0.01 * std::sqrt(6000.0))}),
                         [](const ::testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

TEST_F(EditorTest, WheelNotchesAndDoubleClicks)
{
    AutoPanEditor* e = open();
    auto* depth = control<Knob>(e, kDepth);
    auto* phase = control<Knob>(e, kStereoPhase);
    RateKnob* rate = rateKnob(e);

    EXPECT_TRUE(wheel(*depth, 120));
    EXPECT_NEAR(plugin->getParameter(kDepth), 62.0f, 1e-4) << "a notch is 2 % of the range";
    // Two notches down: 2 x 2 % of 360 degrees is 14.4.
    wheel(*phase, -240);
    EXPECT_NEAR(plugin->getParameter(kStereoPhase), 180.0f - 14.4f, 1e-3);
    // Double clicks bring back 60 and 180, the values a newly opened editor starts with.
    doubleClick(*depth, dialOf(depth));
    EXPECT_EQ(plugin->getParameter(kDepth), 60.0f);
    doubleClick(*phase, dialOf(phase));
    EXPECT_EQ(plugin->getParameter(kStereoPhase), 180.0f);

    // Following the tempo a notch is one division either way.
    EXPECT_TRUE(wheel(*rate, 120));
    EXPECT_EQ(plugin->getParameter(kDivision), 13.0f);
    // A quarter of a notch still moves one whole division.
    wheel(*rate, -30);
    EXPECT_EQ(plugin->getParameter(kDivision), 12.0f);
    // Free, 1 % of the logarithmic travel: a factor of 6000^0.01.
    e->pushParam(kFollowTempo, 0);
    wheel(*rate, 120);
    // The rate starts at 1 Hz, so one notch up gives about 1.091 Hz.
    EXPECT_NEAR(plugin->getParameter(kRate), std::pow(6000.0, 0.01), 1e-4);
}

// The same knob object is rebound between division and rate, so the pointer taken at the start
// stays in use throughout.
TEST_F(EditorTest, TheRateKnobFollowsTheSyncSwitch)
{
    AutoPanEditor* e = open();
    RateKnob* rate = rateKnob(e);
    TwoWay* sync = syncSwitch(e);
    EXPECT_EQ(rate->boundId(), uint32_t(kDivision));
    EXPECT_EQ(rate->text(), QStringLiteral("1/4"));
    EXPECT_TRUE(sync->leftSelected()) << "the quarter note is the left half";
    // Every click flips, whichever half it lands on.
    mouse(*sync, QEvent::MouseButtonPress, QPointF(sync->width() * 0.75, 10));
    EXPECT_EQ(plugin->getParameter(kFollowTempo), 0.0f);
    EXPECT_EQ(rate->boundId(), uint32_t(kRate));
    EXPECT_EQ(rate->text(), QStringLiteral("1.00 Hz"));
    mouse(*sync, QEvent::MouseButtonPress, QPointF(sync->width() * 0.75, 10));
    EXPECT_EQ(plugin->getParameter(kFollowTempo), 1.0f);
    // A click on the left half while it is already selected, which still turns the sync off.
    mouse(*sync, QEvent::MouseButtonPress, QPointF(5, 10));
    EXPECT_EQ(plugin->getParameter(kFollowTempo), 0.0f);
    e->pushParam(kRate, 12.5f);
    EXPECT_EQ(rate->text(), QStringLiteral("12.5 Hz"));
    EXPECT_EQ(control<Knob>(e, kDepth)->text(), QStringLiteral("60%"));
    EXPECT_EQ(control<Knob>(e, kStereoPhase)->text(), QString::fromUtf8("180\u00B0"));
}

TEST_F(EditorTest, CommitPushesOnlyChangesAndClampsToTheRow)
{
    AutoPanEditor* e = open();
    auto* depth = control<Knob>(e, kDepth);
    // Drops whatever opening the editor recorded, so the counts below cover the commits alone.
    host.changes.clear();
    depth->commit(60);
    EXPECT_TRUE(host.changes.empty()) << "equal to the cached value";
    depth->commit(250);
    // Fatal, since the next lines index the first entry.
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kDepth));
    EXPECT_EQ(host.changes[0].value, 100.0f);
    depth->commit(std::nanf(""));
    EXPECT_EQ(plugin->getParameter(kDepth), 100.0f) << "the engine refuses the NaN";
}

// Phases in degrees: set in pan mode, expected after the switch to tremolo, and expected after
// switching back.
struct ModeCase {
    float phaseBefore;
    float phaseInTremolo;
    float phaseBackInPan;
};

TEST_F(EditorTest, TheModeSwitchMovesThePhaseOnlyFromItsDefaults)
{
    // Entering tremolo turns 180 into 0, and entering pan turns 0 into 180; 90 is left alone both
    // ways. The last row is no round trip: a 0 chosen in pan stays 0 in tremolo and comes back as
    // 180.
    const ModeCase kCases[] = {{180, 0, 180}, {90, 90, 90}, {0, 0, 180}};
    AutoPanEditor* e = open();
    ModeSwitch* mode = modeSwitch(e);
    auto* phase = control<Knob>(e, kStereoPhase);
    for (const ModeCase& c : kCases) {
        e->pushParam(kMode, 0);
        // Written after the mode, so the row's phase is the last value set before the click.
        e->pushParam(kStereoPhase, c.phaseBefore);
        mouse(*mode, QEvent::MouseButtonPress, QPointF(5, 5)); // either half flips
        EXPECT_EQ(plugin->getParameter(kMode), 1.0f);
        EXPECT_EQ(plugin->getParameter(kStereoPhase), c.phaseInTremolo) << c.phaseBefore;
        // The knob's position must follow the change made by the switch; 90 degrees is 0.25.
        EXPECT_FLOAT_EQ(phase->norm(), c.phaseInTremolo / 360.0f);
        mouse(*mode, QEvent::MouseButtonPress, QPointF(mode->width() - 5, 5));
        EXPECT_EQ(plugin->getParameter(kMode), 0.0f);
        EXPECT_EQ(plugin->getParameter(kStereoPhase), c.phaseBackInPan) << c.phaseBefore;
    }
}

TEST_F(EditorTest, HoverShowsTheValueTag)
{
    AutoPanEditor* e = open();
    auto* depth = control<Knob>(e, kDepth);
    hover(*depth, true);
    EXPECT_TRUE(depth->hovered());
    // Rendered while still hovered. The value is the same in both images, so the hover state is
    // what differs.
    const QImage lit = renderWidget(*depth);
    hover(*depth, false);
    EXPECT_FALSE(depth->hovered());
    const QImage plain = renderWidget(*depth);
    // The tag's dark chip sits at the top centre only while hovered.
    const QPoint chip(depth->width() / 2, 12);
    EXPECT_NE(lit.pixelColor(chip), plain.pixelColor(chip));
}

} // namespace
} // namespace zdap::test
