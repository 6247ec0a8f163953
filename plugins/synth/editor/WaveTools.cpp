/*
 * Paints the page's small controls by hand and turns mouse positions into callbacks. For the tiles
 * one index ties everything together: a press and a release are mapped from x to a tile, and the
 * same index picks its glyph, tooltip and action. The stepper asks for a new count and waits for
 * its owner to store it, while the tile strip records the chosen drawing tool itself before
 * reporting it.
 */
#include "WaveTools.h"

#include "SeaLook.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <array>
#include <cmath>

namespace ysynth::seaui {

namespace {

// Tiles are 34 wide, with 4 pixels between neighbours and 14 between groups: tile 1 ends at 72 and
// tile 2 starts at 86. The last one ends at 434, the fixed width of the strip.
constexpr std::array<int, ShapeTiles::kTiles> kTileLeft = {0, 38, 86, 124, 162, 200, 248, 286, 324, 362, 400};
// Must stay in ascending order, as both step functions rely on it.
constexpr std::array<int, 12> kFrameLadder = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
const QColor kIconRest{138, 138, 138};
const QColor kStepperButton{42, 42, 42};

} // namespace

// ---- ShapeTiles ----

ShapeTiles::ShapeTiles(QWidget* parent) : QWidget(parent)
{
    setFixedSize(434, 30);
    // Without tracking, moves would arrive only while a button is held and hover would not follow
    // the mouse.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

int ShapeTiles::tileAt(double x)
{
    // The right edge is exclusive: x = 33.9 is tile 0, 34 to just under 38 is a gap and 38 is tile
    // 1.
    for (int t = 0; t < kTiles; ++t)
        if (x >= kTileLeft[size_t(t)] && x < kTileLeft[size_t(t)] + kTileWidth)
            return t;
    return -1;
}

int ShapeTiles::leftOf(int tile)
{
    return tile >= 0 && tile < kTiles ? kTileLeft[size_t(tile)] : -1;
}

QString ShapeTiles::nameOf(int tile)
{
    // The order is shared with kTileLeft, glyph and the action numbers in
    // WaveEditorPage::applyAction, so a tile can only be moved in all of them together.
    static const std::array<const char*, kTiles> kNames = {
        "Draw freehand", "Draw a straight line",    "Sine", "Triangle", "Saw", "Square", "Smooth", "Flip upside down",
        "Reverse",       "Make as loud as it goes", "Clear"};
    return tile >= 0 && tile < kTiles ? QString::fromLatin1(kNames[size_t(tile)]) : QString();
}

// Drawn around the centre (12, 11) with y growing downwards; paintEvent shifts it by (5, 4), which
// puts that centre at (17, 15), the middle of a 34 x 30 tile. An unknown index gives an empty
// path.
QPainterPath ShapeTiles::glyph(int tile)
{
    QPainterPath p;
    switch (tile) {
    case 0:
        p.moveTo(3, 14);
        p.cubicTo(6, 4, 9, 18, 12, 9);
        p.cubicTo(14, 3, 17, 6, 21, 12);
        break;
    case 1:
        p.moveTo(3, 16);
        p.lineTo(21, 6);
        break;
    case 2:
        p.moveTo(3, 11);
        // The control points pull the curve without touching it: with both at y = 0 the crest
        // reaches about 2.75.
        p.cubicTo(7, 0, 9, 0, 12, 11);
        p.cubicTo(15, 22, 17, 22, 21, 11);
        break;
    case 3:
        p.moveTo(3, 11);
        p.lineTo(7.5, 5);
        p.lineTo(16.5, 17);
        p.lineTo(21, 11);
        break;
    case 4:
        p.moveTo(3, 6);
        p.lineTo(12, 16);
        p.lineTo(12, 6);
        p.lineTo(21, 16);
        break;
    case 5:
        p.moveTo(3, 6);
        p.lineTo(12, 6);
        p.lineTo(12, 16);
        p.lineTo(21, 16);
        break;
    case 6:
        p.moveTo(3, 13);
        p.cubicTo(8, 13, 8, 8, 12, 8);
        p.cubicTo(16, 8, 16, 13, 21, 13);
        break;
    case 7:
        p.moveTo(12, 3);
        p.lineTo(12, 19);
        p.moveTo(8, 7);
        p.lineTo(12, 3);
        p.lineTo(16, 7);
        p.moveTo(8, 15);
        p.lineTo(12, 19);
        p.lineTo(16, 15);
        break;
    case 8:
        p.moveTo(3, 11);
        p.lineTo(21, 11);
        p.moveTo(7, 7);
        p.lineTo(3, 11);
        p.lineTo(7, 15);
        p.moveTo(17, 7);
        p.lineTo(21, 11);
        p.lineTo(17, 15);
        break;
    case 9:
        p.moveTo(3, 4);
        p.lineTo(21, 4);
        p.moveTo(3, 18);
        p.lineTo(21, 18);
        p.moveTo(4, 11);
        p.cubicTo(7, 3, 9, 3, 12, 11);
        p.cubicTo(15, 19, 17, 19, 20, 11);
        break;
    case 10:
        p.moveTo(3, 11);
        p.lineTo(21, 11);
        break;
    default:
        break;
    }
    return p;
}

bool ShapeTiles::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int t = tileAt(help->pos().x());
        if (t >= 0)
            QToolTip::showText(help->globalPos(), nameOf(t), this);
        else
            QToolTip::hideText();
        // Handled in the gaps too, where the tip of the tile just left is hidden.
        return true;
    }
    return QWidget::event(e);
}

void ShapeTiles::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    pressedTile = tileAt(e->position().x());
    update();
}

void ShapeTiles::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const int t = tileAt(e->position().x());
    // Copied and cleared before a callback runs, so the pressed look ends however the click turns
    // out.
    const int pressed = pressedTile;
    pressedTile = -1;
    update();
    // A click counts when press and release hit the same tile, so sliding off cancels it. Gaps are
    // tested separately, because a press and a release in gaps would both be -1 and match.
    if (t < 0 || t != pressed)
        return;
    // Tiles 0 and 1 stay selected as the tool; the others just fire and leave the tool as it is.
    if (t <= 1) {
        tool = t;
        if (onTool)
            onTool(t);
    } else if (onAction) {
        onAction(t);
    }
}

void ShapeTiles::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    const int t = tileAt(e->position().x());
    // Repaints when the mouse enters another tile or a gap, not on each pixel of movement.
    if (t == hover)
        return;
    hover = t;
    update();
}

void ShapeTiles::leaveEvent(QEvent*)
{
    hover = -1;
    update();
}

void ShapeTiles::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int t = 0; t < kTiles; ++t) {
        const int left = kTileLeft[size_t(t)];
        // The selected look wins over pressed, and pressed wins over hover.
        const bool selected = t == tool;
        const QRectF box(left + 0.5, 0.5, 33, 29);
        if (selected)
            paintPanel(p, box, wavedit::kTileOn, 6, wavedit::kTileRim);
        else
            paintPanel(p, box,
                       t == pressedTile ? sea::kChassis
                       : t == hover     ? wavedit::kTileHot
                                        : wavedit::kTile,
                       6, QColor());
        // Restored after each glyph, or the shifts would add up from tile to tile.
        p.save();
        p.translate(left + 5, 4);
        p.setBrush(Qt::NoBrush);
        const QColor ink = selected ? sea::kAccent : t == hover ? sea::kInkDim : kIconRest;
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(glyph(t));
        p.restore();
    }
}

// ---- FrameCountStepper ----

FrameCountStepper::FrameCountStepper(QWidget* parent) : QWidget(parent)
{
    setFixedSize(150, 26);
    setCursor(Qt::PointingHandCursor);
}

// Gives the largest ladder entry below v: 16 gives 12, and 10, which is not on the ladder, gives
// 8. Anything above 64 falls to 64, and 1 stays 1.
int FrameCountStepper::stepDown(int v)
{
    if (v <= 2)
        return 1;
    if (v > 64)
        return 64;
    int below = 1;
    for (int n : kFrameLadder)
        if (n < v)
            below = n;
    return below;
}

// Gives the first ladder entry above v: 10 gives 12 and 48 gives 64. 64 stays 64, which the caller
// takes as no change.
int FrameCountStepper::stepUp(int v)
{
    if (v <= 0)
        return 1;
    if (v >= 48)
        return 64;
    for (int n : kFrameLadder)
        if (n > v)
            return n;
    return 64;
}

void FrameCountStepper::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const double x = e->position().x();
    int wanted = value;
    // The click zones reach 2 pixels beyond the circles painted at 0 to 22 and 60 to 82; the
    // number between them does not react.
    if (x < 24)
        wanted = stepDown(value);
    else if (x > 58 && x < 84)
        wanted = stepUp(value);
    // At either end of the ladder wanted equals value and nothing is reported. The shown value
    // changes when the owner writes it.
    if (wanted != value && onChange)
        onChange(wanted);
}

void FrameCountStepper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto button = [&p](const QRectF& r, const QString& sign) {
        p.setPen(Qt::NoPen);
        p.setBrush(kStepperButton);
        p.drawEllipse(r);
        p.setFont(sea::font(13, QFont::Normal, 0));
        p.setPen(sea::kInkDim);
        p.drawText(r, Qt::AlignCenter, sign);
    };
    button(QRectF(0, 2, 22, 22), QStringLiteral("-"));
    button(QRectF(60, 2, 22, 22), QStringLiteral("+"));
    p.setFont(sea::font(15, QFont::Medium, 0));
    p.setPen(sea::kInk);
    p.drawText(QRectF(22, 0, 38, 26), Qt::AlignCenter, QString::number(value));
    p.setFont(sea::font(12, QFont::Normal, 0));
    p.setPen(sea::kInkMuted);
    p.drawText(QRectF(90, 0, 60, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("frames"));
}

// ---- WaveLink ----

WaveLink::WaveLink(const QString& t, QWidget* parent, int pixelSize, QFont::Weight weight)
    : QWidget(parent), text(t), font(sea::font(pixelSize, weight, 0))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    fitToText();
}

void WaveLink::fitToText()
{
    // Rounded up so that a fractional width does not clip the text: 40.3 becomes 41, plus 4 spare
    // pixels.
    setFixedSize(int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 4, 26);
}

void WaveLink::setText(const QString& newText)
{
    if (newText == text)
        return;
    text = newText;
    // The widget changes its own width here but moves no neighbour, so a layout that depends on
    // the width has to be done again by its owner.
    fitToText();
    update();
}

void WaveLink::enterEvent(QEnterEvent*)
{
    update();
}

void WaveLink::leaveEvent(QEvent*)
{
    update();
}

void WaveLink::mousePressEvent(QMouseEvent* e)
{
    // Accepting the press keeps it from the parent and lets the matching release arrive here.
    e->accept();
}

void WaveLink::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    // A release outside the text cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
        onClick();
}

void WaveLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.setPen(underMouse() ? hoverColour : normalColour);
    p.drawText(rect(), Qt::AlignCenter, text);
}

} // namespace ysynth::seaui
