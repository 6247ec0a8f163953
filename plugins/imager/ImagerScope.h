// The imager's stereo scope (goniometer). Each editor tick burns the latest
// output samples as dots into a trail image that fades frame by frame; over
// it three concentric arcs, one per band, open by the band's width and turn
// with the rotation; dragging an arc edits that band's width. The picture
// scales itself so the recent peak reaches 0.92 of the radius (never
// magnifying below 0.03). The grid lives in the canvas's cached layer; the
// trail is rebuilt only on a size or pixel-ratio change, and repeated write
// counts or unchanged parameters repaint nothing.
#pragma once

#include "GraphCanvas.h"

#include <QColor>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>

namespace zdim {

// Radii of the low, mid and high arcs as fractions of the scope radius.
inline constexpr std::array<double, 3> kArcRadius{0.46, 0.66, 0.86};

class ImagerScope : public zdpui::GraphCanvas {
public:
    // At most this many points are burnt per tick.
    static constexpr int kMaxPoints = 1024;

    ImagerScope(const QColor& accent, QWidget* parent);

    // Band 0 low, 1 mid, 2 high; width in percent.
    std::function<void(int band, float width)> onWidthEdit;
    QColor accent;
    float rotation = 0.0f;
    std::array<float, 3> widths{100.0f, 100.0f, 100.0f};
    float lowX = 250.0f;
    float highX = 2800.0f;
    int sampleCount = 0;
    QImage trail;
    int trailSide = -1;
    double trailRatio = 0.0;
    int holdCounter = 0;
    double fade = 0.87;
    float peakDecay = 0.94f;
    int holdFrames = 40;
    float peakRadius = 0.0f;
    uint32_t lastWriteCount = 0;
    bool silent = true;
    bool monoSource = false;
    int dragBand = -1;
    int hoverBand = -1;

    void setRotation(float degrees);
    // Null is ignored.
    void setWidths(const float* widths);
    void setBandFrequencies(float low, float high);
    void setMonoSource(bool mono);
    // Per-frame fade, peak decay and hold from the tick interval, so the
    // trail fades alike at any frame rate.
    void setFrameMs(int ms);
    // One tick's samples; true when the view changed.
    bool setSamples(const float* left, const float* right, int count, uint32_t writeCount);

    // The accent darkened on a light base so that it stays readable.
    QColor readable(const QColor& colour, const zdpui::Material& material) const;
    // The largest square centred in `inner`.
    QRectF squareRect(const QRectF& inner) const;
    // Normalised (x, y), y upwards, to a pixel of the square.
    QPointF toPixel(const QRectF& square, float x, float y, double scale) const;
    // 0, 1, 2 for the band whose arc lies within 0.075 of the radius, else -1.
    int bandAtRadius(double normalisedRadius) const;

    uint64_t gridKey() const override { return 0; }
    void paintGrid(QPainter& painter, const QRectF& inner, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& inner, const zdpui::Material& material) override;

    QSize sizeHint() const override { return {340, 340}; }
    QSize minimumSizeHint() const override { return {260, 260}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintAxisLabels(QPainter& painter, const QRectF& square, const zdpui::Material& material);
    void burnTrail(const float* left, const float* right, int count);
    QFont labelFont() const;
    // The band under a widget position, -1 for none.
    int bandAt(QPointF pos) const;
};

} // namespace zdim
