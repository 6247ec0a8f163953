// Two-bar output level meter of the flat-card editors: a dB scale from 0 down
// to -54, green-yellow-red bars, a peak-hold line per bar that waits 40 updates
// and then falls, clip latches above the scale that stay lit until the meter
// is clicked, and the higher hold as a number underneath.
//
// The editor's meter timer calls setPeaks() with the linear output peaks of the
// last interval and sets `fall` to 24 dB per second times its interval.
#pragma once

#include <QSizePolicy>
#include <QString>
#include <QWidget>

namespace zdpui {

class OutMeter : public QWidget {
public:
    explicit OutMeter(QWidget* parent = nullptr) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

    static constexpr float kFloorDb = -54; // the scale's bottom; levels and holds never go below it
    static constexpr int kHoldCalls = 40;  // setPeaks calls a raised hold waits before it falls

    QString caption = QStringLiteral("Out");
    float levelL = kFloorDb;
    float levelR = kFloorDb;
    float holdL = kFloorDb;
    float holdR = kFloorDb;
    bool clipL = false;
    bool clipR = false;
    int holdTicks = 0;
    float fall = 0.4f; // dB per setPeaks call, for levels and holds

    // Linear peaks of the last interval; above 1.0 latches that side's clip.
    void setPeaks(float left, float right);

    // The readout under the bars: "-inf" or the higher hold with one decimal.
    QString readoutText() const;
    // Logical y of a level on the scale: 0 dB at the top, -54 dB and below at
    // the bottom.
    double yOf(float db) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdpui
