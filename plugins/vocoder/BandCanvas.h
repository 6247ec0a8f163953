// The vocoder editor's band view. The upper area ("Voice") shows each
// analysis band's live level as a bar rising from its floor on a 60 dB
// scale; the lower area ("Out") shows each carrier band, moved sideways by
// the formant shift, with its drawn level (a faint track and a handle) and
// the level that comes out (voice plus drawn level) hanging from its top.
// Pressing or dragging in the gap or the lower area draws the level of the
// band under the pointer into every level slot that band shows; a
// double-click there sets the band back to 0 dB. The editor feeds it
// settings and live levels and takes edits through onBandEdit; it never
// reads the engine or the plug-in itself.
#pragma once

#include "VocoderParams.h"

#include "GraphCanvas.h"

#include <QPointF>

#include <array>
#include <cstdint>
#include <functional>

namespace zdvc {

class BandCanvas : public zdpui::GraphCanvas {
public:
    struct Settings {
        int bands = 20;
        float lowHz = 80.0f;
        float highHz = 10000.0f;
        float formant = 0.0f;
        std::array<float, kLevelSlots> levels{};
    };

    // The pixel layout of the current size and settings.
    struct Geometry {
        double left = 0, top = 0, width = 0, height = 0;
        double upper = 0;    // height of the voice area
        double lowerTop = 0; // top of the out area
        double lowerHeight = 0;
        double column = 0; // width of one band's column
        double barWidth = 0;
        double shift = 0; // formant offset of the out columns, px
    };

    BandCanvas(const QColor& accent, QWidget* parent);

    // Level slot and its new value in dB, once per slot that changed.
    std::function<void(int slot, float dB)> onBandEdit;

    QSize sizeHint() const override { return {640, 240}; }
    QSize minimumSizeHint() const override { return {320, 140}; }

    // False, and nothing repaints, when the settings are those shown.
    bool setSettings(const Settings& settings);
    const Settings& settings() const { return settings_; }
    // Linear live levels of `count` bands (the rest 0); repaints only when a
    // voice bar's height in pixels changes. Null clears them.
    void setLive(const float* levels, int count);
    float liveLevel(int band) const { return live_[size_t(band)]; }
    // Sets every slot that band shows to dB, reporting each slot that moved.
    void writeBand(int band, float dB);

    Geometry geo() const;
    static double levelFrac(double x);
    int bandAtLowerX(double x) const;
    float levelForLowerY(double y) const;
    int hovered() const { return hovered_; }

    uint64_t gridKey() const override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int voiceHeight(int band, double upper) const;
    bool inEditArea(const QPointF& point) const;
    void setHovered(int band);

    QColor accent_;
    Settings settings_;
    std::array<float, kLevelSlots> live_{};
    std::array<int, kLevelSlots> painted_{};
    int hovered_ = -1;
    bool dragging_ = false;
    std::array<QPointF, 4> quad_{};
};

} // namespace zdvc
