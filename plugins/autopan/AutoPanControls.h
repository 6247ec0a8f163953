// The auto-pan editor's own painted controls. Each is a child of the editor,
// reads the editor's cached parameter values and sends edits through
// ApCtl::commit or the editor's pushParam, never to the plug-in directly.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace zdap {

class AutoPanEditor;

// The base of every control and view: the editor it belongs to and the
// parameter it is bound to (tagged for the host's automation).
class ApCtl : public QWidget {
public:
    ApCtl(AutoPanEditor* editor, uint32_t id);

    // Shows the editor's cached values again; repaints by default.
    virtual void sync();

    // Binds id: "zdpParamId" and, for a table id, "zdpParamName".
    void bind(uint32_t id);
    uint32_t boundId() const { return id_; }

    // Pushes v (clamped to the bound row) unless it equals the cached value.
    void commit(float v);

protected:
    AutoPanEditor* editor_;
    uint32_t id_ = 0;
};

// A dial with a ring of 21 dots, dragged vertically (200 px for the range, 900
// with Shift), stepped by the wheel, reset by a double click.
class Knob : public ApCtl {
public:
    Knob(AutoPanEditor* editor, uint32_t id, const QString& caption, int radius, QPoint centre);

    virtual float norm() const;
    virtual void setNorm(float n);
    virtual QString text() const;
    virtual void resetToDefault();
    virtual void stepBy(double steps);

    bool hovered() const { return hover_; }
    bool dragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    QString caption_;
    int radius_;
    QPoint dial_; // the dial's centre inside the widget

private:
    bool hover_ = false;
    bool dragging_ = false;
    double pressY_ = 0.0;
    float pressNorm_ = 0.0f;
};

// The big left dial: Division while following the tempo, Rate otherwise
// (logarithmic, 0.01 .. 60 Hz).
class RateKnob : public Knob {
public:
    RateKnob(AutoPanEditor* editor, QPoint centre);

    void sync() override;
    float norm() const override;
    void setNorm(float n) override;
    QString text() const override;
    void stepBy(double steps) override;

private:
    uint32_t wantedId() const;
};

// A two-segment switch; every click flips it.
class TwoWay : public ApCtl {
public:
    TwoWay(AutoPanEditor* editor, uint32_t id, const QString& left, const QString& right, QRect geometry, double fontPx,
           bool leftIsOne);

    virtual void apply(float v);
    // Whether the left half shows as selected.
    bool leftSelected() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString left_, right_;
    double fontPx_;
    bool leftIsOne_;
    bool hover_ = false;
};

// Pan | Tremolo; going to Tremolo from the opposite-phase pan also sets the
// phase to 0, and back to Pan from 0 restores 180.
class ModeSwitch : public TwoWay {
public:
    explicit ModeSwitch(AutoPanEditor* editor);
    void apply(float v) override;
};

} // namespace zdap
