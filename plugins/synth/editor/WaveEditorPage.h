// The full-window page on which one user wavetable slot is edited: pen and
// line strokes, harmonic levels, shapes and operations on the current frame,
// key frames marked, moved and removed (the frames between two keys are
// morphed), the frame count, the name, import and export. It lies over the
// whole synthesizer editor as a dark card on a dimmed picture of it. The
// editor opens it with a table and receives every committed edit through
// onCommit; the page never touches the plug-in. Every edit checks that the
// table is valid and does nothing otherwise.
#pragma once

#include "wavetable/WaveEdit.h"

#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace ysynth::seaui {

class WaveDrawCanvas;
class HarmonicBars;
class KeyTimeline;
class ShapeTiles;
class FrameCountStepper;
class WaveLink;
class SeaSegment;

class WaveEditorPage : public QWidget {
public:
    explicit WaveEditorPage(QWidget* parent);
    ~WaveEditorPage() override;

    void open(int slot, wtedit::Table table, int frame, const QPixmap& backdrop);
    // The slot changed elsewhere while the page is open.
    void reload(wtedit::Table table);

    void layoutChildren();
    // After anything that changes the table, the keys or the current frame.
    void tableChanged();
    // After every edit of the current frame.
    void frameChanged();
    // Shape tile `action` (2..10) on the current frame, committed.
    void applyAction(int action);
    void resizeTo(int frames);
    void setGrid(int index);
    void rename();
    void exportFile();
    // Where the export of the current table goes; false (after the warning
    // box) when it could not be written.
    bool writeExport(const QString& path);
    // The card's own rectangle, its edges included; a press outside closes.
    QRect cardRect() const;
    QString statusText() const;

    std::function<void(const wtedit::Table&, int)> onCommit;
    std::function<void()> onClose;
    std::function<void()> onImport;
    wtedit::Table table;
    std::vector<char> keys;
    wtedit::Spectrum spectrum;
    std::vector<float> strokeBackup;
    QPixmap backdrop;
    int32_t slot = 0;
    int32_t current = 0;
    int32_t gridCells = 0;
    QPointF strokeStart;
    QPointF strokeLast;
    WaveDrawCanvas* canvas = nullptr;
    HarmonicBars* bars = nullptr;
    KeyTimeline* timeline = nullptr;
    ShapeTiles* tiles = nullptr;
    FrameCountStepper* stepper = nullptr;
    WaveLink* title = nullptr;
    WaveLink* importLink = nullptr;
    WaveLink* exportLink = nullptr;
    WaveLink* closeLink = nullptr;
    SeaSegment* gridSelector = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void wireCanvas();
    void wireBars();
    void wireTimeline();
    void flagCurrent();
    void commit();
    void refill();
    void setGhosts();
    void analyseCurrent();
    // The bars' levels from `spectrum`.
    void showLevels();
    void setCurrent(int frame);
};

} // namespace ysynth::seaui
