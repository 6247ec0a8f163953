// The limiter editor's centre: a needle dial of the current gain reduction
// with a peak-hold mark, the range of the last three seconds, a numeric
// readout and a four-second history strip. The editor feeds it once per tick
// with the scope frames it drained from the engine and the block's smallest
// gain; the dial and its marks are cached by the canvas, and push() repaints
// only when a shown value moved or a visible history column was written, so
// a steady signal costs no repaints.
#pragma once

#include "GraphCanvas.h"
#include "LimiterDsp.h"

#include <QColor>

#include <cstdint>

namespace zdl {

class LimiterGauge : public zdpui::GraphCanvas {
public:
    // One column per 7 scope frames (about 10.5 ms); 400 span the strip.
    static constexpr int kHistory = 400;

    struct Geometry {
        double cx, cy, r;
        QRectF strip;
    };

    LimiterGauge(const QColor& accent, QWidget* parent);

    // dt: seconds since the previous push, for the needle's release and the
    // hold's timing.
    void push(const LimiterDsp::ScopeFrame* frames, int count, float blockMinGain, double dt);

    // Degrees counter-clockwise from the positive x axis: 0 dB at 150, -20 dB
    // and below at 30; the power spreads the first few dB.
    static double angleFor(double db);
    static Geometry geometry(const QRectF& plot);
    // "0.0", or U+2212 and the magnitude with one decimal.
    static QString readoutText(float shownDb);

    QSize sizeHint() const override { return {420, 250}; }
    QSize minimumSizeHint() const override { return {300, 200}; }

    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

    QColor accent;
    float needleDb = 0.0f;
    float holdDb = 0.0f;
    double holdSeconds = 0.0;
    float shownNeedle = 0.0f;
    float shownHold = 0.0f;
    float shownLow = 0.0f;
    float shownHigh = 0.0f;
    float history[kHistory] = {};
    int32_t historyHead = 0;
    int32_t historyCount = 0;
    float columnGain = 1.0f;
    int32_t columnFrames = 0;
    bool historyDirty = false;

private:
    // The i-th newest column.
    float column(int i) const;
};

} // namespace zdl
