// Two displays of the filter panel and the SMP panel: the selected filter's
// magnitude response (dragging in it sets cutoff and resonance) and a picture
// of the noise and sub levels. Both paint into a cached layer rebuilt only
// when what they show changes.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QPolygonF>
#include <QWidget>

#include <functional>

namespace ysynth::seaui {

// The response on a log axis from 20 Hz to min(0.49 rate, 22 kHz), +24 dB at
// the top, 0 dB in the middle, -24 dB at the bottom, computed by the voice's
// own filter setting: the ladder for a low-pass with slope 1 or 2 (18 or
// 24 dB), the state-variable filter otherwise. Drags map x to 20 Hz .. min(0.45 rate, 20 kHz) and y to
// resonance 1 .. 0; the view reports and waits for setFilter.
class FilterView : public QWidget {
public:
    explicit FilterView(QWidget* parent);

    void setFilter(int mode, float cutoffHz, float resonance, double rate, int slope = 0);
    void dragTo(const QPointF& at);
    // The curve's area.
    QRectF curveRect() const;
    // The curve's level in dB at horizontal fraction t (0..1) of its area.
    double responseDb(double t) const;

    std::function<void(float, float)> onDrag;
    int mode = 0;
    int slope = 0;
    float cutoff = 18000.0f;
    float resonance = 0.1f;
    double sampleRate = 48000.0;
    QColor colour;
    zdpui::StaticLayer layer;
    QPolygonF curve;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

// A band of noise and a two-period sine whose heights follow the levels.
class NoiseView : public QWidget {
public:
    explicit NoiseView(QWidget* parent);

    void setLevels(float noise, float sub);

    float noiseLevel = 0.0f;
    float subLevel = 0.0f;
    QColor colour;
    zdpui::StaticLayer layer;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

} // namespace ysynth::seaui
