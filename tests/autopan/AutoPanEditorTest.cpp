// The auto-pan editor: lifecycle with the plug-in, every control tagged for
// the host, the face and its menu area, the menu's presets and settings, the
// host's automation within one tick and the playhead.
#include "AutoPanEditorFixture.h"
#include "AutoPanLook.h"
#include "Gestures.h"
#include "MenuDriver.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace zdap::test {
namespace {

TEST_F(EditorTest, LifecycleFollowsTheHost)
{
    AutoPanEditor* e = open();
    EXPECT_EQ(e->size(), QSize(620, 440));
    EXPECT_EQ(e->sizeHint(), QSize(620, 440));
    EXPECT_EQ(e->minimumSizeHint(), QSize(620, 440));
    // Asking again while an editor is open hands back the same one.
    EXPECT_EQ(plugin->createEditor(parent.get()), e);
    EXPECT_TRUE(e->timer()->isActive());
    EXPECT_EQ(e->timer()->timerType(), Qt::PreciseTimer);
    // From here the widget still exists but is cut off from the plug-in. The calls that follow
    // must do nothing: the pushed Depth of 10 may not reach the plug-in, which still answers its
    // default of 60.
    plugin->editorClosed();
    EXPECT_FALSE(e->attached());
    EXPECT_FALSE(e->timer()->isActive());
    e->tick();
    e->pushParam(kDepth, 10);
    e->refreshFromPlugin();
    e->openMenu(QPoint(0, 0)); // detached: no menu
    e->hide();
    e->show();
    EXPECT_FALSE(e->timer()->isActive()) << "a detached editor stays still";
    EXPECT_EQ(plugin->getParameter(kDepth), 60.0f);
    // The detached editor no longer counts as open, so this call builds a new one. The QPointer
    // turns null when the widget dies, which lets the test observe the deletion.
    QPointer<QWidget> second = open();
    EXPECT_NE(second.data(), e);
    plugin->destroy();
    // Tells the fixture's destructor that there is nothing left to destroy.
    plugin = nullptr;
    EXPECT_TRUE(second.isNull()) << "destroy deletes the open editor";
    // destroy() removes the open editor but not the one detached earlier, so the test deletes that
    // one itself.
    delete e;
}

TEST_F(EditorTest, AnEditorDeletedByTheHostUnregisters)
{
    AutoPanEditor* e = open();
    // No editorClosed() comes first, so the editor's own destructor has to unregister it.
    // Otherwise the next createEditor() would hand back a dangling pointer.
    delete e;
    QWidget* again = plugin->createEditor(parent.get());
    ASSERT_TRUE(again);
    EXPECT_NE(again, nullptr);
    // A load refreshes the new one, not the deleted one.
    const std::vector<unsigned char> blob = [&] {
        // Called with a null buffer, saveState() answers the size it needs; the second call fills
        // a buffer of that size.
        std::vector<unsigned char> b(size_t(plugin->saveState(nullptr, 0)));
        plugin->saveState(b.data(), int(b.size()));
        return b;
    }();
    EXPECT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
}

TEST_F(EditorTest, EveryControlIsTaggedWithItsParameter)
{
    AutoPanEditor* e = open();
    // The rows stand in the order of controls(), which the loop and the geometry checks below
    // index by position: 0 is the orbit, 2 the rate knob, 4 the phase knob, 6 the mode switch.
    struct Tag {
        const char* cls;
        uint32_t id;
        const char* name;
    } const kTags[] = {{"orbit", kDepth, "Depth"},
                       {"strip", kShape, "Shape"},
                       {"rate", kDivision, "Division"},
                       {"depth", kDepth, "Depth"},
                       {"phase", kStereoPhase, "Stereo Phase"},
                       {"sync", kFollowTempo, "Follow Tempo"},
                       {"mode", kMode, "Mode"}};
    // An assertion that stops the test, because the loop reads controls() by the table's indices.
    ASSERT_EQ(e->controls().size(), std::size(kTags));
    for (size_t i = 0; i < std::size(kTags); ++i) {
        const ApCtl* c = e->controls()[i];
        EXPECT_EQ(c->property("zdpParamId").toUInt(), kTags[i].id) << kTags[i].cls;
        EXPECT_EQ(c->property("zdpParamName").toString(), QString::fromLatin1(kTags[i].name)) << kTags[i].cls;
        EXPECT_EQ(c->parentWidget(), e);
    }
    // The orbit is centred across the editor: 168 + 284 / 2 = 310, half of the 620 width.
    EXPECT_EQ(e->controls()[0]->geometry(), QRect(168, 80, 284, 284));
    EXPECT_EQ(e->controls()[1]->geometry(), kStripFrame);
    EXPECT_EQ(e->controls()[5]->geometry(), kSyncRect);
    EXPECT_EQ(e->controls()[6]->geometry(), kModeRect);
    // Dial centres: the knob's rectangle puts them on the editor's points
    // and ends with the caption's box (20 px from 18 px below the dial).
    EXPECT_EQ(e->controls()[2]->geometry(), QRect(92 - 46 - 16, 190 - 46 - 46, 124, 46 + 46 + 46 + 18 + 20));
    // With a radius of 24 this gives left 488, top 276, width 80 and height 132, so the dial's
    // centre is at (528, 346) and the bottom edge at 408.
    EXPECT_EQ(e->controls()[4]->geometry(), QRect(528 - 24 - 16, 346 - 24 - 46, 80, 24 + 46 + 24 + 18 + 20));
    // The Depth knob ends above the Phase knob's tag.
    EXPECT_FALSE(e->controls()[3]->geometry().intersects(e->controls()[4]->geometry()));
    plugin->setParameter(kFollowTempo, 0);
    // The rate knob changes its binding and its tags on the tick, not when the parameter is set.
    e->tick();
    EXPECT_EQ(e->controls()[2]->property("zdpParamId").toUInt(), uint(kRate));
    EXPECT_EQ(e->controls()[2]->property("zdpParamName").toString(), QStringLiteral("Rate"));
}

TEST_F(EditorTest, TheFaceIsBuiltOnceAndTheLogoOpensTheMenu)
{
    AutoPanEditor* e = open();
    // repaint() paints before it returns, so the face must exist on the next line.
    e->repaint();
    ASSERT_FALSE(e->face().isNull());
    EXPECT_EQ(e->face().devicePixelRatio(), e->devicePixelRatioF());
    // A pixmap's cache key changes when its contents do, so an equal key after the second paint
    // means the face was neither rebuilt nor drawn on.
    const qint64 key = e->face().cacheKey();
    e->repaint();
    EXPECT_EQ(e->face().cacheKey(), key) << "a paint only blits the face";
    // The menu area covers the logo and its chevron.
    const QRect area = e->menuArea();
    EXPECT_EQ(area.topLeft(), QPoint(12, 10));
    EXPECT_EQ(area.height(), 32);
    EXPECT_GT(area.width(), 100);

    MenuDriver driver;
    driver.act = [](QMenu* m) { m->close(); };
    driver.arm();
    mouse(*e, QEvent::MouseButtonPress, QPointF(20, 20));
    EXPECT_EQ(driver.opened, 1);
    // Armed again although no menu is expected: should one open, the count would become 2.
    // Processing the events gives a late popup time to show.
    driver.arm();
    mouse(*e, QEvent::MouseButtonPress, QPointF(300, 420)); // elsewhere on the face
    QApplication::processEvents();
    EXPECT_EQ(driver.opened, 1);
}

// Opens the logo menu, then the submenu `title`, then runs `act` on it.
void inSubmenu(AutoPanEditor* e, const QString& title, std::function<void(QMenu*)> act)
{
    // Queued before openMenu() is called, because that call returns only once the menu has closed;
    // the timer fires inside the menu's own event loop. The lambdas copy title and act.
    QTimer::singleShot(0, [=] {
        auto* top = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(top);
        for (QAction* a : top->actions())
            if (a->text() == title && a->menu()) {
                QMenu* sub = a->menu();
                top->setActiveAction(a);
                // popup() returns at once, so the next timer can run act with the submenu showing.
                sub->popup(top->mapToGlobal(QPoint(0, 0)));
                QTimer::singleShot(0, [=] { act(sub); });
                return;
            }
        ADD_FAILURE() << "no submenu " << title.toStdString();
        // Without this the menu would stay open and openMenu() would not return.
        top->close();
    });
    // act has run by the time this returns, so callers can let it capture their locals by
    // reference.
    e->openMenu(e->mapToGlobal(QPoint(20, 20)));
}

// Chooses an entry the way a user would from the keyboard: Return triggers the active action and
// closes the menus. It returns straight after the key and so does not walk the action list any
// further.
void pick(QMenu* sub, const QString& text)
{
    for (QAction* a : sub->actions())
        if (a->text() == text) {
            sub->setActiveAction(a);
            key(sub, Qt::Key_Return);
            return;
        }
    ADD_FAILURE() << "no entry " << text.toStdString();
}

TEST_F(EditorTest, ChoosingHelicopterShowsItAtOnce)
{
    AutoPanEditor* e = open();
    QStringList names;
    inSubmenu(e, QStringLiteral("Presets"), [&](QMenu* sub) {
        // The names are gathered before the choice, while the submenu is still open.
        for (QAction* a : sub->actions())
            names << a->text();
        pick(sub, QStringLiteral("Helicopter"));
    });
    EXPECT_EQ(names, (QStringList{"Init", "Slow Swirl", "Eighth Bounce", "Wide Drift", "Classic Tremolo", "Helicopter",
                                  "Stereo Shimmer", "Sixteenth Gate", "Duck on the Beat"}));
    EXPECT_EQ(plugin->getParameter(kMode), 1.0f);
    EXPECT_EQ(plugin->getParameter(kDepth), 100.0f);
    EXPECT_EQ(plugin->getParameter(kDivision), 17.0f);
    EXPECT_EQ(plugin->getParameter(kWave), float(kSquare));
    EXPECT_EQ(e->value(kMode), 1.0f);
    EXPECT_EQ(e->value(kWave), float(kSquare));
    // Division is stored as an index; 17 is the entry the knob writes as 1/16.
    EXPECT_EQ(rateKnob(e)->text(), QStringLiteral("1/16"));
    EXPECT_FALSE(modeSwitch(e)->leftSelected());
    // One menu choice gives 31 change records at the host, so a preset that reports more or fewer
    // parameters fails here.
    EXPECT_EQ(host.changes.size(), 31u);
    // Presets count from 0 in menu order, which makes Helicopter, the sixth name, number 5.
    EXPECT_EQ(plugin->matchingPreset(), 5);
}

TEST_F(EditorTest, ThePresetsShowWhichOneTheValuesMatchOrCustom)
{
    AutoPanEditor* e = open();
    struct Seen {
        QStringList checked;
        QStringList disabled;
    };
    // Opens the menu afresh on each call and answers which entries are checked and which are
    // disabled. Separators are left out of the disabled list.
    const auto look = [&] {
        Seen seen;
        inSubmenu(e, QStringLiteral("Presets"), [&](QMenu* sub) {
            for (QAction* a : sub->actions()) {
                if (a->isChecked())
                    seen.checked << a->text();
                if (!a->isEnabled() && !a->isSeparator())
                    seen.disabled << a->text();
            }
            sub->close();
            // Closing the submenu can leave the logo menu up, and openMenu() waits for that one
            // too.
            if (QWidget* top = QApplication::activePopupWidget())
                top->close();
        });
        return seen;
    };
    Seen seen = look();
    EXPECT_EQ(seen.checked, QStringList{QStringLiteral("Init")}) << "the defaults are Init";
    // One unit away from the default 60 is enough to match no preset. The menu then carries the
    // extra entry Custom, checked but not selectable.
    e->pushParam(kDepth, 61);
    seen = look();
    EXPECT_EQ(seen.checked, QStringList{QStringLiteral("Custom")});
    EXPECT_EQ(seen.disabled, QStringList{QStringLiteral("Custom")});
    plugin->applyPreset(2);
    seen = look();
    EXPECT_EQ(seen.checked, QStringList{QStringLiteral("Eighth Bounce")});
}

TEST_F(EditorTest, ALoadRefreshesTheOpenEditorAtOnce)
{
    AutoPanEditor* e = open();
    // With the timer stopped, a new value can reach the editor only through the load itself.
    e->timer()->stop();
    // A second plug-in without a host serves just to produce a state that differs in Depth and
    // Follow Tempo.
    auto* other = new AutoPanPlugin(nullptr);
    other->setParameter(kDepth, 20);
    other->setParameter(kFollowTempo, 0);
    std::vector<unsigned char> blob(264);
    ASSERT_EQ(other->saveState(blob.data(), 264), 264);
    other->destroy();
    ASSERT_TRUE(plugin->loadState(blob.data(), 264));
    EXPECT_EQ(e->value(kDepth), 20.0f);
    // The loaded state has Follow Tempo off, so the refresh must also rebind the knob from
    // Division to Rate.
    EXPECT_EQ(rateKnob(e)->boundId(), uint32_t(kRate));
}

// One visit to a value submenu: the parameter is set to current, the checked entry is compared
// with checkedText, then choose is picked and must store chosen.
struct MenuCase {
    const char* submenu;
    uint32_t id;
    float current;
    const char* checkedText; // "" when none is checked
    const char* choose;
    float chosen;
};

TEST_F(EditorTest, ValueSubmenusCheckTheCurrentValueAndPushTheChoice)
{
    // Start at 30 matches none of the offered angles, so no entry may be checked. The choices
    // differ from the current values, so a pick that did nothing would fail.
    const MenuCase kCases[] = {
        {"Start", kStart, 0, "0\u00B0", "270\u00B0", 270},
        {"Start", kStart, 30, "", "45\u00B0", 45},
        {"Spin", kSpin, 25, "25%", "5%", 5},
        {"Smooth", kSmooth, 1, "1 ms", "0 ms", 0},
        {"Output", kOutput, -6, "-6 dB", "3 dB", 3},
        {"Pan law", kPanLaw, 3, "Stereo pan (crossfeed)", "Linear (tremolo)", 1},
    };
    AutoPanEditor* e = open();
    for (const MenuCase& c : kCases) {
        plugin->setParameter(c.id, c.current);
        // Setting the parameter does not update the editor by itself; that takes a tick or this
        // refresh.
        e->refreshFromPlugin();
        QStringList checked;
        inSubmenu(e, QString::fromLatin1(c.submenu), [&](QMenu* sub) {
            for (QAction* a : sub->actions())
                if (a->isChecked())
                    checked << a->text();
            pick(sub, QString::fromUtf8(c.choose));
        });
        // An empty checkedText has to become an empty list, since a list holding one empty string
        // would not compare equal to it.
        const QStringList want = *c.checkedText ? QStringList{QString::fromUtf8(c.checkedText)} : QStringList{};
        EXPECT_EQ(checked, want) << c.submenu << " at " << c.current;
        EXPECT_EQ(plugin->getParameter(c.id), c.chosen) << c.submenu;
        EXPECT_EQ(e->value(c.id), c.chosen) << c.submenu;
    }
}

TEST_F(EditorTest, InvertToggles)
{
    AutoPanEditor* e = open();
    // Invert starts off, so the first choice turns it on and the second turns it off again.
    for (float want : {1.0f, 0.0f}) {
        MenuDriver driver;
        driver.act = [](QMenu* m) {
            for (QAction* a : m->actions())
                if (a->text() == QStringLiteral("Invert the wave")) {
                    m->setActiveAction(a);
                    key(m, Qt::Key_Return);
                }
        };
        driver.arm();
        e->openMenu(e->mapToGlobal(QPoint(20, 20)));
        EXPECT_EQ(driver.opened, 1);
        EXPECT_EQ(plugin->getParameter(kInvert), want);
    }
}

TEST_F(EditorTest, AnEditorDeletedWhileItsMenuRunsIsLeftAlone)
{
    AutoPanEditor* e = open();
    QPointer<AutoPanEditor> guard(e);
    inSubmenu(e, QStringLiteral("Presets"), [&](QMenu* sub) {
        // The editor dies while its openMenu() is still on the stack, so that function must notice
        // this before it touches a member. The submenu is used on the next line, hence the menu
        // must not be a child of the editor.
        delete e; // the host closes its window meanwhile
        pick(sub, QStringLiteral("Helicopter"));
    });
    EXPECT_TRUE(guard.isNull());
    // Helicopter would set Mode to 1, so 0 shows that the preset was not applied.
    EXPECT_EQ(plugin->getParameter(kMode), 0.0f) << "nothing applied into a deleted editor";
    EXPECT_TRUE(plugin->createEditor(parent.get()));
}

TEST_F(EditorTest, HostAutomationShowsWithinOneTick)
{
    AutoPanEditor* e = open();
    auto* depth = control<Knob>(e, kDepth);
    plugin->setParameter(kDepth, 25);
    plugin->setParameter(kWave, kSteps);
    // Nothing has ticked yet, so the editor still shows the default.
    EXPECT_EQ(e->value(kDepth), 60.0f);
    e->tick();
    EXPECT_EQ(e->value(kDepth), 25.0f);
    EXPECT_FLOAT_EQ(depth->norm(), 0.25f);
    EXPECT_EQ(e->value(kWave), float(kSteps));
}

TEST_F(EditorTest, ThePlayheadSweepsOncePerCycleOffsetByStart)
{
    AutoPanEditor* e = open();
    // Start is in degrees: 90 shifts the strip's playhead by a quarter of a cycle.
    plugin->setParameter(kStart, 90);
    host.playing = true;
    host.tempo = 120;
    std::vector<float> in(480, 0.0f), out(480);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    // 1/4 at 120 bpm: 24000 samples a cycle. The editor shows where the
    // block of 480 ended.
    for (double position : {6000.0, 12000.0, 30000.0}) {
        // The block starts 480 samples early so that it ends exactly at position.
        host.samplePosition = position - 480.0;
        plugin->process(ins, outs, 480);
        e->tick();
        // At position 30000 this is 0.25 + 1.25 = 1.5, which wraps to 0.5. The orbit gets the bare
        // count instead, 1.25, with neither the offset nor the wrap.
        double want = 0.25 + position / 24000.0;
        want -= std::floor(want);
        EXPECT_NEAR(e->strip()->phase, want, 1e-9) << position;
        EXPECT_NEAR(e->orbit()->cycle, position / 24000.0, 1e-9);
    }
    host.tempo = 90;
    // No block is processed after the tempo change, so the tick itself must have asked the host.
    e->tick();
    EXPECT_EQ(plugin->engine().hostTempo(), 90.0) << "the tick refreshes the tempo";
}

TEST_F(EditorTest, TheFontFallsBackToTheWidgetsOwn)
{
    AutoPanEditor* e = open();
    const QFont f = uiFont(e, 11.5);
    // Whether the font is installed depends on the machine, so both outcomes are accepted.
    if (!hasBahnschrift())
        EXPECT_EQ(f.family(), e->font().family());
    else
        EXPECT_EQ(f.family(), QStringLiteral("Bahnschrift"));
    // Pixel sizes are whole numbers and halves go up: 11.5 gives 12, and 12.5 gives 13 rather than
    // the even 12.
    EXPECT_EQ(f.pixelSize(), 12);
    EXPECT_EQ(uiFont(e, 12.5).pixelSize(), 13);
    EXPECT_EQ(uiFont(e, 13).pixelSize(), 13);
    EXPECT_EQ(f.weight(), QFont::Normal);
    // The face paints with the fall-back without trouble.
    const QImage shot = renderWidget(*e);
    EXPECT_FALSE(shot.isNull());
    keepShot(*e, "autopan-editor");
}

} // namespace
} // namespace zdap::test
