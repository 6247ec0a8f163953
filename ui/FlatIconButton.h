// A square button showing one line icon (power, plus or cross) in its accent,
// used on the equaliser's band cards. A checkable one starts checked and turns
// to the muted text colour while off.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace zdpui::flat {

class IconButton : public QWidget {
public:
    enum Kind { Power = 0, Plus = 1, Cross = 2 };

    IconButton(Kind kind, const QColor& colour, QWidget* parent);

    std::function<void(bool)> onToggle; // checkable buttons
    std::function<void()> onClick;      // plain buttons
    Kind kind;
    QColor accent;
    double iconSize = 18; // logical pixels before the UI scale
    bool checkable = false;
    bool checked = true;
    bool hovered = false;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdpui::flat
