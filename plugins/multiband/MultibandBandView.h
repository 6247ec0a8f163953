// The multiband editor's plot: the three bands side by side over a
// logarithmic axis from 20 Hz to 20 kHz, each a coloured column as high as its
// make-up minus its current gain reduction (dB axis from topDb() down to
// -24). Dragging a crossover line sideways or a band up and down reports the
// new frequency or make-up through the callbacks; the view never moves its
// own bands: the editor stores the value and sends the bands back through
// setBands().
//
//   view->onCrossoverChanged = [](int crossover, float hz) { ... };
//   view->onMakeupChanged = [](int band, float db) { ... };
//   view->setBands(bands);          // after every parameter change
//   view->setReductions(reduction); // on the meter timer
#pragma once

#include "GraphCanvas.h"
#include "MultibandParams.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>

namespace zdmb {

// The span of the view's frequency axis, where the outer bands end.
constexpr double kLowestHz = 20;
constexpr double kHighestHz = 20000;

// One band as the editor sends it.
struct BandView {
    float lowHz;
    float highHz;
    float makeupDb;
    float reductionDb; // 0 or more
    bool bypassed;
    bool active; // heard: no band soloed, or this one soloed
};

class MultibandBandView : public zdpui::GraphCanvas {
public:
    MultibandBandView(const QColor& accent, QWidget* parent);

    // Crossover 0 is the low/mid edge, 1 the mid/high edge.
    std::function<void(int crossover, float hz)> onCrossoverChanged;
    std::function<void(int band, float db)> onMakeupChanged;
    // The dB axis top frozen while a make-up drag runs; 0 when not frozen.
    double topOverride = 0;
    QColor accent;
    QColor bandColors[kBandCount];
    BandView bands[kBandCount];
    int dragMode = 0; // 0 none, 1 crossover, 2 make-up
    int dragIndex = -1;
    int hoverBoundary = -1;
    double dragOffsetX = 0;
    double dragOffsetDb = 0;

    void setBandColors(const QColor* colors);
    // Takes everything but the reductions, which the view keeps.
    void setBands(const BandView* incoming);
    // dB per band, stored non-negative in steps of 0.05 dB.
    void setReductions(const float* reductions);

    static double freqToNorm(double hz);
    static double normToFreq(double n);
    static double freqToX(double hz, const QRectF& r);
    static double xToFreq(double x, const QRectF& r);
    double topDb() const;
    double dbToY(double db, const QRectF& r) const;
    double yToDb(double y, const QRectF& r) const;
    QRectF bandRect(int band, const QRectF& r) const;
    // The crossover within 7 px of p (the mid/high one on a tie), or -1.
    int boundaryAt(QPointF p, const QRectF& r) const;
    // The band column under p, or -1 outside the plot.
    int bandAt(QPointF p, const QRectF& r) const;

    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    uint64_t gridKey() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont gridFont() const;
};

} // namespace zdmb
