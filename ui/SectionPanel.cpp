/*
 * Nests the controls' layout inside the panel's own and paints the panel behind them. Surface, tag
 * and title come from a cached layer, while seams are placed from the controls' current geometry
 * on each paint. addSeam() only records a position, so it has to be called before the control that
 * follows the seam is added.
 */
#include "SectionPanel.h"

#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace zdpui {

SectionPanel::SectionPanel(const QString& title, QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent), title(title), outer(new QVBoxLayout(this)),
      inner(orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                          : static_cast<QBoxLayout*>(new QVBoxLayout))
{
    // The title is drawn between y 5 and 19, so a top margin of 22 keeps the controls clear of it.
    outer->setContentsMargins(12, title.isEmpty() ? 12 : 22, 12, 12);
    outer->setSpacing(5);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(5);
    // Until this call inner has no parent; addLayout hands it to outer, which then owns it.
    outer->addLayout(inner, 1);
}

void SectionPanel::addSeam()
{
    // The count is the index the next item will get: after one control it is 1, and the seam is
    // drawn before item 1.
    seams.append(inner->count());
    layer.drop();
}

void SectionPanel::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), tag);
    const int w = width();
    const int h = height();
    // With title and tag in the key, a value written straight into either public field also
    // reaches the layer on the next paint.
    const uint64_t contentKey = uint64_t(qHash(title)) ^ (uint64_t(tag.rgb()) << 20);
    QPainter p(this);
    layer.paint(p, this, m.key, contentKey, [&](QPainter& lp) {
        // The surface ends at h - 3 because paintRaised's shadow reaches 2 px lower, to h - 1.
        paintRaised(&lp, QRectF(0.5, 0.5, w - 1, h - 3.5), m.window, 6, true, true);
        if (!title.isEmpty()) {
            lp.setRenderHint(QPainter::Antialiasing, true);
            lp.setFont(Type::at(font(), -1, QFont::Medium, 100));
            int x = 12;
            if (tag.isValid()) {
                const QRectF mark(12, 9, 3, 10);
                lp.fillRect(mark, tag);
                QColor soft = tag;
                soft.setAlpha(210);
                lp.fillRect(mark, soft);
                x = 20;
            }
            lp.setPen(m.mutedText);
            lp.drawText(QRectF(x, 5, w - x, 14), Qt::AlignLeft | Qt::AlignVCenter, title);
        }
    });
    // Seams follow the live geometry, so they are drawn on every paint.
    for (int index : seams) {
        // Nothing precedes item 0, and a seam recorded last has no item after it yet.
        if (index <= 0 || index >= inner->count())
            continue;
        const QWidget* item = inner->itemAt(index)->widget();
        if (!item)
            continue;
        const QRect g = item->geometry();
        // The middle of the gap: with a spacing of 5 the seam lies 2.5 px left of the item.
        const double x = g.left() - inner->spacing() * 0.5;
        paintSeam(&p, QPointF(x, g.top()), QPointF(x, g.bottom()), m.window, true);
    }
}

void SectionPanel::changeEvent(QEvent* event)
{
    const auto type = event->type();
    // The title's font is not part of contentKey, so a font change has to drop the layer.
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange || type == QEvent::FontChange) {
        layer.drop();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace zdpui
