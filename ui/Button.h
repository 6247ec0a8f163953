// The panel editors' text push button, plain or toggling. A plain button acts
// on the left press; a checkable one flips on a left release inside it.
//
//   auto* solo = new Button("Solo", accent, this);
//   solo->setCheckable(true);
//   solo->setChecked(plugin->solo());            // no callback
//   solo->onToggle = [this](bool on) { ... };    // user clicks only
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace zdpui {

class Button : public QWidget {
public:
    Button(const QString& text, const QColor& accent, QWidget* parent);

    std::function<void(bool)> onToggle; // checkable: the new state
    std::function<void()> onClick;      // plain: on the left press
    QString text;
    QColor accent;
    bool checkable = false;
    bool checked = false;
    bool pressed = false; // left button held down on the widget
    bool hovered = false;

    void setCheckable(bool on) { checkable = on; }
    // Never calls onToggle.
    void setChecked(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdpui
