// The saturation editor's harmonics view: bars for the harmonics 2 to 12 of
// a probe tone in dB against its fundamental (even ones in the accent, odd
// ones neutral) over a 0 to -84 dB grid, and the residue (aliasing and
// other products off the harmonics) as a band from the bottom.
#pragma once

#include "GraphCanvas.h"
#include "SaturationDsp.h"

namespace zdsa {

class SaturationHarmonics : public zdpui::GraphCanvas {
public:
    static constexpr double kFloorDb = -84.0;

    SaturationHarmonics(const QColor& accent, QWidget* parent);

    // Ignored within 0.01 Hz of the stored frequency; else the title changes.
    void setProbeHz(double hz);
    double probeHz() const { return probeHz_; }
    // Skipped when every shown level moves by 0.05 dB or less.
    void setProfile(const HarmonicProfile& profile);
    const HarmonicProfile& profile() const { return profile_; }
    bool hasProfile() const { return hasProfile_; }

    // The bars' area inside the plot: room for the scale on the left, the
    // title above and the numbers below.
    QRectF barArea(const QRectF& plot) const;
    // The y of a level in dB within the bars' area, held to 0 .. -84 dB.
    static double levelY(const QRectF& area, double db);

    uint64_t gridKey() const override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

private:
    QColor accent_;
    HarmonicProfile profile_;
    double probeHz_ = 0.0;
    bool hasProfile_ = false;
};

} // namespace zdsa
