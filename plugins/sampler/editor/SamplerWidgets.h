// The sampler editor's eight painted widgets. Each paints itself with the
// colour set of SamplerLook.h and reports input through std::function
// members; writing a field from code never calls a callback, so a refresh
// never echoes an edit back. No Qt signals.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace ysampler::ui {

class Caption : public QWidget {
public:
    enum Kind : int32_t { Title = 0, Label = 1, Hint = 2, Heading = 3, Detail = 4, Warning = 5 };

    Caption(const QString& text, Kind kind, QWidget* parent);
    ~Caption() override;

    // The minimum width follows the text, up to 240 px.
    void updateWidth();
    QFont fontFor() const;

    bool alignRight = false;
    QString text;
    Kind kind;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class Seg : public QWidget {
public:
    Seg(const QList<QString>& items, QWidget* parent, int height);
    ~Seg() override;

    std::function<void(int)> onChange;
    QList<QString> items;
    std::vector<double> widths; // shares of the width, summing to 1
    int current = 0;            // outside the list: nothing lit

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Lights index and reports it, unless it is lit already.
    void select(int index);
    int wheelPending = 0;
};

class Button : public QWidget {
public:
    Button(const QString& text, QWidget* parent);
    ~Button() override;

    std::function<void()> onClick;
    QString text;
    bool active = false;
    bool primary = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class IconToggle : public QWidget {
public:
    enum Glyph : int32_t { Play = 0, Loop = 1 };

    IconToggle(Glyph glyph, QWidget* parent);
    ~IconToggle() override;

    std::function<void()> onToggle;
    std::function<bool()> isOn;
    Glyph glyph;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// A column's background, with a separator under each section but the last.
class Column : public QWidget {
public:
    explicit Column(QWidget* parent);
    ~Column() override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// Position 0..1 of a value in [min, max] with the drag skew, and back.
double positionOf(double value, double min, double max, double skew);
double valueAt(double position, double min, double max, double skew);

// A numeric field dragged vertically: 220 px cover the range (a tenth with Shift).
class ValueBox : public QWidget {
public:
    ValueBox(QWidget* parent, double min, double max, double defaultValue, double step, double skew);
    ~ValueBox() override;

    std::function<void(double value, bool final)> onChange;
    std::function<QString(double)> formatter;
    QString unit;
    double min;
    double max;
    double skew;
    double value = 0.0;
    double defaultValue;
    double step;
    double dragStartY = 0.0;
    double dragStartPos = 0.0;
    bool dragged = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    double held(double v) const;
    // Shows v and reports it as final, unless it shows v already.
    void commit(double v);
    int wheelPending = 0;
};

// A rotary control dragged vertically: 180 px cover the range, a wheel notch 2 %.
class Knob : public QWidget {
public:
    Knob(const QString& label, QWidget* parent);
    ~Knob() override;

    std::function<void(double value, bool final)> onChange;
    std::function<QString(double)> formatter;
    QString label;
    double min = 0.0;
    double max = 1.0;
    double skew = 1.0;
    double value = 0.0;
    double defaultValue = 0.0;
    bool bipolar = false;
    bool dragged = false;
    double dragStartY = 0.0;
    double dragStartPos = 0.0;

    // The label's pixel size: 11, or 10 and then 9 while it does not fit.
    int labelPixelSize() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Shows v and reports it as final, unless it shows v already.
    void commit(double v);
};

class Switch : public QWidget {
public:
    explicit Switch(QWidget* parent);
    ~Switch() override;

    std::function<void(bool)> onToggle;
    bool on = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

} // namespace ysampler::ui
