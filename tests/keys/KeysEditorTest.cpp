// The keys instrument's editor offscreen on a real plug-in with the rendered
// content: the program list's sections, marks, footer and search; the knobs'
// readouts and wheel; the tagged controls; the keyboard's range per family;
// the coalesced voicing reload; restored state picked up on the next tick;
// load failures in the top bar, a restore's among them; the credits dialog;
// and several editors of one plug-in, the host's own slots on them kept.
#include "FramePacing.h"
#include "KeybedView.h"
#include "KeysRig.h"
#include "ProgramList.h"
#include "Qm1Editor.h"
#include "TimerTick.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace keystest::editor {
namespace {

using keys_test::Rig;
using ondrel::testfix::tickTimer;
using qm1::QM1Editor;

// A Rig with one editor in a 1040 by 600 window. Tests either call the editor's methods and read
// its widgets directly, or send Qt events and fire its timers by hand, so nothing waits for real
// input or time. The editor pointer does not own the widget.
struct EditorRig : Rig {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QM1Editor* editor = nullptr;

    // Both widgets get their size before the window is shown, so geometry checks such as the
    // program list's height start from a fixed layout.
    EditorRig()
    {
        editor = static_cast<QM1Editor*>(plugin->createEditor(window.get()));
        window->resize(1040, 600);
        editor->resize(1040, 600);
        window->show();
    }
    // The window goes here, before the Rig base and the plug-in it holds are torn down.
    ~EditorRig() { window.reset(); }

    // Gives the first knob with this id, or null if there is none. Several knobs can share a
    // parameter, as Ambience's six do, so a test about all of them has to walk the editor's list
    // itself.
    qm1::room::Knob* knob(uint32_t id) const
    {
        for (qm1::room::Knob* k : editor->knobs)
            if (k->info.id == id)
                return k;
        return nullptr;
    }
};

TEST(KeysEditor, ListsFiveSectionsWithThePianoPackMissing)
{
    EditorRig rig;
    const auto* list = rig.editor->programList;
    std::vector<int> counts;
    for (const auto& row : list->rows)
        if (row.header)
            counts.push_back(row.count);
    // Header rows carry their section's size whether it is open or closed: 8 + 9 + 15 + 6 + 6
    // makes the 44 programs walked below.
    EXPECT_EQ(counts, (std::vector<int>{8, 9, 15, 6, 6}));
    // Rows 33 to 43 are the missing ones, which gives the 11 of missingCount.
    for (int row = 0; row < 44; ++row)
        EXPECT_EQ(rig.editor->missing[size_t(row)], row >= 33) << row;
    EXPECT_EQ(list->missingCount, 11);
    EXPECT_EQ(list->viewportBottom(), list->height() - 68);
    // The loaded first program opened its section; its pack rows carry marks.
    rig.editor->programList->setCurrent(35);
    int marked = 0;
    for (const auto& row : list->rows)
        marked += row.missing ? 1 : 0;
    // The other 3 of the 11 missing programs have no marked row in the list at this point.
    EXPECT_EQ(marked, 8) << "the grand pianos of the pack";
}

TEST(KeysEditor, SearchShowsMatchingSectionsOpen)
{
    EditorRig rig;
    auto* list = rig.editor->programList;
    // A copy, because each change of the search text rebuilds the rows that the end of the test
    // compares with.
    const std::vector<qm1::room::ProgramList::Row> before = list->rows;
    list->search->setText(QStringLiteral("tine"));
    // One header and its five matches; sections without a match contribute no row at all, not even
    // a header.
    ASSERT_EQ(list->rows.size(), 6u);
    EXPECT_TRUE(list->rows[0].header);
    EXPECT_EQ(list->rows[0].text, QStringLiteral("Electric pianos"));
    EXPECT_EQ(list->rows[0].count, 5);
    list->search->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(list->rows.empty());
    list->search->clear();
    // Stops the test on a different size, since the loop indexes both lists by the old one.
    ASSERT_EQ(list->rows.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(list->rows[i].program, before[i].program);
}

TEST(KeysEditor, KnobReadoutsReadAsWords)
{
    EditorRig rig;
    // Dynamics is worded by its distance from the centre 0.5 as a share of the half range: 0.9
    // gives 0.4 / 0.5 = 80% harder, 0.3 gives 0.2 / 0.5 = 40% softer. Values that round to zero
    // take the neutral form: tone 0.004 reads Flat and output -0.04 loses its minus sign.
    const struct {
        uint32_t id;
        float value;
        const char* text;
    } cases[] = {{qm1::kTone, -0.35f, "Dark 35%"},      {qm1::kTone, 0.004f, "Flat"},
                 {qm1::kDynamics, 0.5f, "As played"},   {qm1::kDynamics, 0.9f, "Harder 80%"},
                 {qm1::kDynamics, 0.3f, "Softer 40%"},  {qm1::kOutput, -3.5f, "-3.5 dB"},
                 {qm1::kOutput, -0.04f, "0.0 dB"},      {qm1::kCutoff, 1.0f, "Open"},
                 {qm1::kCutoff, 0.5f, "50%"},           {qm1::kEgDepth, -0.2f, "Closes 20%"},
                 {qm1::kEgDepth, 0.0f, "Off"},          {qm1::kTime, 320.0f, "320 ms"},
                 {qm1::kChorusMix, 0.25f, "25%"},       {qm1::kChorusRate, 5.0f, "5.0 Hz"},
                 {qm1::kPolyphony, 40.0f, "40 voices"}, {qm1::kChorusRate, 0.632456f, "0.63 Hz"}};
    for (const auto& c : cases) {
        qm1::room::Knob* k = rig.knob(c.id);
        ASSERT_NE(k, nullptr) << c.id;
        // Set on the widget alone; the text comes from the knob's own value, so neither the
        // plug-in nor the host is involved.
        k->value = c.value;
        EXPECT_EQ(k->valueText(), QString::fromUtf8(c.text)) << c.id;
    }
    // The geometric mean sits at the middle of the logarithmic rate scale.
    EXPECT_NEAR(rig.knob(qm1::kChorusRate)->valueAt(0.5), std::sqrt(0.05 * 8.0), 1e-4);
}

TEST(KeysEditor, AWheelNotchStepsTheVoicesByEight)
{
    EditorRig rig;
    qm1::room::Knob* voices = rig.knob(qm1::kPolyphony);
    ASSERT_NE(voices, nullptr);
    // Plug-in and knob are both put at 32, so that the step to 40 starts from the same value on
    // each side, whatever the loaded program had set.
    rig.plugin->setParameter(qm1::kPolyphony, 32.0f);
    voices->value = 32.0f;
    auto notch = [&] {
        // An angle delta of 120 is one notch of an ordinary mouse wheel in Qt.
        QWheelEvent wheel(QPointF(38, 30), voices->mapToGlobal(QPointF(38, 30)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(voices, &wheel);
    };
    // Drops whatever was reported during set-up, so the sizes below count only what the notches
    // cause.
    rig.host.changes.clear();
    notch();
    EXPECT_EQ(voices->value, 40.0f);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kPolyphony), 40.0f);
    ASSERT_EQ(rig.host.changes.size(), 1u);
    EXPECT_EQ(rig.host.changes[0].id, uint32_t(qm1::kPolyphony));
    EXPECT_EQ(voices->valueText(), QStringLiteral("40 voices"));
    // Only the knob is moved to its maximum. A further step of eight would pass 256, so the value
    // stays and the host's list keeps its single entry.
    voices->value = 256.0f;
    notch();
    EXPECT_EQ(voices->value, 256.0f);
    EXPECT_EQ(rig.host.changes.size(), 1u) << "no report at the end of the range";
    // The timer is created by the first voicing edit, so a null pointer shows that none was
    // scheduled, not merely that it ran out.
    EXPECT_EQ(rig.editor->voicingTimer, nullptr) << "voices wait for the next load; no reload";
}

TEST(KeysEditor, SixtyTwoControlsCarryTheirParameterIds)
{
    EditorRig rig;
    int tagged = 0;
    for (QWidget* w : rig.editor->findChildren<QWidget*>()) {
        // A widget without the tag returns an invalid QVariant, which is how labels and containers
        // are passed over.
        const QVariant id = w->property("zdpParamId");
        if (!id.isValid())
            continue;
        ++tagged;
        EXPECT_LT(id.toUInt(), 30u);
        EXPECT_EQ(w->property("zdpParamName").toString().toStdString(), qm1::paramTable[id.toUInt()].name);
    }
    // 59 knobs and 3 choices. That is more than the 30 parameters because a parameter may have a
    // control on several pages.
    EXPECT_EQ(tagged, 62);
    EXPECT_EQ(rig.editor->knobs.size(), 59);
    EXPECT_EQ(rig.editor->choices.size(), 3);
}

TEST(KeysEditor, KeyboardSpansTheFamilysRange)
{
    EditorRig rig;
    // The last key is low + count - 1: 36 with 61 keys ends at 96, 21 with 88 at 108, and 28 with
    // 73 at 100. The face also serves as the index of the play page. Neighbouring cases have
    // different faces, so each selection has to switch the view.
    const struct {
        int row;
        int face;
        int low, count;
    } cases[] = {{21, 3, 36, 61}, {15, 1, 21, 88}, {0, 2, 28, 73}, {27, 4, 36, 61}};
    for (const auto& c : cases) {
        rig.editor->select(c.row);
        EXPECT_EQ(rig.editor->shownFace, c.face) << c.row;
        EXPECT_EQ(rig.editor->photoView->face, c.face);
        EXPECT_EQ(rig.editor->playPages->currentIndex(), c.face);
        EXPECT_EQ(rig.editor->keybed->lowNote, c.low) << c.row;
        EXPECT_EQ(rig.editor->keybed->keyCount, c.count) << c.row;
    }
}

TEST(KeysEditor, VoicingEditsReloadOnceAfterTheLast)
{
    EditorRig rig;
    // Kept only to compare addresses: a reload shows as a different active slot.
    const auto* before = rig.plugin->engine.activeSlot();
    // Each edit restarts the 220 ms countdown, so a series of edits ends in one reload. Without
    // the restart a long drag would reload partway through.
    for (float v : {0.1f, 0.2f, 0.3f}) {
        rig.editor->pushParam(qm1::kAmbience, v);
        ASSERT_NE(rig.editor->voicingTimer, nullptr);
        EXPECT_TRUE(rig.editor->voicingTimer->isActive());
        EXPECT_EQ(rig.editor->voicingTimer->interval(), 220);
        EXPECT_GT(rig.editor->voicingTimer->remainingTime(), 200) << "restarted by each edit";
    }
    EXPECT_EQ(rig.plugin->engine.activeSlot(), before) << "nothing reloads while the knob moves";
    // Both Ambience knobs (Play and Space pages) moved, and the host heard each edit.
    int ambienceKnobs = 0;
    for (qm1::room::Knob* k : rig.editor->knobs)
        if (k->info.id == qm1::kAmbience) {
            ++ambienceKnobs;
            EXPECT_EQ(k->value, 0.3f);
        }
    EXPECT_EQ(ambienceKnobs, 6);
    // Fires the timer at once instead of waiting out the interval.
    tickTimer(*rig.editor->voicingTimer);
    EXPECT_NE(rig.plugin->engine.activeSlot(), before);
    // The wet level is in percent, so 30 is the last edit, 0.3, and not the 10 or 20 of the
    // earlier ones.
    EXPECT_FLOAT_EQ(rig.plugin->engine.voicing().reverbWet, 30.0f);
    EXPECT_FALSE(rig.editor->voicingTimer->isActive());
}

TEST(KeysEditor, RestoredStateShowsOnTheNextTick)
{
    EditorRig rig;
    std::vector<float> values = keys_test::defaults();
    values[qm1::kOutput] = -9.5f;
    values[qm1::kRotor] = 2.0f;
    const auto b = keys_test::blob(values, 22, "");
    const float shown = rig.knob(qm1::kOutput)->value; // the first program's
    // The restored level has to differ from the one on show, or the checks before and after the
    // tick could not tell a refresh from none.
    ASSERT_NE(shown, -9.5f);
    ASSERT_TRUE(rig.plugin->loadState(b.data(), int(b.size())));
    // Loading a state leaves the widgets alone; the editor copies the new values when its own
    // timer next fires.
    EXPECT_EQ(rig.knob(qm1::kOutput)->value, shown);
    EXPECT_EQ(rig.editor->uiTimer->interval(), zdpui::frameIntervalMs(rig.editor));
    tickTimer(*rig.editor->uiTimer);
    EXPECT_EQ(rig.knob(qm1::kOutput)->value, -9.5f);
    for (auto* c : rig.editor->choices) {
        if (c->paramId == qm1::kRotor) {
            EXPECT_EQ(c->selected, 2);
        }
    }
    EXPECT_EQ(rig.editor->topBar->title, QStringLiteral("Rock Organ"));
    EXPECT_EQ(rig.editor->topBar->subtitle, QStringLiteral("Organ"));
    // Notes the host plays light the keyboard on the same tick.
    rig.plugin->noteOn(64, 0.5f, 0);
    tickTimer(*rig.editor->uiTimer);
    EXPECT_TRUE(rig.editor->keybed->isHeld(64));
}

TEST(KeysEditor, FailedLoadsAreWordedAndNextSkipsMissingRows)
{
    EditorRig rig;
    rig.editor->select(35);
    EXPECT_EQ(rig.editor->topBar->title, QStringLiteral("Concert Grand"));
    EXPECT_EQ(rig.editor->topBar->subtitle, QStringLiteral("is in the free piano pack, which is not installed"));
    EXPECT_TRUE(rig.editor->topBar->alert);
    // A failed selection changes only the top bar's wording; the first program stays the current
    // one.
    EXPECT_EQ(rig.plugin->currentRow.load(), 0);
    rig.editor->select(32);
    // Stepping on from 32 passes the eleven missing rows and wraps from 43 to 0; stepping back
    // wraps the other way to 32. The successful load then clears the alert that row 35 left.
    rig.editor->step(+1);
    EXPECT_EQ(rig.plugin->currentRow.load(), 0) << "33 to 43 are skipped";
    rig.editor->step(-1);
    EXPECT_EQ(rig.plugin->currentRow.load(), 32);
    EXPECT_FALSE(rig.editor->topBar->alert);
}

// A restored program that did not load is worded on the next tick and by an
// editor built afterwards, until another program loads.
TEST(KeysEditor, ARestoredProgramThatIsMissingIsWorded)
{
    EditorRig rig;
    const auto b = keys_test::blob(keys_test::defaults(), 35, "/another/machine/ConcertGrand.sfz");
    // The state is accepted although its program cannot be loaded, so the failure has to reach the
    // user through the editor and not through this result.
    ASSERT_TRUE(rig.plugin->loadState(b.data(), int(b.size())));
    tickTimer(*rig.editor->uiTimer);
    // Built after the tick and never ticked itself, so its wording must come from what the plug-in
    // remembers of the failure.
    auto* later = static_cast<QM1Editor*>(rig.plugin->createEditor(rig.window.get()));
    for (QM1Editor* e : {rig.editor, later}) {
        EXPECT_EQ(e->topBar->title, QStringLiteral("Concert Grand"));
        EXPECT_EQ(e->topBar->subtitle, QStringLiteral("is in the free piano pack, which is not installed"));
        EXPECT_TRUE(e->topBar->alert);
    }
    // The editor that makes the selection updates at once; the other one learns of it from its
    // next tick.
    later->select(3);
    tickTimer(*rig.editor->uiTimer);
    EXPECT_EQ(rig.editor->topBar->title, QStringLiteral("Electric 200"));
    EXPECT_FALSE(rig.editor->topBar->alert);
    EXPECT_FALSE(later->topBar->alert);
}

TEST(KeysEditor, KeyboardPlaysThroughTheRing)
{
    EditorRig rig;
    // The write counter keeps counting and is reduced modulo 64 only to find an entry. The note-on
    // lies at the old count and the note-off in the entry after it, hence the advance by two.
    const uint32_t before = rig.plugin->uiWrite.load();
    rig.editor->keybed->onNoteOn(60, 0.7f);
    rig.editor->keybed->onNoteOff(60);
    EXPECT_EQ(rig.plugin->uiWrite.load(), before + 2);
    EXPECT_EQ(rig.plugin->uiEvents[before % 64].type, qm1::QM1Plugin::kUiNoteOn);
    EXPECT_EQ(rig.plugin->uiEvents[before % 64].note, 60);
    EXPECT_FLOAT_EQ(rig.plugin->uiEvents[before % 64].velocity, 0.7f);
}

TEST(KeysEditor, CreditsListEachLibraryOnceAsPlainText)
{
    EditorRig rig;
    // The dialog is not modal, so this call returns and the test can look it up among the editor's
    // children.
    rig.editor->showCredits();
    QDialog* dialog = rig.editor->findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Clavora - Credits"));
    EXPECT_EQ(dialog->size(), QSize(560, 460));
    EXPECT_FALSE(dialog->isModal());
    int ownLibrary = 0;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // Plain text keeps Qt from reading a library's name or credit as markup, which its
        // automatic detection could otherwise do.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        ownLibrary += label->text() == QStringLiteral("Clavora factory content") ? 1 : 0;
    }
    EXPECT_EQ(ownLibrary, 1);
}

TEST(KeysEditor, SeveralEditorsLeaveTheNewestRegisteredAndAllDetached)
{
    Rig rig;
    auto window = std::make_unique<QWidget>();
    // A QPointer turns null when its widget is deleted, so the test can see which editors the
    // plug-in takes with it.
    QPointer<QWidget> first = rig.plugin->createEditor(window.get());
    QPointer<QWidget> second = rig.plugin->createEditor(window.get());
    QPointer<QWidget> third = rig.plugin->createEditor(window.get());
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(rig.plugin->editor, third.data());
    delete second.data();
    EXPECT_EQ(rig.plugin->editor, third.data()) << "an older editor closing keeps the newest registered";
    auto* survivor = static_cast<QM1Editor*>(first.data());
    // Only the registered editor is deleted with the plug-in. The first one lives on, so it must
    // lose its plug-in pointer and stop its timer, or a later tick would use a destroyed object.
    rig.plugin.reset(); // destroy
    EXPECT_TRUE(third.isNull()) << "the registered editor goes with the plug-in";
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(survivor->plugin, nullptr);
    EXPECT_FALSE(survivor->uiTimer->isActive());
    // Neither call has a result to check; with no plug-in attached they simply have to return
    // without crashing.
    survivor->refreshFromPlugin();
    survivor->pushParam(qm1::kTone, 0.5f);
}

// The host's own slots on an editor's destroyed signal still fire after the
// plug-in has gone: for the editor it deletes and for one the host deletes.
TEST(KeysEditor, DestroyLeavesTheHostsSlotsOnItsEditors)
{
    Rig rig;
    auto window = std::make_unique<QWidget>();
    QWidget* held = rig.plugin->createEditor(window.get());
    QWidget* registered = rig.plugin->createEditor(window.get());
    ASSERT_TRUE(held != nullptr && registered != nullptr);
    QObject hostSide;
    int heldGone = 0, registeredGone = 0;
    QObject::connect(held, &QObject::destroyed, &hostSide, [&] { ++heldGone; });
    QObject::connect(registered, &QObject::destroyed, &hostSide, [&] { ++registeredGone; });
    // Detaching may remove only the plug-in's own connections. Dropping every connection of an
    // editor would silence the host's slots too, and both counters would stay at 0.
    rig.plugin.reset(); // destroy
    EXPECT_EQ(registeredGone, 1);
    EXPECT_EQ(heldGone, 0);
    delete held;
    EXPECT_EQ(heldGone, 1);
}

// Sends the press synchronously, so its effects can be checked as soon as this returns. No release
// ever follows; a later press starts a new drag.
void press(QWidget* w, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, mods);
    QApplication::sendEvent(w, &e);
}

void move(QWidget* w, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A move event names no button of its own; the left button is reported as held, which makes
    // the move a drag.
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &e);
}

TEST(KeysEditorControls, DraggingOutputIsLinearAndShiftIsFiner)
{
    EditorRig rig;
    qm1::room::Knob* out = rig.knob(qm1::kOutput);
    for (const auto& [pixels, mods] :
         {std::pair{110.0, Qt::KeyboardModifiers()}, std::pair{450.0, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        // Set before the press, because the drag is measured from the value at that moment. Half
        // of the full travel, 110 of 220 or 450 of 900 pixels, adds 18 dB and gives -6.
        out->value = -24.0f;
        press(out, QPointF(38, 500));
        move(out, QPointF(38, 500 - pixels), mods);
        EXPECT_NEAR(out->value, -6.0f, 1e-4) << pixels; // 36 dB over 220 (or 900) pixels
        // 2500 pixels above the press is beyond the full travel at either speed, so the value
        // stops at the maximum of 12 dB.
        move(out, QPointF(38, -2000), mods);
        EXPECT_EQ(out->value, 12.0f);
    }
    EXPECT_EQ(rig.plugin->getParameter(qm1::kOutput), 12.0f);
}

TEST(KeysEditorControls, ControlPressResetsOnce)
{
    EditorRig rig;
    qm1::room::Knob* tone = rig.knob(qm1::kTone);
    int calls = 0;
    // Replaces the editor's own handler, so the presses are only counted. The second one finds the
    // knob at its default already and reports nothing.
    tone->onChange = [&](uint32_t, float) { ++calls; };
    tone->value = 0.5f;
    press(tone, QPointF(38, 30), Qt::ControlModifier);
    EXPECT_EQ(tone->value, 0.0f);
    press(tone, QPointF(38, 30), Qt::ControlModifier);
    EXPECT_EQ(calls, 1);
}

TEST(KeysEditorControls, ChoiceOptionsAndTabsSpanTheirRows)
{
    EditorRig rig;
    for (qm1::room::Choice* c : rig.editor->choices) {
        const int n = int(c->options.size());
        // Options are 18 pixels high and centred on y = 30: three cover 3 to 56 and two cover 12
        // to 47. Each pair tests the first or last pixel of an option or the one just outside,
        // where -1 means none.
        const std::vector<std::pair<int, int>> expected =
            n == 3 ? std::vector<std::pair<int, int>>{{2, -1}, {3, 0},  {20, 0}, {21, 1},
                                                      {38, 1}, {39, 2}, {56, 2}, {57, -1}}
                   : std::vector<std::pair<int, int>>{{11, -1}, {12, 0}, {29, 0}, {30, 1}, {47, 1}, {48, -1}};
        for (const auto& [y, option] : expected)
            EXPECT_EQ(c->optionAt(y), option) << c->paramId << " at " << y;
    }
    qm1::room::PageTabs* tabs = rig.editor->pageTabs;
    ASSERT_EQ(tabs->height(), 118);
    std::vector<int> pages;
    tabs->onPage = [&](int i) { pages.push_back(i); };
    // Five tabs of 20 pixels start at y = 9, so 8 and 109 miss them. 29 and 48 are the two ends of
    // page 1, 49 starts page 2 and 108 ends page 4. Pressing the page already shown reports
    // nothing, which leaves 1, 2, 4.
    for (int y : {8, 109, 29, 48, 49, 49, 108})
        press(tabs, QPointF(30, y));
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 4}));
}

TEST(KeysEditorControls, TopBarButtonsFollowTheTexts)
{
    qm1::room::TopBar bar(nullptr);
    bar.resize(800, 46);
    // Paints the bar offscreen without showing it, so the button rectangles are read after a
    // paint.
    bar.grab();
    EXPECT_EQ(bar.prevRect, QRect(40, 12, 22, 22));
    EXPECT_EQ(bar.nextRect, QRect(64, 12, 22, 22));
    int credits = 0;
    bar.onCredits = [&] { ++credits; };
    // The single credits call comes from this right-button press; the next press, at x = 63, falls
    // between the previous button's last column, 61, and the next button's first, 64.
    press(&bar, bar.creditsRect.center(), Qt::NoModifier, Qt::RightButton);
    press(&bar, QPointF(63, 20)); // the gap between the buttons
    EXPECT_EQ(credits, 1);
}

} // namespace
} // namespace keystest::editor
