// A small horizontal correlation meter: a track from -1 to +1 with a centre
// tick, a bar and needle from the centre to the value, and the value as text
// at the right; red for negative (out-of-phase) readings. Changes under 0.004
// are not worth a repaint. Track, caption and tick live in a cached layer.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace zdim {

class CorrelationMeter : public QWidget {
public:
    CorrelationMeter(const QColor& accent, QWidget* parent);

    QColor accent;
    QString caption;
    float value = 1.0f;
    // 2 so that the first value is always taken.
    float accepted = 2.0f;
    zdpui::StaticLayer layer;

    void setCaption(const QString& text);
    // Clamped to -1..1.
    void setValue(float v);

    QSize sizeHint() const override { return {124, 32}; }
    QSize minimumSizeHint() const override { return {84, 32}; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdim
