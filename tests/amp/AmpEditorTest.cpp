// The amp editor under the offscreen platform: its fixed layout and tags,
// the value texts, the preset header's arrows and matching, the Amp knob's
// drag, the cabinet menu and box, the file chooser (also with the plug-in
// gone while it is open), the clip lamp's smoothing and detaching.
#include "AmpEditor.h"
#include "../convolution/IrFiles.h"
#include "AmpLook.h"
#include "AmpPlugin.h"
#include "EditorFixture.h"
#include "FileDialogAnswer.h"
#include "HostServices.h"
#include "MenuDestroy.h"
#include "RefusedFiles.h"
#include "TaggedControls.h"
#include "TimerTick.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace zdga::editor {
namespace {

using ondrel::convtest::IrFiles;
using ondrel::testfix::whenDialogShown;

// Sends made-up Qt events straight to the widgets. sendEvent returns only after the widget has
// handled the event, so a test can check the plug-in on the next line. Plug-in, host, parent
// widget and open() come from the base class.
class AmpEditorTest : public ondrel::testfix::EditorTest<AmpPlugin, AmpEditor> {
protected:
    static void click(QWidget* w, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // Qt's buttons state describes the moment after the event: the left button is down at
            // the press and no longer at the release, while button() names it in both.
            QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, mods);
            QApplication::sendEvent(w, &e);
        }
    }

    // `up` is in pixels, and y grows downwards, hence the minus. The whole way is made in a single
    // move, so a control has to work from the distance and not from the number of moves.
    static void drag(QWidget* w, double up)
    {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        const QPointF to = at - QPointF(0, up);
        // A move has no causing button, only the one held down; a control that looks at button()
        // instead of buttons() would not see a drag.
        QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }

    // Picks the entry `text` of the next popup menu once it shows.
    static void whenMenuShown(QObject* owner, const QString& text)
    {
        // Opening a menu blocks in its own event loop, so the choice has to come from a timer that
        // is set up before the menu opens. The timer belongs to `owner`: if no menu ever appears,
        // it ends with the owner.
        auto* poll = new QTimer(owner);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // Stopped before the key is sent, because the key runs the chosen action and a
                // further tick in the meantime would press Return again.
                poll->stop();
                poll->deleteLater();
                // Only the entries of the menu itself are searched, not those of submenus, and the
                // text must match exactly.
                for (QAction* a : menu->actions())
                    if (a->text() == text)
                        menu->setActiveAction(a);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &enter);
            }
        });
        poll->start(20);
    }

    // Searches all changes the host has recorded so far, in any order, and compares the value
    // exactly; it does not show that the change was the last one.
    bool hostHeard(uint32_t id, float value) const
    {
        for (const auto& c : host.changes)
            if (c.id == id && c.value == value)
                return true;
        return false;
    }

    ondrel::testhost::HostServices services;
};

TEST_F(AmpEditorTest, FixedLayoutAndTaggedControls)
{
    AmpEditor* e = open();
    EXPECT_EQ(e->objectName(), "AmpRoot");
    EXPECT_EQ(e->minimumSize(), QSize(1060, 548));
    EXPECT_EQ(e->maximumSize(), QSize(1060, 548));
    EXPECT_EQ(e->sizeHint(), QSize(1060, 548));
    // Exactly one control per parameter: a missing tag would give 0, and a tag put on two widgets
    // 2.
    const auto counts = ondrel::testfix::tagCounts(e, kParamCount);
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        EXPECT_EQ(counts[id], 1) << id;
    EXPECT_EQ(ondrel::testfix::controlOf(e, kCabinet)->geometry(), QRect(86, 510, 206, 28));
    EXPECT_EQ(ondrel::testfix::controlOf(e, kMic)->geometry(), QRect(360, 512, 190, 24));
    EXPECT_EQ(ondrel::testfix::controlOf(e, kOutput)->geometry(), QRect(760, 512, 190, 24));
    EXPECT_EQ(ondrel::testfix::controlOf(e, kCabinet)->property("zdpParamName").toString(), "Cabinet");
    // A QRect made from two corners includes both of them, so this one is 104 x 24 pixels and the
    // next 190 x 24.
    EXPECT_EQ(e->tagRect(0), QRect(QPoint(198, 301), QPoint(301, 324)));
    EXPECT_EQ(e->tagRect(9), QRect(QPoint(360, 470), QPoint(549, 493)));
    EXPECT_TRUE(e->tagRect(8).isEmpty());
}

TEST(AmpLook, ValueTexts)
{
    // The cases sit at the edges of the rules: the gate reads Off from -89.5 downwards, the
    // microphone has words near both ends, Amp 1.4 goes to the nearest name and Amp 7, beyond the
    // list, falls back to Clean. 6.25 is exact in binary, so "6.3" shows that halves round up.
    const struct {
        uint32_t id;
        float value;
        const char* text;
    } kCases[] = {
        {kGate, -90, "Off"},         {kGate, -89.5f, "Off"},    {kGate, -40, "-40 dB"},  {kMic, 3, "Centre"},
        {kMic, 95, "Edge"},          {kMic, 40, "40% to edge"}, {kOutput, 3, "+3.0 dB"}, {kOutput, 0, "0.0 dB"},
        {kOutput, -2.5f, "-2.5 dB"}, {kAmp, 0, "Clean"},        {kAmp, 1.4f, "Crunch"},  {kAmp, 2, "Lead"},
        {kAmp, 7, "Clean"},          {kGain, 6.25f, "6.3"},     {kPresence, 0, "0.0"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(look::valueText(c.id, c.value), QString::fromLatin1(c.text)) << c.id << " " << c.value;
}

TEST_F(AmpEditorTest, PresetArrowsFromCustomAndToleranceOfTheMatch)
{
    AmpEditor* e = open();
    parent->show();
    EXPECT_EQ(e->presetIndex(), 0) << "the defaults are Init";
    // The plug-in is changed behind the editor's back; only refreshFromPlugin makes the editor
    // compare the values with its presets again.
    plugin->setParameterFromEditor(kGain, 9.3f);
    e->refreshFromPlugin();
    EXPECT_EQ(e->presetIndex(), -1);
    // With no preset matching, the index is -1 and the arrows have no place to step from: previous
    // goes to the last preset, 8, and next to the first, 0.
    click(e, QPointF(20, 20)); // previous
    EXPECT_EQ(e->presetIndex(), 8);
    EXPECT_EQ(plugin->getParameter(kCabinet), 0.0f) << "Direct Out";
    EXPECT_TRUE(hostHeard(kCabinet, 0.0f));
    // Back to a custom sound, so that next also starts from -1 and not from preset 8.
    plugin->setParameterFromEditor(kGain, 9.3f);
    e->refreshFromPlugin();
    click(e, QPointF(50, 20)); // next
    EXPECT_EQ(e->presetIndex(), 0);

    // "Classic Crunch" within the tolerance, then beyond it.
    e->applyPreset(3);
    // 0.0004 away from the preset's 6.5 still counts as the preset and 0.005 away does not, so the
    // tolerance must lie between the two.
    plugin->setParameterFromEditor(kMiddle, 6.5f + 4e-4f);
    e->refreshFromPlugin();
    EXPECT_EQ(e->presetIndex(), 3);
    plugin->setParameterFromEditor(kMiddle, 6.5f + 5e-3f);
    e->refreshFromPlugin();
    EXPECT_EQ(e->presetIndex(), -1);
}

TEST_F(AmpEditorTest, KnobGestures)
{
    AmpEditor* e = open();
    parent->show();
    // Starting at 0 makes the two steps end at 2, with no help from the clamp at the upper end if
    // there were one step too few.
    plugin->setParameterFromEditor(kAmp, 0);
    e->refreshFromPlugin();
    auto* amp = ondrel::testfix::controlOf(e, kAmp);
    drag(amp, 56); // two steps of 28 px
    EXPECT_EQ(plugin->getParameter(kAmp), 2.0f);

    // Gain starts at 5, the same value that the Ctrl-click below brings back, and must stand at 10
    // after 95 pixels.
    auto* gain = ondrel::testfix::controlOf(e, kGain);
    drag(gain, 95); // half the range per 190 px
    EXPECT_NEAR(plugin->getParameter(kGain), 10.0f, 1e-5);
    // Ctrl-click returns the knob to its default.
    click(gain, QPointF(gain->width() / 2.0, gain->height() / 2.0), Qt::ControlModifier);
    EXPECT_EQ(plugin->getParameter(kGain), 5.0f);

    // An angle delta of 120 is one notch of an ordinary mouse wheel and moves Gain by 0.2.
    QWheelEvent wheel(QPointF(5, 5), gain->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(gain, &wheel);
    EXPECT_NEAR(plugin->getParameter(kGain), 5.2f, 1e-5);
}

TEST_F(AmpEditorTest, DirectCabinetDisablesTheMicAndTheMenuSetsCabinets)
{
    AmpEditor* e = open();
    parent->show();
    // The cast is not checked: it relies on the widget tagged as kMic really being a BarSlider.
    auto* mic = static_cast<BarSlider*>(ondrel::testfix::controlOf(e, kMic));
    EXPECT_TRUE(mic->sliderEnabled());
    // Owns the polling timers of both menu choices and outlives both calls of openCabMenu.
    QObject scope;
    // Has to come before openCabMenu, which returns only when the menu has closed.
    whenMenuShown(&scope, "Direct (no cabinet)");
    e->openCabMenu(e->mapToGlobal(QPoint(86, 540)));
    EXPECT_EQ(plugin->getParameter(kCabinet), 0.0f);
    EXPECT_FALSE(mic->sliderEnabled());
    EXPECT_EQ(mic->cursor().shape(), Qt::ArrowCursor);
    // A disabled slider ignores the mouse.
    click(mic, QPointF(180, 12));
    // 35 is the value Mic had before. The slider is 190 pixels wide, so a click at 180 would have
    // moved it far to the right had it been handled.
    EXPECT_EQ(plugin->getParameter(kMic), 35.0f);

    whenMenuShown(&scope, "4x12 Modern");
    e->openCabMenu(e->mapToGlobal(QPoint(86, 540)));
    EXPECT_EQ(plugin->getParameter(kCabinet), 4.0f);
    EXPECT_TRUE(mic->sliderEnabled());
    // The box takes its text from the cabinet chosen in the menu, without a refresh by the test.
    auto* box = static_cast<CabBox*>(ondrel::testfix::controlOf(e, kCabinet));
    EXPECT_EQ(box->text(), "4x12 Modern");
}

TEST_F(AmpEditorTest, MissingAndLoadedCabinetFilesInTheBox)
{
    ASSERT_TRUE(IrFiles::get().ready());
    AmpEditor* e = open();
    parent->show();
    auto* box = static_cast<CabBox*>(ondrel::testfix::controlOf(e, kCabinet));

    // A saved state that selects Cabinet 6, followed by the file path as a 32-bit little-endian
    // length and its bytes. The file does not exist.
    ondrel::testfix::Bytes b = ondrel::testfix::makeBlob("ZDGA", 1, 1, {{kCabinet, 6}}, 1);
    const std::string missing = "/no/such/room.wav";
    ondrel::testfix::putLe(b, uint32_t(missing.size()));
    b.insert(b.end(), missing.begin(), missing.end());
    // A missing file does not make the state invalid: loading still succeeds.
    ASSERT_TRUE(plugin->loadState(b.data(), int(b.size())));
    EXPECT_FALSE(box->missing()) << "Cabinet fell back to 3";
    // The box reports the missing file only while Cabinet 6 is selected, so it is selected by hand
    // here.
    plugin->setParameterFromEditor(kCabinet, 6);
    e->refreshFromPlugin();
    EXPECT_TRUE(box->missing());

    // The chooser loads a file, selects Cabinet 6 and names it by its base name.
    QObject scope;
    const QString path = QString::fromStdString(IrFiles::get().path("unit.wav"));
    // The path is captured by value. The answer must be armed first, because chooseCabFile blocks
    // until the dialog closes.
    whenDialogShown(&scope, [path](QFileDialog* dialog) {
        dialog->selectFile(path);
        // accept() is protected in QFileDialog but is a slot, so it can be called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // Starts from another cabinet, so that the 6 below can only come from the chooser.
    plugin->setParameterFromEditor(kCabinet, 2);
    e->chooseCabFile();
    EXPECT_EQ(plugin->getParameter(kCabinet), 6.0f);
    EXPECT_EQ(plugin->cabPath(), path.toStdString());
    EXPECT_FALSE(box->missing());
    EXPECT_EQ(box->text(), "unit");

    // Cancelled, nothing changes.
    plugin->setParameterFromEditor(kCabinet, 1);
    whenDialogShown(&scope, [](QFileDialog* dialog) { dialog->reject(); });
    e->chooseCabFile();
    EXPECT_EQ(plugin->getParameter(kCabinet), 1.0f);
}

// A refused file chosen in the chooser keeps the cabinet in use and the saved
// state, and says why in a warning that does not wait.
TEST_F(AmpEditorTest, ARefusedCabinetFileChangesNothingButTheWarning)
{
    ASSERT_TRUE(IrFiles::get().ready());
    AmpEditor* e = open();
    parent->show();
    const std::string unit = IrFiles::get().path("unit.wav");
    // A good file is in use first; the refusals below must leave exactly this one in place.
    ASSERT_TRUE(plugin->loadCabFile(unit));
    plugin->setParameterFromEditor(kCabinet, 6);
    e->refreshFromPlugin();
    const ondrel::testfix::RefusedFiles refused({"wav"});
    // Called without a buffer, saveState returns the size it needs; the second call fills the
    // buffer. The bytes are compared later, so anything that a refusal changed in the state would
    // show.
    std::vector<unsigned char> saved(size_t(plugin->saveState(nullptr, 0)));
    plugin->saveState(saved.data(), int(saved.size()));
    QObject scope;
    for (const auto& file : refused.files()) {
        // The dialog itself refuses folders, FIFOs and missing paths.
        const QFileInfo info(QString::fromStdString(file.path));
        if (!info.isFile())
            continue;
        SCOPED_TRACE(file.what);
        // Capturing the loop variable by reference is fine here, because the dialog is answered
        // before chooseCabFile returns and so within the same pass.
        whenDialogShown(&scope, [&file](QFileDialog* dialog) {
            dialog->selectFile(QString::fromStdString(file.path));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        e->chooseCabFile();
        std::vector<unsigned char> after(size_t(plugin->saveState(nullptr, 0)));
        plugin->saveState(after.data(), int(after.size()));
        EXPECT_EQ(after, saved);
        EXPECT_EQ(plugin->cabPath(), unit);
        EXPECT_EQ(plugin->getParameter(kCabinet), 6.0f);
        // The warning does not block, so it is looked for among the editor's children. Only a
        // visible one counts, since a closed box may still be waiting for its deletion.
        QMessageBox* box = nullptr;
        for (QMessageBox* b : e->findChildren<QMessageBox*>())
            if (b->isVisible())
                box = b;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Could not load " + info.fileName() + ": The file could not be read.");
        box->button(QMessageBox::Ok)->click();
        // No event loop runs here, so pending deletions are carried out by hand; otherwise closed
        // boxes would pile up from pass to pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(AmpEditorTest, TheChooserSurvivesThePluginGoingWhileItIsOpen)
{
    AmpEditor* e = open();
    parent->show();
    // A QPointer becomes null when its object is destroyed. After chooseCabFile the plain pointer
    // e must not be used any more.
    const QPointer<AmpEditor> editor(e);
    QObject scope;
    ondrel::testfix::destroyPluginWhenDialogShown(&scope, plugin);
    e->chooseCabFile();
    EXPECT_EQ(plugin, nullptr);
    EXPECT_TRUE(editor.isNull()) << "destroy deletes the open editor";
}

TEST_F(AmpEditorTest, PluginGoingWhileAMenuIsOpenLeavesNothingBehind)
{
    // Both menus open in a nested event loop, and the plug-in is destroyed inside it; the calls
    // then return into an editor that no longer exists.
    const struct {
        const char* menu;
        std::function<void(AmpEditor*)> open;
    } cases[] = {
        {"preset",
         [](AmpEditor* e) {
             // A press on the preset name; the release would reach a deleted editor.
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 20), e->mapToGlobal(QPointF(150, 20)),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(e, &press);
         }},
        {"cabinet", [](AmpEditor* e) { e->openCabMenu(e->mapToGlobal(QPoint(86, 540))); }},
    };
    for (const auto& c : cases) {
        // The first case has destroyed the fixture's plug-in, so the next one needs a new one on
        // the same host.
        if (plugin == nullptr) {
            plugin = new AmpPlugin(&host);
            plugin->prepare(48000.0, 256);
        }
        AmpEditor* e = open();
        parent->show();
        const QPointer<AmpEditor> editor(e);
        QObject scope;
        // Starts as true, so the check fails unless the helper really saw the menu go.
        bool menuOutlived = true;
        ondrel::testfix::destroyPluginWhenMenuShown(&scope, plugin, &menuOutlived);
        c.open(e);
        EXPECT_EQ(plugin, nullptr) << c.menu;
        EXPECT_TRUE(editor.isNull()) << c.menu;
        EXPECT_FALSE(menuOutlived) << c.menu;
    }
}

TEST_F(AmpEditorTest, ClipLampSmoothsTheEngineAndDetachingStopsEverything)
{
    AmpEditor* e = open();
    parent->show();
    plugin->setParameter(kAmp, 2);
    plugin->setParameter(kGain, 10);
    std::vector<float> loud(512), out(512);
    // A loud sine into Lead with Gain at 10 drives the engine well into clipping, so that the lamp
    // has something to follow.
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = 0.8f * float(std::sin(0.05 * double(i)));
    const float* in[2] = {loud.data(), loud.data()};
    float* o[2] = {out.data(), out.data()};
    plugin->process(in, o, 512);
    // No more audio is processed after this, so the engine's figure stays the same target for all
    // ticks.
    const float c = plugin->dsp().clipFraction();
    ASSERT_GT(c, 0.5f);
    // The lamp moves only with the timer, not with the audio.
    EXPECT_EQ(e->clipLevel(), 0.0f);
    // Each tick covers 35 percent of the way that remains: 0.35 c, then 0.5775 c, then 0.7254 c.
    for (int n = 1; n <= 3; ++n) {
        ondrel::testfix::tickTimer(*e->timer());
        EXPECT_NEAR(e->clipLevel(), c * (1.0 - std::pow(0.65, n)), 1e-5) << n;
    }

    // From here on the editor is detached: neither a tick nor a preset may reach the plug-in or
    // move the lamp.
    plugin->editorClosed();
    const float held = e->clipLevel();
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_EQ(e->clipLevel(), held);
    e->applyPreset(5);
    EXPECT_EQ(plugin->getParameter(kAmp), 2.0f) << "a detached editor changes nothing";
    delete e;
}

} // namespace
} // namespace zdga::editor
