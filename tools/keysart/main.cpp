// Draws the keys editor's five family pictures (grand, upright, electric
// piano, organ, clav and mallets) as warm, dim stage scenes at 1628 x 660,
// written as baseline JPEG. Run offscreen: keysart <out-dir>.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

constexpr int kW = 1628;
constexpr int kH = 660;

void stage(QPainter& p, QColor glow)
{
    QLinearGradient wall(0, 0, 0, kH);
    wall.setColorAt(0.0, QColor(0x1c, 0x17, 0x12));
    wall.setColorAt(0.7, QColor(0x12, 0x10, 0x0e));
    p.fillRect(0, 0, kW, kH, wall);
    QRadialGradient spot(kW * 0.55, kH * 0.35, kW * 0.45);
    glow.setAlpha(120);
    spot.setColorAt(0.0, glow);
    spot.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(0, 0, kW, kH, spot);
    QLinearGradient floor(0, kH * 0.72, 0, kH);
    floor.setColorAt(0.0, QColor(0x2a, 0x1f, 0x16));
    floor.setColorAt(1.0, QColor(0x0e, 0x0b, 0x09));
    p.fillRect(QRectF(0, kH * 0.72, kW, kH * 0.28), floor);
}

// A run of keys seen from the front: white keys with black ones between.
void keys(QPainter& p, QRectF r, int whites, QColor white = QColor(0xe8, 0xe0, 0xd0), bool inverted = false)
{
    const double w = r.width() / whites;
    for (int i = 0; i < whites; ++i) {
        p.fillRect(QRectF(r.x() + i * w + 1, r.y(), w - 2, r.height()), inverted ? QColor(0x1a, 0x16, 0x13) : white);
    }
    for (int i = 0; i < whites - 1; ++i) {
        const int inOctave = i % 7;
        if (inOctave == 2 || inOctave == 6)
            continue;
        p.fillRect(QRectF(r.x() + (i + 0.68) * w, r.y(), w * 0.64, r.height() * 0.6),
                   inverted ? white : QColor(0x16, 0x13, 0x11));
    }
}

void grand(QPainter& p)
{
    stage(p, QColor(0xd9, 0xa3, 0x5b));
    QPainterPath lid;
    lid.moveTo(380, 300);
    lid.cubicTo(520, 80, 1100, 40, 1320, 150);
    lid.lineTo(1240, 330);
    lid.closeSubpath();
    p.fillPath(lid, QColor(0x0b, 0x0a, 0x09));
    QPainterPath body;
    body.moveTo(330, 330);
    body.lineTo(1300, 330);
    body.cubicTo(1420, 340, 1440, 420, 1330, 440);
    body.lineTo(330, 440);
    body.closeSubpath();
    QLinearGradient shine(0, 330, 0, 440);
    shine.setColorAt(0.0, QColor(0x3a, 0x32, 0x2a));
    shine.setColorAt(1.0, QColor(0x0d, 0x0b, 0x0a));
    p.fillPath(body, shine);
    keys(p, QRectF(360, 400, 760, 40), 52);
    for (double x : {420.0, 1180.0})
        p.fillRect(QRectF(x, 440, 26, 170), QColor(0x0d, 0x0b, 0x0a));
}

void upright(QPainter& p)
{
    stage(p, QColor(0xc8, 0x8a, 0x4a));
    QLinearGradient wood(0, 120, 0, 560);
    wood.setColorAt(0.0, QColor(0x5a, 0x36, 0x20));
    wood.setColorAt(1.0, QColor(0x2a, 0x18, 0x0e));
    p.fillRect(QRectF(470, 120, 700, 330), wood);
    p.fillRect(QRectF(450, 360, 740, 40), QColor(0x3a, 0x22, 0x14));
    keys(p, QRectF(480, 400, 680, 34), 52);
    p.fillRect(QRectF(470, 434, 700, 140), wood);
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRectF(540 + i * 200, 170, 160, 150), QColor(0x46, 0x2a, 0x18));
}

void electric(QPainter& p)
{
    stage(p, QColor(0xd0, 0x6a, 0x4a));
    QPainterPath lid;
    lid.addRoundedRect(QRectF(300, 290, 1040, 120), 30, 30);
    p.fillPath(lid, QColor(0x1e, 0x1a, 0x17));
    p.fillRect(QRectF(330, 300, 980, 40), QColor(0x9a, 0x2e, 0x22));
    keys(p, QRectF(340, 350, 960, 50), 45);
    for (double x : {380.0, 1240.0})
        p.fillRect(QRectF(x, 410, 18, 200), QColor(0x8a, 0x88, 0x84));
}

void organ(QPainter& p)
{
    stage(p, QColor(0xb0, 0x70, 0x38));
    QLinearGradient wood(0, 150, 0, 600);
    wood.setColorAt(0.0, QColor(0x6a, 0x40, 0x22));
    wood.setColorAt(1.0, QColor(0x2e, 0x1a, 0x0e));
    p.fillRect(QRectF(420, 150, 800, 450), wood);
    p.fillRect(QRectF(440, 250, 760, 80), QColor(0x1a, 0x12, 0x0c));
    const QColor caps[9] = {QColor(0x6a, 0x3a, 0x1e), QColor(0x6a, 0x3a, 0x1e), QColor(0xee, 0xe6, 0xd8),
                            QColor(0xee, 0xe6, 0xd8), QColor(0x14, 0x12, 0x10), QColor(0xee, 0xe6, 0xd8),
                            QColor(0x14, 0x12, 0x10), QColor(0x14, 0x12, 0x10), QColor(0xee, 0xe6, 0xd8)};
    for (int i = 0; i < 9; ++i)
        p.fillRect(QRectF(560 + i * 36, 180, 22, 60 + (i % 3) * 14), caps[i]);
    keys(p, QRectF(450, 262, 740, 30), 36, QColor(0xee, 0xe6, 0xd8));
    keys(p, QRectF(450, 300, 740, 30), 36, QColor(0xee, 0xe6, 0xd8));
}

void clav(QPainter& p)
{
    stage(p, QColor(0xc0, 0x9a, 0x5a));
    p.fillRect(QRectF(360, 300, 920, 110), QColor(0x3a, 0x2a, 0x1c));
    keys(p, QRectF(390, 350, 860, 46), 40, QColor(0xe8, 0xe0, 0xd0), true);
    // Mallet bars in front.
    for (int i = 0; i < 14; ++i) {
        const double h = 150 - i * 6;
        p.fillRect(QRectF(420 + i * 58, 470 + (150 - h) / 2, 46, h), QColor(0x9a, 0x5c, 0x2e));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: keysart <out-dir>\n");
        return 2;
    }
    const struct {
        const char* name;
        void (*draw)(QPainter&);
    } pictures[] = {{"grand", grand}, {"upright", upright}, {"electric", electric}, {"organ", organ}, {"keys", clav}};
    for (const auto& pic : pictures) {
        QImage image(kW, kH, QImage::Format_RGB32);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        pic.draw(p);
        p.end();
        const QString path = QString::fromLocal8Bit(argv[1]) + "/" + pic.name + ".jpg";
        if (!image.save(path, "JPEG", 82)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
