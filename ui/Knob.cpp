/*
 * Lays out and paints a rotary knob with a caption above and its value below. knobSize, bands and
 * the two fonts supply the measurements that sizeHint and paintEvent share, so a change to one of
 * them affects both. The caption, body and zero marker are recorded in face, while the arc,
 * pointer and value text are painted live on top. Setters that alter the recorded part drop face
 * before asking for a repaint.
 */
#include "Knob.h"

#include "KnobSweep.h"
#include "Material.h"
#include "ParamBinding.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdpui {
namespace {

int scaled(double px)
{
    // Never below 1, so a small scale cannot make a measure vanish. At a scale of 1.5, 17 becomes
    // 25.5 and rounds to 26.
    return std::max(1, int(std::lround(px * uiScaleRef())));
}

int lineOf(const QFont& font)
{
    return int(std::ceil(QFontMetricsF(font).height()));
}

} // namespace

Knob::Knob(const ondrel::zdp::ZdpParamInfo& info, Role role, const QColor& accent, QWidget* parent)
    : KnobBase(info, parent), role(role), accent(accent), caption(paramName(info))
{
    setToolTip(caption);
}

void Knob::setCaption(const QString& c)
{
    caption = c;
    setProperty("zdpParamName", c);
    face.drop();
    update();
}

void Knob::setDiameter(int px)
{
    diameter = std::max(px, 8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    face.drop();
    update();
    updateGeometry();
}

void Knob::setBare(bool on)
{
    bare = on;
    face.drop();
    update();
    updateGeometry();
}

void Knob::setLogarithmic(bool on)
{
    logarithmic = on;
    face.drop();
    update();
}

bool Knob::isSmall() const
{
    // At a scale of 1 a diameter of 115 is small and 116 is not.
    return pixelMode() ? diameter < std::lround(116 * uiScaleRef()) : role != Large;
}

int Knob::knobSize() const
{
    if (pixelMode())
        return diameter;
    return role == Large ? 52 : 36;
}

Knob::Bands Knob::bands() const
{
    const int offset = pixelMode() ? 0 : 3;
    // A bare knob reserves no room for text, which lets sizeHint ask for just the knob's square.
    if (bare)
        return {0, 0, 0, offset};
    if (!pixelMode()) {
        // 13 and 14 px, or the line a large host font needs.
        const int caption = std::max(13, lineOf(captionFont()));
        return {caption, caption, std::max(14, lineOf(valueFont())), offset};
    }
    if (isSmall())
        return {scaled(25), scaled(17), scaled(23), offset};
    return {scaled(27), scaled(17), scaled(25), offset};
}

QFont Knob::captionFont() const
{
    if (!pixelMode())
        return Type::at(font(), -1.5, 400, 100);
    return isSmall() ? Type::px(font(), 14, 400, 1) : Type::px(font(), 16, 500, 3);
}

QFont Knob::valueFont() const
{
    if (!pixelMode())
        return Type::at(font(), -0.5, 500, 100);
    return isSmall() ? Type::px(font(), 14, 400, 1) : Type::px(font(), 16, 500, 3);
}

QString Knob::valueText() const
{
    return textFn ? textFn(value) : formatValue(info, value);
}

QSize Knob::sizeHint() const
{
    const int k = knobSize();
    if (bare)
        return {k, k};
    const double captionW = QFontMetricsF(captionFont()).horizontalAdvance(caption);
    const double valueW = QFontMetricsF(valueFont()).horizontalAdvance(valueText());
    const int textW = int(std::ceil(std::max(captionW, valueW))) + 8;
    const Bands b = bands();
    // The 6 px are 3 above the knob, matching the top offset, and 3 below. With k = 36 and text
    // rows of 13 and 14 px the height is 69: the knob spans y 16 to 52 and the value row starts at
    // 55.
    if (!pixelMode())
        return {std::max(k + 18, textW), k + 6 + b.caption + b.value};
    return {std::max(k + scaled(18), textW), k + scaled(3) + b.caption + b.value};
}

QSize Knob::minimumSizeHint() const
{
    return sizeHint();
}

void Knob::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const Bands b = bands();
    const double W = width();
    const double H = height();
    const int k = knobSize();
    const double A = H - b.caption - b.value;
    // The knob shrinks to fit when the widget is smaller than its hint, and never goes negative
    // when the text rows take all the height.
    const double D = std::max(0.0, std::min({A, W, double(k)}));
    const double R = D / 2;
    const QRectF square((W - D) / 2, b.caption + b.topOffset, D, D);
    const QPointF centre(W / 2, square.top() + R);
    // Leaves room for the arc around the body: for D = 36 the body radius is 15.5, and the arc
    // covers about 16 to 18.
    const double rc = R * 0.8611;
    // The arc's starting point. A bipolar range of -6..18 gives 6 / 24 = 0.25; a zero outside the
    // range is pinned to the nearer end, and other knobs start from the minimum.
    const double z = bipolar && info.minValue < info.maxValue
                         ? std::clamp((0.0 - info.minValue) / (double(info.maxValue) - info.minValue), 0.0, 1.0)
                         : 0.0;
    auto polar = [&centre](double radius, double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        // Screen y grows downwards, so the sine is subtracted to make angles run counterclockwise,
        // as drawArc expects.
        return QPointF(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
    };

    // Mixes in what the recorded face depends on besides the material. The value, hover and drag
    // states stay out because they only affect the live part.
    const uint64_t keyB = uint64_t(qHash(caption)) ^ (uint64_t(bipolar) << 35) ^ (uint64_t(bare) << 36) ^
                          (uint64_t(role) << 33) ^ (uint64_t(diameter) << 40);
    QPainter p(this);
    face.paint(p, this, m.key, keyB, [&](QPainter& fp) {
        fp.setRenderHint(QPainter::Antialiasing, true);
        if (!bare) {
            fp.setFont(captionFont());
            fp.setPen(pixelMode() ? m.brightText : m.mutedText);
            fp.drawText(QRectF(0, 0, W, b.captionText), Qt::AlignCenter, caption);
        }
        fp.setPen(Qt::NoPen);
        if (bipolar) {
            const double r = D / 24;
            fp.setBrush(QColor(76, 76, 76));
            // The marker sits just outside the arc at the zero position: for D = 36 its centre is
            // about 20 px from the knob's.
            fp.drawEllipse(polar(R + 0.0555 * R + 1, knobAngleOf(z)), r, r);
        }
        fp.setBrush(m.raised);
        fp.drawEllipse(centre, rc, rc);
        QLinearGradient sheen(centre.x(), centre.y() - rc, centre.x(), centre.y() + rc);
        sheen.setColorAt(0, QColor(255, 255, 255, 38));
        sheen.setColorAt(1, QColor(255, 255, 255, 25));
        fp.setBrush(sheen);
        fp.drawEllipse(centre, rc, rc);
        fp.setBrush(Qt::NoBrush);
        fp.setPen(QPen(QColor(0, 0, 0, 51), 1));
        fp.drawEllipse(centre, rc + 0.5, rc + 0.5);
    });
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor active = hovered || dragging ? lighten(accent, 0.18) : accent;
    const double t = position(value);

    // Close to the starting point the arc would be a mere sliver, so it is left out.
    if (std::abs(t - z) > 0.0015) {
        const double w = 0.111 * R;
        QPen pen(active, w, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path; the inset of half its width keeps the outer edge within
        // the square.
        const QRectF arcRect = square.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        // Qt takes arc angles in sixteenths of a degree, positive counterclockwise. The negated
        // span therefore runs clockwise for values above the start and counterclockwise for those
        // below.
        p.drawArc(arcRect, int(std::lround(knobAngleOf(z) * 16)), int(std::lround(-kKnobSweep * (t - z) * 16)));
    }

    const double theta = knobAngleOf(t);
    const double L = 0.8 * rc;
    // For D = k = 36 the tip is 12.4 px from the centre and the base 5.4, with a half width of 4,
    // so the pointer is a triangle 7 px long and 8 wide.
    const double baseDist = L - 7.0 / 36.0 * std::min(A, double(k));
    const double half = D / 9;
    const double a = theta * std::numbers::pi / 180;
    const QPointF across(std::sin(a) * half, std::cos(a) * half); // perpendicular to the pointer
    const QPointF baseCentre = polar(baseDist, theta);
    const QPolygonF pointer({polar(L, theta), baseCentre + across, baseCentre - across});
    p.setPen(Qt::NoPen);
    p.setBrush(active);
    p.drawPolygon(pointer);

    if (!bare) {
        p.setFont(valueFont());
        // The accent suits the arc; as text it is tinted until it reads.
        p.setPen(textTint(m, active));
        p.drawText(QRectF(0, H - b.value, W, b.value), Qt::AlignCenter, valueText());
    }
}

} // namespace zdpui
