// The player's imitation of a back-lit green dot-matrix display: the colour
// tokens every painted widget of the player shares, text in the display's
// character set laid out in fixed columns, a 5 x 7 dot font painted as
// square dots, the display window and its glare, a one-entry pixmap cache,
// and the editor's two-line, 40-column program display. UI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

namespace soundfont {

namespace tok {
inline const QColor kSurround{0x0b, 0x0b, 0x0c};
inline const QColor kPanelTop{0x1f, 0x1f, 0x22};
inline const QColor kPanelMid{0x18, 0x18, 0x1a};
inline const QColor kPanelBot{0x14, 0x14, 0x16};
inline const QColor kBezel{0x06, 0x06, 0x07};
inline const QColor kInk{0xf2, 0xf2, 0xf4};
inline const QColor kInkMeta{0x9c, 0x9c, 0xa2};
inline const QColor kInkDim{0xa9, 0xa9, 0xae};
inline const QColor kLed{0xff, 0x3a, 0x28};
inline const QColor kPrintBlue{0x4f, 0xa0, 0xec};
inline const QColor kPrintAmber{0xe8, 0xb3, 0x3c};
inline const QColor kPrintRed{0xf0, 0x62, 0x3e};
inline const QColor kLegend{0xe8, 0xe8, 0xea};
inline const QColor kCaption{0xc9, 0xc9, 0xce};
inline const QColor kScaleMinor{0x76, 0x76, 0x7c};
inline const QColor kLcdTop{0x22, 0x31, 0x0b};
inline const QColor kLcdBot{0x14, 0x1e, 0x05};
inline const QColor kLcdEdge{0xa0, 0xd2, 0x32, 34};
inline const QColor kLcdOff{0xd6, 0xf4, 0x5e, 15};
inline const QColor kLcdInk{0xd6, 0xf4, 0x5e};
inline const QColor kLcdHot{0xf6, 0xff, 0xc4};
inline const QColor kKeyTop{0x3c, 0x3c, 0x40};
inline const QColor kKeyTopHot{0x46, 0x46, 0x4b};
inline const QColor kKeyBot{0x2c, 0x2c, 0x30};
inline const QColor kKeyBotHot{0x33, 0x33, 0x37};
} // namespace tok

namespace lcd {

// The dot row below the glyphs of columns from <= c < to on line `row`
// (-1: no cursor) is lit whole.
struct Cursor {
    int32_t row = -1;
    int32_t from = 0;
    int32_t to = 0;
    bool operator==(const Cursor&) const = default;
};

// Accents dropped, everything else outside printable ASCII a "?" per UTF-16
// code unit.
QString toAscii(const QString& s);
// Exactly `width` characters: `left` at the start, `right` ending at the
// last column, at least one blank between them.
QString line(const QString& left, const QString& right, int width);
QString centred(const QString& s, int width);

// Seven dot rows of c, bits 4..0 the columns left to right; "?" outside 32..126.
const std::array<uint8_t, 7>& glyph(char c);

void paintText(QPainter& p, QPointF origin, const QList<QString>& lines, int cols, double pitch, int rows,
               const Cursor& cursor, const QColor& ink, bool glow);
// Bezel and glass in `rect`; answers the glass (`rect` shrunk by `inset`).
QRectF paintWindow(QPainter& p, const QRectF& rect, double inset, double edge);
void paintGlare(QPainter& p, const QRectF& glass);

// One picture, repainted only when its key changes; users put everything
// the picture depends on (texts, flags, size, pixel ratio) into the key.
struct Cache {
    QPixmap pixmap;
    QString key;

    template <typename Paint> const QPixmap& get(const QString& newKey, QSize size, double dpr, Paint&& paint)
    {
        if (newKey == key && !pixmap.isNull())
            return pixmap;
        QImage image(std::max(1, int(size.width() * dpr)), std::max(1, int(size.height() * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            std::forward<Paint>(paint)(p);
        }
        pixmap = QPixmap::fromImage(std::move(image));
        key = newKey;
        return pixmap;
    }
};

} // namespace lcd

// The editor's program display: two lines of 40 columns under glass.
class ProgramDisplay : public QWidget {
public:
    explicit ProgramDisplay(QWidget* parent);
    // Repaints only when a line or the cursor changed.
    void setLines(const QString& first, const QString& second, lcd::Cursor cur);

    std::function<void()> onClick;
    QString line1, line2;
    lcd::Cursor cursor;
    lcd::Cache cache;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace soundfont
