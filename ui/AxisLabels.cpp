/*
 * Thins axis labels in one greedy pass: each is tested against the spans already taken, so earlier
 * labels win and the result keeps the caller's order.
 */
#include "AxisLabels.h"

#include <algorithm>

namespace zdpui {

QList<AxisLabel> readableLabels(const QList<AxisLabel>& labels, const QFontMetricsF& metrics, Qt::Orientation axis,
                                double gap)
{
    struct Span {
        double from, to;
    };
    QList<AxisLabel> kept;
    QList<Span> taken;
    for (const AxisLabel& label : labels) {
        const double half = (axis == Qt::Vertical ? metrics.height() : metrics.horizontalAdvance(label.text)) / 2;
        const Span span{label.at - half - gap / 2, label.at + half + gap / 2};
        // Touching spans do not collide: at height 14 and gap 2, labels at 10 and 26 both stay.
        if (std::any_of(taken.begin(), taken.end(),
                        [&](const Span& s) { return span.from < s.to && s.from < span.to; }))
            continue;
        taken.append(span);
        kept.append(label);
    }
    return kept;
}

} // namespace zdpui
