// The flanger editor's response view: the comb filter's magnitude over
// 20 Hz .. 20 kHz (log) and +24 .. -42 dB at the current moment of the sweep,
// one band for the left channel and a fainter one underneath for the right
// when the channels sweep apart. Columns narrower than a tooth show the curve
// itself; columns spanning many teeth show the comb's full depth as a band.
// Below the plot a tap strip marks each tap's first notch (500 / delay Hz)
// and the range the sweep covers; a caption gives the tap delays.
//
// Dragging edits two parameters at once: across sets Manual (right by 0.8 of
// the plot width divides it by 14, moving the teeth up), up raises Feedback
// (100 points per 150 px); Shift makes both four times finer. The editor
// feeds it comb descriptions every tick and takes edits through onChange; it
// never reads the engine or the plug-in itself.
#pragma once

#include "FlangerDsp.h"
#include "GraphCanvas.h"

#include <QPolygonF>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zdfl {

class FlangerCombCanvas : public zdpui::GraphCanvas {
public:
    static constexpr int kMaxColumns = 1400;
    static constexpr int kMaxSamples = 24;

    FlangerCombCanvas(const QColor& accent, QWidget* parent);

    // Ids 4 (Manual, ms) and 5 (Feedback, %) while dragging.
    std::function<void(uint32_t id, float value)> onChange;

    static double xForHz(const QRectF& plot, double hz);
    static double hzForX(const QRectF& plot, double x);
    static double yForDb(const QRectF& plot, double db);

    // The values the drag readout shows and the next drag starts from; no
    // repaint.
    void setControls(float manualMs, float feedbackPercent);
    // Stores and repaints unless nothing moved beyond the tolerances (the
    // sample rate is not compared); answers whether it stored.
    bool setComb(const CombSpec& left, const CombSpec& right, bool dual, float shortestMs, float longestMs);
    // The envelopes for plot, one column per pixel up to kMaxColumns.
    void rebuildCurves(const QRectF& plot);

    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

    // "TAP  1.20 ms" or "TAP  1.20 / 3.40 ms".
    QString tapCaption() const;
    // "MANUAL 0.80 ms      REGEN +55%".
    QString dragReadout() const;

    int columnCount() const { return columns_; }
    const std::vector<float>& upper(int channel) const { return channel ? upperR_ : upperL_; }
    const std::vector<float>& lower(int channel) const { return channel ? lowerR_ : lowerL_; }
    const CombSpec& comb(int channel) const { return channel ? right_ : left_; }
    bool dual() const { return dual_; }
    float shortestMs() const { return shortest_; }
    float longestMs() const { return longest_; }
    bool dragging() const { return dragging_; }
    bool hovered() const { return hovered_; }
    float manualMs() const { return manual_; }
    float feedbackPercent() const { return feedback_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void envelope(const CombSpec& comb, float* upper, float* lower);
    void paintBand(QPainter& p, const QRectF& plot, const std::vector<float>& upper, const std::vector<float>& lower,
                   int strength);

    QColor accent_;
    CombSpec left_, right_;
    bool dual_ = false;
    float shortest_ = 0.8f, longest_ = 5.9f;
    std::vector<float> upperL_, lowerL_, upperR_, lowerR_;
    QPolygonF polygon_;
    int columns_ = 0;

    // Per column: its edges, blend, centre, span and sample frequencies, the
    // same for both combs; rebuilt with the envelopes.
    struct Column {
        float f0, f1, blend, centre;
        int samples;
        float freqs[kMaxSamples];
    };
    std::vector<Column> layout_;

    bool dragging_ = false;
    bool hovered_ = false;
    double pressX_ = 0.0, pressY_ = 0.0;
    float manual_ = 0.8f, feedback_ = 55.0f;
    float startManual_ = 0.8f, startFeedback_ = 55.0f;
};

} // namespace zdfl
