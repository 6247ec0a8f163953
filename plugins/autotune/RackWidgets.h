// The pitch corrector's rack-hardware look: a fixed palette, the two
// embedded faces, painting helpers (display windows, LEDs, glowing text,
// screws, brushed metal) and the six widgets its editor, start screen and
// displays are built from. The button and the select extend the kit's
// Button and Dropdown; the others are plain widgets.
#pragma once

#include "Button.h"
#include "Dropdown.h"
#include "LegibleText.h"
#include "OndrelAbi.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QHBoxLayout;
class QPainter;

namespace zdat::rack {

inline const QColor kGlass{6, 7, 13};
inline const QColor kPhosCore{92, 107, 255};
inline const QColor kPhosDim{58, 66, 142};
inline const QColor kPhosPale{201, 206, 255};
inline const QColor kPhos{169, 179, 255};
inline const QColor kLedRed{255, 75, 58};
inline const QColor kSilk{214, 217, 223};
inline const QColor kFaceLo{30, 32, 36};
inline const QColor kFaceMid{43, 45, 50};
inline const QColor kFaceHi{54, 57, 63};
// Secondary silk-screen text, as light as it needs to be to read on the faces.
inline const QColor kSilkDim = zdpui::legibleTint(QColor(140, 145, 155), {kFaceLo, kFaceMid, kFaceHi});

struct Fonts {
    QString label;   // the wide geometric sans
    QString display; // the dot-matrix face
    QString mono;    // the display's fallback
};
// Registers the faces once per process; a face that fails stays empty.
const Fonts& fonts();
QFont labelFont(double px, double spacing);
QFont displayFont(double px, int weight);

void paintLcd(QPainter& p, const QRectF& r, double radius);
void paintLed(QPainter& p, QPointF c, double r, bool on, const QColor& colour);
// A raised key of `size`: drop shadow, body shaded from `top` to `bottom` and
// a highlight along its upper edge; it sinks 1.5 px while pressed. Returns
// the body's rectangle.
QRectF paintRaisedKey(QPainter& p, QSizeF size, bool pressed, double radius, const QColor& top, const QColor& bottom,
                      int highlightAlpha);
// Text with a soft halo of eight shifted copies, cached per look.
void glowText(QPainter& p, const QRectF& r, int flags, const QString& text, const QColor& colour, int glowAlpha,
              double spread);
void paintScrew(QPainter& p, QPointF c, double r, double angle);
// The faceplate texture, the same every time; the last size is cached.
QPixmap brushedFace(QSize size, double pixelRatio);

class RackKnob : public QWidget {
public:
    RackKnob(const ondrel::zdp::ZdpParamInfo& info, int diameter, QWidget* parent);

    std::function<void(uint32_t, float)> onChange;
    ondrel::zdp::ZdpParamInfo info;
    int diameter;
    float value;
    QString caption;
    std::function<QString(float)> format;
    bool dragging = false;
    bool hovered = false;
    double lastY = 0.0;
    // Unrounded position of the drag, so that moves smaller than a stepped
    // parameter's half step add up instead of being rounded away.
    double dragPos = 0.0;
    int wheelPending = 0; // a fine-grained wheel's part notches

    void setValue(float v);
    // Position 0..1 of v in the range; 0 for an empty range.
    double normalised(double v) const;
    QString valueText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows and reports next unless the knob holds it already.
    void commit(float next);
};

class RackButton : public zdpui::Button {
public:
    RackButton(const QString& label, const QColor& accent, const QColor& led, QWidget* parent);

    QString label;
    QColor led;
    bool hoverLook = false;
    bool pressedLook = false;

    void setLabel(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class RackSelect : public zdpui::Dropdown {
public:
    RackSelect(const QColor& accent, QWidget* parent);

    // Shown instead of the current item while not empty.
    QString displayText;

    QString shownText() const;
    QSize sizeHint() const override { return {120, 26}; }
    QSize minimumSizeHint() const override { return {40, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class RackLcd : public QWidget {
public:
    explicit RackLcd(QWidget* parent);

    QString label;
    QString value;

    QSize sizeHint() const override { return {104, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class RackBezel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class RackSection : public QWidget {
public:
    RackSection(const QString& title, bool divider, QWidget* parent);

    QString title;
    bool divider;
    QHBoxLayout* row;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdat::rack
