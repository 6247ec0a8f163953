// The chorus's mode selector: three stacked tiles ("I", "II", "I + II"),
// each with a lamp, a large caption and a short description. A press on
// another tile selects it and reports its index, and so does a wheel notch
// (up: the tile above); the editor sets the selection itself when it
// refreshes from the plug-in.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

namespace zdch {

class ChorusModeSwitch : public QWidget {
public:
    ChorusModeSwitch(const QColor& accent, QWidget* parent);

    // Called with the newly chosen tile when the user picks another one.
    std::function<void(int index)> onChange;

    int currentIndex() const { return current_; }
    int hoverIndex() const { return hover_; }
    // Held to 0 .. 2; never calls onChange.
    void setCurrentIndex(int index);

    QRectF tileRect(int index) const;
    // The tile under the point, or -1 (the gaps between tiles too).
    int tileAt(const QPointF& point) const;

    QSize sizeHint() const override { return {150, 246}; }
    QSize minimumSizeHint() const override { return {150, 144}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double tileHeight() const;
    void choose(int index);

    QColor accent_;
    const QString captions_[3] = {QStringLiteral("I"), QStringLiteral("II"), QStringLiteral("I + II")};
    const QString descriptions_[3] = {QStringLiteral("Slow and gentle"), QStringLiteral("Faster, deeper"),
                                      QStringLiteral("Fast shimmer")};
    int current_ = 0;
    int hover_ = -1;
    int wheelPending_ = 0;
};

} // namespace zdch
