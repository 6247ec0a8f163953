// The text an editor paints, as painted: every widget of the editor is
// rendered alone onto a device whose paint engine draws nothing and keeps
// each run of text with its glyphs' box, the pen it was drawn in and the clip
// it was drawn under. Labels, buttons and the editors' own canvases all reach
// the paint engine the same way, so this sees text a widget-rectangle check
// cannot: captions painted across a neighbour, numbers cut at a canvas's
// edge, a value drawn in a colour the card beneath hides.
#pragma once

#include "LayoutSweep.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <vector>

namespace ondrel::testfix {

struct PaintedText {
    QString text;
    QRectF box;   // the glyphs' ink, in the editor's coordinates
    QRectF shown; // the part of box the painter's clip let through
    QColor colour;
    const QWidget* widget; // the widget that painted it
};

namespace detail {

class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    const QPaintDevice* device = nullptr;
    std::vector<PaintedText> runs;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        const QPainter* p = painter();
        const QRectF ink = QFontMetricsF(item.font(), device).tightBoundingRect(text).translated(at);
        QRectF shown = ink;
        if (p->hasClipping())
            shown &= p->clipBoundingRect();
        const QTransform& t = p->deviceTransform();
        runs.push_back({text, t.mapRect(ink), t.mapRect(shown), p->pen().color(), nullptr});
    }
};

// A device of a widget's size that measures as the screen an image is drawn
// for does, so fonts lay out as they do on screen.
class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : like(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied)
    {
        engine.device = this;
    }
    QPaintEngine* paintEngine() const override { return &engine; }
    std::vector<PaintedText> take() { return std::move(engine.runs); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return like.width();
        case PdmHeight:
            return like.height();
        case PdmWidthMM:
            return like.widthMM();
        case PdmHeightMM:
            return like.heightMM();
        case PdmNumColors:
            return like.colorCount();
        case PdmDepth:
            return like.depth();
        case PdmDpiX:
            return like.logicalDpiX();
        case PdmDpiY:
            return like.logicalDpiY();
        case PdmPhysicalDpiX:
            return like.physicalDpiX();
        case PdmPhysicalDpiY:
            return like.physicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QImage like;
    mutable TextRecordingEngine engine;
};

} // namespace detail

// The text every widget on the editor's face painted, in painting order
// (parents before children); windows of their own and what lies hidden in a
// scroll area or an unshown page are not on the face.
inline std::vector<PaintedText> paintedText(QWidget* editor)
{
    std::vector<PaintedText> all;
    QList<QWidget*> widgets = editor->findChildren<QWidget*>();
    widgets.prepend(editor);
    for (QWidget* w : widgets) {
        if (w != editor && !w->isVisibleTo(editor))
            continue;
        bool ownWindow = false;
        for (const QWidget* a = w; a && a != editor; a = a->parentWidget())
            ownWindow = ownWindow || a->isWindow();
        if (ownWindow)
            continue;
        detail::TextRecordingDevice device(w->size());
        w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
        const QPointF origin = w->mapTo(editor, QPoint(0, 0));
        for (PaintedText& run : device.take()) {
            run.box.translate(origin);
            run.shown.translate(origin);
            run.widget = w;
            all.push_back(std::move(run));
        }
    }
    return all;
}

} // namespace ondrel::testfix
