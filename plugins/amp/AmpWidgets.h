// The amp editor's own controls: pointer knobs over the face's knob bodies,
// the bottom bar's sliders and the cabinet box. Each stores and repaints its
// own value and then tells the editor (AmpControlHost), which reaches the
// plug-in.
#pragma once

#include "AmpLayout.h"

#include <QString>
#include <QWidget>

namespace zdga {

class AmpControlHost {
public:
    virtual void controlChanged(uint32_t id, float value) = 0;
    // Hover and drags make a control hot (its value tag shows); -1 clears.
    virtual void setHot(int id) = 0;
    virtual int hotId() const = 0;
    virtual void openCabMenu(QPoint globalPos) = 0;
    // The cabinet `notches` entries down the menu's list (negative: up).
    virtual void stepCabinet(int notches) = 0;

protected:
    ~AmpControlHost() = default;
};

class AmpKnob final : public QWidget {
public:
    AmpKnob(const KnobPlace& place, AmpControlHost& host, QWidget* parent);

    const KnobPlace& place() const { return place_; }
    float value() const { return value_; }
    // Shows a value without reporting it; answers whether it changed.
    bool showValue(float v);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void send(float v);

    KnobPlace place_;
    AmpControlHost& host_;
    float value_ = 0.0f;
    float dragStartValue_ = 0.0f;
    double dragStartY_ = 0.0;
    bool dragging_ = false;
    bool hovered_ = false;
};

class BarSlider final : public QWidget {
public:
    BarSlider(uint32_t id, AmpControlHost& host, QWidget* parent);

    uint32_t paramId() const { return id_; }
    float value() const { return value_; }
    bool showValue(float v);
    // A disabled slider is dimmed, ignores the mouse and shows the arrow.
    bool showEnabled(bool on);
    bool sliderEnabled() const { return enabled_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void send(float v);
    void setFromX(double x);

    uint32_t id_;
    AmpControlHost& host_;
    float value_ = 0.0f;
    bool enabled_ = true;
    bool hovered_ = false;
    bool dragging_ = false;
};

class CabBox final : public QWidget {
public:
    CabBox(AmpControlHost& host, QWidget* parent);

    void showCabinet(const QString& text, bool missing);
    QString text() const { return text_; }
    bool missing() const { return missing_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    AmpControlHost& host_;
    QString text_;
    bool missing_ = false;
    bool hovered_ = false;
    int wheelPending_ = 0;
};

} // namespace zdga
