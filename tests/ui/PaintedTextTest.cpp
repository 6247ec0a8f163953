// The painted-text recorder the editor checks stand on, held against the
// pixels: each run's box is where its ink lands in a real rendering, its
// colour is the pen's, and a clip shows in the part it let through.
#include "PaintedText.h"
#include "Knob.h"
#include "ParamRows.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using ondrel::testfix::PaintedText;
using ondrel::testfix::paintedText;

// Paints "-12.5 dB" in red with its baseline at (20, 30), and "cut" under a
// clip that ends at x = 70.
class Canvas : public QWidget {
public:
    Canvas() { setFixedSize(120, 60); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::red);
        p.drawText(QPointF(20, 30), QStringLiteral("-12.5 dB"));
        p.setClipRect(QRect(0, 40, 70, 20));
        p.setPen(Qt::blue);
        p.drawText(QPointF(60, 55), QStringLiteral("cut"));
    }
};

// The box around the pixels of `colour` in the picture.
QRect inkOf(const QImage& image, QRgb colour)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool reddish = qRed(colour) ? c.red() > 200 && c.green() < 180 : c.blue() > 200 && c.red() < 180;
            if (reddish)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

TEST(PaintedText, BoxesSitOnTheInkAndCarryPenAndClip)
{
    QWidget editor;
    auto* row = new QHBoxLayout(&editor);
    row->setContentsMargins(10, 10, 10, 10);
    auto* label = new QLabel(QStringLiteral("Threshold"), &editor);
    auto* canvas = new Canvas;
    row->addWidget(label);
    row->addWidget(canvas);
    editor.resize(300, 80);
    editor.show();

    const std::vector<PaintedText> runs = paintedText(&editor);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, QStringLiteral("Threshold"));
    EXPECT_EQ(runs[0].widget, label);
    // Glyph boxes round outward by up to a pixel.
    EXPECT_TRUE(label->geometry().adjusted(-1, -1, 1, 1).contains(runs[0].box.toAlignedRect()))
        << runs[0].box.left() << "," << runs[0].box.top() << " " << runs[0].box.width() << "x" << runs[0].box.height()
        << " in " << label->x() << "," << label->y() << " " << label->width() << "x" << label->height();

    const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPointF origin = canvas->mapTo(&editor, QPoint(0, 0));
    const QRect red = inkOf(image, qRgb(255, 0, 0)).translated(origin.toPoint());
    const QRect blue = inkOf(image, qRgb(0, 0, 255)).translated(origin.toPoint());
    const auto near = [](const QRectF& a, const QRect& b) {
        return std::abs(a.left() - b.left()) <= 2 && std::abs(a.right() - b.right() - 1) <= 2 &&
               std::abs(a.top() - b.top()) <= 2 && std::abs(a.bottom() - b.bottom() - 1) <= 2;
    };
    EXPECT_EQ(runs[1].text, QStringLiteral("-12.5 dB"));
    EXPECT_EQ(runs[1].colour, QColor(Qt::red));
    EXPECT_TRUE(near(runs[1].box, red)) << runs[1].box.left() << "," << runs[1].box.top() << " " << runs[1].box.right()
                                        << "," << runs[1].box.bottom() << " against " << red.left() << "," << red.top()
                                        << " " << red.right() << "," << red.bottom();
    EXPECT_EQ(runs[1].shown, runs[1].box);
    EXPECT_EQ(runs[2].colour, QColor(Qt::blue));
    EXPECT_LE(runs[2].shown.right(), origin.x() + 70.5);
    EXPECT_GT(runs[2].box.right(), runs[2].shown.right());
    EXPECT_TRUE(near(runs[2].shown, blue));
}

// A kit knob draws its caption into a cached layer; the recording still
// gets it, once, beside the value, whether or not the layer was drawn before.
TEST(PaintedText, SeesTextDrawnIntoACachedLayer)
{
    zdpui::Knob knob(paramRow(3, "Attack", "ms", 0.1f, 100, 10), zdpui::Knob::Large, QColor(0, 160, 220), nullptr);
    knob.resize(knob.sizeHint());
    knob.show();
    (void)knob.grab();
    int captions = 0;
    for (const PaintedText& run : paintedText(&knob))
        captions += run.text == QStringLiteral("Attack");
    EXPECT_EQ(captions, 1);
}

} // namespace
