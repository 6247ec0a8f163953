// The two graphs of the reverb editor's band, in the blueprint kit's look:
// the tail plot (energy over time in this room: the early echoes, the
// pre-delay and the late tail, with the pre-delay, decay and late level
// dragged) and the tone curve (the wet signal's low and high cut, both
// corners dragged). Edits go through the callback; the editor's direct
// writes never call it.
#pragma once

#include "BlueprintWidgets.h"
#include "RoomGeometry.h"

#include <QWidget>

#include <vector>

namespace zdr::bp {

class ToneCurve : public QWidget {
public:
    explicit ToneCurve(QWidget* parent);

    EditCallback onEdit;
    float lowCut = 90.0f;
    float highCut = 9000.0f;
    int hovered = 0;
    int dragged = 0;

    // The drawn response of the two one-poles at 48 kHz, in dB.
    double responseDb(double hz) const;
    double xFor(double hz) const;
    double yFor(double db) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int nearer(double x) const;
    void set(int handle, float hz);
};

class TailPlot : public QWidget {
public:
    explicit TailPlot(QWidget* parent);

    EditCallback onEdit;
    geom::Room room;
    std::vector<geom::Tap> taps;
    bool stale = true;
    float preDelay = 18.0f;
    float decay = 2.4f;
    float earlyLate = 0.6f;
    bool tailOnly = false;
    int hovered = 0;
    int dragged = 0;
    double lastX = 0.0;
    double lastY = 0.0;
    double frozenEarly = 0.0;
    double frozenSpan = 0.0;

    // 0 nothing, 1 the pre-delay line, 2 the decay handle, 3 the late region.
    int zoneAt(QPointF p);
    double span();
    double xFor(double ms);
    double msFor(double x);
    // The time axis' early span, the decay's end and the level axis.
    double earlySpan();
    double decayEnd();
    double levelFloor() const;
    double yFor(double db) const;
    // The echoes of the room, rebuilt after the room changed.
    const std::vector<geom::Tap>& echoes();
    // The sixth echo's time, or `fallback` without echoes.
    double sixthEcho(double fallback);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void report(uint32_t id, float& field, float v);
};

} // namespace zdr::bp
