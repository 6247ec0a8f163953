/*
 * Draws three equal tiles and turns presses and wheel notches into a mode choice. Both kinds of
 * input end in choose(), the one place that calls onChange; setCurrentIndex changes the selection
 * silently, so the owner can write a stored value back without an echo. Hit testing and painting
 * share tileHeight(), which keeps what is drawn and what reacts aligned. Colours and fonts are
 * derived anew at each paint.
 */
#include "ChorusModeSwitch.h"

#include "KnobScale.h"
#include "LegibleText.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>

namespace zdch {

namespace {

// Must equal the length of captions_ and descriptions_, which paintEvent indexes by tile.
constexpr int kTiles = 3;
constexpr double kGap = 6.0;
constexpr double kRadius = 4.0;
constexpr double kInset = 14.0;
// A diameter, halved where it is drawn, whereas kGlowRadius is a radius.
constexpr double kLamp = 6.8;
constexpr double kGlowRadius = 11.56;

} // namespace

ChorusModeSwitch::ChorusModeSwitch(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent)
{
    setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt sends move events only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void ChorusModeSwitch::setCurrentIndex(int index)
{
    index = std::clamp(index, 0, kTiles - 1);
    if (index == current_)
        return;
    current_ = index;
    update();
}

double ChorusModeSwitch::tileHeight() const
{
    // Three tiles share the height left by two gaps: 246 gives (246 - 12) / 3 = 78, with tops at
    // 0, 84 and 168. The floor of 1 keeps the height positive when the widget is shorter than the
    // gaps.
    return std::max(1.0, (height() - 2.0 * kGap) / kTiles);
}

QRectF ChorusModeSwitch::tileRect(int index) const
{
    const double t = tileHeight();
    return {0.0, index * (t + kGap), double(width()), t};
}

int ChorusModeSwitch::tileAt(const QPointF& point) const
{
    for (int i = 0; i < kTiles; ++i)
        if (tileRect(i).contains(point))
            return i;
    return -1;
}

void ChorusModeSwitch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press in a gap yields -1, which choose() rejects.
    choose(tileAt(event->position()));
}

// Reports only a tile other than the current one, so a notch past the first
// or last tile reports nothing.
void ChorusModeSwitch::choose(int index)
{
    if (index < 0 || index >= kTiles || index == current_)
        return;
    // Stored before the callback, so an onChange that leads back to setCurrentIndex with this
    // index finds nothing to do.
    current_ = index;
    update();
    if (onChange)
        onChange(index);
}

void ChorusModeSwitch::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int notches = zdpui::knobscale::wheelNotches(wheelPending_, event->angleDelta().y());
    // A positive notch moves up: from tile 2, one notch gives 1, and five give -3, held to 0.
    if (notches != 0)
        choose(std::clamp(current_ - notches, 0, kTiles - 1));
}

void ChorusModeSwitch::mouseMoveEvent(QMouseEvent* event)
{
    const int i = tileAt(event->position());
    if (i != hover_) {
        hover_ = i;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void ChorusModeSwitch::leaveEvent(QEvent* event)
{
    hover_ = -1;
    update();
    QWidget::leaveEvent(event);
}

void ChorusModeSwitch::changeEvent(QEvent* event)
{
    // Nothing taken from the palette is cached, so a repaint is enough.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void ChorusModeSwitch::paintEvent(QPaintEvent*)
{
    const zdpui::Material m = zdpui::materialFrom(palette(), accent_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);

    const QFont captionFont = zdpui::Type::at(font(), 6.0, 600, 100.0);
    const QFont descriptionFont = zdpui::Type::at(font(), -1.5, 400, 100.0);
    const double h1 = QFontMetricsF(captionFont).height();
    const double h2 = QFontMetricsF(descriptionFont).height();
    const double t = tileHeight();

    for (int i = 0; i < kTiles; ++i) {
        const QRectF tile(0.5, i * (t + kGap) + 0.5, width() - 1.0, t - 1.0);
        const bool current = i == current_;
        QColor fill;
        if (current) {
            fill = zdpui::mix(m.shade, accent_, 0.16);
            zdpui::paintRecessed(&p, tile, fill, kRadius, false);
        } else {
            fill = i == hover_ ? zdpui::lighten(m.raised, 0.05) : m.raised;
            zdpui::paintRaised(&p, tile, fill, kRadius, true, false);
        }

        // Centres the two text lines as one block; the lamp then aligns with the caption line, not
        // with the tile's middle.
        const double y0 = tile.top() + tile.height() / 2.0 - (h1 + h2) / 2.0;
        const QPointF lamp(tile.left() + kInset + kLamp / 2.0, y0 + h1 / 2.0);
        p.setPen(Qt::NoPen);
        if (current) {
            // The glow goes down first so that the solid lamp covers its centre.
            QRadialGradient glow(lamp, kGlowRadius);
            QColor inner = accent_, outer = accent_;
            inner.setAlpha(120);
            outer.setAlpha(0);
            glow.setColorAt(0.0, inner);
            glow.setColorAt(1.0, outer);
            p.setBrush(glow);
            p.drawEllipse(lamp, kGlowRadius, kGlowRadius);
            p.setBrush(accent_);
        } else {
            QColor off = m.window;
            off.setRgb(int(off.red() * 0.65), int(off.green() * 0.65), int(off.blue() * 0.65), off.alpha());
            p.setBrush(off);
        }
        p.drawEllipse(lamp, kLamp / 2.0, kLamp / 2.0);

        p.setFont(captionFont);
        p.setPen(current ? zdpui::legibleOn(m.brightText, fill, 1.0) : m.text);
        p.drawText(QRectF(tile.left() + kInset + kLamp + 10.0, y0, tile.width() - 40.0, h1),
                   Qt::AlignLeft | Qt::AlignVCenter, captions_[i]);
        p.setFont(descriptionFont);
        // The current tile's tinted well is darker than the surfaces the
        // material's muted text reads on.
        p.setPen(zdpui::legibleTint(m.mutedText, {zdpui::ditheredEnds(fill).dark}));
        p.drawText(QRectF(tile.left() + kInset, y0 + h1, tile.width() - 20.0, h2), Qt::AlignLeft | Qt::AlignVCenter,
                   descriptions_[i]);
    }
}

} // namespace zdch
