// The modulation panel's displays: an ADSR curve drawn by running the
// voice's own envelope at 1000 steps per second, with three handles to drag,
// and one cycle of an LFO shape from the DSP kit's LFO. Both keep their
// picture in a cached layer and draw only the live marker over it.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace ysynth::seaui {

class EnvelopeView : public QWidget {
public:
    enum Node : int { kNone = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

    explicit EnvelopeView(QWidget* parent);
    ~EnvelopeView() override;

    void setTimes(float attackMs, float decayMs, float sustainLevel, float releaseMs);
    void rebuildCurve();
    // The live line at an amplitude-envelope level, quantised to 1/200.
    void setLiveValue(float level, bool active);
    QRectF plot() const;
    QPointF nodePos(Node node) const;

    // (attack ms, decay ms, sustain 0..1, release ms) while a handle is dragged.
    std::function<void(float, float, float, float)> onChange;
    float attack = 2.0f, decay = 250.0f, sustain = 0.75f, release = 150.0f;
    float liveValue = 0.0f;
    bool liveActive = false;
    int32_t liveStep = -1;
    int32_t dragNode = kNone;
    QColor accent;
    QPolygonF curve;
    QPointF attackNode, sustainNode, releaseNode;
    zdpui::StaticLayer layer;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    double levelY(float level) const;
};

class LfoView : public QWidget {
public:
    explicit LfoView(QWidget* parent);
    ~LfoView() override;

    void setShape(int shape);
    // The live marker at a phase 0..1, quantised to whole pixels.
    void setLivePhase(float phase, bool active);

    int32_t shape = 0;
    float livePhase = 0.0f;
    bool liveActive = false;
    int32_t liveColumn = -1;
    QColor accent;
    zdpui::StaticLayer layer;
    QPolygonF trace;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

} // namespace ysynth::seaui
