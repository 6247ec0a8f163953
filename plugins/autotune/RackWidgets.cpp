/*
 * Paints a hardware-rack look with QPainter and builds the editor's small controls from it: a
 * knob, a button, a drop-down, a readout, a bezel and a titled section. Free functions draw the
 * shared parts (raised key, glass, LED, glowing text, screw, brushed metal), and the widgets'
 * paint handlers combine them. User gestures on a knob all end in one commit step that stores the
 * value and notifies the owner, while values set from outside only repaint. Fonts, glowing text
 * and the metal texture are kept in unlocked function statics, so these functions belong on the
 * GUI thread.
 */
#include "RackWidgets.h"

#include "FontResource.h"
#include "KnobScale.h"
#include "Material.h"
#include "ParamBinding.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdat::rack {

// The families are registered on the first call only; later calls return the same object, so
// references into it stay valid while the program runs.
const Fonts& fonts()
{
    static const Fonts faces{zdpui::registerFontFamily(QStringLiteral(":/resources/fonts/Michroma-Regular.ttf")),
                             zdpui::registerFontFamily(QStringLiteral(":/resources/fonts/Doto-Black.ttf")),
                             zdpui::registerFontFamily(QStringLiteral(":/resources/fonts/JetBrainsMono-Regular.ttf"))};
    return faces;
}

// Sizes are rounded to whole pixels with a floor of 6, so 7.5 and 8 both give an 8-pixel font.
// Spacing is a percentage in which 100 is normal and 108 widens the advance by 8%. Code that
// measures a label must pass the same two values as the code that paints it, or the text no longer
// fits.
QFont labelFont(double px, double spacing)
{
    const QString& family = fonts().label;
    QFont f(family.isEmpty() ? QStringLiteral("Inter") : family);
    f.setPixelSize(std::max(6, int(std::lround(px))));
    f.setHintingPreference(QFont::PreferVerticalHinting);
    f.setLetterSpacing(QFont::PercentageSpacing, spacing);
    return f;
}

// Falls back to the mono family when the display face has no name; the Monospace hint then guides
// Qt's own substitution if that is empty too.
QFont displayFont(double px, int weight)
{
    const Fonts& faces = fonts();
    QFont f(!faces.display.isEmpty() ? faces.display : faces.mono);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(std::max(6, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

// Returns the face rectangle so the caller can place its content relative to it and have it sink
// with the key. At height 26 the face spans y 1 to 23 over a shadow from 3 to 25; pressed, it
// moves to 2.5 to 24.5 and covers nearly all the shadow. The painter's pen and brush are left
// changed, and antialiasing is up to the caller.
QRectF paintRaisedKey(QPainter& p, QSizeF size, bool pressed, double radius, const QColor& top, const QColor& bottom,
                      int highlightAlpha)
{
    const double w = size.width(), h = size.height();
    const QRectF b(1, pressed ? 2.5 : 1.0, w - 2, h - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(QRectF(1, 3, w - 2, h - 4), radius, radius);
    QLinearGradient body(b.topLeft(), b.bottomLeft());
    body.setColorAt(0, top);
    body.setColorAt(1, bottom);
    p.setBrush(body);
    p.drawRoundedRect(b, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, highlightAlpha), 1));
    p.drawLine(QPointF(b.x() + radius, b.y() + 0.5), QPointF(b.right() - radius, b.y() + 0.5));
    return b;
}

void paintLcd(QPainter& p, const QRectF& r, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // The faint white copy sits one pixel lower, so only its bottom edge shows once the glass
    // covers it, like light caught on a lip.
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(r.translated(0, 1), radius, radius);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(4, 5, 8));
    fill.setColorAt(1, QColor(11, 13, 21));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 200), 1));
    // Insetting by half the pen width keeps the one-pixel outline inside r.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// A lit LED paints out to 2.3 times r because of its halo, so callers must leave that room: radius
// 2 needs 4.6 pixels around the centre. An unlit one stays within r.
void paintLed(QPainter& p, QPointF c, double r, bool on, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    if (!on) {
        p.setBrush(QColor(27, 29, 42));
        p.drawEllipse(c, r, r);
        p.restore();
        return;
    }
    QColor halo = colour;
    halo.setAlpha(70);
    p.setBrush(halo);
    p.drawEllipse(c, 2.3 * r, 2.3 * r);
    QRadialGradient body(c + QPointF(-0.3 * r, -0.3 * r), 1.3 * r);
    body.setColorAt(0, zdpui::mix(colour, Qt::white, 0.75));
    body.setColorAt(0.6, colour);
    body.setColorAt(1, colour.darker(140));
    p.setBrush(body);
    p.drawEllipse(c, r, r);
    p.restore();
}

// Draws one line of text with a soft halo, using the font already set on the painter. The result
// is rendered once to a pixmap and reused while text, font, colour, glow, spread and pixel ratio
// all match. Nothing is clipped or elided, so text wider than r runs past it.
void glowText(QPainter& p, const QRectF& r, int flags, const QString& text, const QColor& colour, int glowAlpha,
              double spread)
{
    if (text.isEmpty())
        return;
    static QHash<QString, QPixmap> cache;
    const QFont font = p.font();
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The separator keeps neighbouring fields from running together: without it, alpha 8 with
    // spread 11 and alpha 81 with spread 1 would both end in 811.
    const QChar sep(0x1F);
    const QString key = text + sep + font.key() + sep + QString::number(colour.rgba(), 16) + sep +
                        QString::number(glowAlpha) + sep + QString::number(spread, 'g', 6) + sep +
                        QString::number(ratio, 'g', 6);
    // Margin for the halo on each side, plus a spare pixel for antialiased edges; spread 1 gives
    // 2.
    const int m = int(std::ceil(spread)) + 1;
    const QFontMetricsF metrics(font);
    const int w = int(std::ceil(metrics.horizontalAdvance(text))) + 2 * m;
    const int h = int(std::ceil(metrics.height())) + 2 * m;
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The whole cache is dropped once it holds more than 600 entries, which bounds memory when
        // a readout keeps producing new strings. The lookup iterator is replaced by the insert
        // below, so clearing here does not leave it dangling.
        if (cache.size() > 600)
            cache.clear();
        // Allocated in device pixels, rounded up so a fractional ratio cuts nothing off: 41 wide
        // at 1.5 gives 62. Once the ratio is set, drawing below uses logical units.
        QPixmap pixmap(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter q(&pixmap);
        q.setFont(font);
        q.setRenderHint(QPainter::TextAntialiasing, true);
        const QRectF inner(m, m, w - 2 * m, h - 2 * m);
        QColor glow = colour;
        // Eight offset copies overlap, so each gets a third of the alpha. For 80 that is 26, and
        // where all eight cover a pixel the halo builds up to roughly 58% opacity.
        glow.setAlpha(glowAlpha / 3);
        q.setPen(glow);
        const double s = spread;
        const QPointF offsets[] = {{s, 0}, {-s, 0}, {0, s}, {0, -s}, {s, s}, {-s, -s}, {s, -s}, {-s, s}};
        for (const QPointF& o : offsets)
            q.drawText(inner.translated(o), Qt::AlignLeft | Qt::AlignTop, text);
        q.setPen(colour);
        q.drawText(inner, Qt::AlignLeft | Qt::AlignTop, text);
        q.end();
        it = cache.insert(key, pixmap);
    }
    // The margin is taken back out here, so the glyph box rather than the halo meets the edge of
    // r; the halo spills outside. Without a right or centre flag the text goes left, and likewise
    // to the top.
    double x = r.x() - m;
    if (flags & Qt::AlignRight)
        x = r.right() - w + m;
    else if (flags & Qt::AlignHCenter)
        x = r.x() + r.width() / 2 - w / 2.0;
    double y = r.y() - m;
    if (flags & Qt::AlignBottom)
        y = r.bottom() - h + m;
    else if (flags & Qt::AlignVCenter)
        y = r.y() + r.height() / 2 - h / 2.0;
    // Whole-pixel positions keep the cached text from being resampled and blurred by half-pixel
    // centring.
    p.drawPixmap(QPointF(std::round(x), std::round(y)), *it);
}

// The angle is in degrees, clockwise. Only the slot is turned: shadow and shading are drawn before
// the rotation, so the light stays at the upper left for every screw.
void paintScrew(QPainter& p, QPointF c, double r, double angle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(c + QPointF(0, 1), r + 1, r + 1);
    QRadialGradient head(c + QPointF(-0.3 * r, -0.4 * r), 1.6 * r);
    head.setColorAt(0, QColor(210, 214, 221));
    head.setColorAt(0.55, QColor(122, 127, 136));
    head.setColorAt(1, QColor(58, 61, 67));
    p.setBrush(head);
    p.drawEllipse(c, r, r);
    p.translate(c);
    p.rotate(angle);
    p.setBrush(QColor(38, 40, 44));
    p.drawRoundedRect(QRectF(-0.72 * r, -0.13 * r, 1.44 * r, 0.26 * r), 1, 1);
    p.restore();
}

// Builds the metal texture pixel by pixel and keeps just the latest one. Repainting at the same
// size and ratio is cheap, but alternating between two sizes regenerates it each time.
QPixmap brushedFace(QSize size, double pixelRatio)
{
    static QPixmap cached;
    static QSize cachedSize;
    static double cachedRatio = 0.0;
    if (!cached.isNull() && cachedSize == size && cachedRatio == pixelRatio)
        return cached;
    const int w = std::max(1, int(std::ceil(size.width() * pixelRatio)));
    const int h = std::max(1, int(std::ceil(size.height() * pixelRatio)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // The seed is fixed so the texture, and every screenshot of it, repeats.
    QRandomGenerator random(31354);
    // Scales a 32-bit random number to 0..999, then to -0.5..0.499. The 64-bit cast is needed
    // because the product overflows 32 bits.
    const auto u = [&random] { return float((uint64_t(random.generate()) * 1000u) >> 32) / 1000.0f - 0.5f; };
    for (int y = 0; y < h; ++y) {
        // Runs from 0 at the top row to 1 at the bottom; the max avoids dividing by zero for a
        // one-row image.
        const double pos = double(y) / double(std::max(1, h - 1));
        const QColor base =
            pos < 0.45 ? zdpui::mix(kFaceHi, kFaceMid, pos / 0.45) : zdpui::mix(kFaceMid, kFaceLo, (pos - 0.45) / 0.55);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // One brightness shift for the whole row, -2.5 to about 2.5. It draws from the same random
        // sequence as the pixels, so moving this call changes the texture.
        const float offset = 5.0f * u();
        float q = 0.0f;
        for (int x = 0; x < w; ++x) {
            const float e = u();
            // A running average that keeps 93% of the previous pixel, which smears the noise into
            // horizontal streaks. It restarts on each row, so streaks do not wrap around.
            q = 0.07f * e + 0.93f * q;
            // Fine grain, streaks and row shift add up to at most 1.5 + 13 + 2.5 = 17 levels
            // either way, hence the clamps below.
            const int n = int(3.0f * e + 26.0f * q + offset);
            line[x] = qRgb(std::clamp(base.red() + n, 0, 255), std::clamp(base.green() + n, 0, 255),
                           std::clamp(base.blue() + n + 1, 0, 255));
        }
    }
    cached = QPixmap::fromImage(image);
    cached.setDevicePixelRatio(pixelRatio);
    cachedSize = size;
    cachedRatio = pixelRatio;
    return cached;
}

// ---------------------------------------------------------------------------

RackKnob::RackKnob(const ondrel::zdp::ZdpParamInfo& info, int diameter, QWidget* parent)
    : QWidget(parent), info(info), diameter(diameter), value(info.defaultValue), caption(zdpui::paramName(info))
{
    setCursor(Qt::SizeVerCursor);
    setToolTip(zdpui::paramName(info));
    zdpui::tagAutomatable(this, info);
    // With a fixed policy, layouts give the knob exactly its sizeHint, whose dimensions the paint
    // code relies on.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Does not call onChange, so a value arriving from outside is not echoed back. The value is stored
// unclamped; only the drawn position is limited.
void RackKnob::setValue(float v)
{
    if (v == value)
        return;
    value = v;
    update();
}

// Linear position in 0..1, clamped. An empty or reversed range yields 0 instead of a division by
// zero.
double RackKnob::normalised(double v) const
{
    const double lo = info.minValue, hi = info.maxValue;
    if (lo >= hi)
        return 0.0;
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

QString RackKnob::valueText() const
{
    return (format ? format(value) : zdpui::formatValue(info, value)).toUpper();
}

// 62 fits the 58-pixel readout. The extra 30 on the diameter fits the LED ring, which reaches
// radius + 8 + 4.6 from the centre, or diameter + 25.2 across. The height adds 27 above the knob
// and 34 below it for the readout.
QSize RackKnob::sizeHint() const
{
    const QFontMetricsF metrics(labelFont(7.5, 108));
    const int text = int(std::ceil(metrics.horizontalAdvance(caption.toUpper()))) + 8;
    return {std::max({62, text, diameter + 30}), diameter + 61};
}

// The value is stored before onChange runs, so a callback that hands the same value back to
// setValue stops at its equality test. Changes below 1e-7 are dropped without notice to the owner.
void RackKnob::commit(float next)
{
    if (std::fabs(next - value) < 1e-7f)
        return;
    value = next;
    update();
    if (onChange)
        onChange(info.id, value);
}

void RackKnob::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    lastY = event->position().y();
    dragPos = normalised(value);
}

void RackKnob::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const double y = event->position().y();
    // The position is carried in dragPos rather than reread from value, so movement lost when the
    // value is rounded still counts towards the next event. Updating lastY each time means Shift
    // affects only the movement made while it is held.
    dragPos = zdpui::knobscale::dragged(dragPos, lastY, y, event->modifiers() & Qt::ShiftModifier);
    lastY = y;
    commit(zdpui::knobscale::dragValue(info, false, dragPos));
}

void RackKnob::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the reset
// does not also start a drag.
void RackKnob::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        commit(info.defaultValue);
}

void RackKnob::wheelEvent(QWheelEvent* event)
{
    // Accepting the event keeps a surrounding scroll area from scrolling while the knob turns.
    event->accept();
    if (info.flags & ondrel::zdp::kParamStepped) {
        commit(zdpui::knobscale::steppedBy(info, value,
                                           zdpui::knobscale::wheelNotches(wheelPending, event->angleDelta().y())));
        return;
    }
    commit(zdpui::knobscale::wheelValue(info, false, value, event->angleDelta().y(),
                                        event->modifiers() & Qt::ShiftModifier));
}

void RackKnob::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void RackKnob::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void RackKnob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double w = width(), h = height();
    const double radius = diameter / 2.0;
    // The 27 pixels above the knob hold the 13-pixel caption and the LED ring, whose halos start
    // at about y 14.4 for the larger size.
    const QPointF c(w / 2, radius + 27);
    const double t = normalised(value);

    p.setFont(labelFont(7.5, 108));
    p.setPen(kSilk);
    p.drawText(QRectF(0, 0, w, 13), Qt::AlignBottom | Qt::AlignHCenter, caption.toUpper());

    // Both counts are odd, so one LED sits exactly at twelve o'clock, where a symmetric range has
    // its zero.
    const int leds = diameter > 45 ? 19 : 15;
    const double ledRadius = diameter > 45 ? 2.0 : 1.7;
    // When the range spans zero the lit arc grows from there: -12..12 gives 0.5, so it extends
    // left or right from the top. Other ranges fill from the low end.
    const double zero = (info.minValue < 0 && info.maxValue > 0) ? normalised(0.0) : 0.0;
    const double half = 0.5 / (leds - 1);
    for (int i = 0; i < leds; ++i) {
        const double at = double(i) / (leds - 1);
        // A 270-degree sweep with 0 pointing straight up, from -135 to 135; the pointer below uses
        // the same mapping, so the two must change together.
        const double a = (at * 270.0 - 135.0) * M_PI / 180.0;
        const QPointF pos = c + QPointF(std::sin(a), -std::cos(a)) * (radius + 8);
        // Half an LED step of tolerance lights the LED nearest the value. With 19 LEDs, a
        // one-sided range at 0.5 lights indices 0 to 9, and at the start point one LED still stays
        // on.
        const bool lit = std::min(t, zero) - half <= at && at <= std::max(t, zero) + half;
        paintLed(p, pos, ledRadius, lit, kPhos);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawEllipse(c + QPointF(0, 2.5), radius + 1.5, radius + 1.5);
    QRadialGradient body(c + QPointF(-0.25 * radius, -0.35 * radius), 1.5 * radius);
    body.setColorAt(0, QColor(62, 65, 72));
    body.setColorAt(0.65, QColor(28, 29, 33));
    body.setColorAt(1, QColor(15, 16, 19));
    p.setBrush(body);
    p.setPen(QPen(QColor(6, 7, 9), 1));
    p.drawEllipse(c, radius, radius);

    // Scaling the count with the radius keeps the grip lines about 2.9 pixels apart at the rim for
    // any knob size.
    const int strokes = int(std::floor(2.2 * radius));
    p.setPen(QPen(QColor(255, 255, 255, hovered ? 34 : 22), 1));
    for (int i = 0; i < strokes; ++i) {
        const double a = 2.0 * M_PI * i / strokes;
        const QPointF dir(std::sin(a), -std::cos(a));
        p.drawLine(c + dir * (radius - 3), c + dir * (radius - 0.8));
    }

    QLinearGradient cap(c.x(), c.y() - 0.7 * radius, c.x(), c.y() + 0.7 * radius);
    cap.setColorAt(0, QColor(52, 55, 61));
    cap.setColorAt(1, QColor(22, 23, 26));
    p.setBrush(cap);
    p.setPen(QPen(QColor(255, 255, 255, 30), 0.8));
    p.drawEllipse(c, 0.7 * radius, 0.7 * radius);

    p.save();
    p.translate(c);
    p.rotate(t * 270.0 - 135.0);
    const double pw = diameter >= 46 ? 2.8 : 2.2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(241, 243, 247));
    p.drawRoundedRect(QRectF(-pw / 2, 3 - radius, pw, 0.52 * radius), pw / 2, pw / 2);
    p.restore();

    const QRectF lcd(w / 2 - 29, h - 18, 58, 17);
    paintLcd(p, lcd, 3);
    p.setFont(displayFont(11, 900));
    glowText(p, lcd, Qt::AlignCenter, valueText(), kPhos, 80, 1);
}

// ---------------------------------------------------------------------------

RackButton::RackButton(const QString& label, const QColor& accent, const QColor& led, QWidget* parent)
    : zdpui::Button(label, accent, parent), label(label), led(led)
{
}

// Both copies are updated: label is what this class measures and paints, text belongs to the base
// button. The width depends on the label, so the layout has to be told.
void RackButton::setLabel(const QString& text)
{
    label = text;
    this->text = text;
    updateGeometry();
    update();
}

// The paint code gives the text the width minus 30, so adding 36 leaves 6 pixels spare.
QSize RackButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont(8, 108));
    return {int(std::ceil(metrics.horizontalAdvance(label.toUpper()))) + 36, 26};
}

void RackButton::mousePressEvent(QMouseEvent* event)
{
    pressedLook = true;
    update();
    zdpui::Button::mousePressEvent(event);
}

void RackButton::mouseReleaseEvent(QMouseEvent* event)
{
    pressedLook = false;
    update();
    zdpui::Button::mouseReleaseEvent(event);
}

void RackButton::enterEvent(QEnterEvent* event)
{
    hoverLook = true;
    zdpui::Button::enterEvent(event);
}

void RackButton::leaveEvent(QEvent* event)
{
    hoverLook = false;
    pressedLook = false;
    zdpui::Button::leaveEvent(event);
}

void RackButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF b = paintRaisedKey(p, size(), pressedLook, 3, hoverLook ? QColor(75, 78, 86) : QColor(68, 71, 78),
                                    QColor(42, 44, 49), 30);
    // Placed relative to the returned face, so LED and label move down with a pressed key. The
    // halo ends about 7.6 pixels from its centre, short of the label that starts 10 pixels away.
    paintLed(p, QPointF(b.x() + 12, b.y() + b.height() / 2), 3.3, checked, led);
    p.setFont(labelFont(8, 108));
    p.setPen(QColor(232, 234, 238));
    p.drawText(QRectF(b.x() + 22, b.y(), b.width() - 28, b.height()), Qt::AlignLeft | Qt::AlignVCenter,
               label.toUpper());
}

// ---------------------------------------------------------------------------

RackSelect::RackSelect(const QColor& accent, QWidget* parent) : zdpui::Dropdown(accent, parent)
{
    setCursor(Qt::PointingHandCursor);
}

// An explicit displayText wins over the selected item; an index outside the list, such as -1,
// falls through to the placeholder.
QString RackSelect::shownText() const
{
    if (!displayText.isEmpty())
        return displayText;
    if (current >= 0 && current < items.size())
        return items[current].text;
    return placeholder;
}

void RackSelect::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double w = width(), h = height();
    paintLcd(p, QRectF(0.5, 1, w - 1, h - 3), 3);
    const QFont f = displayFont(12, 900);
    p.setFont(f);
    // Upper-cased before eliding, because capitals are usually wider and the cut must be measured
    // on what is drawn. The text ends at w - 16.5, just short of the arrow's left edge at w - 14.
    const QString text = QFontMetricsF(f).elidedText(shownText().toUpper(), Qt::ElideRight, w - 25);
    glowText(p, QRectF(8.5, 1, w - 25, h - 3), Qt::AlignLeft | Qt::AlignVCenter, text, kPhos, 80, 1);
    const double x = w - 10.5, y = 1 + (h - 3) / 2;
    QPainterPath triangle(QPointF(x - 3.5, y - 1.5));
    triangle.lineTo(x + 3.5, y - 1.5);
    triangle.lineTo(x, y + 2.5);
    triangle.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(triangle, hovered ? kPhos : kPhosDim);
}

// ---------------------------------------------------------------------------

RackLcd::RackLcd(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RackLcd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double w = width(), h = height();
    paintLcd(p, QRectF(0.5, 1, w - 1, h - 3), 3);
    p.setFont(displayFont(10, 800));
    // The label stays dim, yet reads on the glass.
    p.setPen(zdpui::legibleTint(kPhosDim, {kGlass, QColor(0x1E, 0x20, 0x24)}));
    p.drawText(QRectF(8.5, 1, w - 9, h - 3), Qt::AlignLeft | Qt::AlignVCenter, label);
    p.setFont(displayFont(12, 900));
    // Drawn after the label on the same line with no space reserved between them, so a long value
    // overlaps the label. The right edge at w - 8.5 mirrors the label's left inset.
    glowText(p, QRectF(0.5, 1, w - 9, h - 3), Qt::AlignRight | Qt::AlignVCenter, value, kPhos, 80, 1);
}

// The light shape one pixel lower shows only as a rim beneath the dark well. Qt paints child
// widgets after this, so they appear set into it.
void RackBezel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const double w = width(), h = height();
    p.setBrush(QColor(255, 255, 255, 20));
    p.drawRoundedRect(QRectF(0.5, 1.5, w - 1, h - 2), 7, 7);
    QLinearGradient well(0, 0.5, 0, h - 1.5);
    well.setColorAt(0, QColor(9, 10, 13));
    well.setColorAt(1, QColor(23, 24, 28));
    p.setBrush(well);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 2), 7, 7);
}

RackSection::RackSection(const QString& title, bool divider, QWidget* parent)
    : QWidget(parent), title(title.toUpper()), divider(divider), row(new QHBoxLayout(this))
{
    // The top margin clears the 13-pixel title line, and the left margin matches the title's x in
    // paintEvent, so the two need to change together.
    row->setContentsMargins(divider ? 14 : 6, 16, 6, 0);
    row->setSpacing(10);
}

void RackSection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int h = height();
    if (divider) {
        // A dark line beside a faint light one reads as a groove cut into the panel, stopping 4
        // pixels short of each end.
        p.fillRect(QRect(0, 4, 1, h - 8), QColor(0, 0, 0, 150));
        p.fillRect(QRect(1, 4, 1, h - 8), QColor(255, 255, 255, 16));
    }
    p.setFont(labelFont(7, 116));
    p.setPen(kSilkDim);
    p.drawText(QRectF(divider ? 14 : 6, 0, width(), 13), Qt::AlignLeft | Qt::AlignVCenter, title);
}

} // namespace zdat::rack
