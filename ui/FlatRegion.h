// A flat card of the compressor and gate editors: a plain widget filled with
// one Material colour picked by its tone, so nested regions read as layers
// (tone 0 the header, tone 1 the columns, any other tone the cards).
#pragma once

#include <QWidget>

namespace zdpui {

class FlatRegion : public QWidget {
public:
    FlatRegion(int tone, QWidget* parent) : QWidget(parent), tone(tone) {}

    int tone;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdpui
