// The rotary control bound to one plug-in parameter: optional caption above, a
// cap with a pointer, a value arc around it and the formatted value below.
// Vertical drag, wheel and double-click edit it; every user edit is reported
// through onChange and nothing else, so the editor decides where values go.
//
//   auto* knob = new Knob(table[kRatio], Knob::Large, accent, this);
//   knob->onChange = [this](uint32_t id, float v) { plugin->setParameterFromEditor(id, v); };
//
// Sizes: role mode (diameter 0) draws a 52 px (Large) or 36 px (Small) knob in
// role-sized fonts; pixel mode (setDiameter) scales its bands and fonts with
// uiScaleRef() and counts as small below lround(116 * scale).
#pragma once

#include "OndrelAbi.h"
#include "StaticLayer.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpui {

class Knob : public QWidget {
public:
    enum Role : int { Large = 0, Small = 1 };

    Knob(const ondrel::zdp::ZdpParamInfo& info, Role role, const QColor& accent, QWidget* parent);

    std::function<void(uint32_t id, float value)> onChange;
    ondrel::zdp::ZdpParamInfo info;
    Role role;
    QColor accent;
    QString caption;
    std::function<QString(float)> textFn; // empty: formatValue
    float value;
    int diameter = 0; // 0: size from the role
    bool bare = false;
    // No value text under the dial: another widget shows the value.
    bool valueHidden = false;
    bool logarithmic = false; // honoured only when minValue > 0
    bool bipolar;
    bool hovered = false;
    bool dragging = false;
    double anchorY = 0;
    // Unrounded normalised position of the drag, so movements smaller than a
    // stepped parameter's half step add up instead of being rounded away.
    double dragPos = 0;
    StaticLayer face; // caption, zero dot and cap

    void setCaption(const QString& c);
    void setValue(float v);
    void setDiameter(int px);
    void setBare(bool on);
    void setValueHidden(bool on);
    void setLogarithmic(bool on);

    // Normalised position of v on the knob's scale (0 when the range is empty)
    // and its inverse.
    double position(float v) const;
    double valueAt(double t) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Bands {
        int caption;     // caption band at the top
        int captionText; // height the caption is centred in
        int value;       // value band at the bottom
        int topOffset;   // extra drop of the cap below the caption band
    };

    bool pixelMode() const { return diameter > 0; }
    bool isSmall() const;
    int knobSize() const;
    Bands bands() const;
    QFont captionFont() const;
    QFont valueFont() const;
    QString valueText() const;
    float clampToRange(float v) const;
    // Stores v, repaints and reports it unless it is within 1e-7 of the value.
    void commit(float v);
};

} // namespace zdpui
