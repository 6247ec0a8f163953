// The correlation meter: what it shows for a value, in which colour, and
// when it does not repaint.
#include "CorrelationMeter.h"
#include "Gestures.h"
#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>

#include <QApplication>

#include <cmath>

namespace correlation_meter_test {
namespace {

using zdim::CorrelationMeter;

const QColor kGreen(83, 219, 101);

class CorrelationMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPalette dark;
        dark.setColor(QPalette::Base, QColor(20, 22, 26));
        dark.setColor(QPalette::Window, QColor(30, 32, 36));
        dark.setColor(QPalette::Text, QColor(200, 200, 200));
        dark.setColor(QPalette::WindowText, QColor(200, 200, 200));
        dark.setColor(QPalette::BrightText, QColor(250, 250, 250));
        meter.setPalette(dark);
        meter.resize(200, 32);
        meter.setCaption(QStringLiteral("Phase"));
    }

    // The track's geometry as the meter lays it out: value column at the
    // right, the track below the caption.
    double barWidth() const
    {
        const QFont valueFont = zdpui::Type::at(meter.font(), -0.5, QFont::Medium, 100);
        const double vw = std::max(30.0, QFontMetricsF(valueFont).horizontalAdvance(QStringLiteral("-0.00")) + 6.0);
        return meter.width() - vw - 5.0;
    }

    CorrelationMeter meter{kGreen, nullptr};
};

// -0.5 is drawn in the warning colour from the centre a quarter of the track
// to the left; -0.003 counts as 0 and draws no bar.
TEST_F(CorrelationMeterTest, NegativeReadingsDrawAWarningBarFromTheCentre)
{
    const double bw = barWidth();
    const int y = int((32 - 15) / 2.0 + 15.0 - 4.0) + 4;
    meter.setValue(-0.5f);
    QImage image = renderWidget(meter);
    EXPECT_TRUE(near(image.pixelColor(int(bw * 0.375), y), zdpui::kMeterHigh, 6));
    EXPECT_FALSE(near(image.pixelColor(int(bw * 0.15), y), zdpui::kMeterHigh, 40));
    EXPECT_FALSE(near(image.pixelColor(int(bw * 0.65), y), zdpui::kMeterHigh, 40));

    meter.setValue(-0.003f);
    image = renderWidget(meter);
    EXPECT_FALSE(near(image.pixelColor(int(bw * 0.45), y), zdpui::kMeterHigh, 40));
    EXPECT_FALSE(near(image.pixelColor(int(bw * 0.45), y), kGreen, 40));
}

TEST_F(CorrelationMeterTest, SmallChangesAndCaptionRepeatsDoNotRepaint)
{
    PaintCounter paints(meter);
    meter.setValue(0.5f);
    EXPECT_GT(paints.settle(), 0);
    paints.count = 0;
    meter.setValue(0.503f);
    meter.setCaption(QStringLiteral("Phase"));
    EXPECT_EQ(paints.settle(), 0);
    EXPECT_EQ(meter.value, 0.5f);
    meter.setValue(0.505f);
    EXPECT_GT(paints.settle(), 0);
    meter.setValue(3.0f);
    EXPECT_EQ(meter.value, 1.0f);
}

// Below 32 px the caption goes and the track is centred.
TEST_F(CorrelationMeterTest, AShortMeterDrawsNoCaption)
{
    meter.resize(200, 24);
    meter.setValue(0.0f);
    const QImage image = renderWidget(meter);
    const double bw = barWidth();
    // The track's sunken well sits around the middle row, nothing above it.
    int lit = 0;
    for (int x = 0; x < int(bw); ++x)
        for (int y = 0; y < 6; ++y)
            lit += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_EQ(lit, 0);
    EXPECT_GT(qAlpha(image.pixel(int(bw / 4), 12)), 0);
}

} // namespace
} // namespace correlation_meter_test
