// The beat-repeat editor's small painted controls in its own look: a dotted
// rotary knob, a vertically dragged value box, a segmented selector, a
// key-cap button, a readout, a section caption, a panel with divider rules
// and the product logo. Each keeps its own value and reports user changes
// through its callback; the editor writes values back on its tick.
#pragma once

#include "ShuffleLook.h"

#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

namespace zdshuffle::ui {

// Shared by Knob and ValueBox: the vertical drag, double-click reset and
// clamped apply.
class DragValue {
public:
    std::function<void(double)> onChange;
    std::function<QString(double)> format;
    QString label;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    double value = 0.0;
    bool dragging = false;
    double dragStartY = 0.0;
    double dragStartValue = 0.0;

protected:
    // True when the value changed.
    bool apply(double candidate);
    // A wheel turn steps the value as the kit's knobs do; true when it changed.
    bool applyWheel(int angleDeltaY, bool fine);

private:
    int wheelPending_ = 0;
};

class Knob : public QWidget, public DragValue {
public:
    Knob(const QString& label, double minimum, double maximum, double defaultValue, const QColor& accent,
         QWidget* parent = nullptr);
    ~Knob() override;

    static QString defaultFormat(double v);

    QColor accent;
    Fade hover{this, 110, 220};

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class ValueBox : public QWidget, public DragValue {
public:
    ValueBox(const QString& label, double minimum, double maximum, double defaultValue, double pixelsPerUnit,
             QWidget* parent = nullptr);
    ~ValueBox() override;

    static QString defaultFormat(double v);
    QSize sizeHint() const override;

    double pixelsPerUnit;
    Fade hover{this, 110, 220};

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class Seg : public QWidget {
public:
    Seg(const QList<QString>& labels, QWidget* parent = nullptr);
    ~Seg() override;

    QSize sizeHint() const override;
    QList<QRectF> cells() const;

    std::function<void(int)> onChange;
    QList<QString> labels;
    int selected = 0;
    int hovered = -1;
    Fade hover{this, 90, 200};

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int cellAt(const QPointF& pos) const;
    int wheelPending_ = 0;
};

class TextButton : public QWidget {
public:
    explicit TextButton(const QString& text, QWidget* parent = nullptr);
    ~TextButton() override;

    QSize sizeHint() const override;
    // Sets `on` and aims the fade with it.
    void setOn(bool on);

    std::function<void()> onClick;
    std::function<void(QPainter&, const QRectF&, const QColor&)> icon;
    QString text;
    bool on = false;
    bool accented = false;
    bool pressed = false;
    QColor accent;
    Fade hover{this, 110, 220};
    Fade onFade{this, 90, 220};

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class Readout : public QWidget {
public:
    using QWidget::QWidget;
    ~Readout() override;

    QString label;
    QString value;
    QString unit;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class Caption : public QWidget {
public:
    using QWidget::QWidget;
    ~Caption() override;

    QString title;
    std::function<QColor()> color = timeColor;
    QString subtitle;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class Panel : public QWidget {
public:
    using QWidget::QWidget;
    ~Panel() override;

    bool rightRule = false;
    bool topRule = false;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class Brand : public QWidget {
public:
    explicit Brand(QWidget* parent = nullptr);
    ~Brand() override;

    static constexpr const char* kLogo = ":/shuffle/ondrel-shuffle-lockup.svg";

    QPixmap pixmap;
    double pixmapRatio = 0.0;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace zdshuffle::ui
