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

#include "KnobBase.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpui {

class Knob : public KnobBase {
public:
    enum Role : int { Large = 0, Small = 1 };

    Knob(const ondrel::zdp::ZdpParamInfo& info, Role role, const QColor& accent, QWidget* parent);

    Role role;
    QColor accent;
    QString caption;
    std::function<QString(float)> textFn; // empty: formatValue
    int diameter = 0;                     // 0: size from the role
    bool bare = false;
    // `face` holds the caption, zero dot and cap.

    void setCaption(const QString& c);
    void setDiameter(int px);
    void setBare(bool on);
    void setLogarithmic(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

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
};

} // namespace zdpui
