// The de-esser editor's plot: on a log frequency axis (20 Hz .. 20 kHz)
// against 0 .. -72 dB it draws the live input spectrum from the plug-in's
// analyser, the detector band, the split crossover, the threshold and range
// lines, the band's live level, the gain-reduction curve over frequency and
// a node at (Frequency, Threshold) that the user drags to set both at once.
// The editor feeds it the parameter values (setParams) and the engine's
// meter readings (setLive); it repaints only when they change, and stops
// repainting while the input is silent and the reduction has settled.
#pragma once

#include "GraphCanvas.h"

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QString>

#include <functional>

namespace zdpdsp {
class SpectrumAnalyser;
}

namespace zdde {

// The split's caption: "5.24k" from 1 kHz up, whole hertz below.
QString crossoverLabel(double hz);

class DeEsserSpectrumView : public zdpui::GraphCanvas {
public:
    DeEsserSpectrumView(const QColor& accent, QWidget* parent);

    // While the node is dragged: the frequency (2 .. 12 kHz) and threshold
    // (-60 .. 0 dB) under the pointer.
    std::function<void(float freqHz, float thresholdDb)> onDrag;
    QColor accent;
    zdpdsp::SpectrumAnalyser* analyser = nullptr; // the plug-in's; analysed while painting
    // Display copies of the parameters.
    float frequency = 7000.0f;
    float threshold = -30.0f;
    float range = 6.0f;
    bool split = true;
    bool listen = false;
    // The engine's last meter readings.
    float liveReduction = 0.0f;
    float liveBandDb = -120.0f;
    float liveInputPeak = 0.0f;
    float lastReduction = -1.0f; // liveReduction at the last repaint request
    bool idle = false;           // the last reading was silent
    bool dragging = false;
    bool hovering = false; // the pointer is within 14 px of the node

    // Stores and repaints unless all five equal the stored values.
    void setParams(float freq, float thresholdDb, float rangeDb, bool splitMode, bool listenOn);
    void setLive(float reductionDb, float bandDb, float inputPeak);

    // The plot's mapping: left 8, top 5, right 8 and bottom 13 px margins,
    // width and height at least 1 px.
    double plotWidth() const;
    double plotHeight() const;
    double xForFreq(double f) const;
    double freqForX(double x) const;
    double yForDb(double d) const;
    double dbForY(double y) const;
    QPointF nodePos() const;
    bool nearNode(const QPointF& p) const;

    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintReductionCurve(QPainter& painter, double sampleRate);
    void paintSpectrum(QPainter& painter, const zdpui::Material& material, double sampleRate);

    // Point buffers reused from paint to paint.
    QPolygonF spectrumPath;
    QPolygonF curvePath;
};

} // namespace zdde
