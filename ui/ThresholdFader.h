// The tall threshold fader of the compressor and gate editors: one track that
// sets a threshold in dB and also shows the input level as a coloured meter
// rising from the bottom and the gain reduction as a red bar hanging from the
// top, so the user sees where the signal crosses the threshold.
//
// Not bound to a parameter record: it has its own dB range and reports plain
// values through onChange; the editor maps them to its parameter. Editors write
// level and gainReduction on each meter tick (with their own fall-off) and
// call update().
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace zdpui {

class ThresholdFader : public QWidget {
public:
    explicit ThresholdFader(QWidget* parent);

    std::function<void(float value)> onChange;
    QString caption = QStringLiteral("Threshold");
    float minValue = -60;
    float maxValue = 0;
    float defaultValue = -20;
    float value = -20;
    float level = -60;        // input level, dB
    float gainReduction = 0;  // dB, positive
    float fallPerTick = 0.4f; // dB the editor lets the meters fall per tick
    bool dragging = false;
    bool hovered = false;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Sets the value from a mouse y (the track's top is maxValue) and reports
    // it when it moved.
    void applyY(double y);
    void setRange(float min, float max);
    // Clamped; ignored while the user drags. Never calls onChange.
    void setValue(float v);

    // Clamped fraction of the range at v, 0 at minValue; 0 for an empty range
    // or a value that is not a number.
    double fraction(double v) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    float clampToRange(float v) const;
    // Stores v when it moved by at least 1e-6, then reports the value.
    void edit(float v);
};

} // namespace zdpui
