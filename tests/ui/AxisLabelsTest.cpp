// Axis labels thinned to what can be read, and the kit's captions drawn whole
// in a large host font: a section's title and the output meter's texts.
#include "AxisLabels.h"
#include "Material.h"
#include "OutMeter.h"
#include "PaintedText.h"
#include "SectionPanel.h"

#include <QFont>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zdpui::AxisLabel;

struct Thinning {
    const char* name;
    Qt::Orientation axis;
    double step; // pixels between neighbouring labels
    int fontPx;
};

// Twelve labels "-0" .. "-132" a step apart. Kept labels clear each other by
// their extent; every dropped one would touch a kept one; with room to spare
// all are kept.
TEST(AxisLabels, KeptLabelsClearEachOtherAndDroppedOnesWouldTouch)
{
    const Thinning cases[] = {
        {"vertical, crowded", Qt::Vertical, 6.0, 16},    {"vertical, a line apart", Qt::Vertical, 30.0, 16},
        {"vertical, small font", Qt::Vertical, 12.0, 9}, {"horizontal, crowded", Qt::Horizontal, 10.0, 16},
        {"horizontal, roomy", Qt::Horizontal, 80.0, 10},
    };
    for (const Thinning& c : cases) {
        QFont font;
        font.setPixelSize(c.fontPx);
        const QFontMetricsF metrics(font);
        QList<AxisLabel> labels;
        for (int i = 0; i < 12; ++i)
            labels.append({i * c.step, QString::number(-12 * i)});
        const double gap = 2.0;
        const auto extent = [&](const AxisLabel& l) {
            return c.axis == Qt::Vertical ? metrics.height() : metrics.horizontalAdvance(l.text);
        };
        const auto touch = [&](const AxisLabel& a, const AxisLabel& b) {
            return std::abs(a.at - b.at) < (extent(a) + extent(b)) / 2 + gap;
        };
        const QList<AxisLabel> kept = zdpui::readableLabels(labels, metrics, c.axis, gap);
        ASSERT_FALSE(kept.isEmpty()) << c.name;
        EXPECT_EQ(kept.front().text, "0") << c.name << ": the first listed matters most";
        for (int i = 0; i < kept.size(); ++i)
            for (int j = i + 1; j < kept.size(); ++j)
                EXPECT_FALSE(touch(kept[i], kept[j]))
                    << c.name << ": " << kept[i].text.toStdString() << " and " << kept[j].text.toStdString();
        for (const AxisLabel& l : labels) {
            const bool wasKept =
                std::any_of(kept.begin(), kept.end(), [&](const AxisLabel& k) { return k.at == l.at; });
            const bool wouldTouch =
                std::any_of(kept.begin(), kept.end(), [&](const AxisLabel& k) { return k.at != l.at && touch(k, l); });
            EXPECT_TRUE(wasKept || wouldTouch) << c.name << ": " << l.text.toStdString() << " dropped with room";
        }
        const double widest = c.axis == Qt::Vertical ? metrics.height() : metrics.horizontalAdvance("-132");
        if (c.step >= widest + gap)
            EXPECT_EQ(kept.size(), labels.size()) << c.name;
    }
}

// A section's title and the output meter's caption and readout, in a 10 and
// a 16 px host font at the flat editors' 0.85 scale: each painted whole
// inside its widget.
TEST(KitCaptions, DrawnWholeInsideTheirWidgetsInEveryHostFont)
{
    const double scale = zdpui::uiScaleRef();
    zdpui::uiScaleRef() = 0.85;
    for (const int px : {10, 16}) {
        QWidget host;
        QFont font = host.font();
        font.setPixelSize(px);
        host.setFont(font);
        auto* panel = new zdpui::SectionPanel(QStringLiteral("Envelope"), &host, Qt::Horizontal);
        panel->setGeometry(0, 0, 160, 90);
        auto* meter = new zdpui::OutMeter(&host);
        meter->setGeometry(200, 0, meter->sizeHint().width(), meter->sizeHint().height());
        meter->setPeaks(0.3f, 0.3f);
        host.resize(300, 400);
        host.show();
        int runs = 0;
        for (const ondrel::testfix::PaintedText& run : ondrel::testfix::paintedText(&host)) {
            ++runs;
            const QRectF own = QRectF(run.widget->geometry()).adjusted(-1, -1, 1, 1);
            EXPECT_TRUE(own.contains(run.box)) << px << " px: " << run.text.toStdString() << " past its widget";
            EXPECT_GE(run.shown.height(), run.box.height() - 1) << px << " px: " << run.text.toStdString() << " cut";
            EXPECT_GE(run.shown.width(), run.box.width() - 1) << px << " px: " << run.text.toStdString() << " cut";
        }
        EXPECT_GE(runs, 3) << px << " px";
    }
    zdpui::uiScaleRef() = scale;
}

} // namespace
