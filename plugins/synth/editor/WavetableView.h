// An oscillator's wavetable: one frame drawn as a glowing waveform, the frame
// counter, "Edit" and "Import" labels, a live marker at the sounding position
// and a highlight while an audio file is dragged over it. A horizontal drag
// scrubs the frame position. The view only reports; the editor answers with
// the setters. It shares ownership of the table it shows, so a slot cleared
// or a bank replaced under it cannot free it while it is drawn.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QPolygonF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QMimeData;

namespace ysynth {
struct Wavetable;
}

namespace ysynth::seaui {

class WavetableView : public QWidget {
public:
    explicit WavetableView(QWidget* parent);
    ~WavetableView() override;

    void setTable(std::shared_ptr<const Wavetable> newTable, const QString& newName);
    void setFramePosition(float position);
    void setLiveFrame(float position, bool active);
    void buildTrace(QPolygonF& polygon, const QRectF& area, int frame) const;
    QRectF importRect() const;
    QRectF editRect() const;
    void scrubBy(double dx);
    // The frame index a position 0..1 shows.
    int frameAt(float position) const;

    std::function<void(float)> onScrub;
    std::function<void()> onImport;
    std::function<void()> onEdit;
    std::function<void()> onRemove;
    std::function<void(const QString&)> onDropFile;
    std::shared_ptr<const Wavetable> table;
    QString name;
    float framePosition = 0.0f;
    bool dragging = false;
    double pressX = 0.0;
    float pressPosition = 0.0f;
    float livePosition = 0.0f;
    bool liveActive = false;
    int32_t liveFrame = -1;
    bool hasUserTable = false;
    bool dragHover = false;
    QColor accent;
    zdpui::StaticLayer layer;
    QPolygonF trace;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool built() const;
    bool scrubbable() const;
    int frames() const;
};

// The local path of the first acceptable audio file of a drag, else empty.
QString droppedAudioFile(const QMimeData* data);

} // namespace ysynth::seaui
