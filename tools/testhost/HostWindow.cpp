/*
 * Records what a bundle asks of its host window and answers from values a test has set. Each
 * invokable method appends its own name and arguments to one shared call list through record(),
 * then returns the matching public answer field if it has a result. The setters only write dynamic
 * properties on the widget, and nothing here reads them back.
 */
#include "HostWindow.h"

namespace ondrel::testhost {

HostWindow::HostWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("Ondrel test host");
}

void HostWindow::record(const char* name, QVariantList args)
{
    calls_.push_back({QString::fromLatin1(name), std::move(args)});
}

bool HostWindow::zdpCloseEditor()
{
    // The call is recorded before the signal goes out, so a directly connected slot already finds
    // it in calls().
    record("zdpCloseEditor");
    emit closeRequested();
    return closeEditorAnswer;
}

void HostWindow::zdpChopsToPads(QVariantList chops)
{
    // The explicit QVariant keeps the list as one argument: three chops are recorded as a single
    // entry holding three, not as three entries.
    record("zdpChopsToPads", {QVariant(chops)});
}

void HostWindow::zdpChopsToPattern(QVariantList chops, QString name)
{
    record("zdpChopsToPattern", {QVariant(chops), name});
}

void HostWindow::zdpQuickChopsToTrack(QVariantList chops, QString name)
{
    record("zdpQuickChopsToTrack", {QVariant(chops), name});
}

void HostWindow::zdpQuickSplitClip(QVariantList chops)
{
    record("zdpQuickSplitClip", {QVariant(chops)});
}

bool HostWindow::zdpMatchSound()
{
    record("zdpMatchSound");
    return matchSoundAnswer;
}

bool HostWindow::zdpMatchSoundFile(QString path)
{
    record("zdpMatchSoundFile", {path});
    return matchSoundFileAnswer;
}

bool HostWindow::zdpSetLiveInput(bool on)
{
    record("zdpSetLiveInput", {on});
    return setLiveInputAnswer;
}

int HostWindow::zdpLiveInputState()
{
    record("zdpLiveInputState");
    return liveInputState;
}

void HostWindow::setPresentation(const QString& presentation)
{
    // Setting an invalid QVariant removes a dynamic property, so an empty string withdraws the
    // request instead of publishing empty text.
    setProperty("zdpEditorPresentation", presentation.isEmpty() ? QVariant() : QVariant(presentation));
}

void HostWindow::setChopRegionSeconds(double start, double end)
{
    setProperty("zdpChopRegionSeconds", QVariantList{start, end});
}

void HostWindow::clearChopRegion()
{
    setProperty("zdpChopRegionSeconds", QVariant());
}

void HostWindow::setWaveColor(const QString& colour)
{
    setProperty("zdpWaveColor", colour);
}

void HostWindow::setWindowless(bool windowless)
{
    setProperty("zdpEditorWindowless", windowless);
}

// Hides the base method, which is not virtual; a lookup through the meta-object finds the most
// derived class's method first. It records by itself instead of calling the base, so one call
// leaves one entry.
bool AnsweringHostWindow::zdpChopsToPads(QVariantList chops)
{
    record("zdpChopsToPads", {QVariant(chops)});
    return padsAnswer;
}

bool AnsweringHostWindow::zdpChopsToPattern(QVariantList chops, QString name)
{
    record("zdpChopsToPattern", {QVariant(chops), name});
    return patternAnswer;
}

bool AnsweringHostWindow::zdpQuickSplitClip(QVariantList chops)
{
    record("zdpQuickSplitClip", {QVariant(chops)});
    return splitAnswer;
}

} // namespace ondrel::testhost
