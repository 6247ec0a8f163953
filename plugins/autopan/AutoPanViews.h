// The auto-pan editor's two displays, both editable: the orbit around the
// listener (trail of the last cycle, current position, depth handles) and
// the wave strip (one cycle with a playhead, wave arrows, Shape and Skew
// drags, step drawing). Both compute with the engine's free wave and gain
// functions, so they draw exactly what the engine plays.
#pragma once

#include "AutoPanControls.h"
#include "AutoPanWave.h"

#include <QPointF>

namespace zdap {

// Orbit geometry in the view's coordinates: the listener and the track's
// centre, and the track radius.
inline constexpr double kOrbitCx = 142.0;
inline constexpr double kOrbitCy = 156.0;
inline constexpr double kTrackRadius = 106.0;

// The distance from the listener of a level: unity on the track, louder
// closer (down to 0.85 of it), silence farther out (1.25).
double orbitRadius(float level);

class OrbitView : public ApCtl {
public:
    explicit OrbitView(AutoPanEditor* editor);

    // The handle of a depth: above the listener at the trough's distance in
    // Tremolo, on the track at the reachable pan angle on `side` in Pan.
    QPointF handleAt(double depth, int side) const;
    // The depth whose handle lies nearest the point (a 24-round bisection).
    float depthFromPoint(const QPointF& pt) const;

    // Written by the editor's tick from the engine.
    double cycle = 0.0;
    float depthShown = 0.6f;

    bool dragging() const { return dragging_; }
    bool hovered() const { return hover_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int law() const;
    bool tremolo() const;
    bool nearHandle(const QPointF& pt, int side) const;

    bool dragging_ = false;
    bool hover_ = false;
    int side_ = 1;
};

class WaveStrip : public ApCtl {
public:
    explicit WaveStrip(AutoPanEditor* editor);

    // The plot: x from 26, width - 52 wide; y from 4, height - 8 high.
    double plotWidth() const { return width() - 52.0; }
    double plotHeight() const { return height() - 8.0; }
    // The caption the strip shows now; empty when none.
    QString caption() const;

    // Written by the editor's tick.
    double phase = 0.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int wave() const;
    int zoneAt(double x) const;
    void drawStep(const QPointF& pt);

    bool dragging_ = false;
    bool hover_ = false;
    bool arrowClicked_ = false;
    int zone_ = 0;
    int lastStep_ = 0;
    QPointF press_;
    float shapeAtPress_ = 0.0f;
    float skewAtPress_ = 0.0f;
};

// "Sine" .. "Steps"; any value outside 1 to 8 reads as "Sine".
QString waveName(int wave);

} // namespace zdap
