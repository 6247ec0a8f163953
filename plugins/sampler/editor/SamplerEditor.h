// The sampler's editor: a header with the file and the play mode, the sample
// and sound columns around the waveform canvas. It polls the plug-in every
// 33 ms (model revision and parameters) and reads the playheads at the frame
// rate; edits go straight to the plug-in and its model on the UI thread.
#pragma once

#include <QWidget>

#include <memory>

namespace ysampler {

class SamplerPlugin;

class SamplerEditor : public QWidget {
public:
    SamplerEditor(SamplerPlugin* plugin, QWidget* parent);
    ~SamplerEditor() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Stops both timers and forgets the plug-in: no later action, paint or
    // deletion reaches it.
    void detachFromPlugin();

    struct Impl;
    std::unique_ptr<Impl> impl;

protected:
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
};

} // namespace ysampler
