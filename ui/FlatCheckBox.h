// The flat cards' check box: a small rounded box, filled with the accent and
// ticked while checked, with its label to the right.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace zdpui::flat {

class CheckBox : public QWidget {
public:
    CheckBox(const QString& text, const QColor& accent, QWidget* parent);

    std::function<void(bool)> onToggle; // user clicks only
    QString text;
    QColor accent;
    bool checked = false;
    bool hovered = false;

    void setChecked(bool on)
    {
        if (on == checked)
            return;
        checked = on;
        update();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdpui::flat
