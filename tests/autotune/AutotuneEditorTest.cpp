// The pitch corrector's rack editor offscreen, on the plug-in class made on
// the test host and parented into the test host's window: controls and
// texts, key and lane edits, presets, live input, the start screen and its
// previews, the ribbon and lens, the rack widgets, and detaching.
#include "AutotuneEditor.h"
#include "AutotunePlugin.h"
#include "AutotunePresets.h"
#include "BarLogo.h"
#include "HostServices.h"
#include "HostWindow.h"
#include "LayoutSweep.h"
#include "PitchDisplays.h"
#include "RackWidgets.h"
#include "TestHost.h"
#include "TimerTick.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zdat::edtest {
namespace {

using ondrel::testfix::tickTimer;

// Builds the event by hand and delivers it with sendEvent, so the handler has run by the time this
// returns and no event loop is needed. Qt does no hit testing on this route: a point outside the
// widget still reaches it.
void press(QWidget* w, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &e);
}

void release(QWidget* w, QPointF at)
{
    // A release names the left button as the cause but reports no button as still held, which is
    // how Qt describes the state after the event.
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Sent with the left button held, so a widget sees a drag. The ribbon test uses it for hovering as
// well.
void move(QWidget* w, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &e);
}

// The widget must survive its own press, because the release is sent to the same pointer. Handlers
// that close a screen therefore have to delete it later, not inside the press.
void click(QWidget* w, QPointF at)
{
    press(w, at);
    release(w, at);
}

// Sends a vertical turn at the widget's middle. The delta is in eighths of a degree, so 120 is one
// notch of an ordinary wheel and a negative value turns it down.
void wheel(QWidget* w, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Settings in a temporary folder, so the user's own are never read or
// written; the start screen is skipped unless a test asks for it.
class AutotuneEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here leaves SetUp before the plug-in exists. TearDown still runs
        // then, which is one reason for its null check.
        ASSERT_TRUE(dir_.isValid());
        // The path applies to settings objects made afterwards, so this has to come before the
        // first QSettings().
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings().clear();
        QSettings().setValue("OndrelAutotune/skipStartScreen", true);
        window = std::make_unique<ondrel::testhost::HostWindow>();
        window->liveInputState = 0;
        plugin = new AutotunePlugin(&host);
        // The block size must match the 256 frames that feed() passes to process().
        plugin->prepare(48000.0, 256);
    }
    void TearDown() override
    {
        // The pointer is null when a test has destroyed the plug-in itself. The plug-in goes
        // before the window because destroying it deletes the registered editor, which is a child
        // of that window.
        if (plugin)
            plugin->destroy();
        window.reset();
        QSettings().clear();
    }

    // Gives window and editor the editor's own size hint, so positions in the tests refer to a
    // known layout. Qt counts a child as visible only when its ancestors are shown too, hence both
    // show() calls. While an editor is registered, createEditor returns that same one, so a test
    // wanting a second editor deletes the first.
    AutotuneEditor* open(bool show = true)
    {
        auto* e = static_cast<AutotuneEditor*>(plugin->createEditor(window.get()));
        window->resize(e->sizeHint());
        e->resize(e->sizeHint());
        if (show) {
            window->show();
            e->show();
        }
        return e;
    }

    // Reads the parameter back from the plug-in, so a check on it proves that an edit arrived
    // there and did not just change the widget.
    float value(ParamId id) const { return plugin->getParameter(id); }

    // Looks the knob up by parameter id and gives null for a parameter without a knob. Callers use
    // the result unchecked, so they may pass only the ten ids that the first test lists.
    rack::RackKnob* knob(AutotuneEditor* e, uint32_t id)
    {
        for (rack::RackKnob* k : e->knobs())
            if (k->info.id == id)
                return k;
        return nullptr;
    }

    // Silence or a tone through the plug-in, in host-sized blocks.
    void feed(double seconds, double hz = 0.0)
    {
        // One input buffer serves both channels, so the plug-in hears a mono signal.
        std::vector<float> in(256), left(256), right(256);
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        // Only whole blocks are run and the rest is dropped: 0.01 s is 1.875 blocks and gives one,
        // 0.1 s is 18.75 and gives 18. Anything shorter than 256 frames processes nothing.
        const int blocks = int(seconds * 48000.0 / 256.0);
        for (int b = 0; b < blocks; ++b) {
            // The phase is taken from the frame's position in the whole call, b * 256 + i, so the
            // sine runs on across block borders. It starts again at zero with the next call of
            // feed().
            for (int i = 0; i < 256; ++i)
                in[size_t(i)] = hz > 0 ? 0.3f * float(std::sin(2.0 * M_PI * hz * double(b * 256 + i) / 48000.0)) : 0.0f;
            plugin->process(ins, outs, 256);
        }
    }

    // Removes the settings folder when the fixture is destroyed, after TearDown has cleared the
    // settings.
    QTemporaryDir dir_;
    ondrel::testhost::TestHost host;
    std::unique_ptr<ondrel::testhost::HostWindow> window;
    // Owned by the fixture but freed through destroy(), never by delete. A test that replaces it
    // must destroy the old one first, and one that destroys it for good must set this to null.
    AutotunePlugin* plugin = nullptr;
};

TEST_F(AutotuneEditorTest, BuildsTheRackUnitWithItsControls)
{
    AutotuneEditor* e = open();
    EXPECT_EQ(e->objectName(), "AutotuneRoot");
    EXPECT_EQ(e->sizeHint(), QSize(1060, 500));
    // Asking again while the editor is open hands back the same object and not a second one.
    EXPECT_EQ(plugin->createEditor(window.get()), e);
    ASSERT_EQ(e->knobs().size(), 10);
    ASSERT_EQ(e->advancedKnobs().size(), 6);
    // The order of knobs() is part of the check, because the loop compares position by position.
    const std::vector<uint32_t> order = {kRetuneSpeed, kFlexTune,  kHumanize, kTracking, kNaturalVibrato,
                                         kFormant,     kTranspose, kDetune,   kMix,      kOutput};
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(e->knobs()[qsizetype(i)]->info.id, order[i]);
    EXPECT_EQ(knob(e, kRetuneSpeed)->caption, "Retune");
    EXPECT_EQ(knob(e, kRetuneSpeed)->property("zdpParamName").toString(), "Retune");
    EXPECT_EQ(knob(e, kRetuneSpeed)->toolTip(), "Retune Speed");
    EXPECT_EQ(knob(e, kNaturalVibrato)->caption, "Vibrato");
    EXPECT_EQ(knob(e, kHumanize)->property("zdpParamId").toUInt(), uint32_t(kHumanize));
    EXPECT_EQ(knob(e, kRetuneSpeed)->diameter, 50);
    EXPECT_EQ(knob(e, kMix)->diameter, 34);
    // The selects of one parameter carry its tag; the preset select and the
    // buttons edit none.
    const std::pair<QWidget*, uint32_t> selects[] = {
        {e->keySelect(), kKey}, {e->scaleSelect(), kScale}, {e->inputSelect(), kInputType}};
    for (const auto& [select, id] : selects) {
        EXPECT_EQ(select->property("zdpParamId").toUInt(), id);
        EXPECT_EQ(select->property("zdpParamName").toString(), QString::fromUtf8(paramTable()[id].name));
    }
    for (QWidget* w : {static_cast<QWidget*>(e->presetSelect()), static_cast<QWidget*>(e->moreButton()),
                       static_cast<QWidget*>(e->micButton())})
        EXPECT_FALSE(w->property("zdpParamId").isValid());
    // Three special choices come first, then twelve major and twelve minor keys. A key's data is
    // 16 plus its root for major and 32 plus its root for minor, with C as 0, so entry 3 is C
    // major and the last is B minor, 43. The special choices have negative data.
    EXPECT_EQ(e->keySelect()->items.size(), 27);
    EXPECT_EQ(e->keySelect()->items[3].data.toInt(), 16);
    EXPECT_EQ(e->keySelect()->items[26].text, "B minor");
    EXPECT_EQ(e->keySelect()->items[26].data.toInt(), 32 + 11);
}

TEST_F(AutotuneEditorTest, KnobTextsFollowTheirFormulas)
{
    AutotuneEditor* e = open();
    // The retune texts fit 400 * (v / 100) squared: 50 gives 100 ms, 100 gives 400 ms, and 4 would
    // give 0.64 ms, which already reads as instant. The formant texts fit 0.032 semitones per
    // unit, so 50 gives +1.6 and -100 gives -3.2.
    const struct {
        uint32_t id;
        float v;
        const char* text;
    } cases[] = {{kRetuneSpeed, 0, "INSTANT"},
                 {kRetuneSpeed, 4, "INSTANT"},
                 {kRetuneSpeed, 50, "100 MS"},
                 {kRetuneSpeed, 100, "400 MS"},
                 {kTranspose, 0, "OFF"},
                 {kTranspose, 7, "+7 ST"},
                 {kTranspose, -12, "-12 ST"},
                 {kFormant, 50, "+1.6 ST"},
                 {kFormant, -100, "-3.2 ST"},
                 {kDetune, 441.25f, "441.3"},
                 {kMix, 50, "50%"}};
    for (const auto& c : cases) {
        rack::RackKnob* k = knob(e, c.id);
        // The field is set directly, which reports no edit; only the formatting is under test
        // here.
        k->value = c.v;
        EXPECT_EQ(k->valueText(), c.text) << c.id << " " << c.v;
    }
}

TEST_F(AutotuneEditorTest, ShowsTheLatencyInMilliseconds)
{
    AutotuneEditor* e = open();
    tickTimer(*e->timer());
    EXPECT_EQ(e->latencyDisplay()->label, "LAT");
    EXPECT_EQ(e->latencyDisplay()->value, "23.1 ms"); // 1107 / 48000 s
    plugin->setParameter(kInputType, 4);              // "Bass": 2933 samples
    // Comes to a single block, so the plug-in has processed once with the new input type before
    // the display is refreshed.
    feed(0.01);
    tickTimer(*e->timer());
    EXPECT_EQ(e->latencyDisplay()->value, "61.1 ms");
}

TEST_F(AutotuneEditorTest, MicButtonFollowsTheHostsLiveInputState)
{
    // The states as the button shows them: 0 offers no live input and hides it, 1 has no device, 2
    // is ready, 3 is running and lights it. The ribbon's hint mentions the microphone for each
    // state but 0.
    const struct {
        int state;
        bool visible, lit;
        const char* tip;
    } cases[] = {{0, false, false, nullptr},
                 {1, true, false, "No audio input is available. Pick an input device in Settings > Audio."},
                 {2, true, false, "Hear your microphone through Autotune, live."},
                 {3, true, true, "Your microphone is coming through Autotune. Click to stop."}};
    for (const auto& c : cases) {
        window->liveInputState = c.state;
        AutotuneEditor* e = open();
        // The button takes its state from a timer tick, not from the opening of the editor, so one
        // tick is needed before looking.
        tickTimer(*e->timer());
        EXPECT_EQ(e->micButton()->isVisible(), c.visible) << c.state;
        EXPECT_EQ(e->micButton()->checked, c.lit) << c.state;
        EXPECT_EQ(e->ribbon()->hintNamesMic, c.state != 0) << c.state;
        if (c.tip) {
            // Only the start of the tip is fixed; more text may follow it.
            EXPECT_TRUE(e->micButton()->toolTip().startsWith(c.tip)) << c.state;
        }
        // Without this the next open() would return the same editor, and the case would not begin
        // from a newly built one.
        delete e;
    }
}

TEST_F(AutotuneEditorTest, MicButtonAsksTheHostAndShowsWhatItReports)
{
    window->liveInputState = 2;
    AutotuneEditor* e = open();
    tickTimer(*e->timer());
    // Opening and the first tick have already called the host. Clearing those calls makes the
    // click's own request the first entry.
    window->clearCalls();
    // The host is set to answer "running" before the click. The button lights because the editor
    // asks for the state after its request, so the order of the two recorded calls matters.
    window->liveInputState = 3;
    click(e->micButton(), QPointF(10, 10));
    ASSERT_GE(window->calls().size(), 2u);
    EXPECT_EQ(window->calls()[0].name, "zdpSetLiveInput");
    EXPECT_EQ(window->calls()[0].args, QVariantList{true});
    EXPECT_EQ(window->calls()[1].name, "zdpLiveInputState");
    EXPECT_TRUE(e->micButton()->checked);
}

TEST_F(AutotuneEditorTest, AnEditorOutsideAHostWindowNeverShowsTheMic)
{
    QWidget plain;
    auto* e = static_cast<AutotuneEditor*>(plugin->createEditor(&plain));
    plain.show();
    for (int i = 0; i < 20; ++i)
        tickTimer(*e->timer());
    EXPECT_FALSE(e->micButton()->isVisible());
    // Detaches the editor from the plug-in before it is deleted. The deletion also comes before
    // the plain parent leaves scope, so the parent finds no child to delete a second time.
    plugin->editorClosed();
    delete e;
}

TEST_F(AutotuneEditorTest, KeyChoicesWriteKeyScaleMaskAndMode)
{
    // In a scale mask, bit n stands for the note n semitones above the key. 2741 has bits 0, 2, 4,
    // 5, 7, 9 and 11, the major scale; 1453 has 0, 2, 3, 5, 7, 8 and 10, the natural minor; 4095
    // has all twelve. Mode 0 is a fixed key and 1 a running key search. The search starts from C
    // major whatever scale was set before, here 5.
    const struct {
        int data;
        float scaleBefore;
        float key, scale, mask, mode;
        const char* text;
    } cases[] = {{32 + 2, 0, 2, 2, 1453, 0, "D minor"},
                 {16 + 7, 0, 7, 1, 2741, 0, "G major"},
                 {-1, 5, 0, 1, 2741, 1, "Auto: listening 6s"},
                 {-2, 1, 0, 0, 4095, 0, "Any note"}};
    for (const auto& c : cases) {
        // Set before the editor opens, so each case has to change the scale from a known value and
        // the key from C.
        plugin->setParameter(kScale, c.scaleBefore);
        plugin->setParameter(kKey, 0);
        AutotuneEditor* e = open();
        e->onKeyChosen(c.data);
        EXPECT_EQ(value(kKey), c.key) << c.data;
        EXPECT_EQ(value(kScale), c.scale) << c.data;
        EXPECT_EQ(value(kScaleMask), c.mask) << c.data;
        EXPECT_EQ(value(kAutoKey), c.mode) << c.data;
        EXPECT_EQ(e->keySelect()->displayText, c.text) << c.data;
        EXPECT_EQ(e->keySelect()->shownText(), c.text) << c.data;
        delete e;
    }
}

TEST_F(AutotuneEditorTest, AutoKeyCountsDownWhileListening)
{
    plugin->setParameter(kScale, 6);
    AutotuneEditor* e = open();
    e->onKeyChosen(-1);
    EXPECT_EQ(e->keySelect()->displayText, "Auto: listening 6s");
    feed(2.5, 261.63); // voiced C4
    e->refreshKeyState();
    // The expected text is worked out from the engine's own count, because only voiced time counts
    // and detection does not have to begin with the first sample. After 2.4 voiced seconds, for
    // example, 3.6 are left and the display shows 4.
    const double left = std::ceil(6.0 - plugin->engine().voicedSeconds());
    // Holds only once at least one full second was heard as voiced, since the rest is rounded up.
    // Without it the test could pass on a display that never moved.
    EXPECT_LT(left, 6.0);
    EXPECT_EQ(e->keySelect()->displayText, QStringLiteral("Auto: listening %1s").arg(int(std::max(0.0, left))));
}

TEST_F(AutotuneEditorTest, SongKeyWithoutAProjectKeyShowsEveryLane)
{
    // Must exist before the new plug-in is built. The one made in SetUp came too early to find the
    // function, so it is replaced below.
    ondrel::testhost::HostServices services;
    plugin->destroy();
    plugin = new AutotunePlugin(&host); // takes the published project-key function
    plugin->prepare(48000.0, 256);
    plugin->setParameter(kScale, 1);
    plugin->setParameter(kScaleMask, 2741);
    AutotuneEditor* e = open();
    e->onKeyChosen(-3);
    EXPECT_EQ(value(kAutoKey), 3.0f);
    feed(0.1);
    e->refreshFromPlugin();
    EXPECT_EQ(e->keySelect()->displayText, "Song key: none set");
    // The mask set above would light seven lanes. With no song key to follow, the ribbon has to
    // show all twelve instead.
    EXPECT_EQ(e->ribbon()->scaleMask, 4095u);
}

TEST_F(AutotuneEditorTest, AKeyOutsideItsRangeNeverLeavesTheNameTable)
{
    AutotuneEditor* e = open();
    plugin->setParameter(kAutoKey, 0);
    plugin->setParameter(kScale, 3);
    // One key below the range, one above it and the highest valid one. Only the scale's name at
    // the end is checked, so the test leaves open which root a wrong key settles on.
    for (float key : {-5.0f, 40.0f, 11.0f}) {
        plugin->setParameter(kKey, key);
        EXPECT_TRUE(e->keyDisplayText().endsWith("Harmonic Minor")) << key;
    }
}

TEST_F(AutotuneEditorTest, LaneClicksEditTheMasks)
{
    plugin->setParameter(kAutoKey, 0);
    plugin->setParameter(kKey, 2); // D major
    plugin->setParameter(kScale, 1);
    plugin->setParameter(kScaleMask, 2741);
    AutotuneEditor* e = open();
    AutotuneRibbon* r = e->ribbon();
    const QRectF plot = r->plotRect();
    // Finds the height of a lane by pitch class. The search covers the 23 notes above the lowest
    // one, enough for every pitch class, and skips the lowest because the view's edge may cut it.
    // The -1 after the loop would lie above the plot and make the click miss.
    const auto laneOf = [&](int pitchClass) {
        for (int note = r->lowest + 1; note < r->lowest + 24; ++note)
            if (wrap12(note) == pitchClass)
                return r->yForMidi(note, plot);
        return -1.0;
    };
    // Both masks count from the key and not from C. With D as the key, F# is 6 - 2 = 4 and A is 9
    // - 2 = 7. Scale 14 is the entry for an edited mask, and it stays even when the second click
    // restores the exact major mask.
    const struct {
        int pitchClass;
        bool strip;
        float scaleMask, bypassMask, scale;
    } steps[] = {
        {6, false, 2741 ^ (1 << 4), 0, 14}, // F#, degree 4 of D, leaves the scale
        {6, false, 2741, 0, 14},            // and comes back
        {9, true, 2741, 1 << 7, 14},        // A in the strip: only the bypass mask
        {9, true, 2741, 0, 14},
    };
    for (const auto& s : steps) {
        // Ten pixels past the right edge lies in the strip beside the plot, where a click toggles
        // bypass instead of scale membership.
        const double x = s.strip ? plot.right() + 10 : plot.center().x();
        click(r, QPointF(x, laneOf(s.pitchClass)));
        EXPECT_EQ(value(kScaleMask), s.scaleMask) << s.pitchClass;
        EXPECT_EQ(value(kBypassMask), s.bypassMask) << s.pitchClass;
        EXPECT_EQ(value(kScale), s.scale);
        EXPECT_EQ(value(kAutoKey), 0.0f);
        // The ribbon's own copies must follow the parameters after each click, since the lanes
        // show these.
        EXPECT_EQ(r->bypassMask, uint32_t(s.bypassMask));
        EXPECT_EQ(r->scaleMask, uint32_t(s.scaleMask));
    }
    EXPECT_EQ(e->scaleSelect()->current, 14);
    // Left of the plot nothing happens; the only note left cannot go.
    click(r, QPointF(plot.left() - 5, laneOf(6)));
    EXPECT_EQ(value(kScaleMask), 2741.0f);
    // Leaves F# as the only note. Toggling it would give 16 ^ 16 = 0, a scale without any notes,
    // so the click has to be refused.
    plugin->setParameter(kScaleMask, 1 << 4);
    click(r, QPointF(plot.center().x(), laneOf(6)));
    EXPECT_EQ(value(kScaleMask), float(1 << 4));
}

TEST_F(AutotuneEditorTest, ThePresetSelectRecognisesPresets)
{
    AutotuneEditor* e = open();
    // Writes the values one by one instead of calling applyPreset(), which shows that a preset is
    // recognised by its values and not by a remembered choice.
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        plugin->setParameter(id, presetTable()[2].values[id]);
    e->refreshFromPlugin();
    EXPECT_EQ(e->presetSelect()->shownText(), "Hard Tune");
    // While the key search runs, Key and the scale mask are its own.
    plugin->setParameter(kKey, 5);
    plugin->setParameter(kScaleMask, 2741);
    e->refreshFromPlugin();
    EXPECT_EQ(e->presetSelect()->shownText(), "Hard Tune");
    wheel(knob(e, kHumanize), 120);
    // One notch moves a knob by 2.5 percent of its range, so Humanize goes from 0 to 2.5. That
    // single difference is enough to lose the preset's name.
    EXPECT_EQ(value(kHumanize), 2.5f);
    e->refreshFromPlugin();
    EXPECT_EQ(e->presetSelect()->current, -1);
    EXPECT_EQ(e->presetSelect()->shownText(), "Custom");
    // No preset has Auto Key 0, so a fixed key reads "Custom".
    e->applyPreset(2);
    EXPECT_EQ(e->presetSelect()->shownText(), "Hard Tune");
    e->onKeyChosen(16);
    EXPECT_EQ(e->presetSelect()->shownText(), "Custom");
}

TEST_F(AutotuneEditorTest, PresetsKeepAFollowedKey)
{
    // In mode 2 the key was found by the search and is kept, so neither the key nor the mode is
    // written. A preset's scale and mask still replace the found ones, except with Locked to Key.
    // In the other modes the preset overwrites all of these.
    const struct {
        float mode, key, scale, mask;
        int preset;
        float wantKey, wantScale, wantMask, wantMode;
    } cases[] = {
        {2, 2, 2, 1453, 6, 2, 2, 1453, 2}, // Locked to Key keeps the found D minor
        {2, 2, 2, 1453, 2, 2, 0, 4095, 2}, // Hard Tune replaces the scale, keeps the key
        {0, 5, 0, 4095, 3, 0, 2, 1453, 1}, // Rap Lead writes all sixteen
        {3, 5, 1, 2741, 4, 0, 0, 4095, 1}, // a song key is no longer followed
    };
    for (const auto& c : cases) {
        plugin->setParameter(kAutoKey, c.mode);
        plugin->setParameter(kKey, c.key);
        plugin->setParameter(kScale, c.scale);
        plugin->setParameter(kScaleMask, c.mask);
        AutotuneEditor* e = open();
        // Cleared after opening, so that only the edits made by the preset are counted below.
        host.changes.clear();
        e->applyPreset(c.preset);
        EXPECT_EQ(value(kKey), c.wantKey) << c.preset;
        EXPECT_EQ(value(kScale), c.wantScale) << c.preset;
        EXPECT_EQ(value(kScaleMask), c.wantMask) << c.preset;
        EXPECT_EQ(value(kAutoKey), c.wantMode) << c.preset;
        // Key, scale, scale mask and mode are compared with the table above; the remaining
        // parameters must match the preset in every case.
        for (uint32_t id = kInputType; id <= kBypassMask; ++id)
            if (id != kScaleMask) {
                EXPECT_EQ(value(ParamId(id)), presetTable()[size_t(c.preset)].values[id]) << id;
            }
        // Each written parameter counts, even when its value stays the same. A preset has sixteen:
        // mode 2 leaves out key and mode, which makes 14, and Locked to Key also leaves out scale
        // and mask, which makes 12.
        EXPECT_EQ(host.changes.size(), c.mode == 2 ? (c.wantScale == c.scale ? 12u : 14u) : 16u) << c.preset;
        delete e;
    }
}

TEST_F(AutotuneEditorTest, MoreShowsTheDetailControlsAndRemembersIt)
{
    AutotuneEditor* e = open();
    // The settings were cleared in SetUp, so nothing is remembered yet and the detail controls
    // start hidden.
    EXPECT_FALSE(e->scaleSelect()->isVisible());
    EXPECT_FALSE(knob(e, kFlexTune)->isVisible());
    EXPECT_TRUE(knob(e, kHumanize)->isVisible());
    EXPECT_EQ(e->moreButton()->label, "More");
    click(e->moreButton(), QPointF(10, 10));
    EXPECT_TRUE(e->scaleSelect()->isVisible());
    EXPECT_TRUE(e->inputSelect()->isVisible());
    for (rack::RackKnob* k : e->advancedKnobs())
        EXPECT_TRUE(k->isVisible());
    EXPECT_EQ(e->moreButton()->label, "Less");
    EXPECT_EQ(e->moreButton()->toolTip(), "Hide the detail controls");
    EXPECT_TRUE(AutotuneEditor::advancedRemembered());
    // The second editor has to be a new one, so that its open detail controls can only come from
    // the stored setting.
    delete e;
    AutotuneEditor* again = open();
    EXPECT_TRUE(again->scaleSelect()->isVisible());
    EXPECT_TRUE(again->moreButton()->checked);
}

// The top bar in each of its states (detail controls shown or not, live
// input offered or not) fits its row at the size hint and at the minimum a
// host reads on opening, in a light and a dark palette and with 10 and 16 px
// host fonts: the Mic button appears on the first tick without anything in
// the bar overlapping, the lock-up included.
TEST_F(AutotuneEditorTest, TheTopBarFitsItsRowInEveryState)
{
    for (const bool advanced : {false, true})
        for (const int live : {0, 2}) {
            // Stored before the sweep opens its editors, because an editor takes the remembered
            // choice when it is built.
            QSettings().setValue("OndrelAutotune/showMore", advanced);
            // Adds the state to each failure message; otherwise the four runs could not be told
            // apart.
            SCOPED_TRACE("detail " + std::to_string(advanced) + ", live input " + std::to_string(live));
            ondrel::testfix::sweepLayouts({
                .open = [this](QWidget* host) { return plugin->createEditor(host); },
                .dress = [](QWidget* editor) { tickTimer(*static_cast<AutotuneEditor*>(editor)->timer()); },
                .makeHost =
                    [live] {
                        // The sweep makes its own windows, so the live input state has to be set
                        // on each of them; the fixture's window plays no part here.
                        auto host = std::make_unique<ondrel::testhost::HostWindow>();
                        host->liveInputState = live;
                        // The pointer is converted by name because the lambda's return type has to
                        // be a plain widget pointer, not one to the window class.
                        return std::unique_ptr<QWidget>(std::move(host));
                    },
                .more =
                    [live](QWidget* editor, const std::string& where) {
                        // Visibility is asked relative to the editor, so the answer does not
                        // depend on whether the window around it is on screen.
                        const auto* e = static_cast<const AutotuneEditor*>(editor);
                        EXPECT_EQ(e->micButton()->isVisibleTo(e), live != 0)
                            << where << ": the Mic button does not follow the host";
                        const QWidget* bar[] = {e->logo(),         e->micButton(), e->latencyDisplay(),
                                                e->presetSelect(), e->keySelect(), e->scaleSelect(),
                                                e->inputSelect(),  e->moreButton()};
                        // Starting j after i compares each pair once: eight widgets make 28 pairs.
                        // Hidden widgets are left out, since they may keep an old place.
                        for (size_t i = 0; i < std::size(bar); ++i)
                            for (size_t j = i + 1; j < std::size(bar); ++j)
                                if (bar[i]->isVisibleTo(e) && bar[j]->isVisibleTo(e)) {
                                    // Both rectangles are mapped into the editor first; geometry()
                                    // counts from each widget's own parent and could not be
                                    // compared directly.
                                    EXPECT_FALSE(ondrel::testfix::rectIn(bar[i], e).intersects(
                                        ondrel::testfix::rectIn(bar[j], e)))
                                        << where << ": " << ondrel::testfix::describe(bar[i], e) << " and "
                                        << ondrel::testfix::describe(bar[j], e) << " overlap";
                                }
                    },
            });
        }
}

// The lock-up shows whole where the bar has room for it and gives way to its
// mark alone when the Mic button and the detail controls join the bar.
TEST_F(AutotuneEditorTest, TheLockUpGivesWayToItsMarkWhenTheBarIsShort)
{
    // Live input is offered, but the button only appears with the tick further down. The first
    // checks therefore see a bar that still has room.
    window->liveInputState = 2;
    AutotuneEditor* e = open();
    ondrel::testfix::settle();
    // Scaling 27 units to 24 px gives 176 * 24 / 27 = 156.4, so 156 px wide. The mark alone comes
    // to 26 * 24 / 27 = 23.1, for which the minimum allows 24.
    EXPECT_EQ(e->logo()->width(), 156) << "176 x 27 units at 24 px";
    EXPECT_FALSE(e->logo()->showsMarkOnly());
    EXPECT_EQ(e->logo()->minimumSizeHint(), QSize(24, 24)) << "the mark's 26 units";
    tickTimer(*e->timer());
    e->setAdvancedVisible(true, false);
    ondrel::testfix::settle();
    ASSERT_TRUE(e->micButton()->isVisible());
    EXPECT_TRUE(e->logo()->showsMarkOnly());
    QImage drawn(e->logo()->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // Only children are asked for and not the window background, so a pixel that is not
    // transparent comes from the logo's own drawing.
    e->logo()->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starts two pixels right of the 24 px mark, which leaves room for its soft edge.
    for (int x = 26; x < drawn.width(); ++x)
        for (int y = 0; y < drawn.height(); ++y)
            ASSERT_EQ(qAlpha(drawn.pixel(x, y)), 0) << "only the mark is drawn, found ink at " << x << "," << y;
    e->setAdvancedVisible(false, false);
    ondrel::testfix::settle();
    EXPECT_FALSE(e->logo()->showsMarkOnly()) << "room again at 1060 px";
}

TEST_F(AutotuneEditorTest, HistoryAndLiveValuesReachTheDisplays)
{
    AutotuneEditor* e = open();
    // Brings the ribbon up to date first, so the count taken next is a common starting point for
    // ribbon and engine.
    tickTimer(*e->timer());
    const uint32_t before = e->ribbon()->written;
    feed(0.5, 440.0);
    tickTimer(*e->timer());
    EXPECT_EQ(e->ribbon()->written - before, plugin->engine().historyCount() - before);
    EXPECT_TRUE(e->ribbon()->signal);
    EXPECT_TRUE(e->ribbon()->voiced);
    // 440 Hz is MIDI note 69. Ribbon and lens must agree on it, as both are fed from the same
    // tick.
    EXPECT_EQ(e->ribbon()->targetNote, 69);
    EXPECT_EQ(e->lens()->target, 69);
    // A jump past the ring pushes only its newest 1024 entries.
    const uint32_t at = e->ribbon()->written;
    feed(26.0);
    // Makes sure the gap is far larger than the ring's 1024 entries; with a smaller one the next
    // check would say nothing about the limit.
    ASSERT_GT(plugin->engine().historyCount() - at, 5000u);
    tickTimer(*e->timer());
    // The ribbon counts what was pushed, not what the engine recorded, so from here on the two
    // counters differ.
    EXPECT_EQ(e->ribbon()->written - at, 1024u);
}

TEST_F(AutotuneEditorTest, TheNoSignalHintComesAfterFourSilentSecondsAndGoesForGood)
{
    ondrel::testhost::HostServices services(33);
    AutotuneEditor* e = open();
    e->applyFramePacing();
    // Four seconds at 33 ms a frame are 4000 / 33 = 121.2 ticks, rounded up to 122. The 121 ticks
    // below must therefore show nothing, and the next one must show the hint.
    EXPECT_EQ(e->noSignalTickLimit(), 122);
    EXPECT_EQ(e->slowRefreshPeriod(), 8);
    // onTick() is called directly, so the test controls the exact number of ticks and does not
    // wait for real time.
    for (int i = 0; i < 121; ++i)
        e->onTick();
    EXPECT_FALSE(e->ribbon()->noSignalHint);
    e->onTick();
    EXPECT_TRUE(e->ribbon()->noSignalHint);
    feed(0.1, 440.0);
    e->onTick();
    EXPECT_FALSE(e->ribbon()->noSignalHint);
    // Silence again, followed by more ticks than the limit. The hint stays away because a signal
    // has been heard once.
    feed(5.0);
    for (int i = 0; i < 200; ++i)
        e->onTick();
    EXPECT_FALSE(e->ribbon()->noSignalHint);
}

TEST_F(AutotuneEditorTest, TheStartScreenOpensOnceForAFreshInstance)
{
    // Undoes the fixture's default, which would keep the start screen closed.
    QSettings().setValue("OndrelAutotune/skipStartScreen", false);
    AutotuneEditor* e = open();
    ASSERT_NE(e->startScreen(), nullptr);
    EXPECT_EQ(e->startScreen()->geometry(), e->rect());
    EXPECT_EQ(e->startScreen()->tiles.size(), 9);
    // The chooser is deleted later and not within the click, so a guarded pointer is needed to see
    // when it has gone.
    QPointer<PresetChooser> chooser = e->startScreen();
    // Tick "Skip this next time", then pick "Pop Polish".
    click(chooser->skip, QPointF(10, 10));
    click(chooser->tiles[4], QPointF(20, 20));
    // The editor lets go of its chooser at once, although the object itself lives on until the
    // deferred deletion below.
    EXPECT_EQ(e->startScreen(), nullptr);
    EXPECT_EQ(e->presetSelect()->shownText(), "Pop Polish");
    EXPECT_EQ(value(kRetuneSpeed), 14.0f);
    EXPECT_TRUE(PresetChooser::suppressed());
    EXPECT_EQ(PresetChooser::rememberedPreset(), 4);
    // No event loop runs in the test, so the deletion scheduled by the click has to be delivered
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(chooser.isNull());
    // The next instance starts with it and offers no start screen.
    AutotunePlugin* next = new AutotunePlugin(&host);
    EXPECT_EQ(next->getParameter(kRetuneSpeed), 14.0f);
    EXPECT_EQ(next->getParameter(kNaturalVibrato), 55.0f);
    // TearDown knows only the fixture's own plug-in, so this second instance has to be destroyed
    // here.
    next->destroy();
}

TEST_F(AutotuneEditorTest, KeepingTheCurrentSettingsWritesNothingUnlessSkipIsTicked)
{
    // Also removes the skip setting made in SetUp. With the key missing, the start screen opens,
    // as it would for a first use.
    QSettings().clear();
    AutotuneEditor* e = open();
    ASSERT_NE(e->startScreen(), nullptr);
    host.changes.clear();
    click(e->startScreen()->keep, QPointF(10, 10));
    EXPECT_EQ(e->startScreen(), nullptr);
    EXPECT_TRUE(host.changes.empty());
    // Closing the screen without a tick must leave both keys absent, and not written with a
    // default value.
    EXPECT_FALSE(QSettings().contains("OndrelAutotune/skipStartScreen"));
    EXPECT_FALSE(QSettings().contains("OndrelAutotune/startPreset"));
}

TEST_F(AutotuneEditorTest, ARestoredStateClosesOrPreventsTheStartScreen)
{
    QSettings().clear();
    // Called with no buffer, saveState only returns the size it needs; the second call then fills
    // a buffer of that size.
    std::vector<char> blob(size_t(plugin->saveState(nullptr, 0)));
    plugin->saveState(blob.data(), int(blob.size()));
    AutotuneEditor* e = open();
    ASSERT_NE(e->startScreen(), nullptr);
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    // Loading a state while the screen is open closes it at once, since there is nothing left to
    // choose.
    EXPECT_EQ(e->startScreen(), nullptr);
    delete e;
    AutotuneEditor* again = open();
    EXPECT_EQ(again->startScreen(), nullptr); // the state was restored
}

TEST_F(AutotuneEditorTest, TheStartScreensCardAndTilesFollowTheEditorsSize)
{
    // The card keeps 16 px from the edges up to 852 x 434 and is centred beyond that: (1060 - 852)
    // / 2 = 104 and (500 - 434) / 2 = 33. Three tiles share its width, less 16 px at each side and
    // two gaps of 8: (768 - 48) / 3 = 240 and (852 - 48) / 3 = 268. Tiles begin 54 px below the
    // card's top, and the buttons 41 px above its bottom.
    const struct {
        int w, h;
        QRect card, first, second;
        int buttonsTop;
    } cases[] = {{800, 400, {16, 16, 768, 368}, {32, 70, 240, 81}, {280, 70, 240, 81}, 343},
                 {800, 280, {16, 16, 768, 248}, {32, 70, 240, 46}, {280, 70, 240, 46}, 223},
                 {1060, 500, {104, 33, 852, 434}, {120, 87, 268, 103}, {396, 87, 268, 103}, 426}};
    for (const auto& c : cases) {
        PresetChooser chooser(kAccent, nullptr);
        chooser.resize(c.w, c.h);
        // A hidden widget gets its resize event only when it is shown, so the layout is not
        // certain before this.
        chooser.show();
        EXPECT_EQ(chooser.cardRect(), c.card) << c.w << "x" << c.h;
        EXPECT_EQ(chooser.tiles[0]->geometry(), c.first) << c.w << "x" << c.h;
        EXPECT_EQ(chooser.tiles[1]->geometry(), c.second) << c.w << "x" << c.h;
        EXPECT_EQ(chooser.skip->geometry(), QRect(c.card.x() + 16, c.buttonsTop, chooser.skip->sizeHint().width(), 24));
        // QRect::right() is the last pixel inside, so one is added to get the outer edge. That
        // edge lies 18 px inside the card: with the card ending at 784, it is 766.
        EXPECT_EQ(chooser.keep->geometry().right() + 1, c.card.x() + c.card.width() + 32 - 50) << c.w;
        EXPECT_EQ(chooser.keep->geometry().top(), c.buttonsTop);
    }
}

TEST(AutotunePreview, PreviewsAreComputedOnceAndShowTheCorrection)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_LE(presetPreview(i).size(), 1024u);
    // A second request, as a later chooser makes, computes nothing again: a
    // computed list would come in a buffer of its own.
    std::vector<const PitchPoint*> firstData;
    for (int i = 0; i < 9; ++i)
        firstData.push_back(presetPreview(i).data());
    const std::vector<PitchPoint>* first = &presetPreview(2);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(presetPreview(i).data(), firstData[size_t(i)]) << i;
    EXPECT_EQ(&presetPreview(2), first);
    // An index outside the nine presets gives an empty list instead of reading past the table.
    EXPECT_TRUE(presetPreview(-1).empty());
    EXPECT_TRUE(presetPreview(9).empty());

    // Hard Tune holds the sung D (61.7, vibrato +-0.3) on 62 once it is
    // voiced; the sung line keeps the flat pitch.
    const std::vector<PitchPoint>& hard = presetPreview(2);
    int voiced = 0;
    // Begins in the middle, so the correction has had time to settle. Unvoiced points are passed
    // over because they carry no pitch to compare.
    for (size_t i = hard.size() / 2; i < hard.size(); ++i)
        if (hard[i].voiced > 0.5f) {
            ++voiced;
            EXPECT_NEAR(hard[i].output, 62.0f, 0.05f) << i;
            // The sung line swings between 61.4 and 62.0; the tolerance of 0.45 leaves some room
            // around that.
            EXPECT_NEAR(hard[i].sung, 61.7f, 0.45f) << i;
        }
    // Guards against a loop that checked nothing. A third of all points is two thirds of the half
    // examined.
    EXPECT_GT(voiced, int(hard.size()) / 3);
}

TEST_F(AutotuneEditorTest, ClosingTheEditorDetachesIt)
{
    AutotuneEditor* e = open();
    QPointer<AutotuneEditor> guard(e);
    // Stands for the host closing the editor: the widget still exists, but the plug-in no longer
    // knows it and its timer is stopped.
    plugin->editorClosed();
    EXPECT_FALSE(e->timer()->isActive());
    host.changes.clear();
    // Each way to edit is tried on the detached editor: a knob, a key choice, a preset and a tick.
    // None of them may reach the plug-in or the host.
    wheel(knob(e, kMix), -120);
    e->onKeyChosen(16 + 4);
    e->applyPreset(3);
    e->onTick();
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(value(kKey), 0.0f);
    // A new editor is built, and the old one dies without calling back.
    auto* fresh = static_cast<AutotuneEditor*>(plugin->createEditor(window.get()));
    EXPECT_NE(fresh, e);
    // The old editor's destructor must leave the new registration alone, because the next line
    // relies on the plug-in still holding the new editor.
    delete e;
    plugin->destroy(); // deletes the registered editor
    // Keeps TearDown from destroying it a second time.
    plugin = nullptr;
    EXPECT_FALSE(guard);
}

TEST_F(AutotuneEditorTest, AnEditorDeletedUnderItsStartScreenIsNotTouched)
{
    QSettings().clear();
    AutotuneEditor* e = open();
    ASSERT_NE(e->startScreen(), nullptr);
    QPointer<PresetChooser> chooser = e->startScreen();
    click(chooser->tiles[2], QPointF(20, 20)); // schedules the chooser's deletion
    delete e;                                  // before the event loop runs it
    // Runs the deletions that are still pending. Qt drops the posted events of an object that has
    // already been destroyed, so a chooser that went with its editor is not touched again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(chooser.isNull());
    EXPECT_EQ(value(kRetuneSpeed), 0.0f); // Hard Tune was applied first
}

TEST(AutotuneRibbon, LiveChangesFollowingAndLanes)
{
    AutotuneRibbon r(kAccent, nullptr);
    r.resize(600, 300);
    EXPECT_EQ(r.history.size(), 1024u);
    EXPECT_DOUBLE_EQ(r.follow, 0.04);
    r.setFrameMs(16);
    // The step is scaled with the frame time so that the view moves equally fast at any rate: 16
    // ms is 0.48 of the base frame and gives about 0.019 instead of 0.04. A frame time of zero
    // falls back to 0.04.
    EXPECT_DOUBLE_EQ(r.follow, 1.0 - std::pow(0.96, 0.48));
    r.setFrameMs(0);
    EXPECT_DOUBLE_EQ(r.follow, 0.04);
    EXPECT_TRUE(r.setLive(true, 64, 12.0f, true));
    EXPECT_FALSE(r.setLive(true, 64, 12.4f, true)); // within half a cent of the painted value
    // The comparison is with the last accepted value, 12.0, and not with the refused 12.4. Small
    // drifts therefore add up until they are shown: 12.6 is only 0.2 from the refused value but
    // 0.6 from the accepted one.
    EXPECT_TRUE(r.setLive(true, 64, 12.6f, true));
    EXPECT_TRUE(r.setLive(true, 64, 150.0f, true));
    EXPECT_EQ(r.cents, 99.0f);
    r.pushPoint(64.0f, 64.0f, true);
    EXPECT_EQ(r.target, 64.0);
    EXPECT_TRUE(r.setLive(true, 64, 99.0f, true)); // a new point counts as a change
    EXPECT_FALSE(r.setLive(true, 64, 99.0f, true));
    EXPECT_NEAR(r.centre, 60.0 + 4.0 * 0.04, 1e-9); // one step, on the change the new point made
    // The entry is stored and counted, so the gap appears in the history, but its pitch does not
    // become the new target.
    r.pushPoint(70.0f, 70.0f, false);               // unvoiced: the view stays
    EXPECT_EQ(r.target, 64.0);
    EXPECT_EQ(r.written, 2u);

    const QRectF plot = r.plotRect();
    // The margins are 34 px on the left for the keys, 22 on the right for the strip and 7 above
    // and below.
    EXPECT_EQ(plot, QRectF(34, 7, 600 - 56, 300 - 14));
    // The plot spans 24 semitones, twelve on either side of the centre.
    const double lowestNote = r.centre - 12.0;
    EXPECT_DOUBLE_EQ(r.yForMidi(lowestNote, plot), plot.bottom());
    EXPECT_DOUBLE_EQ(r.yForMidi(lowestNote + 24, plot), plot.top());
    for (int note = r.lowest + 1; note < r.lowest + 24; ++note)
        EXPECT_EQ(r.midiAtY(r.yForMidi(note, plot), plot), note);
    EXPECT_DOUBLE_EQ(AutotuneRibbon::xForAge(0, plot), plot.right());
    // The plot shows 800 entries, fewer than the 1024 in the ring, so the oldest ones lie outside
    // the view.
    EXPECT_DOUBLE_EQ(AutotuneRibbon::xForAge(800, plot), plot.left());
    r.setScale(3, 2741, 5);
    // Each input has its own bits: the key lowest, the bypass mask from bit 4, the scale mask from
    // 16 and the lowest note from 40. A change in one can therefore not cancel a change in
    // another. Adding 512 keeps the note's part positive when the lowest note is negative.
    EXPECT_EQ(r.gridKey(), 3u | (5ull << 4) | (2741ull << 16) | (uint64_t(r.lowest + 512) << 40));

    std::vector<std::pair<int, bool>> lanes;
    r.onLane = [&](int pc, bool strip) { lanes.emplace_back(pc, strip); };
    const double y = r.yForMidi(r.lowest + 5, plot);
    click(&r, QPointF(plot.center().x(), y));
    click(&r, QPointF(plot.right() + 8, y));
    // This click and the next fall left of the plot and above it. Neither may report a lane, which
    // is why only two are expected.
    click(&r, QPointF(plot.left() - 4, y));
    click(&r, QPointF(plot.center().x(), plot.top() - 3));
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0], std::make_pair(wrap12(r.lowest + 5), false));
    EXPECT_EQ(lanes[1], std::make_pair(wrap12(r.lowest + 5), true));
    move(&r, QPointF(plot.right() + 8, y));
    // Hovering remembers the note itself, while a click reports its pitch class. The value -1000
    // stands for no lane and cannot be mistaken for a note.
    EXPECT_EQ(r.hoverLane, r.lowest + 5);
    EXPECT_TRUE(r.hoverStrip);
    move(&r, QPointF(3, y));
    EXPECT_EQ(r.hoverLane, -1000);
}

TEST(AutotuneRibbon, PaintsSegmentsGapsAndHints)
{
    AutotuneRibbon r(kAccent, nullptr);
    r.resize(500, 240);
    // A glide, a gap, a jump and a lone point: every paint path once.
    for (int i = 0; i < 300; ++i)
        r.pushPoint(60.0f + i * 0.01f, 60.0f, true);
    r.pushPoint(0, 0, false);
    // The pitch leaps four semitones after the hundredth point while the voice stays on, unlike
    // the gap made by the unvoiced entries around it.
    for (int i = 0; i < 200; ++i)
        r.pushPoint(i < 100 ? 62.0f : 66.0f, i < 100 ? 62.0f : 66.0f, true);
    r.pushPoint(0, 0, false);
    r.pushPoint(61.0f, 61.0f, true);
    r.setLive(true, 61, 0.0f, true);
    // grab() renders the widget without showing it, so no window is needed.
    const QImage plain = r.grab().toImage();
    r.setNoSignalHint(true);
    const QImage hint = r.grab().toImage();
    EXPECT_NE(plain, hint);
    // The hint covers the plot in near-black glass.
    const QColor covered = hint.pixelColor(r.width() / 4, r.height() - 20);
    EXPECT_LT(covered.lightness(), 40);
}

TEST(PitchLens, EasesClampsAndScales)
{
    PitchLens lens(kAccent, nullptr);
    lens.resize(196, 240);
    EXPECT_DOUBLE_EQ(lens.ease, 0.17);
    lens.setFrameMs(16);
    EXPECT_DOUBLE_EQ(lens.ease, 1.0 - std::pow(0.83, 0.48));
    lens.setFrameMs(-1);
    EXPECT_TRUE(lens.setLive(true, 62, 150.0f, -30.0f));
    EXPECT_EQ(lens.liveSung, 100.0f);
    // One step of 0.17 towards the clamped 100 gives 17, and towards -30 it gives -5.1. This also
    // shows that the frame time of -1 brought the default step back.
    EXPECT_FLOAT_EQ(lens.shownSung, 17.0f);
    EXPECT_FLOAT_EQ(lens.shownOut, -5.1f);
    // Each call eases only one step, so many are needed before the shown values rest and a call
    // reports no change.
    for (int i = 0; i < 200; ++i)
        lens.setLive(true, 62, 150.0f, -30.0f);
    EXPECT_FALSE(lens.setLive(true, 62, 150.0f, -30.0f)); // settled within 0.15 cent
    EXPECT_TRUE(lens.setLive(false, 62, 150.0f, -30.0f));
    EXPECT_EQ(lens.liveSung, 0.0f);

    const PitchLens::Geometry g = PitchLens::geom(QRectF(5, 5, 186, 230));
    // 0.3 * 230 would be 69, so the upper limit of 66 applies; for a height of 100 the lower limit
    // of 42 replaces 30. The body follows 4 px below the header.
    EXPECT_DOUBLE_EQ(g.header.height(), 66.0); // 0.3 x 230 clamped
    EXPECT_EQ(g.body, QRectF(5, 75, 186, 160));
    // Zero cents lies in the middle of the body, 75 + 80, and 100 cents are 70 px. Larger values
    // stop at 112 cents, so the marker stays within the body.
    EXPECT_DOUBLE_EQ(PitchLens::yForCents(0, g.body), 155.0);
    EXPECT_DOUBLE_EQ(PitchLens::yForCents(100, g.body), 85.0);
    EXPECT_DOUBLE_EQ(PitchLens::yForCents(150, g.body), 155.0 - 1.12 * 70.0);
    EXPECT_DOUBLE_EQ(PitchLens::yForCents(-400, g.body), 155.0 + 1.12 * 70.0);
    EXPECT_DOUBLE_EQ(PitchLens::geom(QRectF(0, 0, 100, 100)).header.height(), 42.0);
    EXPECT_EQ(lens.sizeHint(), QSize(196, 240));
    EXPECT_EQ(lens.minimumSizeHint(), QSize(146, 138));
}

ondrel::zdp::ZdpParamInfo record(const char* name, float lo, float hi, float def, uint32_t flags)
{
    // Starts with every field zero, so whatever is not set below has a defined value. snprintf
    // cuts a name that is too long and still ends it properly.
    ondrel::zdp::ZdpParamInfo info{};
    std::snprintf(info.name, sizeof info.name, "%s", name);
    info.minValue = lo;
    info.maxValue = hi;
    info.defaultValue = def;
    info.flags = flags;
    return info;
}

TEST(RackKnob, SizesDragsWheelsAndSteps)
{
    rack::RackKnob small(record("Mix", 0, 100, 50, 0), 34, nullptr);
    rack::RackKnob large(record("Mix", 0, 100, 50, 0), 50, nullptr);
    EXPECT_EQ(small.sizeHint(), QSize(64, 95));
    EXPECT_EQ(large.sizeHint(), QSize(80, 111));

    // A drag of 170 px covers the whole range and Shift makes it four times finer: 85 px give 50,
    // or 12.5 with Shift. A notch is 2.5 percent, with Shift 0.5, and a stepped knob moves one
    // whole step. The last two cases stop at the maximum and hold still in a range of zero width.
    const struct {
        float lo, hi, from;
        uint32_t flags;
        int dragPx; // 0: one wheel notch
        bool shift;
        float expected;
    } cases[] = {{0, 100, 0, 0, 85, false, 50},   {0, 100, 0, 0, 85, true, 12.5f}, {0, 100, 50, 0, 0, false, 52.5f},
                 {0, 100, 50, 0, 0, true, 50.5f}, {-12, 12, 0, 1, 0, false, 1},    {0, 100, 90, 0, 170, false, 100},
                 {5, 5, 5, 0, 50, false, 5}};
    for (const auto& c : cases) {
        // The starting value is passed as the default, which is where a new knob stands.
        rack::RackKnob k(record("Amount", c.lo, c.hi, c.from, c.flags), 34, nullptr);
        k.resize(k.sizeHint());
        std::vector<float> reported;
        k.onChange = [&](uint32_t, float v) { reported.push_back(v); };
        const Qt::KeyboardModifiers mods = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        if (c.dragPx == 0) {
            wheel(&k, 120, mods);
        } else {
            // The point lies below the knob, which is only 95 px high. That is fine because the
            // event is sent to it directly, and it leaves room for a long upward drag.
            press(&k, QPointF(30, 200));
            move(&k, QPointF(30, 200 - c.dragPx), mods);
            release(&k, QPointF(30, 200 - c.dragPx));
        }
        EXPECT_FLOAT_EQ(k.value, c.expected) << c.lo << ".." << c.hi << " " << c.dragPx;
        // A single move makes a single report, and a value that did not change makes none.
        EXPECT_EQ(reported.size(), c.expected != c.from ? 1u : 0u);
    }
    rack::RackKnob k(record("Amount", -100, 100, 0, 0), 34, nullptr);
    k.value = 40;
    int calls = 0;
    k.onChange = [&](uint32_t, float) { ++calls; };
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&k, &dbl);
    QApplication::sendEvent(&k, &dbl);
    EXPECT_EQ(k.value, 0.0f);
    EXPECT_EQ(calls, 1); // the second finds the default held: no edit
}

// Moves of one pixel, each far below the half step of a 24-step range, add up
// over the drag: 20 px from the middle are 20/170 (Shift: 20/680) of the range.
TEST(RackKnob, ASlowDragOfASteppedKnobAddsUp)
{
    const struct {
        bool shift;
        float expected;
    } cases[] = {{false, 3.0f}, // -12 + 24 * (0.5 + 20 / 170) = 2.82
                 {true, 1.0f}}; // -12 + 24 * (0.5 + 20 / 680) = 0.71
    for (const auto& c : cases) {
        rack::RackKnob k(record("Transpose", -12, 12, 0, ondrel::zdp::kParamStepped), 34, nullptr);
        k.resize(k.sizeHint());
        const Qt::KeyboardModifiers mods = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        press(&k, QPointF(30, 200));
        for (int px = 1; px <= 20; ++px)
            move(&k, QPointF(30, 200 - px), mods);
        // Released where the last move ended, so the release adds no travel.
        release(&k, QPointF(30, 180));
        EXPECT_FLOAT_EQ(k.value, c.expected) << "shift " << c.shift;
    }
}

TEST(RackWidgets, SelectTextButtonsAndTheBrushedFace)
{
    rack::RackSelect select(kAccent, nullptr);
    EXPECT_EQ(select.sizeHint(), QSize(120, 26));
    select.setPlaceholderText("Preset");
    EXPECT_EQ(select.shownText(), "Preset");
    select.addItem("Soprano", 0);
    EXPECT_EQ(select.shownText(), "Soprano");
    // A display text takes precedence over the chosen item, so it has to be cleared below before
    // the item's state can be seen again.
    select.displayText = "Auto: C major";
    EXPECT_EQ(select.shownText(), "Auto: C major");
    // The list holds only the item with data 0, so 7 matches nothing and the select falls back to
    // its text for unknown settings.
    zdpui::showPreset(&select, 7);
    select.displayText.clear();
    EXPECT_EQ(select.shownText(), "Custom");

    rack::RackButton more("More", kAccent, rack::kPhos, nullptr);
    EXPECT_EQ(more.sizeHint().height(), 26);
    more.setCheckable(true);
    bool toggled = false;
    more.onToggle = [&](bool on) { toggled = on; };
    more.resize(more.sizeHint());
    press(&more, QPointF(5, 5));
    EXPECT_TRUE(more.pressedLook);
    release(&more, QPointF(5, 5));
    EXPECT_FALSE(more.pressedLook);
    EXPECT_TRUE(toggled);
    EXPECT_TRUE(more.checked);

    const QPixmap a = rack::brushedFace(QSize(120, 40), 1.0);
    EXPECT_EQ(rack::brushedFace(QSize(120, 40), 1.0).cacheKey(), a.cacheKey());
    const QPixmap b = rack::brushedFace(QSize(121, 40), 1.0);
    EXPECT_NE(b.cacheKey(), a.cacheKey());
    // Asking for the second size has replaced the first face, so this one is rendered again. The
    // cache holds a single size; the copy kept in a stays valid, as pixmaps share their data.
    EXPECT_NE(rack::brushedFace(QSize(120, 40), 1.0).cacheKey(), a.cacheKey());
    // Rendered anew, the seeded texture is the same picture.
    EXPECT_EQ(rack::brushedFace(QSize(120, 40), 1.0).toImage(), a.toImage());
    const QImage face = a.toImage();
    // The face is lit from above: a row near the top must be lighter than one near the bottom.
    EXPECT_GT(face.pixelColor(60, 1).lightness(), face.pixelColor(60, 38).lightness());

    EXPECT_FALSE(rack::fonts().label.isEmpty());
    EXPECT_FALSE(rack::fonts().display.isEmpty());
    EXPECT_EQ(rack::fonts().mono, QStringLiteral("JetBrains Mono"));
    // Label sizes do not go below 6 px, even when 3 is asked for.
    EXPECT_EQ(rack::labelFont(3, 100).pixelSize(), 6);
    EXPECT_EQ(rack::displayFont(12.4, 900).family(), rack::fonts().display);
}

} // namespace
} // namespace zdat::edtest
