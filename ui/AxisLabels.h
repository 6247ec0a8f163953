// The labels of a plot's axis that can be read: a label is kept only where it
// clears every label kept before it by a gap, a line's height apart on a
// vertical axis and its own width apart on a horizontal one. A large host
// font or a small plot thins the labels instead of stacking them into an
// unreadable column. Callers list the labels that matter most first.
//
//   for (const AxisLabel& l : readableLabels(labels, QFontMetricsF(p.font()), Qt::Vertical))
//       p.drawText(QRectF(x, l.at - 7, 29, 14), Qt::AlignRight | Qt::AlignVCenter, l.text);
#pragma once

#include <QFontMetricsF>
#include <QList>
#include <QString>

namespace zdpui {

struct AxisLabel {
    double at; // the label's centre along the axis, in pixels
    QString text;
};

QList<AxisLabel> readableLabels(const QList<AxisLabel>& labels, const QFontMetricsF& metrics, Qt::Orientation axis,
                                double gap = 2.0);

} // namespace zdpui
