// Draws the amp editor's art from its knob table: the face (a tolex-covered
// head with grille cloth, a brushed control strip, knob bodies with their
// scales and labels, the unlit clip lamp) and the lit lamp, at twice the
// editor's size. Run offscreen: ampart <out-dir>.
#include "AmpLayout.h"
#include "ArtRun.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

using namespace zdga;

// Coordinates in the drawing functions are in editor units. The painters in face() and lamp() are
// scaled by this factor, and the image sizes are multiplied by it, so the two must change
// together.
constexpr double kScale = 2.0;
// The grille and the logo are placed from the strip's top edge as well, so moving it resizes the
// grille and shifts the logo.
constexpr double kStripTop = 296.0, kStripBottom = 424.0;

// setPixelSize takes whole numbers, so sizes are rounded in editor units before the painter scales
// them: 7.5 is drawn as 8 and 9.5 as 10.
QFont labelFont(double pixels, int weight = QFont::DemiBold)
{
    QFont f("DejaVu Sans");
    f.setPixelSize(int(std::lround(pixels)));
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::PercentageSpacing, 118);
    return f;
}

// Angles run clockwise from straight up, as on a knob: 0 degrees gives (cx, cy - r) and 90 gives
// (cx + r, cy). The cosine is subtracted because y grows downwards.
QPointF polar(double cx, double cy, double r, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {cx + r * std::sin(a), cy - r * std::cos(a)};
}

// Fine horizontal grain over a rectangle: thin lines of slowly varying
// brightness, deterministic.
void brush(QPainter& p, const QRectF& area, QColor base)
{
    p.fillRect(area, base);
    // A fixed seed gives the same grain on each run, so the picture does not change between
    // builds. The unsigned product is meant to wrap around.
    unsigned seed = 12345u;
    for (double y = area.top(); y < area.bottom(); y += 1.0) {
        seed = seed * 1103515245u + 12345u;
        // The remainder 0 to 16 becomes -8 to 8, so the factor given to lighter() runs from 92 to
        // 108; Qt darkens for factors under 100.
        const int shade = int((seed >> 16) % 17) - 8;
        QColor c = base.lighter(100 + shade);
        c.setAlpha(90);
        p.setPen(QPen(c, 1.0));
        // The half unit centres a line one unit wide in its row, so neighbouring rows meet without
        // overlapping.
        p.drawLine(QPointF(area.left(), y + 0.5), QPointF(area.right(), y + 0.5));
    }
}

void tolex(QPainter& p, const QRectF& area)
{
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    g.setColorAt(0.0, QColor(30, 29, 28));
    g.setColorAt(1.0, QColor(18, 17, 17));
    p.fillRect(area, g);
    // A faint woven dot pattern.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 7));
    // Every second row moves by 2, half the dot spacing. With the area's top at 0 the rows lie at
    // 2, 6, 10 and so on, and y % 8 alternates between 2 and 6. A top that is not a multiple of 8
    // would change or lose the stagger.
    for (double y = area.top() + 2; y < area.bottom(); y += 4)
        for (double x = area.left() + (int(y) % 8 == 2 ? 0 : 2); x < area.right(); x += 4)
            p.drawEllipse(QPointF(x, y), 0.6, 0.6);
}

void grille(QPainter& p, const QRectF& area)
{
    QPainterPath frame;
    frame.addRoundedRect(area, 10, 10);
    p.fillPath(frame, QColor(40, 33, 26));
    p.save();
    p.setClipPath(frame);
    // Basket weave: diagonal threads both ways in two browns.
    for (int dir = 0; dir < 2; ++dir) {
        p.setPen(QPen(dir == 0 ? QColor(92, 76, 56, 150) : QColor(70, 58, 44, 150), 2.2));
        // A thread runs at 45 degrees and so moves right by the area's height. Starting one height
        // to the left of the area lets the first threads reach the left edge's far corner; the
        // clip cuts off what sticks out.
        for (double k = -area.height(); k < area.width() + area.height(); k += 6.0) {
            const double x0 = area.left() + k;
            if (dir == 0)
                p.drawLine(QPointF(x0, area.top()), QPointF(x0 + area.height(), area.bottom()));
            else
                p.drawLine(QPointF(x0, area.bottom()), QPointF(x0 + area.height(), area.top()));
        }
    }
    // The radius is 0.6 of the width, so the middle of the left and right edges lies at 0.5 / 0.6,
    // about 83% of the way to full shade.
    QRadialGradient shade(area.center(), area.width() * 0.6);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, 120));
    p.fillRect(area, shade);
    // The clip has to go before the border is drawn, or the outer half of its 3-unit line would be
    // cut away.
    p.restore();
    p.setPen(QPen(QColor(150, 132, 100), 3.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area, 10, 10);
}

void logo(QPainter& p, QPointF centre)
{
    QFont f = labelFont(44, QFont::Black);
    f.setItalic(true);
    f.setLetterSpacing(QFont::PercentageSpacing, 104);
    QPainterPath text;
    // The text is laid out at the origin and then moved by the centre of its outline, which
    // centres the visible letters whatever the font's ascent and side bearings are.
    text.addText(0, 0, f, "Ondrel");
    const QRectF box = text.boundingRect();
    text.translate(centre - box.center());
    // The outline goes first. The fill then covers its inner half, leaving a rim of about 2.5
    // units around the letters.
    p.setPen(QPen(QColor(60, 44, 20), 5.0));
    p.drawPath(text);
    // The bounds are read again because box still holds the position before the move.
    QLinearGradient g(text.boundingRect().topLeft(), text.boundingRect().bottomLeft());
    g.setColorAt(0.0, QColor(250, 236, 196));
    g.setColorAt(1.0, QColor(200, 170, 112));
    p.fillPath(text, g);
}

// Paints from the back to the front: scale, shadow, skirt, knurling, cap, name. Later layers cover
// earlier ones, so the order matters. No pointer is drawn here.
void knobBody(QPainter& p, const KnobPlace& k)
{
    const double cx = k.centreX, cy = k.centreY, r = k.capRadius;
    // Scale: 11 ticks over 270 degrees, or the three voicings for the Amp knob.
    p.setPen(QPen(QColor(40, 36, 30), 1.6, Qt::SolidLine, Qt::RoundCap));
    if (k.id == kAmp) {
        p.setFont(labelFont(7.5));
        for (int v = 0; v < kVoicingCount; ++v) {
            // The voicings are 50 degrees apart: -50, 0 and 50. The offset of 50 centres them for
            // three voicings and needs changing with their number.
            const double a = 50.0 * v - 50.0;
            p.drawLine(polar(cx, cy, r + 3, a), polar(cx, cy, r + 8, a));
            const QPointF at = polar(cx, cy, r + 16, a);
            p.drawText(QRectF(at.x() - 30, at.y() - 6, 60, 12), Qt::AlignCenter,
                       QString::fromLatin1(kVoicingNames[v]).toUpper());
        }
    } else {
        for (int t = 0; t <= 10; ++t) {
            // 27 degrees a step takes t = 0 to -135, t = 5 to straight up and t = 10 to 135. Those
            // three get the longer tick.
            const double a = 27.0 * t - 135.0;
            p.drawLine(polar(cx, cy, r + 3, a), polar(cx, cy, r + (t % 5 == 0 ? 9 : 6), a));
        }
    }
    // Shadow, skirt and cap.
    QRadialGradient shadow(QPointF(cx + 2, cy + 4), r + 7);
    // Inside 0.7 of the radius the shadow keeps its full strength, then it fades to nothing at the
    // rim. The skirt hides the middle, so what shows is mostly the soft edge at the lower right.
    shadow.setColorAt(0.7, QColor(0, 0, 0, 110));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(cx + 2, cy + 4), r + 7, r + 7);
    QLinearGradient skirt(QPointF(cx, cy - r), QPointF(cx, cy + r));
    skirt.setColorAt(0.0, QColor(70, 68, 66));
    skirt.setColorAt(1.0, QColor(14, 14, 14));
    p.setBrush(skirt);
    p.drawEllipse(QPointF(cx, cy), r, r);
    // Knurled edge.
    p.setPen(QPen(QColor(255, 255, 255, 26), 1.0));
    // 48 lines at 7.5 degrees close the circle exactly.
    for (int i = 0; i < 48; ++i) {
        const double a = 7.5 * i;
        p.drawLine(polar(cx, cy, r * 0.78, a), polar(cx, cy, r - 0.8, a));
    }
    const double cap = k.pointerRadius * 1.02;
    // The highlight sits up and to the left, 0.57 of the cap's radius from its centre. The far
    // edge is thus 1.57 radii away, just inside the gradient's 1.6.
    QRadialGradient top(QPointF(cx - cap * 0.35, cy - cap * 0.45), cap * 1.6);
    top.setColorAt(0.0, QColor(92, 90, 86));
    top.setColorAt(1.0, QColor(26, 26, 27));
    p.setPen(QPen(QColor(0, 0, 0, 140), 1.0));
    p.setBrush(top);
    p.drawEllipse(QPointF(cx, cy), cap, cap);
    // Name under the knob.
    p.setPen(QColor(38, 34, 28));
    p.setFont(labelFont(9.5, QFont::Bold));
    p.drawText(QRectF(cx - 50, cy + r + 11, 100, 14), Qt::AlignCenter, QString::fromLatin1(k.name).toUpper());
}

// The lit lamp is the glow alone, without socket or label, because it goes into a picture of its
// own. The unlit one is painted into the face with its bezel, jewel and caption.
void lampSocket(QPainter& p, bool lit)
{
    const QPointF c(kLampX + kLampSize / 2, kLampY + kLampSize / 2 - 0.5);
    if (lit) {
        // The glow reaches zero alpha at half the lamp's size, which is the edge of the lit
        // picture, so no hard border shows.
        QRadialGradient glow(c, kLampSize / 2);
        glow.setColorAt(0.0, QColor(255, 236, 200, 255));
        glow.setColorAt(0.28, QColor(255, 96, 48, 250));
        glow.setColorAt(0.5, QColor(220, 30, 16, 200));
        glow.setColorAt(1.0, QColor(200, 20, 10, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, kLampSize / 2, kLampSize / 2);
        return;
    }
    QRadialGradient bezel(c, 16);
    bezel.setColorAt(0.6, QColor(200, 190, 170));
    bezel.setColorAt(1.0, QColor(90, 84, 74));
    p.setPen(QPen(QColor(30, 28, 24), 1.0));
    p.setBrush(bezel);
    p.drawEllipse(c, 15, 15);
    QRadialGradient jewel(c - QPointF(3, 3), 12);
    jewel.setColorAt(0.0, QColor(150, 40, 32));
    jewel.setColorAt(1.0, QColor(58, 10, 8));
    p.setBrush(jewel);
    p.drawEllipse(c, 10, 10);
    p.setPen(QColor(38, 34, 28));
    p.setFont(labelFont(8, QFont::Bold));
    p.drawText(QRectF(c.x() - 30, kLampY + kLampSize + 4, 60, 12), Qt::AlignCenter, "CLIP");
}

// A new QImage holds undefined pixels and this one is not cleared, so tolex() must come first and
// cover the whole face.
QImage face()
{
    QImage image(int(kFaceWidth * kScale), int(kFaceHeight * kScale), QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(kScale, kScale);
    tolex(p, QRectF(0, 0, kFaceWidth, kFaceHeight));
    grille(p, QRectF(40, 56, kFaceWidth - 80, kStripTop - 76));
    logo(p, QPointF(kFaceWidth / 2.0, 56 + (kStripTop - 76) / 2.0));

    // The control strip with its piping.
    const QRectF strip(20, kStripTop, kFaceWidth - 40, kStripBottom - kStripTop);
    QPainterPath stripPath;
    stripPath.addRoundedRect(strip, 6, 6);
    p.save();
    p.setClipPath(stripPath);
    brush(p, strip, QColor(196, 180, 146));
    QLinearGradient sheen(strip.topLeft(), strip.bottomLeft());
    sheen.setColorAt(0.0, QColor(255, 255, 255, 60));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    sheen.setColorAt(1.0, QColor(0, 0, 0, 50));
    p.fillRect(strip, sheen);
    p.restore();
    p.setPen(QPen(QColor(234, 222, 190), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(strip.adjusted(-3, -3, 3, 3), 8, 8);

    // The knobs and the lamp follow the strip's sheen, which would otherwise tint them.
    for (const KnobPlace& k : kKnobPlaces)
        knobBody(p, k);
    lampSocket(p, false);

    // Model plate at the strip's left end.
    p.setPen(QColor(38, 34, 28));
    p.setFont(labelFont(10, QFont::Black));
    p.drawText(QRectF(40, kStripTop + 14, 150, 16), Qt::AlignLeft | Qt::AlignVCenter, "TUBE HEAD");
    p.setFont(labelFont(8, QFont::DemiBold));
    p.drawText(QRectF(40, kStripTop + 32, 150, 14), Qt::AlignLeft | Qt::AlignVCenter, "3 VOICINGS");
    p.drawText(QRectF(40, kStripTop + 46, 150, 14), Qt::AlignLeft | Qt::AlignVCenter, "PASSIVE EQ");
    // Painting is finished before the image leaves the function.
    p.end();
    return image;
}

QImage lamp()
{
    QImage image(int(kLampSize * kScale), int(kLampSize * kScale), QImage::Format_ARGB32_Premultiplied);
    // The glow leaves the corners untouched, so they must be cleared to transparent first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    // Moves the lamp's place on the face to the image's origin. The half unit undoes the one in
    // lampSocket(), so the glow's centre lands exactly in the middle of the picture.
    p.translate(-kLampX, -(kLampY - 0.5));
    lampSocket(p, true);
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // The painting happens inside the callback because run() creates the QGuiApplication first,
    // and fonts need it. If the face cannot be written, the lamp is not tried and the exit code is
    // 1. The 9 asks for strong compression; PNG loses nothing by it.
    return ondrel::art::run(
        argc, argv, "ampart", [](const auto& save) { return save(face(), "amp_body") && save(lamp(), "amp_lamp_lit"); },
        9);
}
