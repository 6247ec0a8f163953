// The wavetable editor page's three painted canvases: the current frame,
// large, with its neighbours as ghosts (the pen draws on it); the levels of
// harmonics 1 to 96 of the current frame on a -60..0 dB scale; the line of
// all frames with the drawn ones (the keys) as diamonds and, when there is
// room, thumbnail cards. They translate gestures into normalised values for
// the page's callbacks and paint data the page owns; they know no editing
// rule and copy nothing.
#pragma once

#include "wavetable/WaveEdit.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace ysynth::seaui {

class WaveDrawCanvas : public QWidget {
public:
    explicit WaveDrawCanvas(QWidget* parent);

    QRectF waveArea() const;
    // A pointer position in canvas units: x 0..1 across the frame, y 1 at
    // the area's top and -1 at its bottom, both clamped.
    QPointF unitsAt(const QPointF& pixel) const;
    // One or two points per column, so a frame denser than the pixels shows
    // its whole envelope and the line stays continuous.
    static QPolygonF trace(const float* samples, const QRectF& area, int columns);

    std::function<void(double, double)> onPress;
    std::function<void(double, double)> onDrag;
    std::function<void()> onRelease;
    const float* frame = nullptr;
    std::vector<const float*> ghosts;
    int32_t gridCells = 0;
    bool drawing = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class HarmonicBars : public QWidget {
public:
    static constexpr int kHarmonics = 96;

    explicit HarmonicBars(QWidget* parent);

    int harmonicAt(double x) const;
    // Linear peak level under y: the bar height reads -60 dB at the bottom
    // and 0 dB at the top, the lowest 3 % silence the harmonic.
    double levelAt(double y) const;

    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void(int, double)> onLevel;
    std::vector<double> levels = std::vector<double>(kHarmonics + 1, 0.0);
    int32_t hot = 0;
    bool pressed = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    double pitch() const;
};

class KeyTimeline : public QWidget {
public:
    explicit KeyTimeline(QWidget* parent);

    double xOf(int frame) const;
    int frameAt(double x) const;
    // The key whose diamond (or thumbnail card, when shown) holds the point,
    // -1 when none.
    int keyAt(const QPointF& point) const;
    bool thumbsShown() const;
    // The left edge of key `frame`'s thumbnail card.
    double thumbLeft(int frame) const;

    std::function<void(int)> onSelect;
    std::function<void(int)> onAddKey;
    std::function<void(int)> onRemoveKey;
    std::function<bool(int, int)> onMoveKey;
    std::function<void()> onMoveDone;
    const wtedit::Table* table = nullptr;
    const std::vector<char>* keys = nullptr;
    int32_t current = 0;
    int32_t dragKey = -1;
    bool moved = false;
    double pressX = 0.0;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int frames() const;
    bool isKey(int frame) const;
    void drawThumb(QPainter& p, int frame, bool selected) const;
};

} // namespace ysynth::seaui
