// The flat cards' text button: plain or toggling, optionally with a plus or
// power icon before its text. Filled with the accent while checked.
//
//   auto* on = new flat::Button("ON", accent, this);
//   on->setIcon(2);
//   on->setCheckable(true);
//   on->setChecked(true);                       // no callback
//   on->onToggle = [this](bool lit) { ... };    // user clicks only
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace zdpui::flat {

class Button : public QWidget {
public:
    Button(const QString& text, const QColor& accent, QWidget* parent);

    std::function<void(bool)> onToggle; // checkable buttons
    std::function<void()> onClick;      // plain buttons
    QString text;
    QColor accent;
    int icon = 0;           // 0 none, 1 plus, 2 power
    int preferredWidth = 0; // 0: as wide as the text needs
    bool checkable = false;
    bool checked = false;
    bool pressed = false;
    bool hovered = false;

    void setCheckable(bool on) { checkable = on; }
    void setChecked(bool on)
    {
        if (on == checked)
            return;
        checked = on;
        update();
    }
    void setIcon(int kind)
    {
        icon = kind;
        updateGeometry();
        update();
    }
    void setPreferredWidth(int px)
    {
        preferredWidth = std::max(px, 1);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdpui::flat
