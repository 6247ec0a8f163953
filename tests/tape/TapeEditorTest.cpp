// The tape machine's face under the offscreen platform on a plug-in the test
// owns: the fixed 960 x 600 root and its twelve tagged knobs, meters that
// fall to nothing after 15 idle ticks, reels and counter that follow the
// engine's tape position, knob and reel drags, the keys, the preset shown
// and "CUSTOM", the lamps and tags against the numbers of the face's
// design, and the program menu when the host ends the plug-in under it.
#include "TapeEditor.h"
#include "EditorFixture.h"
#include "Gestures.h"
#include "MenuDestroy.h"
#include "TapePlugin.h"
#include "TapePresets.h"
#include "TimerTick.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tapeeditor {
namespace {

using zdtp::TapeEditor;
using zdtp::TapeKnob;
using zdtp::TapePlugin;
using Fixture = ondrel::testfix::EditorTest<TapePlugin, TapeEditor>;

class TapeEditorTest : public Fixture {
protected:
    TapeEditor* shown()
    {
        TapeEditor* e = open();
        parent->show();
        return e;
    }
    // `blocks` blocks of 256 frames of a sine at `amplitude`.
    void play(int blocks, float amplitude)
    {
        std::vector<float> in(256), left(256), right(256);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 256; ++i)
                in[size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * 1000.0 * (b * 256 + i) / 48000.0));
            const float* ins[2] = {in.data(), in.data()};
            float* outs[2] = {left.data(), right.data()};
            plugin->process(ins, outs, 256);
        }
    }
    void clickAt(TapeEditor* e, QPointF at)
    {
        mouse(*e, QEvent::MouseButtonPress, at);
        mouse(*e, QEvent::MouseButtonRelease, at);
    }
    QPointF keyCentre(int key) const
    {
        const auto& k = zdtp::layout::kKeys[size_t(key)];
        return QPointF(k.x + k.w / 2.0, k.y + k.h / 2.0);
    }
};

TEST_F(TapeEditorTest, FaceAndKnobs)
{
    TapeEditor* e = open();
    EXPECT_EQ(e->objectName(), "TapeRoot");
    EXPECT_EQ(e->minimumSize(), QSize(960, 600));
    EXPECT_EQ(e->maximumSize(), QSize(960, 600));
    std::vector<uint> ids;
    for (TapeKnob* k : e->findChildren<TapeKnob*>()) {
        ids.push_back(k->property("zdpParamId").toUInt());
        EXPECT_EQ(k->property("zdpParamName").toString(), QString::fromUtf8(zdtp::paramTable()[ids.back()].name));
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << "no knob for Flutter Rate";
    // Amount: radius 34, half-size ceil(1.3 x 34 + 9) = 54 around (846, 272).
    EXPECT_EQ(e->knob(zdtp::kAmount)->geometry(), QRect(792, 218, 108, 108));
    // Mix: radius 11, half-size ceil(23.3) = 24 around (910, 444).
    EXPECT_EQ(e->knob(zdtp::kMix)->geometry(), QRect(886, 420, 48, 48));
    EXPECT_TRUE(e->tagRect(zdtp::kFlutterRate).isNull());
    // Drive: large, radius 22: y from 472 + 28.16 + 24 - 17.
    EXPECT_NEAR(e->tagRect(zdtp::kDrive).top(), 507.16, 1e-9);
    EXPECT_EQ(e->tagRect(zdtp::kDrive).left(), 374);

    plugin->editorClosed();
    EXPECT_EQ(e->plugin(), nullptr);
    EXPECT_FALSE(e->timer()->isActive());
    delete e;
}

TEST_F(TapeEditorTest, MetersFallAfterFifteenIdleTicks)
{
    TapeEditor* e = shown();
    play(40, 0.5f);
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_GT(e->meters[0], 20);
    EXPECT_GT(e->meters[1], 20);
    for (int t = 1; t < 15; ++t)
        ondrel::testfix::tickTimer(*e->timer());
    EXPECT_GT(e->meters[0], 0) << "14 idle ticks";
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_EQ(e->meters[0], 0);
    EXPECT_EQ(e->meters[1], 0);
    play(1, 0.5f);
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_GT(e->meters[0], 0);

    struct Case {
        float db;
        int lit;
    };
    for (const Case c : {Case{-60, 0}, Case{-48, 0}, Case{-47, 1}, Case{-24, 16}, Case{-1.5f, 31}, Case{0, 32},
                         Case{6, 32}, Case{NAN, 0}})
        EXPECT_EQ(zdtp::meterSegments(c.db), c.lit) << c.db;
}

// A second of tape: the counter reads 0001, the reels turn by the surface
// travel (1 + 0.35 x speed %) x seconds x 38 over each pack's radius, the
// radii from a 30-minute side.
TEST_F(TapeEditorTest, ReelsAndCounterFollowTheTape)
{
    TapeEditor* e = shown();
    ondrel::testfix::tickTimer(*e->timer());
    const double p0 = plugin->engine().tapeSeconds();
    const std::array<double, 2> before = e->reelAngles;
    play(200, 0.1f);
    const double p1 = plugin->engine().tapeSeconds();
    ASSERT_GT(p1 - p0, 1.0);
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_EQ(e->counter, 1);
    const double f = p1 / 1800.0;
    const double rl = std::sqrt((1 - f) * 1007.616 + 276.8896);
    const double rr = std::sqrt(f * 1007.616 + 276.8896);
    EXPECT_NEAR(e->packRadii[0], rl, 1e-9);
    EXPECT_NEAR(e->packRadii[1], rr, 1e-9);
    const double travel = (1 + 0.35 * plugin->engine().speedPercent()) * (p1 - p0) * 38.0;
    EXPECT_NEAR(e->reelAngles[0], std::fmod(before[0] + travel / rl, 360.0), 1e-6);
    EXPECT_NEAR(e->reelAngles[1], std::fmod(before[1] + travel / rr, 360.0), 1e-6);

    // Stopped tape: nothing turns.
    const std::array<double, 2> still = e->reelAngles;
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_EQ(e->reelAngles, still);

    struct Case {
        double seconds;
        int shown;
    };
    for (const Case c :
         {Case{0, 0}, Case{59.99, 59}, Case{61, 101}, Case{5999.5, 9959}, Case{6000, 0}, Case{6061.2, 101}})
        EXPECT_EQ(zdtp::counterValue(c.seconds), c.shown) << c.seconds;
}

TEST_F(TapeEditorTest, KnobDragsWheelAndDefaults)
{
    TapeEditor* e = shown();
    TapeKnob& drive = *e->knob(zdtp::kDrive);
    const QPointF c = centre(drive);
    // Drive 40 %: 100 px up is half the range.
    mouse(drive, QEvent::MouseButtonPress, c);
    EXPECT_EQ(e->hotId, int(zdtp::kDrive));
    mouse(drive, QEvent::MouseMove, c - QPointF(0, 100));
    EXPECT_NEAR(plugin->getParameter(zdtp::kDrive), 90.0f, 1e-3f);
    // Shift restarts the drag in place; 1000 px then cover the range.
    mouse(drive, QEvent::MouseMove, c - QPointF(0, 100), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(plugin->getParameter(zdtp::kDrive), 90.0f, 1e-3f);
    mouse(drive, QEvent::MouseMove, c + QPointF(0, 400), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(plugin->getParameter(zdtp::kDrive), 40.0f, 1e-3f);
    mouse(drive, QEvent::MouseButtonRelease, c);
    EXPECT_EQ(e->hotId, -1);
    EXPECT_TRUE(wheel(drive, 120));
    EXPECT_NEAR(plugin->getParameter(zdtp::kDrive), 42.0f, 1e-3f);
    mouse(drive, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_NEAR(plugin->getParameter(zdtp::kDrive), 40.0f, 1e-4f);

    // The rate knob is logarithmic: its middle is sqrt(0.1 x 3) Hz (the
    // table's 0.1 is a float).
    EXPECT_NEAR(zdtp::valueOf(zdtp::kWowRate, 0.5), std::sqrt(0.3), 1e-7);
    EXPECT_NEAR(zdtp::normalisedOf(zdtp::kWowRate, std::sqrt(0.3)), 0.5, 1e-7);
    EXPECT_NEAR(zdtp::normalisedOf(zdtp::kFlutterRate, std::sqrt(60.0)), 0.5, 1e-7);
    TapeKnob& rate = *e->knob(zdtp::kWowRate);
    mouse(rate, QEvent::MouseButtonPress, centre(rate));
    mouse(rate, QEvent::MouseMove, centre(rate) - QPointF(0, 300));
    mouse(rate, QEvent::MouseButtonRelease, centre(rate));
    EXPECT_NEAR(plugin->getParameter(zdtp::kWowRate), 3.0f, 1e-5f);
    doubleClick(rate, centre(rate));
    EXPECT_NEAR(plugin->getParameter(zdtp::kWowRate), 0.55f, 1e-5f);
}

TEST_F(TapeEditorTest, KeysStepPresetsInitAndBypass)
{
    TapeEditor* e = shown();
    const auto presets = zdtp::presetTable();
    e->applyPreset(9);
    EXPECT_EQ(e->programText(), "BROKEN POCKET PLAYER");
    clickAt(e, keyCentre(1));
    EXPECT_EQ(e->shownPreset, 0);
    EXPECT_EQ(plugin->lastPreset(), 0);
    EXPECT_EQ(e->programText(), "DUSTY CASSETTE");

    // Mix, Output and Amount never change the preset shown; Wow does.
    e->pushParam(zdtp::kMix, 40.0f);
    e->pushParam(zdtp::kOutput, -6.0f);
    e->pushParam(zdtp::kAmount, 20.0f);
    EXPECT_EQ(e->shownPreset, 0);
    e->pushParam(zdtp::kWow, 36.0f);
    EXPECT_EQ(e->programText(), "CUSTOM");
    e->pushParam(zdtp::kWow, presets[0].values[zdtp::kWow]);
    EXPECT_EQ(e->shownPreset, 0);
    e->pushParam(zdtp::kWow, 36.0f);
    clickAt(e, keyCentre(0));
    EXPECT_EQ(e->shownPreset, 9) << "back with nothing shown";
    clickAt(e, keyCentre(0));
    EXPECT_EQ(e->shownPreset, 8);
    // A key released elsewhere does nothing.
    mouse(*e, QEvent::MouseButtonPress, keyCentre(1));
    mouse(*e, QEvent::MouseButtonRelease, keyCentre(2));
    EXPECT_EQ(e->shownPreset, 8);

    // Bypass twice restores the mix; from 0 it restores 100.
    clickAt(e, keyCentre(3));
    EXPECT_EQ(plugin->getParameter(zdtp::kMix), 0.0f);
    clickAt(e, keyCentre(3));
    EXPECT_EQ(plugin->getParameter(zdtp::kMix), 40.0f);

    clickAt(e, keyCentre(2));
    const float defaults[] = {35, 0.55f, 30, 9, 50, 40, 20, 20, 0, 25, 100, 0, 100};
    for (uint32_t id = 0; id < 13; ++id)
        EXPECT_FLOAT_EQ(plugin->getParameter(id), defaults[id]) << id;
    EXPECT_EQ(e->shownPreset, 0);
}

TEST_F(TapeEditorTest, BypassFromZeroRestoresFull)
{
    plugin->setParameter(zdtp::kMix, 0.0f);
    TapeEditor* e = shown();
    e->toggleBypass();
    EXPECT_EQ(plugin->getParameter(zdtp::kMix), 100.0f);
}

// The reels are the wow and flutter controls: 200 px (1000 with Shift) sweep
// the whole range, a double-click restores 35 or 30.
TEST_F(TapeEditorTest, ReelsDragWowAndFlutter)
{
    TapeEditor* e = shown();
    const QPointF left = zdtp::layout::kHubs[0];
    const QPointF right = zdtp::layout::kHubs[1];
    EXPECT_EQ(e->reelAt(left + QPointF(41.7, 0)), 0);
    EXPECT_EQ(e->reelAt(left + QPointF(0, 41.9)), -1);
    e->pushParam(zdtp::kWow, 0.0f);
    mouse(*e, QEvent::MouseButtonPress, left);
    mouse(*e, QEvent::MouseMove, left - QPointF(0, 200));
    EXPECT_FLOAT_EQ(plugin->getParameter(zdtp::kWow), 100.0f);
    EXPECT_NEAR(e->knob(zdtp::kWow)->normalised, 1.0, 1e-9);
    mouse(*e, QEvent::MouseButtonRelease, left - QPointF(0, 200));

    e->pushParam(zdtp::kFlutter, 100.0f);
    mouse(*e, QEvent::MouseButtonPress, right, Qt::LeftButton, Qt::ShiftModifier);
    mouse(*e, QEvent::MouseMove, right + QPointF(0, 500), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(plugin->getParameter(zdtp::kFlutter), 50.0f, 1e-3f);
    mouse(*e, QEvent::MouseMove, right + QPointF(0, 1000), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(plugin->getParameter(zdtp::kFlutter), 0.0f);
    mouse(*e, QEvent::MouseButtonRelease, right);

    doubleClick(*e, left);
    doubleClick(*e, right);
    EXPECT_FLOAT_EQ(plugin->getParameter(zdtp::kWow), 35.0f);
    EXPECT_FLOAT_EQ(plugin->getParameter(zdtp::kFlutter), 30.0f);
}

TEST_F(TapeEditorTest, LampsAndTags)
{
    struct LampCase {
        uint32_t id;
        float value;
        int bits; // Wobble 1, Tape 2, Hiss 4, Dust 8, Pops 16, Age 32
    };
    const LampCase cases[] = {
        {zdtp::kPops, 0, 1 | 2 | 4 | 8 | 32},
        {zdtp::kPops, 10, 63},
        {zdtp::kAmount, 0, 0},
        {zdtp::kMix, 0, 0},
        {zdtp::kWow, 0, 63},
        {zdtp::kFlutter, 0, 62},
        {zdtp::kHiss, 0, 1 | 2 | 8 | 16 | 32},
    };
    std::array<float, zdtp::kParamCount> v{};
    for (uint32_t id = 0; id < uint32_t(zdtp::kParamCount); ++id)
        v[id] = zdtp::paramTable()[id].defaultValue;
    for (const LampCase& c : cases) {
        std::array<float, zdtp::kParamCount> w = v;
        if (c.id != zdtp::kPops)
            w[zdtp::kPops] = 10;
        if (c.id == zdtp::kFlutter)
            w[zdtp::kWow] = 0;
        w[c.id] = c.value;
        EXPECT_EQ(zdtp::lampBits(w), c.bits) << c.id << " at " << c.value;
    }

    struct TagCase {
        uint32_t id;
        double value;
        const char* text;
    };
    const TagCase tags[] = {
        {zdtp::kWowRate, 0.55, "0.55 Hz"},
        {zdtp::kFlutterRate, 12, "12.0 Hz"},
        {zdtp::kFlutterRate, 9.5, "9.50 Hz"},
        {zdtp::kDrive, 40, "40% (0.0 dB)"},
        {zdtp::kDrive, 100, "100% (+18.0 dB)"},
        {zdtp::kDrive, 0, "0% (-12.0 dB)"},
        {zdtp::kOutput, -3, "-3.0 dB"},
        {zdtp::kOutput, 2, "+2.0 dB"},
        {zdtp::kOutput, -0.04, "0.0 dB"},
        {zdtp::kDrive, 39.9, "40% (0.0 dB)"},
        {zdtp::kWow, 34.6, "35%"},
    };
    for (const TagCase& t : tags)
        EXPECT_EQ(zdtp::tagText(t.id, t.value), t.text);
}

// A state whose preset index lies outside the table names no preset: the
// face finds the preset from the values, never indexing with it.
TEST_F(TapeEditorTest, StoredIndexOutsideTheTable)
{
    std::vector<unsigned char> blob(size_t(TapePlugin::kStateBytes));
    ASSERT_EQ(plugin->saveState(blob.data(), int(blob.size())), TapePlugin::kStateBytes);
    blob[blob.size() - 4] = 42;
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(plugin->lastPreset(), -1);
    TapeEditor* e = shown();
    EXPECT_EQ(e->shownPreset, 0);
    e->pushParam(zdtp::kAge, 99.0f);
    EXPECT_EQ(e->programText(), "CUSTOM");
}

TEST_F(TapeEditorTest, ProgramMenuOutlivesThePlugin)
{
    TapeEditor* e = shown();
    bool outlived = true;
    ondrel::testfix::destroyPluginWhenMenuShown(parent.get(), plugin, &outlived);
    mouse(*e, QEvent::MouseButtonPress, {500, 107});
    EXPECT_EQ(plugin, nullptr);
    EXPECT_FALSE(outlived);
}

} // namespace
} // namespace tapeeditor
