// The beat-repeat effect's editor: the 24 pads, the live view (platter,
// readouts, Mix and Output), the two envelope canvases of the patterns being
// edited, the switch grid, pad mode, hold and lock controls and the key
// strip, in the effect's own fixed look. It polls the engine on a fixed
// 33 ms timer and hands pattern edits to the plug-in's bank edit protocol.
#pragma once

#include <QWidget>

#include <memory>

class QTimer;

namespace zdshuffle {

class ShufflePlugin;

class ShuffleEditor : public QWidget {
public:
    ShuffleEditor(ShufflePlugin* plugin, QWidget* parent);
    ~ShuffleEditor() override;

    // Stops the timer and forgets the plug-in; every handler then does nothing.
    void detachFromPlugin();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    struct Impl;
    Impl& impl() { return *d; }
    QTimer* timer() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    std::unique_ptr<Impl> d;
};

} // namespace zdshuffle
