/*
 * Draws a dot-matrix display: text is reduced to printable ASCII, laid out to a fixed number of
 * columns and painted dot by dot from a 5 by 7 font. The lcd functions keep no state; a caller
 * paints the window first, places the text inside the glass rectangle it returns, and lays the
 * glare on top. The widget at the end follows that order for its two lines and cursor. It draws
 * through a pixmap cache keyed by all that the picture depends on, and a click is passed to a
 * callback.
 */
#include "SoundFontLcd.h"

#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>

#include <algorithm>

namespace soundfont::lcd {

namespace {

// The font table is indexed by code minus kFirstGlyph, and codes 32 to 126 make exactly its 95
// entries. Changing either bound means changing the table as well.
constexpr int kFirstGlyph = 32;
constexpr int kLastGlyph = 126;
constexpr int kGlyphRows = 7;
constexpr int kCellDots = 6; // five dot columns and one blank
constexpr int kLineDots = 9; // seven glyph rows, the cursor row and one blank

// Printable ASCII in code order, in the manner of the character generators
// of hardware dot-matrix modules; descenders stay inside the seven rows.
constexpr std::array<std::array<uint8_t, 7>, 95> kFont = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // blank
    {0x04, 0x04, 0x04, 0x04, 0x00, 0x00, 0x04}, // !
    {0x0a, 0x0a, 0x0a, 0x00, 0x00, 0x00, 0x00}, // "
    {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a}, // #
    {0x04, 0x0f, 0x14, 0x0e, 0x05, 0x1e, 0x04}, // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}, // %
    {0x0c, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0d}, // &
    {0x0c, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}, // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, // )
    {0x00, 0x04, 0x15, 0x0e, 0x15, 0x04, 0x00}, // *
    {0x00, 0x04, 0x04, 0x1f, 0x04, 0x04, 0x00}, // +
    {0x00, 0x00, 0x00, 0x00, 0x0c, 0x04, 0x08}, // ,
    {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}, // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}, // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}, // /
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, // 0
    {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}, // 1
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, // 2
    {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}, // 3
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, // 4
    {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}, // 5
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, // 6
    {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, // 8
    {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}, // 9
    {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}, // :
    {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x04, 0x08}, // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, // <
    {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}, // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, // >
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}, // ?
    {0x0e, 0x11, 0x01, 0x0d, 0x15, 0x15, 0x0e}, // @
    {0x0e, 0x11, 0x11, 0x11, 0x1f, 0x11, 0x11}, // A
    {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}, // B
    {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}, // C
    {0x1c, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1c}, // D
    {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}, // E
    {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}, // F
    {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}, // G
    {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}, // H
    {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}, // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}, // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}, // L
    {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}, // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, // N
    {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}, // O
    {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}, // P
    {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d}, // Q
    {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}, // R
    {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}, // S
    {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}, // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}, // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}, // W
    {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}, // X
    {0x11, 0x11, 0x11, 0x0a, 0x04, 0x04, 0x04}, // Y
    {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f}, // Z
    {0x0e, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0e}, // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, // backslash
    {0x0e, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0e}, // ]
    {0x04, 0x0a, 0x11, 0x00, 0x00, 0x00, 0x00}, // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1f}, // _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, // `
    {0x00, 0x00, 0x0e, 0x01, 0x0f, 0x11, 0x0f}, // a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1e}, // b
    {0x00, 0x00, 0x0e, 0x10, 0x10, 0x11, 0x0e}, // c
    {0x01, 0x01, 0x0d, 0x13, 0x11, 0x11, 0x0f}, // d
    {0x00, 0x00, 0x0e, 0x11, 0x1f, 0x10, 0x0e}, // e
    {0x06, 0x09, 0x08, 0x1c, 0x08, 0x08, 0x08}, // f
    {0x00, 0x0f, 0x11, 0x11, 0x0f, 0x01, 0x0e}, // g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, // h
    {0x04, 0x00, 0x0c, 0x04, 0x04, 0x04, 0x0e}, // i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0c}, // j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}, // k
    {0x0c, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}, // l
    {0x00, 0x00, 0x1a, 0x15, 0x15, 0x11, 0x11}, // m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, // n
    {0x00, 0x00, 0x0e, 0x11, 0x11, 0x11, 0x0e}, // o
    {0x00, 0x00, 0x1e, 0x11, 0x1e, 0x10, 0x10}, // p
    {0x00, 0x00, 0x0d, 0x13, 0x0f, 0x01, 0x01}, // q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, // r
    {0x00, 0x00, 0x0e, 0x10, 0x0e, 0x01, 0x1e}, // s
    {0x08, 0x08, 0x1c, 0x08, 0x08, 0x09, 0x06}, // t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0d}, // u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0a, 0x04}, // v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0a}, // w
    {0x00, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11}, // x
    {0x00, 0x00, 0x11, 0x11, 0x0f, 0x01, 0x0e}, // y
    {0x00, 0x00, 0x1f, 0x02, 0x04, 0x08, 0x1f}, // z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}, // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}, // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}, // ~
}};

// The clamp lets callers pass a computed alpha, such as one scaled by a factor, without leaving
// the 0 to 255 that QColor accepts.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

// A strip of `depth` along one edge of r, `from` on the edge fading to
// transparent inwards.
void edgeStrip(QPainter& p, const QRectF& r, Qt::Edge edge, double depth, const QColor& from)
{
    QRectF strip;
    QPointF start, end;
    switch (edge) {
    case Qt::TopEdge:
        strip = {r.left(), r.top(), r.width(), depth};
        start = strip.topLeft();
        end = {r.left(), r.top() + depth};
        break;
    case Qt::BottomEdge:
        strip = {r.left(), r.bottom() - depth, r.width(), depth};
        // For the bottom and right edges the gradient runs against the coordinates: it starts on
        // the outer edge, while the strip's rectangle starts depth inside it.
        start = {r.left(), r.bottom()};
        end = {r.left(), r.bottom() - depth};
        break;
    case Qt::LeftEdge:
        strip = {r.left(), r.top(), depth, r.height()};
        start = strip.topLeft();
        end = {r.left() + depth, r.top()};
        break;
    case Qt::RightEdge:
        strip = {r.right() - depth, r.top(), depth, r.height()};
        start = {r.right(), r.top()};
        end = {r.right() - depth, r.top()};
        break;
    }
    QLinearGradient g(start, end);
    g.setColorAt(0, from);
    // The far stop is the same colour at alpha 0, so only the opacity changes across the strip.
    g.setColorAt(1, withAlpha(from, 0));
    p.fillRect(strip, g);
}

} // namespace

// Gives one displayable character for each column, so the size of the result is its width in
// cells. Decomposition splits an accented letter into base and mark, and the mark is dropped: "é"
// becomes "e". Anything else outside the font becomes "?", and a character stored as a surrogate
// pair becomes two of them.
QString toAscii(const QString& s)
{
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out += c.unicode() >= kFirstGlyph && c.unicode() <= kLastGlyph ? c : QChar('?');
    }
    return out;
}

// Sets left and right text on one line of exactly width characters. The right text has priority:
// the left is cut to leave it room and one blank between. With width 10, "Grand Piano" and "12"
// leave 10 - 2 - 1 = 7 columns, giving "Grand P 12". With no right text the left may use the full
// width.
QString line(const QString& left, const QString& right, int width)
{
    width = std::max(width, 0);
    QString l = toAscii(left);
    QString r = toAscii(right);
    if (r.size() > width)
        r.truncate(width);
    // The blank between the texts is taken off only when there is a right text. If that text fills
    // the line, the difference is -1, and max() turns it into no room at all.
    const int room = r.isEmpty() ? width : std::max(0, width - int(r.size()) - 1);
    if (l.size() > room)
        l.truncate(room);
    return l + QString(width - int(l.size()) - int(r.size()), ' ') + r;
}

QString centred(const QString& s, int width)
{
    width = std::max(width, 0);
    QString t = toAscii(s);
    if (t.size() > width)
        t.truncate(width);
    // An odd remainder puts the extra blank on the right: three characters in ten columns get 3
    // blanks before and 4 after.
    const int pad = (width - int(t.size())) / 2;
    return QString(pad, ' ') + t + QString(width - pad - int(t.size()), ' ');
}

const std::array<uint8_t, 7>& glyph(char c)
{
    // char may be signed, so without this cast a byte above 127 would be negative. Codes outside
    // the font use the entry for "?", at index 63 - 32 = 31.
    const int code = static_cast<unsigned char>(c);
    return kFont[size_t(code >= kFirstGlyph && code <= kLastGlyph ? code - kFirstGlyph : '?' - kFirstGlyph)];
}

void paintText(QPainter& p, QPointF origin, const QList<QString>& lines, int cols, double pitch, int rows,
               const Cursor& cursor, const QColor& ink, bool glow)
{
    if (cols <= 0 || rows <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // A dot covers 0.84 of the pitch, leaving a gap of 0.16 to the next. The glow adds 0.38 on
    // each side, 1.6 pitches in all, so the halos of neighbouring dots overlap.
    const double dot = 0.84 * pitch;
    const double halo = 0.38 * pitch;
    // Pass 0 the unlit dots, 1 the glow around lit ones, 2 the lit dots.
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1 && !glow)
            continue;
        const QColor colour = pass == 0 ? tok::kLcdOff : pass == 1 ? withAlpha(ink, 46) : ink;
        const double inset = pass == 1 ? halo : 0.0;
        const double side = pass == 1 ? dot + 2 * halo : dot;
        for (int j = 0; j < int(lines.size()); ++j) {
            const QString& text = lines[j];
            for (int c = 0; c < cols; ++c) {
                // A text shorter than cols is filled out with blanks, so its unlit dots still
                // show; characters past cols are not drawn.
                const char16_t unit = c < text.size() ? text[c].unicode() : u' ';
                // The test comes before the narrowing to char, which would otherwise drop the high
                // byte and show an unrelated letter: U+0141 would turn into 0x41, "A".
                const std::array<uint8_t, 7>& g = glyph(unit >= 128 ? '?' : char(unit));
                // The range is half open: from 3 to 5 underlines columns 3 and 4. A cursor row
                // that matches no line draws no underline.
                const bool underlined = j == cursor.row && c >= cursor.from && c < cursor.to;
                for (int r = 0; r < rows; ++r) {
                    const uint8_t bits = r < kGlyphRows ? g[size_t(r)] : underlined ? 0x1f : 0x00;
                    for (int k = 0; k < 5; ++k) {
                        // Bit 4 is the leftmost dot and bit 0 the rightmost, so 0x11 lights the
                        // two outer columns.
                        const bool lit = (bits >> (4 - k) & 1) != 0;
                        // Pass 0 skips the lit dots and the other passes skip the unlit ones.
                        if (lit == (pass == 0))
                            continue;
                        // For column 2, dot 3 on the second line, the top glyph row lies 6 * 2 + 3
                        // = 15 pitches right of the origin and 9 below it. The inset moves the
                        // larger glow square back so that it stays centred on its dot.
                        p.fillRect(QRectF(origin.x() + (kCellDots * c + k) * pitch - inset,
                                          origin.y() + (kLineDots * j + r) * pitch - inset, side, side),
                                   colour);
                    }
                }
            }
        }
    }
    p.restore();
}

// Paints the bezel and the empty glass and returns the glass rectangle, inside which the caller
// places its text. The edge factor scales only the light at the sides.
QRectF paintWindow(QPainter& p, const QRectF& rect, double inset, double edge)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    // Painted one pixel lower and before the bezel, which then covers all but a thin light lip
    // along the bottom.
    p.drawRoundedRect(rect.translated(0, 1), 3, 3);
    p.setBrush(tok::kBezel);
    p.drawRoundedRect(rect, 3, 3);

    const QRectF glass = rect.adjusted(inset, inset, -inset, -inset);
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient fill(glass.topLeft(), glass.bottomLeft());
    fill.setColorAt(0, tok::kLcdTop);
    fill.setColorAt(1, tok::kLcdBot);
    p.fillRect(glass, fill);

    const QColor light = withAlpha(tok::kLcdEdge, int(34 * edge));
    // The side light reaches a fifth of the width inwards, and at least 12 units on a narrow
    // glass.
    const double s = std::max(0.2 * glass.width(), 12.0);
    edgeStrip(p, glass, Qt::LeftEdge, s, light);
    edgeStrip(p, glass, Qt::RightEdge, s, light);

    // The inner shadow is a quarter of the height deep, up to 8: a glass 20 high gets 5. It goes
    // over the side light, so the rim stays dark.
    const double t = std::min(0.25 * glass.height(), 8.0);
    edgeStrip(p, glass, Qt::TopEdge, t, QColor(0, 0, 0, 120));
    edgeStrip(p, glass, Qt::BottomEdge, t, QColor(0, 0, 0, 90));
    edgeStrip(p, glass, Qt::LeftEdge, t, QColor(0, 0, 0, 90));
    edgeStrip(p, glass, Qt::RightEdge, t, QColor(0, 0, 0, 90));
    p.restore();
    return glass;
}

// Lays a slanted reflection over the glass, to be called after the text so that it lies on top of
// it.
void paintGlare(QPainter& p, const QRectF& glass)
{
    // Glass up to 70 high gets the full strength, and taller glass gets less: at 140 the factor is
    // 0.5 and the first alpha falls from 26 to 13. The inner max() keeps an empty rectangle from
    // dividing by zero.
    const double k = std::min(1.0, 70.0 / std::max(glass.height(), 1.0));
    QLinearGradient g(glass.topLeft(), QPointF(glass.left() + 0.18 * glass.height(), glass.bottom()));
    g.setColorAt(0, QColor(255, 255, 255, int(26 * k)));
    g.setColorAt(0.28, QColor(255, 255, 255, int(9 * k)));
    // The drop to transparent within 0.01 of the gradient gives the reflection a crisp lower edge
    // instead of a long fade.
    g.setColorAt(0.29, Qt::transparent);
    g.setColorAt(1, Qt::transparent);
    p.fillRect(glass, g);
}

} // namespace soundfont::lcd

namespace soundfont {

namespace {
constexpr int kDisplayCols = 40;
// The blank dot column after the last character is not counted, which gives 40 * 6 - 1 = 239 and
// lets the text be centred by what is visible.
constexpr int kDisplayDotCols = kDisplayCols * 6 - 1;
// One full line step of 9, then the second line's seven glyph rows and its cursor row, 17 in all.
constexpr int kDisplayDotRows = 9 + 8;
} // namespace

ProgramDisplay::ProgramDisplay(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The dot pitch is worked out from the width alone. At its largest, 3, the text is 17 * 3 = 51
    // high, and a height of 74 less the 4 inset on both sides leaves 66 for it.
    setMinimumHeight(74);
    setToolTip(QStringLiteral("Show every program in this file"));
}

void ProgramDisplay::setLines(const QString& first, const QString& second, lcd::Cursor cur)
{
    // Callers may set the same lines repeatedly; only a real change asks for a repaint.
    if (first == line1 && second == line2 && cur == cursor)
        return;
    line1 = first;
    line2 = second;
    cursor = cur;
    update();
}

void ProgramDisplay::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed, even when the pointer has left it, so
    // dragging off before letting go cancels the click.
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void ProgramDisplay::paintEvent(QPaintEvent*)
{
    const double dpr = devicePixelRatioF();
    // The key must name everything the painting below depends on, so a new input there belongs
    // here too. The separator keeps "ab" with "c" distinct from "a" with "bc".
    const QString key = line1 + QChar(0x1f) + line2 + QChar(0x1f) + QString::number(cursor.row) + ',' +
                        QString::number(cursor.from) + ',' + QString::number(cursor.to) + ',' +
                        QString::number(width()) + 'x' + QString::number(height()) + '@' +
                        QString::number(dpr, 'g', QLocale::FloatingPointShortest);
    const QPixmap& picture = cache.get(key, size(), dpr, [this](QPainter& p) {
        const QRectF glass = lcd::paintWindow(p, QRectF(0, 0, width(), height()), 4, 1.0);
        // A widget 506 wide has a glass of 498; less 20 for margins, 478 / 239 gives a pitch of 2.
        // Beyond a pitch of 3 the text stops growing and the centring below takes up the spare
        // width.
        const double pitch = std::min((glass.width() - 20) / kDisplayDotCols, 3.0);
        const QPointF origin(glass.left() + (glass.width() - kDisplayDotCols * pitch) / 2,
                             glass.top() + (glass.height() - kDisplayDotRows * pitch) / 2);
        lcd::paintText(p, origin, {line1, line2}, kDisplayCols, pitch, 8, cursor, tok::kLcdInk, true);
        lcd::paintGlare(p, glass);
    });
    QPainter p(this);
    p.drawPixmap(0, 0, picture);
}

} // namespace soundfont
