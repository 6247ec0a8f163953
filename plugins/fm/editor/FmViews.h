// Read-mostly views of the patch: the six operator envelopes run through
// the voice's own envelope class, the algorithm's operator graph (a click
// selects an operator), and the keyboard shaded by the selected operator's
// keyboard level scaling. Each keeps its own copy of the patch.
#pragma once

#include "FmEngine.h"
#include "FmTables.h"
#include "GraphCanvas.h"
#include "KeybedView.h"

#include <QPolygonF>

#include <functional>

namespace ondrelfm {

struct Placement;
struct Topology;

class FmEnvelopeView : public zdpui::GraphCanvas {
public:
    FmEnvelopeView(const QColor& accent, QWidget* parent);

    void setPatch(const uint8_t* patch);
    void setSelectedOp(int op);
    void setSampleRate(double sampleRate);
    // Rebuilds the curves, the span and the key-off point from the patch.
    void recompute();

    double span() const { return span_; }
    double keyOffFraction() const { return keyOff_; }
    bool valid() const { return valid_; }

    void paintData(QPainter& painter, const QRectF& data, const zdpui::Material& m) override;
    QSize sizeHint() const override { return {420, 150}; }
    QSize minimumSizeHint() const override { return {240, 96}; }

private:
    QColor accent_;
    uint8_t patch_[kPatchSize] = {};
    int selected_ = 0;
    double sampleRate_ = 44100.0;
    FmTables tables_;
    QPolygonF points_[6];
    double span_ = 0.0;
    double keyOff_ = 0.0;
    bool valid_ = false;
};

class FmAlgorithmView : public zdpui::GraphCanvas {
public:
    FmAlgorithmView(const QColor& accent, QWidget* parent);

    std::function<void(int op)> onSelect;

    void setPatch(const uint8_t* patch);
    void setSelectedOp(int op);
    int selectedOp() const { return selected_; }
    QRectF nodeRect(const Placement& p, const Topology& t, int block, const QRectF& data) const;

    void paintData(QPainter& painter, const QRectF& data, const zdpui::Material& m) override;
    QSize sizeHint() const override { return {520, 300}; }
    QSize minimumSizeHint() const override { return {360, 200}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor accent_;
    uint8_t patch_[kPatchSize] = {};
    int selected_ = 0;
};

class FmKeybedView : public zdpui::KeybedView {
public:
    FmKeybedView(const QColor& accent, QWidget* parent);

    void setPatch(const uint8_t* patch);
    void setScalingOp(int op);
    double keyShade(int note) const override;

private:
    uint8_t patch_[kPatchSize] = {};
    int scalingOp_ = 0;
};

} // namespace ondrelfm
