// Draws the drum computer's art from its layout tables: the panel body with
// the knob bodies, fader slots, pads, unlit LEDs and the two displays with
// their dark segments at the places the editor lays its controls over, and
// the five fader caps, all at twice the editor's size. Run offscreen:
// rzart <out-dir>.
#include "ArtRun.h"
#include "RzSegments.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

using namespace rzcomp::layout;

// Indexed by voice number, like kFaderPlaces, kPadRects and kLedX in body(), so the order must
// follow those tables.
const char* const kVoiceLabels[kVoices] = {"KICK",     "SNARE",  "RIM",     "HAT",    "CRASH",
                                           "RIDE",     "HI TOM", "MID TOM", "LO TOM", "HI CONGA",
                                           "LO CONGA", "CLAP",   "COWBELL", "TAMB",   "CABASA"};

// Cap colours per family: kick, snare and rim red; cymbals amber; toms
// bone; congas green; the rest grey, as the voices' own colours.
const QColor kCapColours[kFamilies] = {QColor(200, 56, 30), QColor(224, 154, 60), QColor(232, 226, 210),
                                       QColor(111, 179, 160), QColor(169, 171, 174)};

constexpr double kScale = 2.0;

// Turns a layout rectangle in editor units into image pixels: x 10 and width 30 become 20 and 60.
QRectF art(const Rect& r)
{
    return QRectF(r.x * kScale, r.y * kScale, r.w * kScale, r.h * kScale);
}

// The size is given in editor units and rounded because Qt takes whole pixels: 6.5 becomes 13.
QFont labelFont(double pixels, int weight = QFont::Bold)
{
    QFont f("DejaVu Sans");
    f.setPixelSize(int(std::lround(pixels * kScale)));
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::PercentageSpacing, 108);
    return f;
}

// Centres text on cx with its top at y, both in editor units. The box is a fixed 400 image pixels
// wide, so cx 60 gives a box from -80 to 320, centred on 120.
void label(QPainter& p, double cx, double y, const QString& text, double pixels, const QColor& colour)
{
    p.setFont(labelFont(pixels));
    p.setPen(colour);
    const QRectF box(cx * kScale - 200, y * kScale, 400, pixels * kScale * 1.6);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

// Paints from back to front: ticks, shadow, skirt, cap. No pointer is drawn, so the picture fits
// any knob value.
void knobBody(QPainter& p, const KnobPlace& k)
{
    const QPointF c(k.x * kScale, k.y * kScale);
    const double r = k.radius * kScale;
    // Scale ticks from -135 to +135 degrees.
    p.setPen(QPen(QColor(150, 146, 138), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks 27 degrees apart, with zero pointing up. The cosine is negated because y
        // grows downwards: i = 0 points to the lower left, i = 5 straight up.
        const double a = (-135.0 + 27.0 * i) * M_PI / 180.0;
        const QPointF d(std::sin(a), -std::cos(a));
        // The ticks at both ends and the middle (i = 0, 5, 10) are 6 pixels long, the others 3.
        p.drawLine(c + d * (r + 4), c + d * (r + (i % 5 == 0 ? 10 : 7)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(c + QPointF(0, 3), r + 2, r + 2);
    QRadialGradient skirt(c - QPointF(r * 0.3, r * 0.4), r * 1.4);
    skirt.setColorAt(0, QColor(236, 233, 226));
    skirt.setColorAt(1, QColor(150, 146, 140));
    p.setBrush(skirt);
    p.setPen(QPen(QColor(40, 40, 42), 1.5));
    p.drawEllipse(c, r, r);
    QLinearGradient cap(c.x(), c.y() - r, c.x(), c.y() + r);
    cap.setColorAt(0, QColor(246, 244, 238));
    cap.setColorAt(1, QColor(196, 192, 184));
    p.setBrush(cap);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, r * 0.78, r * 0.78);
}

// The array reference makes the compiler insist on exactly two digits.
void display(QPainter& p, const Rect& r, const DigitPlace (&digits)[2])
{
    const QRectF box = art(r);
    p.setPen(QPen(QColor(70, 70, 74), 2));
    p.setBrush(QColor(24, 8, 6));
    p.drawRoundedRect(box, 5, 5);
    // Unlit segments, faintly visible behind the lit ones the editor draws.
    for (const DigitPlace& d : digits) {
        // The segments come in editor units as QRectF, which art() does not take, so they are
        // scaled by hand.
        const auto segments = digitSegments(d);
        for (const QRectF& seg : segments)
            p.fillRect(QRectF(seg.x() * kScale, seg.y() * kScale, seg.width() * kScale, seg.height() * kScale),
                       QColor(62, 20, 14));
    }
}

void arrowButton(QPainter& p, const Rect& r, bool up)
{
    const QRectF box = art(r);
    QLinearGradient g(0, box.top(), 0, box.bottom());
    g.setColorAt(0, QColor(88, 88, 92));
    g.setColorAt(1, QColor(52, 52, 56));
    p.setBrush(g);
    p.setPen(QPen(QColor(20, 20, 22), 1.5));
    p.drawRoundedRect(box, 4, 4);
    const QPointF c = box.center();
    // Half the triangle's height. A box 40 pixels high gives 8.8, and a half base of 10.56; the
    // sign of s alone flips the arrow.
    const double s = box.height() * 0.22;
    QPainterPath tri;
    tri.moveTo(c.x(), c.y() + (up ? -s : s));
    tri.lineTo(c.x() - s * 1.2, c.y() + (up ? s : -s));
    tri.lineTo(c.x() + s * 1.2, c.y() + (up ? s : -s));
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(226, 222, 212));
    p.drawPath(tri);
}

QImage body()
{
    // Unlike the layout rectangles, kBodyWidth and kBodyHeight are already image pixels and are
    // not scaled. The bare numbers given directly to the painter below are pixels too, while those
    // passed to label() are editor units. A new QImage holds undefined pixels, so the gradient
    // must cover all of it.
    QImage image(kBodyWidth, kBodyHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, kBodyHeight);
    face.setColorAt(0, QColor(58, 58, 62));
    face.setColorAt(0.16, QColor(46, 46, 50));
    face.setColorAt(0.3, QColor(208, 204, 194));
    face.setColorAt(1, QColor(184, 180, 170));
    p.fillRect(image.rect(), face);
    // The dark top strip and the pale voice deck.
    p.fillRect(QRectF(0, 0, kBodyWidth, 270), QColor(40, 40, 44));
    // Lies over the last 4 pixels of the 270-pixel strip, so it has to be painted after it.
    p.fillRect(QRectF(0, 266, kBodyWidth, 4), QColor(200, 56, 30));
    const QRectF deck(120, 290, 1760, 690);
    p.setPen(QPen(QColor(120, 116, 108), 2));
    p.setBrush(QColor(214, 210, 200));
    p.drawRoundedRect(deck, 12, 12);
    // Side cheeks.
    p.fillRect(QRectF(0, 0, 40, kBodyHeight), QColor(30, 30, 32));
    // The cheeks come after the strip and the red line so that they cover the ends of both.
    p.fillRect(QRectF(kBodyWidth - 40, 0, 40, kBodyHeight), QColor(30, 30, 32));

    p.setFont(labelFont(30, QFont::Black));
    p.setPen(QColor(236, 232, 222));
    p.drawText(QRectF(110, 110, 500, 90), Qt::AlignLeft | Qt::AlignVCenter, "RZ-40");
    p.setFont(labelFont(9));
    p.setPen(QColor(200, 56, 30));
    p.drawText(QRectF(114, 196, 600, 40), Qt::AlignLeft | Qt::AlignVCenter, "DRUM COMPUTER");

    const QColor light(210, 206, 196);
    const QColor dark(46, 46, 50);
    display(p, kKitDisplay, kKitDigits);
    display(p, kShuffleDisplay, kShuffleDigits);
    arrowButton(p, kKitUp, true);
    arrowButton(p, kKitDown, false);
    label(p, kKitDisplay.x + kKitDisplay.w / 2 + 10, 58, "KIT", 8, light);
    label(p, kShuffleDisplay.x + kShuffleDisplay.w / 2, 58, "SHUFFLE", 8, light);

    for (const KnobPlace& k : kKnobPlaces)
        knobBody(p, k);
    const char* const globals[4] = {"GRIT", "ROOM", "GATE", "VOLUME"};
    for (int i = 0; i < 4; ++i) {
        // Entries 30 to 33 of the knob table must be these four knobs in this order; inserting a
        // knob before them would shift the captions.
        const KnobPlace& k = kKnobPlaces[30 + i];
        label(p, k.x, k.y - k.radius - 18, globals[i], 8, light);
    }
    // label() takes the top of the text, so the row captions start 5 units higher to sit about
    // level with their row.
    label(p, 60, kPanY - 5, "PAN", 7, dark);
    label(p, 60, kTuneY - 5, "TUNE", 7, dark);
    label(p, 60, (kFaderTop + kFaderBottom) / 2 - 5, "LEVEL", 7, dark);

    for (int v = 0; v < kVoices; ++v) {
        // The fader entry also carries the voice's family, which picks the pad's colour bar below.
        // cap() reads the same colour table, so pad and fader cap match.
        const FaderPlace& f = kFaderPlaces[v];
        // The slot and its scale.
        const QRectF slot((f.x - 2.2) * kScale, (f.top - 4) * kScale, 4.4 * kScale, (f.bottom - f.top + 8) * kScale);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(24, 24, 26));
        p.drawRoundedRect(slot, 4, 4);
        p.setPen(QPen(QColor(96, 92, 86), 1.4));
        for (int i = 0; i <= 8; ++i) {
            // Nine marks divide the travel into eighths: with top 100 and bottom 180, i = 4 lands
            // on 140, or pixel 280. Every fourth mark is longer, and all end 16 pixels left of the
            // slot's centre.
            const double y = (f.top + (f.bottom - f.top) * i / 8.0) * kScale;
            const double len = i % 4 == 0 ? 14 : 8;
            p.drawLine(QPointF(f.x * kScale - 16 - len, y), QPointF(f.x * kScale - 16, y));
        }
        // The LED in its bezel, dark.
        const QPointF led(kLedX[v] * kScale, kLedY * kScale);
        p.setPen(QPen(QColor(70, 70, 72), 2));
        p.setBrush(QColor(72, 18, 12));
        p.drawEllipse(led, 7, 7);
        // The pad: a rubber key with its voice's name above.
        const QRectF pad = art(kPadRects[v]);
        QLinearGradient rubber(0, pad.top(), 0, pad.bottom());
        rubber.setColorAt(0, QColor(82, 82, 86));
        rubber.setColorAt(1, QColor(50, 50, 54));
        p.setPen(QPen(QColor(24, 24, 26), 2));
        p.setBrush(rubber);
        p.drawRoundedRect(pad, 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(kCapColours[f.family]);
        p.drawRoundedRect(QRectF(pad.left() + 10, pad.bottom() - 18, pad.width() - 20, 6), 3, 3);
        label(p, kPadRects[v].x + kPadRects[v].w / 2, 478, kVoiceLabels[v], 6.5, dark);
        label(p, kLedX[v], 146, QString::number(v + 1), 7, dark);
    }
    return image;
}

QImage cap(int family)
{
    QImage image(kCapImageWidth[family], kCapImageHeight, QImage::Format_ARGB32_Premultiplied);
    // Clears the undefined pixels of the new image; otherwise the area outside the rounded corners
    // would show them.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel inset keeps the outline and its smoothed edge inside the image.
    const QRectF r = QRectF(image.rect()).adjusted(2, 2, -2, -2);
    const QColor c = kCapColours[family];
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, c.lighter(125));
    // The two close stops make a sharp change from light to dark at the middle, where the index
    // line is drawn.
    g.setColorAt(0.48, c);
    g.setColorAt(0.52, c.darker(140));
    g.setColorAt(1, c.darker(115));
    p.setPen(QPen(c.darker(220), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);
    // The index line across the middle.
    p.setPen(QPen(QColor(250, 248, 240), 2.2));
    p.drawLine(QPointF(r.left() + 4, image.height() / 2.0), QPointF(r.right() - 4, image.height() / 2.0));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return ondrel::art::run(argc, argv, "rzart", [](const auto& save) {
        bool ok = save(body(), "rz_body");
        // Saves one cap per family, numbered from 0. save() stands before ok in the condition, so
        // a failed image does not stop the later ones from being written, yet the result stays
        // false.
        for (int f = 0; f < kFamilies; ++f)
            ok = save(cap(f), QString("rz_cap_%1").arg(f)) && ok;
        return ok;
    });
}
