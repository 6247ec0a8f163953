// The bitcrusher editor's scope: a flat plot of either the live wet signal
// or the current settings' transfer on a test sine, filled to the centre
// line, with the quantiser's levels drawn as lines while they are few
// enough to see (33 or fewer).
#pragma once

#include "GraphCanvas.h"

#include <QPolygonF>

#include <vector>

namespace zdbc {

class BitcrushScope : public zdpui::GraphCanvas {
public:
    BitcrushScope(const QColor& colour, QWidget* parent);

    void setSineMode(bool on);
    bool sineMode() const { return sineMode_; }
    // Copies and repaints unless the samples are the ones shown; null or no
    // samples clear the plot.
    void setSamples(const float* samples, int count);
    const std::vector<float>& samples() const { return samples_; }
    // Ignored within 0.001 of the stored count; otherwise the grid is redrawn.
    void setQuantLevels(float levels);
    float quantLevels() const { return levels_; }

    uint64_t gridKey() const override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

private:
    QColor colour_;
    std::vector<float> samples_;
    QPolygonF curve_, area_;
    bool sineMode_ = true;
    float levels_ = 4096.0f;
};

} // namespace zdbc
