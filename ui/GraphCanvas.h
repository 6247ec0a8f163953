// Base of the editors' plots (spectra, transfer curves, scopes, hit displays).
// It owns the background well and splits the plot into a grid layer, cached
// in a pixmap and repainted only when gridKey(), the palette, the size or the
// pixel ratio changes, and a data layer painted on every repaint over it.
//
// A subclass sets its margins and style in its constructor, overrides the
// hooks, calls update() when its data changes and returns a new gridKey()
// (or drops the layer) when its grid must change. Interaction is its own.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <cstdint>

namespace zdpui {

struct Material;

class GraphCanvas : public QWidget {
public:
    explicit GraphCanvas(QWidget* parent = nullptr) : QWidget(parent) {}

    QSize sizeHint() const override { return {420, 200}; }
    QSize minimumSizeHint() const override { return {180, 90}; }

    // Both layers get the material with its three texts tinted by plotText.
    // Live layer, painted on every repaint, clipped to the well.
    virtual void paintData(QPainter& painter, const QRectF& plot, const Material& material);
    // Cached layer over the background, clipped to the well.
    virtual void paintGrid(QPainter& painter, const QRectF& plot, const Material& material);
    // `ink` tinted to read on the plot's ground: the flat fill, or the well
    // along its shading (LegibleText.h). Labels in colours of their own go
    // through it.
    QColor plotText(const Material& material, const QColor& ink) const;
    // Changes whenever the grid's appearance must change (a scale, a range).
    virtual uint64_t gridKey() const { return 0; }

    // Left, top, right and bottom distances from the edges to the plot.
    struct Margins {
        double left = 2, top = 2, right = 2, bottom = 2;
    };
    Margins plotMargins;
    bool flat = false; // false: recessed rounded well; true: plain rectangular fill
    QColor flatFill;   // the flat style's fill; invalid means Material::base
    StaticLayer layer; // background and grid

    void setPlotMargins(double left, double top, double right, double bottom)
    {
        plotMargins = {left, top, right, bottom};
        layer.drop();
        update();
    }
    void setFlat(bool on, const QColor& fill)
    {
        flat = on;
        flatFill = fill;
        layer.drop();
        update();
    }

    QRectF plotRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zdpui
