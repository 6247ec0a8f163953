// The panel editors' one-line selector: a raised field with the current
// entry's text (or a placeholder) and a chevron, opening a styled popup menu
// of all entries on a left press. A selector tagged with a parameter
// (tagAutomatable) also steps one entry per wheel notch, up to the entry
// above; others ignore the wheel, so scrolling past a preset list applies
// no preset.
//
//   auto* presets = new Dropdown(accent, this);
//   for (int row = 0; row < presetCount; ++row)
//       presets->addItem(presetName(row), row);  // the first becomes current
//   presets->onSelect = [this](int i) { applyPreset(presets->items[i].data.toInt()); };
//   showPreset(presets, matchingRow());          // -1 reads "Custom"
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <type_traits>

namespace zdpui {

class Dropdown : public QWidget {
public:
    struct Item {
        QString text;
        QVariant data;
    };

    Dropdown(const QColor& accent, QWidget* parent);

    std::function<void(int index)> onSelect; // another entry picked in the menu
    QList<Item> items;
    QColor accent;
    QString placeholder = QStringLiteral("-"); // shown while no entry is current
    int32_t current = -1;
    bool hovered = false;
    int wheelPending = 0; // a fine-grained wheel's part notches

    // Appends an entry; the first one becomes current (no callback).
    void addItem(const QString& text, const QVariant& data = QVariant());
    // Selects index clamped to -1..count - 1, never calling onSelect.
    void setCurrentIndex(int index);
    void setPlaceholderText(const QString& text);

    QSize sizeHint() const override { return {140, 24}; }
    QSize minimumSizeHint() const override { return {64, 22}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(int index);
};

// Shows preset row `index` in a dropdown whose entries carry their row numbers
// as data: the first entry holding it becomes current; a row no entry holds
// (negative or past the end) clears the selection so the dropdown reads
// "Custom". Never calls onSelect. For Dropdown and its subclasses.
template <class T> void showPreset(T* dropdown, int index)
{
    static_assert(std::is_base_of_v<Dropdown, T>, "showPreset needs a zdpui::Dropdown");
    if (!dropdown)
        return;
    dropdown->setPlaceholderText(QStringLiteral("Custom"));
    int found = -1;
    if (index >= 0) {
        const QVariant row(index);
        for (int i = 0; i < dropdown->items.size(); ++i)
            if (dropdown->items[i].data == row) {
                found = i;
                break;
            }
    }
    dropdown->setCurrentIndex(found);
}

} // namespace zdpui
