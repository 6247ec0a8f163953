// A row of equal-width segments of which one is selected, for small mode
// choices ("Wideband" / "Split", "Peak" / "RMS"). A press of any button on
// another segment selects it and reports it, as does a wheel notch; the editor
// sets the selection itself when it refreshes from the plug-in.
//
//   auto* mode = new SegmentedControl(accent, this);
//   mode->addItem("Peak", 0.0f);
//   mode->addItem("RMS", 1.0f);
//   mode->onChange = [this](int i) { ... mode->items[i].data ... };
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace zdpui {

class SegmentedControl : public QWidget {
public:
    struct Item {
        QString text;
        QVariant data; // the owner's: typically the parameter value it stands for
    };

    SegmentedControl(const QColor& accent, QWidget* parent);

    std::function<void(int index)> onChange;
    QList<Item> items;
    QColor accent; // fill of the selected segment
    int currentIndex = 0;
    int hoverIndex = -1;
    int wheelPending = 0; // a fine-grained wheel's part notches

    void addItem(const QString& text, const QVariant& data = QVariant());
    // Takes only an index inside the list that differs from the current one;
    // never calls onChange.
    void setCurrentIndex(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // One notch selects the neighbouring segment (up: the next) and reports it.
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont segmentFont() const;
    // The segment under x, or -1.
    int segmentAt(const QPointF& pos) const;
};

} // namespace zdpui
