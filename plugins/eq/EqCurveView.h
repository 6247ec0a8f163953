// The equaliser's large graph: a log frequency axis from 20 Hz to 20 kHz and
// a +-14 dB axis, the input spectrum from the plug-in's analyser, each band's
// response with a translucent fill, the whole response and one numbered node
// per band. Dragging a node sets its band's frequency (and gain, for the
// bands whose node follows it), the wheel sets Q, a double-click switches a
// band on or off, a press selects it.
//
// The view reads the engine (parameters and response functions) and the
// analyser directly and never writes either: edits leave through bandEdited
// for the editor to apply. Response curves are computed once per rebuild,
// one point per pixel column (refreshCurve() or a resize asks for one); the
// grid and labels are a cached layer. Nodes read the engine on every paint,
// so automation moves them at the next repaint.
#pragma once

#include "GraphCanvas.h"

#include <QPainterPath>
#include <QVector>

#include <cstdint>

namespace zdpdsp {
class SpectrumAnalyser;
}

namespace zdq {

class EqDsp;

// A band's colour, from its row of the band table.
QColor bandColour(int band);

class EqCurveView : public zdpui::GraphCanvas {
    Q_OBJECT

public:
    EqCurveView(EqDsp* dsp, QWidget* parent);

    QSize sizeHint() const override { return {760, 260}; }
    QSize minimumSizeHint() const override { return {420, 180}; }

    zdpdsp::SpectrumAnalyser* analyser = nullptr; // not owned; null draws no spectrum

    // Forgets the engine and the analyser, which die with the plug-in while
    // the host may keep showing the editor: the view then draws its grid
    // alone and no node answers the mouse.
    void detach();
    bool showGrid = true;
    bool showSpectrum = true;
    bool showBandFills = true;
    bool freezeSpectrum = false;

    void setSelectedBand(int band);
    int selectedBand() const { return selected_; }
    int hoveredBand() const { return hovered_; }
    int draggedBand() const { return dragged_; }
    // Recomputes the curves at the next paint and repaints.
    void refreshCurve();

    // Axis mappings over the widget (the plot fills it).
    double xForFreq(double hz) const;
    double freqForX(double x) const;
    double yForDb(double db) const;
    double dbForY(double y) const;

    void rebuildPaths();
    QPointF nodePos(int band) const;
    // The band that is on whose node is nearest to p within 15 px (at the UI
    // scale), the lower band on a tie; -1 for none.
    int bandAtPos(const QPointF& p) const;
    // Whether band b's response departs from flat by more than 0.15 dB
    // somewhere (valid after rebuildPaths()).
    bool isAudible(int band) const { return audible_[band]; }

signals:
    void bandEdited(int band, uint32_t paramId, float value);
    void bandSelected(int band);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

private:
    static constexpr int kBands = 7;

    void paintSpectrum(QPainter& painter, const QRectF& plot);
    void paintNodes(QPainter& painter, const zdpui::Material& material);
    bool emphasised(int band) const { return band == selected_ || band == hovered_ || band == dragged_; }
    float value(int band, uint32_t offset) const;

    EqDsp* dsp_;
    QVector<float> whole_;
    QVector<float> bandDb_[kBands];
    QPainterPath wholePath_;
    QPainterPath bandPaths_[kBands];
    QPainterPath fillPaths_[kBands];
    bool audible_[kBands] = {};
    bool pathsValid_ = false;
    int selected_ = -1;
    int hovered_ = -1;
    int dragged_ = -1;
    bool dragging_ = false;
};

} // namespace zdq
