/*
 * Strokes one line four times with the same colour, three translucent passes and then the core, so
 * the overlapping alphas build up towards the middle.
 */
#include "GlowLine.h"

#include <QPainter>
#include <QPen>

namespace zdpui {

void paintGlowLine(QPainter& painter, const QPointF& from, const QPointF& to, const QColor& color, double width)
{
    // Widest and faintest first, so the brighter passes lie on top.
    struct Pass {
        double widthFactor;
        int alpha;
    };
    // Widths scale with the line: at width 3 the passes are 10.8, 8.2 and 5.6 wide. Each alpha
    // replaces the colour's own.
    static constexpr Pass kGlow[] = {{3.6, 15}, {2.7333333333333334, 23}, {1.8666666666666667, 46}};

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const Pass& pass : kGlow) {
        QColor c = color;
        c.setAlpha(pass.alpha);
        painter.setPen(QPen(c, pass.widthFactor * width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        painter.drawLine(from, to);
    }
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.drawLine(from, to);
    painter.restore();
}

} // namespace zdpui
