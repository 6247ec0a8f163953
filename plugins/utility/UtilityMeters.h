// The utility's two meters, fed by the editor's timer with the engine's
// block readings. InOutMeter: input and output stereo peak bars on a
// 0 .. -54 dB scale with peak holds (kept 39 ticks, then falling), clip
// lamps (until clicked) and a readout of each bank's larger hold; the bars
// fall at the editor's fall per tick (24 dB per second). CorrelationMeter: a
// bar from the centre of a -1 .. +1 scale, red when negative.
#pragma once

#include "GraphCanvas.h"

#include <QWidget>

namespace zdu {

class InOutMeter final : public QWidget {
public:
    static constexpr float kFloorDb = -54.0f;
    // Ticks a new hold stays put before it starts to fall.
    static constexpr int kHoldTicks = 39;
    enum Bank : int { kIn = 0, kOut = 1 };

    explicit InOutMeter(QWidget* parent);

    // One bank's linear peaks of the last block (bank taken modulo 2).
    void setPeaks(int bank, float left, float right);

    float level(int bank, int channel) const { return banks_[bank & 1].level[channel & 1]; }
    float hold(int bank, int channel) const { return banks_[bank & 1].hold[channel & 1]; }
    bool clipped(int bank, int channel) const { return banks_[bank & 1].clip[channel & 1]; }
    // The readout under a bank: its larger hold with one decimal, or "-inf".
    QString readout(int bank) const;

    float fallPerTick = 0.4f;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct BankState {
        float level[2] = {kFloorDb, kFloorDb};
        float hold[2] = {kFloorDb, kFloorDb};
        bool clip[2] = {false, false};
        int holdTicks = 0;
    };
    BankState banks_[2];
};

class CorrelationMeter final : public zdpui::GraphCanvas {
public:
    explicit CorrelationMeter(QWidget* parent);

    float value = 1.0f;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
};

} // namespace zdu
