// The window an editor is parented into. It offers the host-window methods the
// bundles look up by signature, records every call with its arguments and
// answers as a test configures it; its dynamic properties ask editors for
// special presentations.
#pragma once

#include <QString>
#include <QVariantList>
#include <QWidget>

#include <vector>

namespace ondrel::testhost {

class HostWindow : public QWidget {
    Q_OBJECT

public:
    struct Call {
        QString name;
        QVariantList args;
    };

    explicit HostWindow(QWidget* parent = nullptr);

    Q_INVOKABLE bool zdpCloseEditor();
    Q_INVOKABLE void zdpChopsToPads(QVariantList chops);
    Q_INVOKABLE void zdpChopsToPattern(QVariantList chops, QString name);
    Q_INVOKABLE void zdpQuickChopsToTrack(QVariantList chops, QString name);
    Q_INVOKABLE void zdpQuickSplitClip(QVariantList chops);
    Q_INVOKABLE bool zdpMatchSound();
    Q_INVOKABLE bool zdpMatchSoundFile(QString path);
    Q_INVOKABLE bool zdpSetLiveInput(bool on);
    Q_INVOKABLE int zdpLiveInputState();

    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    // Answers of the methods that return one.
    bool closeEditorAnswer = true;
    bool matchSoundAnswer = true;
    bool matchSoundFileAnswer = true;
    bool setLiveInputAnswer = true;
    int liveInputState = 2; // 0 hide, 1 no input device, 3 live, else offer

    // Each setter publishes its property; the clear form withdraws it.
    void setPresentation(const QString& presentation);
    void setChopRegionSeconds(double start, double end);
    void clearChopRegion();
    void setWaveColor(const QString& colour);
    void setWindowless(bool windowless);

signals:
    // The editor asked to be closed; the owner decides what closing means.
    void closeRequested();

protected:
    void record(const char* name, QVariantList args = {});

private:
    std::vector<Call> calls_;
};

// A host whose chop hand-over methods answer whether they succeeded (the
// plain window's have no result), recording the same calls.
class AnsweringHostWindow : public HostWindow {
    Q_OBJECT

public:
    using HostWindow::HostWindow;

    Q_INVOKABLE bool zdpChopsToPads(QVariantList chops);
    Q_INVOKABLE bool zdpChopsToPattern(QVariantList chops, QString name);
    Q_INVOKABLE bool zdpQuickSplitClip(QVariantList chops);

    bool padsAnswer = true;
    bool patternAnswer = true;
    bool splitAnswer = true;
};

} // namespace ondrel::testhost

// The host's standard editor window as bundles know it, by its class name
// alone (so it lives outside any namespace); otherwise the test host's window,
// with zdpMatchSound() answering as configured.
class StockPluginEditorHost : public ondrel::testhost::HostWindow {
    Q_OBJECT

public:
    using HostWindow::HostWindow;
};
