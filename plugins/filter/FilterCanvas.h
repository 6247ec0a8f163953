// The filter editor's graph. Upper part: the magnitude response at the live
// (modulated) cut-off, a ghost of the unmodulated curve, the right channel's
// curve when it differs, the modulation range and a handle at the cut-off;
// dragging in it sets the cut-off (across, 20 Hz .. 20 kHz over the width)
// and the resonance (up raises it, the full range over 1.4 heights). Lower
// part: the last three seconds of live cut-offs, scrolling one row per
// 32 ms until it has been flat for a whole trail.
//
// The editor hands it settings and live values; edits go back through
// cutoffChanged and resonanceChanged. It never touches the plug-in.
#pragma once

#include "GraphCanvas.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QPolygonF>

#include <array>
#include <functional>

namespace zdfl {

class FilterCanvas : public zdpui::GraphCanvas {
public:
    struct Settings {
        int type = 0;
        bool slope24 = false;
        float resonance = 0.25f; // 0..1
        float cutoffHz = 1200.0f;
        float lfoAmount = 0.0f; // -1..1
        float envAmount = 0.0f; // -1..1
        double sampleRate = 48000.0;
    };
    static constexpr int kTrailRows = 96;

    FilterCanvas(const QColor& accent, QWidget* parent);

    std::function<void(float hz)> cutoffChanged;
    std::function<void(float percent)> resonanceChanged;

    // Stored and repainted unless every field is within its tolerance of the
    // stored one.
    void setSettings(const Settings& s);
    void setLive(float leftHz, float rightHz);

    const Settings& settings() const { return settings_; }
    float liveLeft() const { return live_[0]; }
    float liveRight() const { return live_[1]; }
    const std::array<float, kTrailRows>& trail(int channel) const { return trail_[channel & 1]; }
    bool settled() const { return settled_; }
    bool dragging() const { return dragging_; }
    bool hovered() const { return hovered_; }

    // Geometry of a plot rectangle P: the response area above a 9 px gap,
    // the trail below; 20 Hz .. 20 kHz across, +30 .. -60 dB down.
    static QRectF responseRect(const QRectF& plot);
    static QRectF trailRect(const QRectF& plot);
    static double xForFreq(const QRectF& plot, double hz);
    static double yForDb(const QRectF& response, double db);
    // The response curve at cutoffHz with the stored settings, floor(P.w) / 2
    // points (2 when that is fewer than 3) from 20 Hz to 20 kHz.
    void buildCurve(QList<QPointF>& out, const QRectF& plot, double cutoffHz) const;

    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF currentResponseRect() const;
    void setHovered(bool on);

    QColor accent_;
    Settings settings_;
    float live_[2] = {1200.0f, 1200.0f};
    std::array<float, kTrailRows> trail_[2];
    bool settled_ = true;
    QElapsedTimer clock_;

    QList<QPointF> main_, ghost_, right_;
    QPolygonF fill_;
    QPolygonF trailPoints_;

    bool dragging_ = false;
    bool hovered_ = false;
    QPointF dragStart_;
    float startCutoff_ = 1200.0f;
    float startResonance_ = 25.0f;
};

} // namespace zdfl
