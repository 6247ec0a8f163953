/*
 * Paints the reverb editor's small controls and turns mouse input into values. The colour, font
 * and outline helpers come first, and the controls' paint handlers draw with them. An input
 * handler stores the new state, asks for a repaint and then calls the callback, so that a callback
 * reading the control finds the new value. DragValue holds the drag, wheel and reset logic and
 * leaves the step from pixels or notches to a value to CoordField and InkDial, then limits what
 * they return. Hover state lives in each control and affects nothing but its look and cursor.
 */
#include "BlueprintWidgets.h"

#include "ChoiceMenu.h"
#include "LegibleText.h"
#include "ParamBinding.h"
#include "ValueFormat.h"

#include <QEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdr::bp {

namespace {

constexpr const char* kMenuStyle = "QMenu{background:#163a5f;border:1px solid rgba(234,242,251,160);padding:4px;}"
                                   "QMenu::item{color:#eaf2fb;padding:5px 22px 5px 14px;}"
                                   "QMenu::item:selected{background:rgba(255,210,122,40);color:#ffd27a;}";

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v)
{
    return std::round(v);
}

bool isShift(const QInputEvent* event)
{
    return (event->modifiers() & Qt::ShiftModifier) != 0;
}

} // namespace

QColor inkAt(int alpha)
{
    QColor c = kInk;
    c.setAlpha(alpha);
    return c;
}

QColor markAt(int alpha)
{
    QColor c = kMark;
    c.setAlpha(alpha);
    return c;
}

QColor dimInk()
{
    return inkAt(kDimAlpha);
}

QColor faintInk()
{
    return inkAt(kFaintAlpha);
}

QColor faintText()
{
    // The paper is a gradient of these three shades and a label may lie on any of them, so the
    // tint is chosen against the three together.
    return zdpui::legibleTint(faintInk(), {kPaperHi, kPaper, kPaperLo});
}

// An empty result stands for a resource that does not open, data that is not a usable font, or a
// font without a family. makeFont takes an empty family as a sign to keep the widget's own.
QString registerFont(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0)
        return {};
    const QStringList found = QFontDatabase::applicationFontFamilies(id);
    return found.isEmpty() ? QString() : found.first();
}

const FontFamilies& families()
{
    // A local static, so the fonts are registered at the first call and not at load time: the font
    // database needs the application object to exist.
    static const FontFamilies registered{registerFont(":/reverb/fonts/IBMPlexSansCondensed-Regular.ttf"),
                                         registerFont(":/reverb/fonts/IBMPlexSansCondensed-Medium.ttf"),
                                         registerFont(":/reverb/fonts/IBMPlexMono-Regular.ttf"),
                                         registerFont(":/reverb/fonts/IBMPlexMono-Medium.ttf")};
    return registered;
}

// Medium text comes from its own family where that face registered under a separate name, and the
// weight then stays at 400. Where the name is missing or the same as the regular one, the weight
// of 500 picks the medium face within the family instead.
QFont makeFont(const QWidget* widget, const QString& regularFamily, const QString& mediumFamily, int px, bool medium)
{
    QFont font = widget ? widget->font() : QFont();
    font.setWeight(QFont::Weight(400));
    QString family = regularFamily;
    if (medium) {
        if (!mediumFamily.isEmpty() && mediumFamily != regularFamily)
            family = mediumFamily;
        else
            font.setWeight(QFont::Weight(500));
    }
    if (!family.isEmpty())
        font.setFamily(family);
    // Pixels, not points, so the text keeps its fit in the fixed-size controls whatever the
    // screen's dpi; px must be above zero.
    font.setPixelSize(px);
    font.setLetterSpacing(QFont::PercentageSpacing, 100.0);
    return font;
}

QFont labelFont(const QWidget* widget, int px, bool medium)
{
    const FontFamilies& f = families();
    return makeFont(widget, f.condensedRegular, f.condensedMedium, px, medium);
}

QFont monoFont(const QWidget* widget, int px, bool medium)
{
    const FontFamilies& f = families();
    return makeFont(widget, f.monoRegular, f.monoMedium, px, medium);
}

void inkRect(QPainter& painter, const QRectF& rect, const QColor& colour, double width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so an odd width needs the path on half pixels to fill whole
    // ones. A 1 px outline of a 272 by 32 box runs from 0.5 to 271.5 and from 0.5 to 31.5, which
    // fills pixel columns 0 and 271 and rows 0 and 31. The width's fraction is dropped before the
    // test.
    const double shift = (int64_t(width) % 2 != 0) ? 0.5 : 0.0;
    const double x = roundHalfAway(rect.x()) + shift;
    const double y = roundHalfAway(rect.y()) + shift;
    painter.drawRect(QRectF(x, y, roundHalfAway(rect.width()) - 1.0, roundHalfAway(rect.height()) - 1.0));
}

QPixmap renderPaper(const QSize& size, double devicePixelRatio)
{
    const double w = size.width(), h = size.height();
    QPixmap pixmap(int(std::lround(w * devicePixelRatio)), int(std::lround(h * devicePixelRatio)));
    // Set before the painter opens, so that what follows is drawn in logical pixels while the
    // pixmap holds device pixels: 100 logical pixels at a ratio of 1.5 become 150.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);

    QRadialGradient gradient(QPointF(0.4 * w, 0.3 * h), 0.8 * std::max(w, h));
    gradient.setColorAt(0.0, kPaperHi);
    gradient.setColorAt(0.6, kPaper);
    gradient.setColorAt(1.0, kPaperLo);
    p.fillRect(QRectF(0, 0, w, h), gradient);

    // A line each 16 px, with each fifth one heavier: x = 80 gets alpha 23, x = 96 gets 11.
    for (int x = 0; x < w; x += 16)
        p.fillRect(QRectF(x, 0, 1, h), inkAt(x % 80 == 0 ? 23 : 11));
    for (int y = 0; y < h; y += 16)
        p.fillRect(QRectF(0, y, w, 1), inkAt(y % 80 == 0 ? 23 : 11));

    // The grain is the same on every run: a fixed seed, one number a texel.
    QImage grain(128, 128, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(32493u);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Scales the top byte of the random number from 0..255 to 0..10: 255 * 41130 >> 20 is
            // 10, 128 gives 5. The pixels are premultiplied, so a channel must not exceed the
            // alpha of 10; the product stays within 32 bits.
            const uint32_t g = ((random.generate() >> 24) * 41130u) >> 20;
            grain.setPixel(x, y, qRgba(int(g), int(g), int(g), 10));
        }
    p.setOpacity(0.9);
    p.drawTiledPixmap(QRectF(0, 0, w, h), QPixmap::fromImage(grain));
    p.setOpacity(1.0);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(dimInk(), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A 1.5 px stroke centred at 10.75 covers 10 to 11.5, so its outer edge is on a whole pixel;
    // the inner line at 14.5 fills pixel 14. The sizes take off twice the inset to keep the
    // margins equal.
    p.drawRect(QRectF(10.75, 10.75, w - 21.5, h - 21.5));
    p.setPen(QPen(faintInk(), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawRect(QRectF(14.5, 14.5, w - 29, h - 29));
    return pixmap;
}

// PresetBox

PresetBox::PresetBox(QWidget* parent) : QWidget(parent)
{
    setFixedSize(272, 32);
    // Without tracking, moves arrive only while a button is held and the hover colour would not
    // follow the pointer.
    setMouseTracking(true);
}

int PresetBox::zoneAt(QPointF p) const
{
    const double h = height(), w = width();
    const auto inside = [&p](double x, double y, double rw, double rh) {
        return p.x() >= x && p.x() <= x + rw && p.y() >= y && p.y() <= y + rh;
    };
    // Bounds are inclusive and the zones touch, so the order decides a shared edge: x = 94 counts
    // as the previous arrow, not the name. At a width of 272 the name runs from 94 to 242 and the
    // next arrow from there on.
    if (inside(64, 0, 30, h))
        return 1;
    if (inside(w - 30, 0, 30, h))
        return 3;
    if (inside(94, 0, w - 124, h))
        return 2;
    return 0;
}

void PresetBox::choose(int index)
{
    // Stored before the callback runs. Choosing the entry already shown still reports it, which
    // lets a user load the same preset again.
    current = index;
    update();
    if (onChoose)
        onChoose(index);
}

void PresetBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || names.isEmpty())
        return;
    const int count = int(names.size());
    switch (zoneAt(event->position())) {
    case 3:
        // Both arrows wrap round: with five names, next goes from 4 to 0 and previous from 0 to (0
        // - 1 + 5) % 5 = 4. A negative current means no preset, from which next starts at the
        // first name and previous at the last.
        choose(current < 0 ? 0 : (current + 1) % count);
        break;
    case 1:
        choose(current < 0 ? count - 1 : (current - 1 + count) % count);
        break;
    case 2: {
        // The menu's own event loop may outlive this box: -1 then means the
        // box is gone and must not be touched.
        const int picked = zdpui::pickFromMenu(this, names, current, labelFont(this, 16), QString::fromUtf8(kMenuStyle),
                                               mapToGlobal(QPoint(94, height())));
        // The sign has to be tested first, since names is a member and must not be read once the
        // box is gone. The size is read again because the list may have changed while the menu was
        // open.
        if (picked >= 0 && picked < names.size())
            choose(picked);
        break;
    }
    default:
        break;
    }
}

void PresetBox::mouseMoveEvent(QMouseEvent* event)
{
    const int zone = zoneAt(event->position());
    // Moves within one zone cause no repaint.
    if (zone == hovered)
        return;
    hovered = zone;
    setCursor(zone == 0 ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void PresetBox::leaveEvent(QEvent*)
{
    hovered = 0;
    update();
}

void PresetBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    inkRect(p, QRectF(0, 0, w, h), dimInk(), 1.0);
    p.fillRect(QRectF(64, 1, 1, h - 2), faintInk());
    p.setFont(labelFont(this, 13));
    p.setPen(dimInk());
    p.drawText(QRectF(0, 0, 64, h), Qt::AlignCenter, QStringLiteral("Space"));
    // An index outside the list, such as -1, reads as a custom setting rather than indexing the
    // names.
    const QString name = current >= 0 && current < names.size() ? names[current] : QStringLiteral("Custom");
    p.setFont(labelFont(this, 17, true));
    p.setPen(hovered == 2 ? kMark : kInk);
    p.drawText(QRectF(94, 0, w - 124, h), Qt::AlignCenter, name);
    p.setPen(Qt::NoPen);
    const double cy = h / 2;
    double cx = 64 + 15;
    p.setBrush(hovered == 1 ? kMark : dimInk());
    p.drawPolygon(QPolygonF({QPointF(cx + 4, cy - 5.5), QPointF(cx - 5, cy), QPointF(cx + 4, cy + 5.5)}));
    cx = w - 15;
    p.setBrush(hovered == 3 ? kMark : dimInk());
    p.drawPolygon(QPolygonF({QPointF(cx - 4, cy - 5.5), QPointF(cx + 5, cy), QPointF(cx - 4, cy + 5.5)}));
}

// Stamp and InkCheck

ToggleControl::ToggleControl(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent)
    : QWidget(parent), info(info), caption(caption)
{
    setCursor(Qt::PointingHandCursor);
    zdpui::tagAutomatable(this, info);
}

void ToggleControl::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the control leaves the state alone, so a press can be abandoned by moving
    // off before letting go.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    on = !on;
    update();
    if (onEdit)
        onEdit(info.id, on ? 1.0f : 0.0f);
}

void ToggleControl::enterEvent(QEnterEvent*)
{
    hover = true;
    update();
}

void ToggleControl::leaveEvent(QEvent*)
{
    hover = false;
    update();
}

Stamp::Stamp(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent)
    : ToggleControl(info, caption, parent)
{
    setFixedSize(48, 32);
}

void Stamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Being on outranks the hover colour, so pointing at a lit stamp does not change it.
    const QColor colour = on ? kMark : hover ? kInk : dimInk();
    inkRect(p, QRectF(0, 0, width(), height()), colour, on ? 2.0 : 1.0);
    p.setFont(monoFont(this, 13, true));
    p.setPen(colour);
    p.drawText(rect(), Qt::AlignCenter, caption);
}

InkCheck::InkCheck(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent)
    : ToggleControl(info, caption, parent)
{
}

QSize InkCheck::sizeHint() const
{
    return {96, 40};
}

void InkCheck::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The 13 px box and the 7 px mark leave 3 px on each side: the box spans 0 to 13, the mark 3
    // to 10.
    inkRect(p, QRectF(0, 5, 13, 13), hover ? kMark : dimInk(), 1.0);
    if (on)
        p.fillRect(QRectF(3, 8, 7, 7), hover ? kMark : kInk);
    p.setFont(labelFont(this, 14));
    p.setPen(on ? kInk : dimInk());
    p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignTop, caption);
}

// CoordField and InkDial

DragValue::DragValue(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent)
    : QWidget(parent), info(info), caption(caption), value(info.defaultValue)
{
    setCursor(Qt::SizeVerCursor);
    setToolTip(zdpui::paramName(info));
    zdpui::tagAutomatable(this, info);
}

void DragValue::show(float v)
{
    // Limited before it is compared, so repeated values beyond a limit cause no repaint once the
    // limit is shown.
    v = std::clamp(v, info.minValue, info.maxValue);
    if (std::fabs(v - value) < zdpui::kSameValue)
        return;
    value = v;
    update();
}

// The one path by which user edits reach the callback. Values are limited here, so dragged and
// wheeled may return ones outside the range.
void DragValue::take(float v)
{
    v = std::clamp(v, info.minValue, info.maxValue);
    if (std::fabs(v - value) < zdpui::kSameValue)
        return;
    value = v;
    update();
    if (onEdit)
        onEdit(info.id, value);
}

void DragValue::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging = true;
    // Kept as the position of the last event, not of the press; mouseMoveEvent works from the
    // difference between the two.
    lastY = event->position().y();
    update();
}

void DragValue::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    update();
}

// Replaces the base handler, which would pass the event to mousePressEvent. The second press
// therefore starts no drag, and a small movement before the release leaves the default in place.
void DragValue::mouseDoubleClickEvent(QMouseEvent*)
{
    take(info.defaultValue);
}

void DragValue::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const double y = event->position().y();
    // Upward is positive, as y grows downward. Working step by step lets Shift be pressed or let
    // go in mid-drag without a jump, and a drag past the limit turns back at once.
    const double dy = lastY - y;
    lastY = y;
    take(dragged(float(dy), isShift(event) ? 0.1 : 1.0));
}

void DragValue::wheelEvent(QWheelEvent* event)
{
    // Qt counts 120 units to a wheel notch; finer devices send less and give part of a notch.
    take(wheeled(event->angleDelta().y() / 120.0));
    event->accept();
}

void DragValue::enterEvent(QEnterEvent*)
{
    hover = true;
    update();
}

void DragValue::leaveEvent(QEvent*)
{
    hover = false;
    update();
}

CoordField::CoordField(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent)
    : DragValue(info, caption, parent)
{
    setFixedSize(64, 22);
}

float CoordField::dragged(float dy, double fine) const
{
    // Moves the value's place in the range: from 0.5, a drag of 20 px up gives 0.6, or 0.51 with
    // Shift. The range must not be zero.
    const double t = std::clamp(double(value - info.minValue) / range() + dy / 200.0 * fine, 0.0, 1.0);
    return float(info.minValue + t * range());
}

float CoordField::wheeled(double notches) const
{
    // May go past the range, as 0.99 plus one notch does on a range of 0 to 1; take limits it.
    return float(value + range() * (notches * 0.02));
}

void CoordField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double w = width(), h = height();
    p.setFont(monoFont(this, 12));
    p.setPen(dimInk());
    p.drawText(QRectF(0, 0, 14, h), Qt::AlignLeft | Qt::AlignVCenter, caption);
    const QColor colour = active() ? kMark : kInk;
    p.setPen(colour);
    // The drawn text gets a true minus sign in place of the hyphen; the value is untouched.
    p.drawText(QRectF(14, 0, w - 14, h), Qt::AlignRight | Qt::AlignVCenter,
               zdpui::fixedText(double(value), 2).replace(QLatin1Char('-'), QChar(0x2212)));
    const QColor underline = active() ? kMark : faintInk();
    // Dashes of 2 px with gaps of 2 px, starting where the value's column does.
    for (int x = 14; x < w; x += 4)
        p.fillRect(QRectF(x, h - 2, 2, 1), underline);
}

InkDial::InkDial(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, bool accent, QWidget* parent)
    : DragValue(info, caption, parent), accent(accent)
{
    setFixedSize(76, 76);
}

float InkDial::fraction() const
{
    // The floor keeps a range of zero from dividing by zero; the value then equals the minimum and
    // the fraction is 0.
    return (value - info.minValue) / std::max(range(), 1e-9f);
}

float InkDial::fromFraction(double f) const
{
    return float(info.minValue + f * range());
}

float InkDial::dragged(float dy, double fine) const
{
    return fromFraction(std::clamp(fraction() + dy / 200.0 * fine, 0.0, 1.0));
}

float InkDial::wheeled(double notches) const
{
    return fromFraction(std::clamp(fraction() + notches * 0.02, 0.0, 1.0));
}

void InkDial::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const QPointF c(w / 2, 27);
    // Since y grows downward, the angles run clockwise: 135 is lower left, 270 is the top and 405
    // the lower right.
    const auto at = [&c](double degrees, double radius) {
        const double a = degrees * std::numbers::pi / 180.0;
        return QPointF(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
    };
    p.setPen(QPen(dimInk(), 1));
    // Eleven ticks 27 degrees apart span the pointer's 270-degree sweep, so the last falls at 135
    // + 270 = 405. A fraction of 0.5 puts the pointer at 270, straight up.
    for (int k = 0; k <= 10; ++k)
        p.drawLine(at(135 + k * 27, 20), at(135 + k * 27, 26));
    p.setPen(QPen(active() ? kMark : kInk, 1.5));
    p.setBrush(kPaper);
    p.drawEllipse(QRectF(w / 2 - 17, 10, 34, 34));
    const double angle = 135 + 270 * double(fraction());
    p.setPen(QPen(active() || accent ? kMark : kInk, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(angle, 4), at(angle, 14));
    const QRectF text(0, 54, w, 20);
    // The value takes the caption's place while the dial is hovered or dragged, which keeps the
    // text in one row.
    if (active()) {
        p.setFont(monoFont(this, 12, true));
        p.setPen(kMark);
        p.drawText(text, Qt::AlignCenter, zdpui::formatValue(info, value));
    } else {
        p.setFont(labelFont(this, 15));
        p.setPen(kInk);
        p.drawText(text, Qt::AlignCenter, caption);
    }
}

} // namespace zdr::bp
