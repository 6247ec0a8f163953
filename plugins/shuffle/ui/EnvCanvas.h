// The large editor of one pattern: points added, dragged and deleted with
// snap, segments bent by their handles, over a beat grid, the level history
// of the last passes and a playhead. Every change is reported at once, the
// end of a gesture once more as committed. Also the editor's snapshot of the
// engine's level ring, which the canvas and the platter draw from.
#pragma once

#include "ShuffleDsp.h"
#include "ShufflePattern.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <vector>

namespace zdshuffle::ui {

struct TapSnap {
    std::vector<double> beat;
    std::vector<float> inPeak;
    std::vector<float> outPeak;

    // The last continuous stretch of the ring, oldest first: reading stops at
    // a gap of more than a quarter beat or where the timeline ran backwards.
    void take(const DisplayTap& tap);

    // The largest input and output peaks over the entries that reach into
    // [t0, t1): from the one just before the first at or after t0, while the
    // beat is below t1. False when the snapshot does not cover the window.
    bool peaks(double t0, double t1, float& in, float& out) const;
};

class EnvCanvas : public QWidget {
public:
    EnvCanvas(Lane lane, QWidget* parent = nullptr);
    ~EnvCanvas() override;

    // Ignored while a gesture runs. The points are sorted stably by position,
    // so moves stay between their neighbours whatever order they came in.
    void setPattern(const Pattern& p);

    double tAt(double x) const;
    double vAt(double y) const;
    int hitPoint(const QPointF& pos) const;
    bool handleOf(int i, QPointF& out) const;
    void emitEdit(bool commit);

    // The length the canvas spans: 0.25 to 16 beats, 4 when not finite.
    double span() const;
    double range() const;
    double xPx(double b) const;
    double yPx(double v) const;

    std::function<void(const Pattern&, bool)> onEdit;
    Lane lane;
    Pattern pattern;
    CompiledPattern compiled;
    double snapStep = 0.25;
    double dragRange = 2.0;
    bool locked = false;
    int dragMode = 0;
    int dragIndex = -1;
    double dragStartY = 0.0;
    float dragStartCurve = 0.0f;
    const TapSnap* tap = nullptr;
    double nowBeat = 0.0;
    double playBeat = -1.0;
    double behind = 0.0;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    double snapped(double v, Qt::KeyboardModifiers modifiers) const;
    int handleNear(const QPointF& pos) const;
    void recompile();
};

} // namespace zdshuffle::ui
