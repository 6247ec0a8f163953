// The convolution editor under the offscreen platform: its size and knob
// texts, the picture after a build, the pre-delay drag, the canvas notes,
// the file chooser (also with the plug-in gone while it is open), refreshes
// during a rebuild, the readout of a file with non-finite samples and the
// time scale's steps for the spans the canvas plots.
#include "ConvolutionEditor.h"
#include "Button.h"
#include "ConvolutionPlugin.h"
#include "Dropdown.h"
#include "EditorFixture.h"
#include "FileDialogAnswer.h"
#include "HostServices.h"
#include "IrCanvas.h"
#include "IrFiles.h"
#include "RefusedFiles.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zdcv {
// The builder's lock, held by a test as a build holds it.
struct BuilderLock {
    // Returns the engine's own mutex, so locking it here shuts out whatever else takes it. The
    // engine must outlive the lock.
    static std::mutex& of(const ConvolutionDsp& dsp) { return dsp.builderMutex; }
};
} // namespace zdcv

namespace ondrel::convtest::editor {
namespace {

using zdcv::ConvolutionEditor;
using zdcv::ConvolutionPlugin;

// Adds to the shared editor fixture what these tests wait and poke with. Pictures are built on the
// builder's thread and reach the canvas through the editor's timer, so a test must let events run
// before it looks at the canvas.
class ConvolutionEditorTest : public ondrel::testfix::EditorTest<ConvolutionPlugin, ConvolutionEditor> {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on audio files that
    // were not generated.
    void SetUp() override { ASSERT_TRUE(IrFiles::get().ready()) << "ref/ir_files.py did not run"; }

    // Spins the event loop until `done`; false only when it never comes, the
    // bound turning a hang into a failure.
    static bool eventually(const std::function<bool()>& done)
    {
        QDeadlineTimer hang(std::chrono::seconds(60));
        // The condition is tested before the deadline and before any event runs, so one that
        // already holds returns at once.
        while (!done()) {
            if (hang.hasExpired())
                return false;
            // Timers of the editor fire on this thread, inside this call; without it the canvas
            // would not take up a new picture.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            // A poll's pause, not a stand-in for the event.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits for a picture newer than `after`.
    bool builtAfter(int32_t after)
    {
        // Any change of the number counts. Read `after` before the change that starts the build:
        // taken later, it may already include that build, and the wait would run its full minute
        // and fail.
        return eventually([&] { return plugin->engine().pictureGeneration() != after; });
    }

    bool hostHeard(uint32_t id, float value) const
    {
        // Searches all changes recorded so far with exact values; neither their order nor repeats
        // matter.
        for (const auto& c : host.changes)
            if (c.id == id && c.value == value)
                return true;
        return false;
    }

    // Delivers the event synchronously, so its effects can be checked on the next line. `button`
    // is the one that changed and `held` those down afterwards: left and left for a press, none
    // and left for a drag, left and none for a release.
    static void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    // Made anew with the fixture for each test. One test calls publishNone(), after which loading
    // a file fails with the message that the host cannot decode it.
    testhost::HostServices services;
};

TEST_F(ConvolutionEditorTest, RootSizeKnobsAndCutTexts)
{
    ConvolutionEditor* e = open();
    EXPECT_EQ(e->objectName(), QStringLiteral("ConvolutionRoot"));
    EXPECT_GE(e->sizeHint().width(), 860);
    EXPECT_GE(e->sizeHint().height(), 524);
    // Fatal, because the loop below indexes eight knobs.
    ASSERT_EQ(e->knobs().size(), 8);
    const uint32_t kOrder[] = {zdcv::kSize,    zdcv::kDecay, zdcv::kPreDelay, zdcv::kLowCut,
                               zdcv::kHighCut, zdcv::kWidth, zdcv::kMix,      zdcv::kOutput};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e->knobs()[i]->info.id, kOrder[i]);
    EXPECT_TRUE(knob(e, zdcv::kLowCut)->logarithmic);

    // The texts switch to "Off" at 21 Hz and below for the low cut and at 19900 Hz and above for
    // the high cut, the same stops at which the engine's test expects the cuts to be bypassed.
    // 21.5 Hz is the first side that shows a number, rounded to 22.
    const struct {
        uint32_t id;
        float hz;
        const char* text;
    } kTexts[] = {
        {zdcv::kLowCut, 20.0f, "Off"},         {zdcv::kLowCut, 21.0f, "Off"},
        {zdcv::kLowCut, 21.5f, "22 Hz"},       {zdcv::kLowCut, 1000.0f, "1.00 kHz"},
        {zdcv::kHighCut, 19900.0f, "Off"},     {zdcv::kHighCut, 19899.0f, "19.9 kHz"},
        {zdcv::kHighCut, 9000.0f, "9.00 kHz"}, {zdcv::kHighCut, 1000.0f, "1.00 kHz"},
    };
    for (const auto& t : kTexts)
        EXPECT_EQ(knob(e, t.id)->textFn(t.hz), QString::fromLatin1(t.text)) << t.hz;
    // Whole milliseconds: 35.4 is rounded to 35.
    EXPECT_EQ(knob(e, zdcv::kPreDelay)->textFn(35.4f), QStringLiteral("35 ms"));
}

// Within a hundred milliseconds of a build: the frame timer runs at least
// that often and the first tick after the build pictures it.
TEST_F(ConvolutionEditorTest, ANewBuildIsPicturedWithinAHundredMilliseconds)
{
    ConvolutionEditor* e = open();
    parent->show();
    // The cells stay empty until the first build has been pictured, so this waits for both the
    // builder and a tick.
    ASSERT_TRUE(eventually([&] { return !e->canvas()->picture().cells.empty(); })) << "the first build's picture";
    EXPECT_EQ(e->canvas()->title(), QStringLiteral("Hall"));
    ASSERT_TRUE(e->timer()->isActive());
    EXPECT_LE(e->timer()->interval(), 100);

    // Read before the parameter changes, as builtAfter() needs.
    const int32_t before = plugin->engine().pictureGeneration();
    plugin->setParameter(zdcv::kSpace, 7);
    ASSERT_TRUE(builtAfter(before));
    // Ticks by hand instead of waiting for the timer, so the checks hold the first tick after the
    // build to its job.
    e->onTick();
    EXPECT_EQ(e->canvas()->title(), QStringLiteral("Tunnel"));
    EXPECT_GT(e->canvas()->picture().rt60, 0.0f);

    // A second baseline is needed: the build for the Tunnel has already moved the number past
    // `before`.
    const int32_t forward = plugin->engine().pictureGeneration();
    plugin->setParameter(zdcv::kReverse, 1);
    ASSERT_TRUE(builtAfter(forward));
    e->onTick();
    EXPECT_EQ(e->canvas()->picture().rt60, 0.0f) << "reversed: no RT60";
}

TEST_F(ConvolutionEditorTest, DraggingThePreDelayStopsAtItsEnds)
{
    ConvolutionEditor* e = open();
    parent->show();
    zdcv::IrCanvas* canvas = e->canvas();
    const QRectF plot = canvas->plotRect();
    // Starting in the middle leaves the press inside the plot; the later moves go far outside it.
    const QPointF start = plot.center();

    mouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // 20 px right at a plotted span of T seconds is 20 x 1000 T / width ms.
    const double span = canvas->totalSeconds();
    mouse(canvas, QEvent::MouseMove, start + QPointF(20, 0), Qt::NoButton, Qt::LeftButton);
    // A span of 2 s across 800 px would make 20 px worth 50 ms. The expected value has no offset,
    // so it relies on the pre-delay being 0 at the press.
    EXPECT_NEAR(plugin->getParameter(zdcv::kPreDelay), 20.0 * 1000.0 * span / plot.width(), 0.01);
    EXPECT_EQ(canvas->preDelayMs(), plugin->getParameter(zdcv::kPreDelay));
    // 5000 px asks for far more than the range holds, and the value stops at 250 ms. The move back
    // the other way must stop at 0 in the same manner, and the host must hear both ends.
    mouse(canvas, QEvent::MouseMove, start + QPointF(5000, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(plugin->getParameter(zdcv::kPreDelay), 250.0f);
    EXPECT_TRUE(hostHeard(zdcv::kPreDelay, 250.0f));
    mouse(canvas, QEvent::MouseMove, start - QPointF(5000, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(plugin->getParameter(zdcv::kPreDelay), 0.0f);
    EXPECT_TRUE(hostHeard(zdcv::kPreDelay, 0.0f));
    mouse(canvas, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    // The release ended the drag, so a move with no button held must leave the value at 0 although
    // it goes as far right as the one that gave 250.
    mouse(canvas, QEvent::MouseMove, start + QPointF(5000, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(plugin->getParameter(zdcv::kPreDelay), 0.0f) << "released: no drag";
}

TEST_F(ConvolutionEditorTest, LoadingAFileNamesItAndFailuresLeaveNotes)
{
    ConvolutionEditor* e = open();
    parent->show();
    e->loadChosen(QString::fromStdString(IrFiles::get().path("mono.wav")));
    // Loading a file also selects Space 8, the file item at the end of the list, and tells the
    // host.
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 8.0f);
    EXPECT_TRUE(hostHeard(zdcv::kSpace, 8.0f));
    EXPECT_EQ(e->spaceBox()->items.back().text, QStringLiteral("mono"));
    EXPECT_EQ(e->spaceBox()->current, 8);
    EXPECT_TRUE(e->canvas()->missingNote().isEmpty());
    // The list and the parameter change during the load, but the title comes with the picture, so
    // it has to be waited for.
    EXPECT_TRUE(eventually([&] { return e->canvas()->title() == QStringLiteral("mono"); }));

    e->loadChosen(QStringLiteral("/no/such/dir/gone.wav"));
    // The note gives the file's name without its directory, then the reason.
    EXPECT_EQ(e->canvas()->missingNote(), QStringLiteral("Could not load gone.wav: The file could not be read."));
    EXPECT_EQ(plugin->irPath(), IrFiles::get().path("mono.wav")) << "the previous response stays";

    // From here on the host offers no decoder. The plug-in returns the reason as text, and the
    // editor must put the same sentence behind its own prefix.
    testhost::HostServices::publishNone();
    std::string error;
    EXPECT_FALSE(plugin->loadIrFile(IrFiles::get().path("unit.wav"), &error));
    EXPECT_EQ(error, "This host cannot decode audio files.");
    e->loadChosen(QString::fromStdString(IrFiles::get().path("unit.wav")));
    EXPECT_EQ(e->canvas()->missingNote(),
              QStringLiteral("Could not load unit.wav: This host cannot decode audio files."));

    // A state naming a file that has gone: the note names it.
    const std::string gone = "/no/such/dir/room take.wav";
    // A saved state with Space on the file item, followed by the path as a 32-bit length, here 26,
    // and that many characters with no terminator.
    std::vector<unsigned char> b = ondrel::testfix::makeBlob("ZDCV", 1, 1, {{zdcv::kSpace, 8}}, 1);
    ondrel::testfix::putLe(b, static_cast<uint32_t>(gone.size()));
    b.insert(b.end(), gone.begin(), gone.end());
    // The state itself is accepted although its file is gone; the loss is reported by irMissing().
    // The open editor has to show it without a refresh from the test.
    ASSERT_TRUE(plugin->loadState(b.data(), static_cast<int>(b.size())));
    EXPECT_TRUE(plugin->irMissing());
    EXPECT_EQ(e->canvas()->missingNote(), QStringLiteral("Impulse file not found: room take.wav"));
    // The file loaded earlier must not linger: the last item loses the name "mono", and the space
    // shown is a built-in one.
    EXPECT_EQ(e->spaceBox()->items.back().text, QStringLiteral("File..."));
    EXPECT_EQ(e->spaceName(), QStringLiteral("Hall"));
}

// Every kind of refused file keeps the response in use and the saved state,
// and leaves a note; none blocks.
TEST_F(ConvolutionEditorTest, RefusedFilesChangeNothingButTheNote)
{
    ConvolutionEditor* e = open();
    parent->show();
    e->loadChosen(QString::fromStdString(IrFiles::get().path("mono.wav")));
    ASSERT_TRUE(eventually([&] { return e->canvas()->title() == QStringLiteral("mono"); }));
    // Called with no buffer, saveState() returns the size needed; the second call fills the
    // buffer.
    std::vector<unsigned char> saved(size_t(plugin->saveState(nullptr, 0)));
    plugin->saveState(saved.data(), int(saved.size()));
    const ondrel::testfix::RefusedFiles refused({"wav", "flac"});
    for (const auto& file : refused.files()) {
        SCOPED_TRACE(file.what);
        std::unique_ptr<ondrel::testfix::FifoWatch> watch;
        // Opening a FIFO for reading can block until a writer comes. The watch has to stand before
        // the load, and its limit turns a blocked load into a failed check instead of a hung test.
        if (file.fifo)
            watch = std::make_unique<ondrel::testfix::FifoWatch>(file.path, std::chrono::seconds(60));
        e->loadChosen(QString::fromStdString(file.path));
        if (watch) {
            EXPECT_FALSE(watch->released()) << "the load blocked on the FIFO";
        }
        // Only the start of the note is compared, since the reason differs from file to file.
        EXPECT_TRUE(e->canvas()->missingNote().startsWith(
            "Could not load " + QFileInfo(QString::fromStdString(file.path)).fileName() + ": "))
            << e->canvas()->missingNote().toStdString();
        // The size is asked for again, so a state that grew or shrank is caught as well as one
        // with changed bytes.
        std::vector<unsigned char> after(size_t(plugin->saveState(nullptr, 0)));
        plugin->saveState(after.data(), int(after.size()));
        EXPECT_EQ(after, saved);
        EXPECT_EQ(plugin->irPath(), IrFiles::get().path("mono.wav"));
    }
}

// The readout of a file with NaN and infinite samples is that of its copy
// with zeros there.
TEST_F(ConvolutionEditorTest, NonFiniteSamplesGiveTheReadoutOfSilence)
{
    ConvolutionEditor* e = open();
    parent->show();
    e->loadChosen(QString::fromStdString(IrFiles::get().path("nonfinite-zeroed.wav")));
    ASSERT_TRUE(eventually([&] { return e->canvas()->title() == QStringLiteral("nonfinite-zeroed"); }));
    // A copy, because the next load replaces the canvas's picture; a reference would end up
    // comparing that picture with itself.
    const zdcv::IrPicture zeroed = e->canvas()->picture();
    // Without a decay time above 0, the equality below could hold merely because both readouts
    // were blank.
    ASSERT_GT(zeroed.rt60, 0.0f);

    e->loadChosen(QString::fromStdString(IrFiles::get().path("nonfinite.wav")));
    EXPECT_TRUE(e->canvas()->missingNote().isEmpty());
    ASSERT_TRUE(eventually([&] { return e->canvas()->title() == QStringLiteral("nonfinite"); }));
    const zdcv::IrPicture& shown = e->canvas()->picture();
    // The comparisons are exact. A NaN that got through to a number here would fail them, as NaN
    // equals nothing.
    EXPECT_EQ(shown.seconds, zeroed.seconds);
    EXPECT_EQ(shown.rt60, zeroed.rt60);
    EXPECT_EQ(shown.envelopeDb, zeroed.envelopeDb);
    EXPECT_EQ(shown.cells, zeroed.cells);
}

// Host automation of Size while a 48 s file is held: the builder holds its
// lock for the whole rebuild, and the editor's refreshes, which ask whether a
// file is held, go on meanwhile instead of waiting for it. The test holds
// that lock in the builder's place until the refresh is back (or a minute
// has passed): a refresh that waited for it returns only after the release.
TEST_F(ConvolutionEditorTest, RefreshesDoNotWaitForABuild)
{
    ConvolutionEditor* e = open();
    parent->show();
    ASSERT_TRUE(plugin->loadIrFile(IrFiles::get().path("long.wav"), nullptr));
    // Loading and the first refresh come before the lock is taken, so only the refresh under test
    // runs against it.
    e->refreshFromPlugin();

    std::mutex m;
    std::condition_variable changed;
    bool held = false, refreshed = false, released = false;
    std::thread builder([&] {
        // The builder's lock is taken first and kept to the end of the thread. The wait below
        // gives up only `m`, so the test can set `refreshed` while the engine stays locked.
        const std::lock_guard<std::mutex> build(zdcv::BuilderLock::of(plugin->engine()));
        std::unique_lock<std::mutex> lock(m);
        held = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return refreshed; });
        released = true;
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The refresh must not start before the lock is really held, or it would prove nothing.
        changed.wait(lock, [&] { return held; });
    }
    // Read while the lock is held, so a rebuild for the new Size cannot have been counted yet.
    const int32_t before = plugin->engine().pictureGeneration();
    plugin->setParameter(zdcv::kSize, 150.0f);
    e->refreshFromPlugin();
    bool waited = false;
    {
        // Reads `released` and sets `refreshed` under one lock. Had the refresh been stuck, the
        // thread would have timed out and set `released` before this point; otherwise it is still
        // waiting and the flag is false.
        const std::lock_guard<std::mutex> lock(m);
        waited = released;
        refreshed = true;
    }
    changed.notify_all();
    // Joined before the flags and the mutex go out of scope, and before the wait for the rebuild,
    // which needs the lock free.
    builder.join();
    EXPECT_FALSE(waited) << "the refresh waited for the builder's lock";
    // Not waiting is not enough: the refresh must also have known that the file is still held.
    EXPECT_EQ(e->spaceBox()->items.back().text, QStringLiteral("long"));
    EXPECT_TRUE(builtAfter(before)) << "the rebuild after the lock's release";
}

using ondrel::testfix::whenDialogShown;

TEST_F(ConvolutionEditorTest, FileItemWithoutAFileOpensTheChooserAndCancelKeepsTheSpace)
{
    ConvolutionEditor* e = open();
    parent->show();
    plugin->setParameterFromEditor(zdcv::kSpace, 3);
    e->refreshFromPlugin();
    QObject scope;
    // Set up before the chooser opens, because the call that opens it returns only once the dialog
    // has closed.
    whenDialogShown(&scope, [](QFileDialog* dialog) { dialog->reject(); });
    // Sets the index before calling the handler, as a pick from the list does. The box therefore
    // already stands on 8 when the dialog is cancelled and has to be put back to 3.
    e->spaceBox()->setCurrentIndex(8);
    e->spaceBox()->onSelect(8);
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 3.0f);
    EXPECT_EQ(e->spaceBox()->current, 3);

    const QString path = QString::fromStdString(IrFiles::get().path("unit.wav"));
    // The path is captured by value. accept() is a protected slot of QFileDialog, so it is invoked
    // by name.
    whenDialogShown(&scope, [path](QFileDialog* dialog) {
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    e->chooseFile();
    EXPECT_EQ(plugin->irPath(), path.toStdString());
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 8.0f);
}

TEST_F(ConvolutionEditorTest, TheChooserSurvivesThePluginGoingWhileItIsOpen)
{
    ConvolutionEditor* e = open();
    parent->show();
    // A QPointer turns null when its object is deleted. After chooseFile() returns, `e` may
    // dangle, so only `editor` is looked at.
    const QPointer<ConvolutionEditor> editor(e);
    QObject scope;
    // The plug-in is destroyed from inside the dialog's event loop, so chooseFile() comes back
    // into an editor that no longer exists and must not touch its members.
    ondrel::testfix::destroyPluginWhenDialogShown(&scope, plugin);
    e->chooseFile();
    EXPECT_EQ(plugin, nullptr);
    EXPECT_TRUE(editor.isNull()) << "destroy deletes the open editor";
}

TEST_F(ConvolutionEditorTest, ReverseSpaceMenuAndLoadButtonReachThePlugin)
{
    ConvolutionEditor* e = open();
    parent->show();
    zdpui::Button* reverse = e->reverseButton();
    const QPointF middle = QRectF(reverse->rect()).center();
    // A full click, press and release, is what switches Reverse on.
    mouse(reverse, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    mouse(reverse, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(plugin->getParameter(zdcv::kReverse), 1.0f);
    EXPECT_TRUE(hostHeard(zdcv::kReverse, 1.0f));

    e->spaceBox()->setCurrentIndex(2);
    e->spaceBox()->onSelect(2);
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 2.0f);
    EXPECT_TRUE(hostHeard(zdcv::kSpace, 2.0f));

    QObject scope;
    bool shown = false;
    // `shown` can be captured by reference because the handler runs within the press below, while
    // this function is still active.
    whenDialogShown(&scope, [&shown](QFileDialog* dialog) {
        shown = true;
        dialog->reject();
    });
    zdpui::Button* load = e->loadButton();
    // The press alone opens the chooser, and the call returns after the handler has rejected it.
    // Space must stay at 2.
    mouse(load, QEvent::MouseButtonPress, QRectF(load->rect()).center(), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 2.0f);
}

// Closed by the host while the chooser is open: the chosen file is not
// loaded through the detached editor.
TEST_F(ConvolutionEditorTest, AChoiceMadeAfterTheEditorClosedIsDropped)
{
    ConvolutionEditor* e = open();
    parent->show();
    const QString path = QString::fromStdString(IrFiles::get().path("mono.wav"));
    QObject scope;
    // The editor is closed first and the file accepted afterwards, so chooseFile() gets a valid
    // choice while already detached.
    whenDialogShown(&scope, [this, path](QFileDialog* dialog) {
        plugin->editorClosed();
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    e->chooseFile();
    EXPECT_FALSE(e->attached());
    EXPECT_TRUE(plugin->irPath().empty());
    // Space keeps the value it had at the start; a load would have set it to 8.
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 5.0f);
    // editorClosed() detaches the editor without deleting it, so the test does that itself.
    delete e;
}

TEST_F(ConvolutionEditorTest, EditorClosedDetachesAndPresetsReachTheHost)
{
    ConvolutionEditor* e = open();
    e->applyPreset(1);
    EXPECT_EQ(e->presetDropdown()->items[e->presetDropdown()->current].text, QStringLiteral("Vocal Plate"));
    // Ten changes match the eight knobs plus Space and Reverse.
    EXPECT_EQ(host.changes.size(), 10u);
    EXPECT_EQ(e->canvas()->preDelayMs(), 35.0f);
    plugin->editorClosed();
    EXPECT_FALSE(e->attached());
    e->chooseFile(); // detached: no dialog, nothing happens
    // The old editor is still alive here, so a different pointer proves that a new one was made.
    EXPECT_NE(plugin->createEditor(parent.get()), e) << "a closed editor is not answered again";
    delete e;
}

TEST_F(ConvolutionEditorTest, TimeStepsGiveAboutNineDivisions)
{
    // The step is the smallest one that cuts the span into at most nine parts: 0.45 s by 0.05 is
    // exactly nine, while 0.46 s would be 9.2 and moves on to 0.1. Likewise 9.0 s keeps 1.0 and
    // 9.1 s goes to 2.0.
    const struct {
        double seconds;
        double step;
    } kSpans[] = {{0.2 * 1.04, 0.05}, {0.45, 0.05}, {0.46, 0.1}, {0.9, 0.1}, {2.25, 0.25},
                  {2.33 * 1.04, 0.5}, {4.5, 0.5},   {9.0, 1.0},  {9.1, 2.0}};
    for (const auto& s : kSpans)
        EXPECT_EQ(zdcv::IrCanvas::timeStep(s.seconds), s.step) << s.seconds;
}

} // namespace
} // namespace ondrel::convtest::editor
