// The synthesizer editor's painted controls: plain widgets without signals,
// state in public members, a user's change reported through a std::function
// (which may be empty). A value set from outside never calls back; every
// control repaints only on a change it can show.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace ysynth::seaui {

// A rotary knob with a readout under it: 140 px of vertical drag cover the
// range (560 with Shift), a wheel notch moves one step (range / 50, or 1 when
// stepped), a double-click restores the default.
class SeaKnob : public QWidget {
public:
    explicit SeaKnob(QWidget* parent);

    void setRange(float minimum, float maximum, float defaultValue, bool stepped);
    void setBipolar(bool on);
    void setLabel(const QString& text);
    void setFormatter(std::function<QString(float)> f);
    // Clamps and rounds as a user's change would; never reports.
    void setValue(float v);
    // Tags the knob for the host's parameter-under-the-mouse lookup.
    void setParamId(uint32_t id, const QString& name);
    // Withdraws the tag: a hidden shared knob names no parameter.
    void clearParamId();
    // The text the readout shows while hovered.
    QString valueText() const;

    std::function<void(float)> onChange;
    float minimum = 0.0f, maximum = 1.0f;
    float value = 0.0f;
    float defaultValue = 0.0f;
    bool stepped = false;
    bool bipolar = false;
    bool dragging = false;
    bool hovered = false;
    double pressY = 0.0;
    float pressValue = 0.0f;
    QString label;
    QColor accent;
    std::function<QString(float)> formatter;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    float rounded(float v) const;
    // Stores a user's value; reports and repaints only when it changed.
    void commit(float v);
};

// Shared by the three list controls.
struct SeaList {
    std::function<void(int)> onChange;
    std::vector<QString> items;
    int32_t current = 0;
};

// One line: the current label between two chevrons; a click on either half
// or the wheel steps through the list, wrapping.
class SeaSelector : public QWidget, public SeaList {
public:
    explicit SeaSelector(QWidget* parent);
    void setCurrent(int index);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void step(int by);
};

// Equal cells side by side, one selected.
class SeaSegment : public QWidget, public SeaList {
public:
    explicit SeaSegment(QWidget* parent);
    void setCurrent(int index);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Selects i and reports it, unless it is selected already.
    void pick(int i);
    int wheelPending = 0;
};

// Page tabs of 53 px stacked from the top.
class SeaVerticalTabs : public QWidget, public SeaList {
public:
    static constexpr int kTabHeight = 53;
    explicit SeaVerticalTabs(QWidget* parent);
    void setCurrent(int index);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// Equal cells, each on or off; a click asks the owner, who answers with
// setStates.
class SeaToggleRow : public QWidget {
public:
    explicit SeaToggleRow(QWidget* parent);
    void setItems(std::vector<QString> labels);
    void setStates(const std::vector<bool>& on);
    void setDisabled(int index, bool disabledCell);

    std::function<void(int, bool)> onToggle;
    std::vector<QString> labels;
    std::vector<bool> states;
    std::vector<bool> disabled;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// A round on/off switch.
class SeaPowerDot : public QWidget {
public:
    explicit SeaPowerDot(QWidget* parent);

    std::function<void(bool)> onToggle;
    bool on = true;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// Two bars on a -60..0 dB scale: the level jumps up and falls by `decay` per
// push; the peak holds for `hold` pushes, then falls the same way.
class SeaMeter : public QWidget {
public:
    explicit SeaMeter(QWidget* parent);
    void push(float left, float right);
    static float norm(float amplitude);

    float level[2] = {0.0f, 0.0f};
    float peak[2] = {0.0f, 0.0f};
    int32_t holdCount[2] = {0, 0};
    float decay = 0.86f;
    int32_t hold = 22;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A down arrow into a tray.
class SeaSaveButton : public QWidget {
public:
    explicit SeaSaveButton(QWidget* parent);

    std::function<void()> onClick;
    bool hovered = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// Three bars: the menu button.
class SeaIconButton : public QWidget {
public:
    explicit SeaIconButton(QWidget* parent);

    std::function<void()> onClick;
    bool hovered = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

} // namespace ysynth::seaui
