/*
 * Draws and drives the SoundFont player's hardware-style controls: a parameter dial with a
 * dot-matrix readout, push keys with icons, and the plate that invites a file drop. Dial gestures
 * all end in userSet, which clamps, ignores changes too small to show, stores the value and then
 * reports it. Costly pictures are cached: the knob body per pixel ratio, the readout and the plate
 * under a string key that must name whatever their drawing depends on. What moves, such as the
 * dial's pointer, is painted fresh over the cached layer.
 */
#include "SoundFontControls.h"
#include "FontResource.h"
#include "KnobScale.h"

#include "ParamBinding.h"
#include "ValueFormat.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace soundfont {

namespace tok::detail {

const QString& printFamily()
{
    // Registered once, on first use. If the embedded face gives no family name, a narrow system
    // face stands in, so that text keeps roughly the same width.
    static const QString family = [] {
        const QString embedded = zdpui::registerFontFamily(QStringLiteral(":/sf/fonts/BarlowCondensed-Medium.ttf"));
        return embedded.isEmpty() ? QStringLiteral("Arial Narrow") : embedded;
    }();
    return family;
}

QFont make(int pixelSize, QFont::Weight weight)
{
    QFont f(printFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace tok::detail

namespace {

// The readout and the plate change with these, so fuzzy means "shows the same".
bool fuzzyDiffers(double a, double b)
{
    // The tolerance is relative to the smaller value: from 100, a move of 0.0005 is ignored and
    // one of 0.002 counts. Next to zero there is no tolerance, so any step away from it counts.
    // NaN compares false and is treated as no change.
    return std::fabs(a - b) * 100000.0 > std::min(std::fabs(a), std::fabs(b));
}

bool sameRatio(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

QPen controlPen(const QColor& c, double width, Qt::PenCapStyle cap = Qt::SquareCap)
{
    return QPen(c, width, Qt::SolidLine, cap, Qt::BevelJoin);
}

// Dial angles: 225 degrees at the minimum, -45 at the maximum, clockwise
// through the top; y grows downwards on screen.
QPointF dialDirection(double t)
{
    // Half way gives 90 degrees, so the direction is (0, -1), straight up on screen.
    const double a = (225.0 - 270.0 * t) * std::numbers::pi / 180.0;
    return {std::cos(a), -std::sin(a)};
}

// The dial stacks its parts in these 96 pixels: caption down to 14, knob from 14 to 74, readout
// from 76 to 96. The painting code repeats those offsets, so they have to change together.
constexpr int kDialWidth = 86;
constexpr int kDialHeight = 96;
constexpr int kKnobSide = 60;
// The knob is drawn in a 64 unit square and scaled by 0.9375 to its 60 pixels.
constexpr double kKnobScale = kKnobSide / 64.0;
constexpr int kReadoutWidth = 80;
constexpr int kReadoutHeight = 20;

// These widths must match the shapes in paintIcon, since both the key's size and the centring of
// its content rely on them. Zero means there is no icon.
int iconWidth(Key::Icon icon)
{
    switch (icon) {
    case Key::Icon::Cross:
    case Key::Icon::Previous:
    case Key::Icon::Next:
        return 10;
    case Key::Icon::Folder:
        return 14;
    case Key::Icon::List:
        return 12;
    case Key::Icon::None:
        break;
    }
    return 0;
}

} // namespace

const QImage& grainTile()
{
    static const QImage tile = [] {
        QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
        // A fixed seed gives the same grain on every run; the unsigned arithmetic below is meant
        // to wrap.
        uint32_t state = 0x9E3779B9u;
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                // The top six bits choose an opacity from 0 to 13 out of 255, and bit 24 chooses
                // between white and black specks.
                const uint32_t b = (state >> 26) % 14;
                const bool white = (state >> 24 & 1) != 0;
                // In a premultiplied format no colour channel may exceed alpha, so a white speck
                // of opacity 5 is stored as 5 in all four bytes and a black one in the alpha byte
                // alone.
                row[x] = b << 24 | (white ? (b << 16 | b << 8 | b) : 0u);
            }
        }
        return image;
    }();
    return tile;
}

void paintScrew(QPainter& p, QPointF c, int angleDegrees)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient g(c + QPointF(-1.2, -1.4), 5);
    g.setColorAt(0, QColor(0x5c, 0x5c, 0x62));
    g.setColorAt(1, QColor(0x1a, 0x1a, 0x1d));
    p.setBrush(g);
    p.setPen(controlPen(tok::kBezel, 0.6));
    p.drawEllipse(c, 4.4, 4.4);
    // Moving the origin to the centre first makes the slots turn about the screw's middle. The
    // body is painted before that, so its highlight stays at the upper left whatever the angle.
    p.translate(c);
    p.rotate(angleDegrees);
    p.setPen(controlPen(QColor(0x0a, 0x0a, 0x0b), 1.1));
    p.drawLine(QPointF(-2.4, 0), QPointF(2.4, 0));
    p.drawLine(QPointF(0, -2.4), QPointF(0, 2.4));
    p.restore();
}

// ---- Dial

Dial::Dial(const ondrel::zdp::ZdpParamInfo& row, QWidget* parent)
    : QWidget(parent), info(row), value(row.defaultValue), caption(zdpui::paramName(row))
{
    setCursor(Qt::SizeVerCursor);
    setFixedSize(kDialWidth, kDialHeight);
    setToolTip(caption);
    zdpui::tagAutomatable(this, info);
}

void Dial::userSet(float v)
{
    v = std::clamp(v, info.minValue, info.maxValue);
    // Dropping moves that don't show keeps onChange quiet when the dial is pushed against the end
    // of its range.
    if (!fuzzyDiffers(v, value))
        return;
    // Stored before the callback, so that code reading the dial from onChange sees the new value.
    value = v;
    update();
    if (onChange)
        onChange(info.id, value);
}

QString Dial::valueText() const
{
    if (formatter)
        return formatter(value);
    QString number;
    if ((info.flags & 1u) != 0) {
        // Adding a half and flooring rounds halves upwards: 2.5 shows as 3 and -2.5 as -2.
        number = QString::number(int(std::floor(value + 0.5f)));
    } else {
        const double magnitude = std::fabs(value);
        // Decimals shrink as the number grows, to suit the eight-cell readout: 1.234 shows as
        // 1.23, 12.34 as 12.3 and 123.4 as 123. The choice is made before rounding, so 9.996 still
        // gets two decimals.
        number = zdpui::fixedText(double(value), magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2);
    }
    const QString unit = zdpui::paramUnit(info);
    return unit.isEmpty() ? number : number + ' ' + unit;
}

void Dial::mousePressEvent(QMouseEvent* event)
{
    dragging = true;
    lastY = event->position().y();
    hot = true;
    update();
}

void Dial::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const double y = event->position().y();
    const double dy = lastY - y;
    // The drag works on the movement since the last event, not since the press. Shift can
    // therefore change mid-drag without a jump, and after overshooting an end the value responds
    // as soon as the pointer turns back.
    lastY = y;
    const double range = double(info.maxValue) - info.minValue;
    // A full sweep takes 220 pixels, or 1400 with Shift. On a range of 100, ten pixels move the
    // value by about 4.5, or 0.7 with Shift.
    const double perPixel = range / ((event->modifiers() & Qt::ShiftModifier) ? 1400.0 : 220.0);
    userSet(float(value + perPixel * dy));
}

void Dial::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    // leaveEvent is ignored during a drag, so the highlight has to be worked out again here, in
    // case the pointer was let go outside the dial.
    hot = underMouse();
    update();
}

void Dial::mouseDoubleClickEvent(QMouseEvent*)
{
    // Qt delivers the second press here and not to mousePressEvent, so dragging stays false and a
    // shaky hand can't move the value off its default.
    userSet(info.defaultValue);
}

void Dial::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (info.flags & ondrel::zdp::kParamStepped) {
        // Stepped parameters move by whole notches, with wheelPending kept between events for the
        // notch count.
        userSet(zdpui::knobscale::steppedBy(info, value,
                                            zdpui::knobscale::wheelNotches(wheelPending, event->angleDelta().y())));
        return;
    }
    const double range = double(info.maxValue) - info.minValue;
    // A usual wheel notch is 120 units, and finer devices send fractions of it that count in
    // proportion. A notch moves 1/60 of the range, or 1/400 with Shift.
    const double notches = event->angleDelta().y() / 120.0;
    userSet(float(value + notches * range / ((event->modifiers() & Qt::ShiftModifier) ? 400.0 : 60.0)));
}

void Dial::enterEvent(QEnterEvent*)
{
    hot = true;
    update();
}

void Dial::leaveEvent(QEvent*)
{
    if (dragging)
        return;
    hot = false;
    update();
}

const QPixmap& Dial::knobLayer(double dpr)
{
    // The knob body doesn't depend on the value, so it is redrawn only when the pixel ratio
    // changes, as when the window moves to another screen.
    if (!knobCache.isNull() && sameRatio(knobDpr, dpr))
        return knobCache;
    QImage image(std::max(1, int(kKnobSide * dpr)), std::max(1, int(kKnobSide * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // Setting the ratio before the painter opens lets the drawing stay in logical pixels: at 1.5
    // the image is 90 pixels wide but is still painted as 60.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(kKnobScale, kKnobScale);
    const QPointF centre(32, 32);

    for (int i = 0; i <= 10; ++i) {
        const bool major = i == 0 || i == 5 || i == 10;
        // The eleven ticks use the same mapping as the pointer, so the pointer meets the first,
        // middle and last tick at 0, half and full range.
        const QPointF u = dialDirection(i / 10.0);
        p.setPen(major ? controlPen(tok::kLegend, 1.6, Qt::FlatCap) : controlPen(tok::kScaleMinor, 1.1, Qt::FlatCap));
        p.drawLine(centre + 26.5 * u, centre + (major ? 31.0 : 29.5) * u);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 22));
    // Six faint discs of growing size add up to a soft shadow, darkest in the middle and centred
    // 3.5 units below the knob.
    for (double d : {43.0, 44.2, 45.4, 46.6, 47.8, 49.0})
        p.drawEllipse(QPointF(32, 35.5), d / 2, d / 2);

    QRadialGradient skirt(QPointF(32, 23), 34);
    skirt.setColorAt(0, QColor(0x34, 0x34, 0x3a));
    skirt.setColorAt(1, QColor(0x0f, 0x0f, 0x11));
    p.setBrush(skirt);
    p.setPen(controlPen(QColor(0x04, 0x04, 0x05), 1.0));
    p.drawEllipse(centre, 21.5, 21.5);

    // Angles here run clockwise from the right because y grows downwards, unlike the negated sine
    // in dialDirection.
    auto polar = [&](double degrees, double r) {
        const double a = degrees * std::numbers::pi / 180.0;
        return QPointF(32 + r * std::cos(a), 32 + r * std::sin(a));
    };
    for (int k = 0; k < 72; ++k) {
        p.setPen(controlPen(QColor(0x08, 0x08, 0x0a, 230), 0.9));
        p.drawLine(polar(k * 5.0, 18.8), polar(k * 5.0, 21));
        // The light line between two dark ridges varies in alpha from 8 to 26 around the rim. It
        // peaks near 318 degrees, the upper right, which makes the skirt look lit from one side.
        const int light = int((0.5 * std::sin(k * 5.0 * std::numbers::pi / 180.0 + 2.3) + 0.5) * 18 + 8);
        p.setPen(controlPen(QColor(255, 255, 255, light), 0.7));
        p.drawLine(polar(k * 5.0 + 2.5, 19.2), polar(k * 5.0 + 2.5, 20.8));
    }

    QRadialGradient cap(QPointF(32, 36), 17);
    cap.setColorAt(0, QColor(0x16, 0x16, 0x18));
    cap.setColorAt(0.75, QColor(0x20, 0x20, 0x23));
    cap.setColorAt(1, QColor(0x2e, 0x2e, 0x32));
    p.setBrush(cap);
    p.setPen(controlPen(QColor(0, 0, 0, 190), 1.0));
    p.drawEllipse(centre, 15.5, 15.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(controlPen(QColor(255, 255, 255, 16), 0.8));
    p.drawEllipse(centre, 14.7, 14.7);

    p.save();
    p.translate(26.5, 25);
    p.rotate(-35);
    QRadialGradient shine(QPointF(0, 0), 8);
    shine.setColorAt(0, QColor(255, 255, 255, 50));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QPointF(0, 0), 8.0, 4.6);
    p.restore();
    // The painter must let go of the image before it is moved into the pixmap.
    p.end();

    knobCache = QPixmap::fromImage(std::move(image));
    knobDpr = dpr;
    return knobCache;
}

void Dial::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(tok::detail::make(13, QFont::Medium));
    p.setPen(dragging || hot ? tok::kInk : tok::kCaption);
    p.drawText(QRectF(0, -1, width(), 15), Qt::AlignCenter, caption);

    const double dpr = devicePixelRatioF();
    const double knobLeft = (width() - kKnobSide) / 2;
    p.drawPixmap(QPointF(knobLeft, 14), knobLayer(dpr));
    // The centre of the 60 pixel knob layer drawn at y 14; it has to follow if the layer moves.
    const QPointF c(knobLeft + 30, 44);
    const double range = double(info.maxValue) - info.minValue;
    // An empty range would divide by zero, so the pointer then rests at the minimum.
    const double t = range > 0 ? std::clamp((value - info.minValue) / range, 0.0, 1.0) : 0.0;
    const QPointF u = dialDirection(t);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(controlPen(tok::kLegend, 1.5, Qt::FlatCap));
    // These radii are widget pixels, not the layer's 64 unit scale, so they already include the
    // 0.9375: the pointer below runs from 6 to 14 units, inside the cap's 15.5.
    p.drawLine(c + 16.125 * u, c + 19.875 * u);
    // A wider dark stroke goes down first and shows around the light pointer as an outline.
    p.setPen(controlPen(QColor(0, 0, 0, 150), 3.6, Qt::RoundCap));
    p.drawLine(c + 5.625 * u, c + 13.125 * u);
    p.setPen(controlPen(tok::kInk, 2.0, Qt::RoundCap));
    p.drawLine(c + 5.625 * u, c + 13.125 * u);

    QString text = valueText();
    // The readout has eight cells. Dropping the space lets "440 cents", nine characters, fit as
    // "440cents".
    if (text.size() > 8)
        text.remove(' ');
    const bool held = dragging;
    // Text, held state and pixel ratio are what the picture varies with. Anything new the drawing
    // depends on must join the key, or an old picture would be shown.
    const QString key = text + (held ? "|held|" : "|idle|") + QString::number(dpr, 'g', 6);
    const QPixmap& readout =
        readoutCache.get(key, QSize(kReadoutWidth, kReadoutHeight), dpr, [&text, held](QPainter& rp) {
            const QRectF glass = lcd::paintWindow(rp, QRectF(0, 0, kReadoutWidth, kReadoutHeight), 2, 0.6);
            constexpr double pitch = 1.5;
            // A character takes five dots and a gap, so eight of them less the last gap are 47
            // dots, or 70.5 pixels, centred in the glass.
            const QPointF origin(glass.left() + (glass.width() - 47 * pitch) / 2,
                                 glass.top() + (glass.height() - 7 * pitch) / 2);
            lcd::paintText(rp, origin, {lcd::centred(text, 8)}, 8, pitch, 7, lcd::Cursor{},
                           held ? tok::kLcdHot : tok::kLcdInk, true);
            lcd::paintGlare(rp, glass);
        });
    p.drawPixmap(QPointF((width() - kReadoutWidth) / 2, 76), readout);
}

// ---- Key

Key::Key(const QString& label, Icon kind, bool isBright, int height, QWidget* parent)
    : QWidget(parent), text(label), icon(kind), bright(isBright)
{
    setCursor(Qt::PointingHandCursor);
    int w = 32;
    if (!text.isEmpty()) {
        // Measured with the font paintEvent uses, or the label would not fit. A 40 pixel label
        // with the list icon makes 24 + 40 + 12 + 6 = 82. A key without text is 32 wide.
        w = 24 + QFontMetrics(tok::detail::make(13, QFont::Medium)).horizontalAdvance(text);
        if (icon != Icon::None)
            w += iconWidth(icon) + 6;
    }
    setFixedSize(w, height);
}

void Key::mousePressEvent(QMouseEvent*)
{
    pressed = true;
    update();
}

void Key::mouseReleaseEvent(QMouseEvent* event)
{
    const bool was = pressed;
    pressed = false;
    update();
    // Letting go outside the key cancels the click. The key is already marked as up when onClick
    // runs, and nothing of it is touched afterwards.
    if (was && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void Key::enterEvent(QEnterEvent*)
{
    hover = true;
    update();
}

void Key::leaveEvent(QEvent*)
{
    hover = false;
    update();
}

void Key::paintIcon(QPainter& p, QPointF at, const QColor& colour) const
{
    p.save();
    // Icons are drawn from their left edge, with y measured from the key's middle line.
    p.translate(at);
    switch (icon) {
    case Icon::Cross:
        p.setPen(controlPen(colour, 1.4, Qt::RoundCap));
        p.drawLine(QPointF(1.5, -3.5), QPointF(8.5, 3.5));
        p.drawLine(QPointF(8.5, -3.5), QPointF(1.5, 3.5));
        break;
    case Icon::Folder: {
        QPainterPath path;
        path.moveTo(1, -3.8);
        for (QPointF q : {QPointF(5.2, -3.8), QPointF(6.6, -2.2), QPointF(13, -2.2), QPointF(13, 5), QPointF(1, 5)})
            path.lineTo(q);
        path.closeSubpath();
        p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    case Icon::Previous:
    case Icon::Next: {
        const bool left = icon == Icon::Previous;
        // The two arrows mirror each other inside the ten pixel icon width: x of 7 and 2.5 become
        // 3 and 7.5.
        const QPointF points[3] = {left ? QPointF(7, -3.5) : QPointF(3, -3.5), left ? QPointF(2.5, 0) : QPointF(7.5, 0),
                                   left ? QPointF(7, 3.5) : QPointF(3, 3.5)};
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(points, 3);
        break;
    }
    case Icon::List:
        p.setPen(controlPen(colour, 1.4, Qt::RoundCap));
        for (double y : {-3.5, 0.0, 3.5})
            p.drawLine(QPointF(1, y), QPointF(11, y));
        break;
    case Icon::None:
        break;
    }
    p.restore();
}

void Key::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF outer(0.5, 0.5, width() - 1, height() - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(tok::kSurround);
    p.drawRoundedRect(outer, 4, 4);

    QRectF face = outer.adjusted(2, 2, -2, -2);
    // A held key drops by one pixel inside its surround, and since the label is placed from the
    // face it sinks too.
    if (pressed)
        face.translate(0, 1);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, pressed ? tok::kKeyBot : hover ? tok::kKeyTopHot : tok::kKeyTop);
    g.setColorAt(1, pressed ? tok::kKeyBot.darker(110) : hover ? tok::kKeyBotHot : tok::kKeyBot);
    p.setBrush(g);
    p.drawRoundedRect(face, 3, 3);
    p.setPen(controlPen(QColor(255, 255, 255, pressed ? 10 : 28), 1.0));
    p.drawLine(QPointF(face.left() + 3, face.top() + 0.5), QPointF(face.right() - 3, face.top() + 0.5));
    p.setPen(controlPen(QColor(0, 0, 0, 96), 2.0));
    p.drawLine(QPointF(face.left() + 3, face.bottom() - 1), QPointF(face.right() - 3, face.bottom() - 1));

    // A bright key keeps its ink in every state. The others lighten under the pointer and go dim
    // again while held.
    const QColor ink = bright ? tok::kInk : hover && !pressed ? tok::kCaption : tok::kInkDim;
    const QFont font = tok::detail::make(13, QFont::Medium);
    const int w = text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text);
    const int iw = iconWidth(icon);
    // The six pixel gap counts only when both icon and text are there, as in the constructor's
    // width.
    const double total = iw > 0 && w > 0 ? iw + w + 6 : iw + w;
    double x = face.center().x() - total / 2;
    if (iw > 0) {
        paintIcon(p, QPointF(x, face.center().y()), ink);
        if (w > 0)
            x += iw + 6;
    }
    if (w > 0) {
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(x, face.top(), w + 2, face.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

// ---- DropPlate

DropPlate::DropPlate(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void DropPlate::mouseReleaseEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void DropPlate::paintEvent(QPaintEvent*)
{
    const double dpr = devicePixelRatioF();
    // The picture depends on the hover-drop state, the size and the pixel ratio, so a resize or a
    // file dragged over the plate selects a different one.
    const QString key = QString(hot ? "hot|" : "cold|") + QString::number(width()) + 'x' + QString::number(height()) +
                        '@' + QString::number(dpr, 'g', 6);
    const QPixmap& picture = cache.get(key, size(), dpr, [this](QPainter& p) {
        const QRectF glass = lcd::paintWindow(p, QRectF(0, 0, width(), height()), 5, hot ? 2.2 : 1.0);
        constexpr double pitch = 3.5;
        // A cell is 6 dots of 3.5 pixels, 21 in all, and the last one needs no gap, so one dot is
        // added back. A glass 450 wide leaves 423.5 after the 30 pixel margin, which holds 20
        // columns.
        const int cols = std::max(10, int((glass.width() - 30 + pitch) / (6 * pitch)));
        const QList<QString> lines = {lcd::centred(hot ? "Drop it here" : "No SoundFont loaded", cols),
                                      QString(cols, ' '), lcd::centred("Drop .sf2, .dls or .sfz here,", cols),
                                      lcd::centred("or press Browse to find one", cols)};
        // Four rows of nine dots, less the two-dot gap under the last, make 34 dots or 119 pixels,
        // centred in the glass.
        const QPointF origin((glass.width() - (6 * cols - 1) * pitch) / 2 + glass.left(),
                             (glass.height() - (4 * 9 - 2) * pitch) / 2 + glass.top());
        lcd::paintText(p, origin, lines, cols, pitch, 7, lcd::Cursor{}, hot ? tok::kLcdHot : tok::kLcdInk, true);
        lcd::paintGlare(p, glass);
    });
    QPainter p(this);
    p.drawPixmap(0, 0, picture);
}

} // namespace soundfont
