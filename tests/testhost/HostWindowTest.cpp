// The host window's methods as the bundles reach them: found by signature on
// the meta-object and invoked by name, directly or queued.
#include "HostWindow.h"
#include "App.h"

#include <QColor>
#include <QMetaObject>

#include <gtest/gtest.h>

using namespace ondrel::testhost;

namespace {

// gtest builds a new fixture for each test, so each one starts with an empty call record and
// default answers. The window is a widget and needs the application to exist first, hence the
// member order.
class HostWindowTest : public ::testing::Test {
protected:
    QApplication& app = App::ensure(); // before any widget
    HostWindow window;
};

TEST_F(HostWindowTest, OffersEverySignature)
{
    const QMetaObject* mo = window.metaObject();
    // Normalizing brings the text into the form in which the meta-object stores signatures.
    // indexOfMethod gives -1 for an unknown one, and 0 is a valid index.
    for (const char* signature :
         {"zdpCloseEditor()", "zdpChopsToPads(QVariantList)", "zdpChopsToPattern(QVariantList,QString)",
          "zdpQuickChopsToTrack(QVariantList,QString)", "zdpQuickSplitClip(QVariantList)", "zdpMatchSound()",
          "zdpMatchSoundFile(QString)", "zdpSetLiveInput(bool)", "zdpLiveInputState()"})
        EXPECT_GE(mo->indexOfMethod(QMetaObject::normalizedSignature(signature)), 0) << signature;
}

TEST_F(HostWindowTest, RecordsCallsWithTheirArguments)
{
    const QVariantList chops{QVariantMap{{"start", 0.0}, {"end", 0.5}}, QVariantMap{{"start", 0.5}, {"end", 1.0}}};
    // invokeMethod returns false when no method matches the name and argument types, so each
    // assertion also proves that the call was found. On the window's own thread the default
    // connection runs the method before returning.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpChopsToPads", Q_ARG(QVariantList, chops)));
    ASSERT_TRUE(
        QMetaObject::invokeMethod(&window, "zdpChopsToPattern", Q_ARG(QVariantList, chops), Q_ARG(QString, "Verse")));
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpQuickSplitClip", Q_ARG(QVariantList, chops)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpMatchSoundFile", Q_ARG(QString, "/tmp/a.wav")));
    // This has to be an assertion, since the loop below indexes the record up to entry 3.
    ASSERT_EQ(window.calls().size(), 4u);
    // Wrapping chops in a QVariant keeps the list as one argument. Otherwise its entries could be
    // taken for the arguments themselves.
    const struct {
        const char* name;
        QVariantList args;
    } expected[] = {{"zdpChopsToPads", {QVariant(chops)}},
                    {"zdpChopsToPattern", {QVariant(chops), "Verse"}},
                    {"zdpQuickSplitClip", {QVariant(chops)}},
                    {"zdpMatchSoundFile", {"/tmp/a.wav"}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(window.calls()[i].name, expected[i].name);
        EXPECT_EQ(window.calls()[i].args, expected[i].args) << expected[i].name;
    }
    window.clearCalls();
    EXPECT_TRUE(window.calls().empty());
}

TEST_F(HostWindowTest, AnswersAsConfigured)
{
    window.matchSoundAnswer = false;
    window.setLiveInputAnswer = false;
    window.liveInputState = 3;
    // Starts as the opposite of the configured answer, so the false can only come from the call.
    bool answer = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpMatchSound", Q_RETURN_ARG(bool, answer)));
    EXPECT_FALSE(answer);
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpSetLiveInput", Q_RETURN_ARG(bool, answer), Q_ARG(bool, true)));
    EXPECT_FALSE(answer);
    int state = 0;
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpLiveInputState", Q_RETURN_ARG(int, state)));
    EXPECT_EQ(state, 3);
    // The answer is read at the time of each call, so a test may change it between two calls on
    // the same window.
    window.matchSoundAnswer = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpMatchSound", Q_RETURN_ARG(bool, answer)));
    EXPECT_TRUE(answer);
    ASSERT_EQ(window.calls().size(), 4u);
    // Entry 1 is the zdpSetLiveInput call. The return slot is no part of the recorded arguments,
    // only the bool passed in.
    EXPECT_EQ(window.calls()[1].args, QVariantList{true});
}

TEST_F(HostWindowTest, QueuedCallsArriveThroughTheEventLoop)
{
    int closeRequests = 0;
    QObject::connect(&window, &HostWindow::closeRequested, [&] { ++closeRequests; });
    // A queued call only reports that it was posted. It cannot carry a return value, which is why
    // the answer is tested with a direct call at the end.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpCloseEditor", Qt::QueuedConnection));
    const QVariantList chops{1.0, 2.0};
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpQuickChopsToTrack", Qt::QueuedConnection,
                                          Q_ARG(QVariantList, chops), Q_ARG(QString, "Chops")));
    // Nothing may run before the event loop does. processEvents() then delivers the two calls in
    // the order in which they were posted.
    EXPECT_TRUE(window.calls().empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(window.calls().size(), 2u);
    EXPECT_EQ(window.calls()[0].name, "zdpCloseEditor");
    EXPECT_EQ(window.calls()[1].args, (QVariantList{QVariant(chops), "Chops"}));
    EXPECT_EQ(closeRequests, 1);
    bool closed = false;
    window.closeEditorAnswer = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "zdpCloseEditor", Q_RETURN_ARG(bool, closed)));
    EXPECT_FALSE(closed);
}

TEST_F(HostWindowTest, EditorPropertiesAreSetAndWithdrawn)
{
    // Before any setter runs the properties are absent, not empty, and a bundle can tell the
    // difference through isValid().
    for (const char* name : {"zdpEditorPresentation", "zdpChopRegionSeconds", "zdpWaveColor", "zdpEditorWindowless"})
        EXPECT_FALSE(window.property(name).isValid()) << name;
    window.setPresentation("quickChop");
    window.setChopRegionSeconds(1.25, 3.5);
    window.setWaveColor("#33CC99");
    window.setWindowless(true);
    EXPECT_EQ(window.property("zdpEditorPresentation").toString(), "quickChop");
    // The region travels as a list of two doubles, start before end. Both test values are exact in
    // binary, so they can be compared with EQ.
    const QVariantList region = window.property("zdpChopRegionSeconds").toList();
    ASSERT_EQ(region.size(), 2);
    EXPECT_EQ(region[0].toDouble(), 1.25);
    EXPECT_EQ(region[1].toDouble(), 3.5);
    // Comparing parsed colours leaves the spelling of the string open, such as upper or lower case
    // digits.
    EXPECT_EQ(QColor::fromString(window.property("zdpWaveColor").toString()), QColor(0x33, 0xCC, 0x99));
    EXPECT_TRUE(window.property("zdpEditorWindowless").toBool());
    // A child editor finds the windowless flag on its window.
    QWidget editor(&window);
    // window() climbs to the top-level ancestor, so an editor need not know which of its parents
    // carries the flag. The editor is a local and goes before the window, which therefore never
    // tries to delete it.
    EXPECT_TRUE(editor.window()->property("zdpEditorWindowless").toBool());

    // An empty value withdraws the property and does not store an empty string.
    window.setPresentation({});
    window.clearChopRegion();
    EXPECT_FALSE(window.property("zdpEditorPresentation").isValid());
    EXPECT_FALSE(window.property("zdpChopRegionSeconds").isValid());
}

} // namespace
