// The flat cards' selector: shows the current item's text with chevrons and
// opens a popup menu of all items on a left press. A selector tagged with a
// parameter (tagAutomatable) also steps one item per wheel notch, up to the
// item above; others ignore the wheel, so scrolling past a preset list
// applies no preset. `Large` is the header's
// bigger variant on the mid colour; `showBell` puts a bell icon before the text.
//
//   auto* presets = new flat::Dropdown(accent, this);
//   presets->addItem("Default");                 // becomes current, no callback
//   presets->onSelect = [this](int i) { applyPreset(i); };
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace zdpui::flat {

class Dropdown : public QWidget {
public:
    enum Size { Normal = 0, Large = 1 };
    struct Item {
        QString text;
        QVariant data;
    };

    Dropdown(const QColor& accent, QWidget* parent, Size size = Normal);

    std::function<void(int index)> onSelect; // a different item chosen in the menu
    QColor accent;
    Size size; // hides QWidget::size() here; use width() and height()
    QList<Item> items;
    int current = -1;    // -1: no item
    QString placeholder; // drawn in the muted colour while no item is current
    bool hovered = false;
    bool showBell = false;
    int wheelPending = 0; // a fine-grained wheel's part notches

    // Appends an item; the first one becomes current (no callback).
    void addItem(const QString& text, const QVariant& data = QVariant());
    // Selects an index inside the list without calling onSelect; any other
    // index changes nothing.
    void setCurrentIndex(int index);
    // No item current: the placeholder shows (an editor's "Custom").
    void showNone();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(int index);
};

} // namespace zdpui::flat
