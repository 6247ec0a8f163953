// A self-painted list in a recessed well: one column scrolled by pixels, or,
// when asked for several columns and wide enough (inner width 280 px or more),
// a grid paged by whole columns. Items may carry a colour, shown as a chip and
// used for their highlight; rows can be numbered from 0. A press of any button
// on another item selects it and reports it; the owner sets the selection
// itself when it refreshes.
//
//   auto* list = new ListBox(accent, this);
//   list->setColumns(3);
//   list->addItem("Brass 1", 0, QColor());       // invalid colour: no chip
//   list->onSelect = [this](int i) { ... };
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace zdpui {

class ListBox : public QWidget {
public:
    struct Item {
        QString text;
        QVariant data;
        QColor colour; // invalid: none
    };

    ListBox(const QColor& accent, QWidget* parent);

    std::function<void(int index)> onSelect;
    int rowHeight = 20;
    QList<Item> items;
    QColor accent;
    int currentIndex = -1;
    int hoverIndex = -1;
    int scrollOffset = 0; // first visible column in column mode, else pixels
    int columns = 0;
    bool showNumbers = false;
    StaticLayer layer; // the recessed well

    // Appends without moving the offset or the selection.
    void addItem(const QString& text, const QVariant& data, const QColor& colour);
    // Scrolls the least that shows item i, clamped; -1 and below keep the
    // offset. Does not repaint.
    void ensureVisible(int i);
    void setColumns(int n);
    void setShowNumbers(bool on);
    // Selects min(index, count - 1), -1 for none, scrolls it into view and
    // repaints; never calls onSelect.
    void setCurrentIndex(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {90, 80}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Grid {
        bool columnMode;
        int visible;  // columns shown at once (n)
        double width; // column width (c)
        int rows;     // rows per column (r)
        int used;     // columns the items fill, ceil(count / r)
    };
    Grid grid() const;
    int row() const { return std::max(1, rowHeight); }
    int maxOffset() const;
    void clampOffset();
    // The item under pos, or -1.
    int indexAt(const QPointF& pos) const;
};

} // namespace zdpui
