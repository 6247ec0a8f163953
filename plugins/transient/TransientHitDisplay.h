// The transient shaper's picture of the last captured hit: the input level
// and the shaped output level over 160 ms on a square-root time axis (so the
// first milliseconds get room), the attack zone and the clipping above
// 0 dBFS. The shaped curve is simulated here from the captured detector
// values and the current Attack and Sustain, so a knob reshapes it at once
// without waiting for a new hit. Vertical axis: +12 dB at the top to -48 dB
// at the bottom (0 dBFS at 20 % of the height).
//
// The results of the simulation (inDb, outDb, attackEnd, attackDb,
// sustainDb, peakDb) are public for the editor's readouts.
#pragma once

#include "GraphCanvas.h"
#include "TransientDsp.h"

#include <QColor>
#include <QPolygonF>
#include <QSizeF>

namespace zdtr {

class TransientHitDisplay : public zdpui::GraphCanvas {
public:
    TransientHitDisplay(const QColor& accent, QWidget* parent);

    QColor accent; // output colour
    HitFrame frames[kCaptureFrames];
    int32_t count = 0; // frames held
    float stepMs = 0.625f;
    float attackAmount = 0.0f;  // Attack / 100
    float sustainAmount = 0.0f; // Sustain / 100
    float inDb[kCaptureFrames] = {};
    float outDb[kCaptureFrames] = {};
    int32_t attackEnd = -1; // first frame after the attack, -1 when none
    float attackDb = 0.0f;  // signed gain change of largest magnitude in the attack
    float sustainDb = 0.0f; // the same in the sustain
    float peakDb = -120.0f; // largest output level
    QPolygonF inLine, outLine, inFill, outFill, clipFill;
    QSizeF geometrySize{-1, -1}; // plot size the polygons were built for

    // Keeps min(count, 256) frames and the frame length (0.625 ms when not
    // above 0), then recomputes and repaints. Ignored for no frames.
    void setCapture(const HitFrame* frames, int count, float stepMs);
    // Attack and Sustain as fractions (-1..1); unchanged amounts do nothing.
    void setShape(float attack, float sustain);
    // Simulates the engine's gain over the held frames with the current amounts.
    void rebuild();
    // The polygons for a plot rectangle; nothing when its size is unchanged.
    void buildGeometry(const QRectF& plot);

    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    QSize sizeHint() const override { return {560, 320}; }
    QSize minimumSizeHint() const override { return {260, 140}; }
};

} // namespace zdtr
