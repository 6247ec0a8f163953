// The phaser editor's plot: the all-pass chain's phase over a 20 Hz .. 20 kHz
// log axis (0 degrees at the top, the chain's full phase at the bottom),
// redrawn as the sweep moves, with a marker at each notch, a band around it
// spanning the Depth's sweep ratio either way and a line at the current break
// frequency. Dragging edits Centre (the break frequency follows the pointer
// along the axis) or, from either end of a notch band, Depth (50 points per
// octave of drag).
//
// The editor hands it settings and the modulation phase; edits go back
// through centreDragged and depthDragged. It never touches the plug-in.
// Curves are rebuilt lazily at paint time, only when the sweep, the settings
// that shape them or the plot rectangle changed.
#pragma once

#include "GraphCanvas.h"

#include <QList>
#include <QPointF>

#include <cstdint>
#include <functional>

namespace zdph {

class PhaserPhaseCanvas : public zdpui::GraphCanvas {
public:
    struct Settings {
        int stages = 4;
        float centreHz = 700.0f;
        float depth = 0.7f;     // 0..1
        float spreadDeg = 0.0f; // 0..180
        float feedback = 0.45f; // -0.95..0.95
        float mix = 0.5f;       // 0..1
        double sampleRate = 48000.0;
    };
    enum Drag : int { kNone = 0, kCentre = 1, kDepth = 2 };
    static constexpr int kMaxNotches = 6;

    PhaserPhaseCanvas(const QColor& accent, QWidget* parent);

    std::function<void(float hz)> centreDragged;
    std::function<void(float percent)> depthDragged;

    // A new stage count redraws the grid; other values are taken (and
    // repainted) only when one moved by its step or more.
    void setSettings(const Settings& s);
    // Stores frac(phase) and repaints when it moved by 8e-4 of a cycle or
    // more; answers whether it did.
    bool setLfoPhase(float phase);

    const Settings& settings() const { return settings_; }
    float lfoPhase() const { return phase_; }
    int dragMode() const { return drag_; }
    int hoverMode() const { return hover_; }

    // Geometry on the plot rectangle R.
    static double xForFreq(const QRectF& r, double hz);
    double axisBottomDeg() const;
    double yForPhase(const QRectF& r, double deg) const;
    // kNone outside R, kDepth within 6 px across of either end of a notch
    // band, else kCentre. Uses the notches of the last rebuild.
    int dragAt(const QRectF& r, QPointF at) const;
    // The curves and notches for R, recomputed only when needed.
    void rebuild(const QRectF& r);

    const QList<QPointF>& leftCurve() const { return left_; }
    const QList<QPointF>& rightCurve() const { return right_; }
    int notchCount() const { return notchCount_; }
    float notch(int k) const { return notches_[k]; }
    // The sweep ratio either side of a notch: 2^(2 depth).
    double bandRatio() const;

    uint64_t gridKey() const override { return uint64_t(settings_.stages); }
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    uint64_t curveKey() const;
    void buildCurve(QList<QPointF>& out, const QRectF& r, double breakHz, int points) const;

    QColor accent_;
    Settings settings_;
    float phase_ = 0.0f;
    QList<QPointF> left_, right_;
    float notches_[kMaxNotches] = {};
    int notchCount_ = 0;
    uint64_t key_ = 0;
    QRectF keyRect_;
    int drag_ = kNone;
    int hover_ = kNone;
    double dragStartX_ = 0.0;
    float dragStartValue_ = 0.0f;
};

} // namespace zdph
