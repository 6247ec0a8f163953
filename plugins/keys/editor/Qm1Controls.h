// The keys editor's two controls, bound to one parameter each: a machined
// knob with a dotted scale and a value readout on hover (every continuous
// parameter and the voice count), and a short vertical list of named options
// for the three switches. Both carry the host's "zdpParamId" and
// "zdpParamName" tags and report edits through onChange; the editor writes
// the plug-in's value back into them, which never calls onChange.
#pragma once

#include "OndrelAbi.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace qm1::room {

class Knob : public QWidget {
public:
    Knob(const ondrel::zdp::ZdpParamInfo& info, const QString& label, bool large, QWidget* parent);

    void ensureBody(double radius);
    QString valueText() const;
    // 0..1 along the scale.
    double positionOf(float v) const;
    float valueAt(double position) const;
    void commit(float candidate);

    std::function<void(uint32_t, float)> onChange;
    ondrel::zdp::ZdpParamInfo info;
    QString label;
    bool large = false;
    bool stepped = false;
    bool logScale = false;
    bool centreMark = false;
    float value = 0.0f;
    bool hovered = false;
    bool dragging = false;
    double dragStartY = 0.0;
    double dragStartNorm = 0.0;
    QPixmap body;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class Choice : public QWidget {
public:
    Choice(uint32_t paramId, const QString& label, const QList<QString>& options, QWidget* parent);

    // The option under y, -1 for none.
    int optionAt(int y) const;

    std::function<void(uint32_t, float)> onChange;
    uint32_t paramId = 0;
    QString label;
    QList<QString> options;
    int selected = 0;
    int hover = -1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qm1::room
