// The player's dot-matrix display: text conversion against Python's
// unicodedata, fixed-width lines and centring, the dot font, dots painted
// where the cell grid puts them, the one-entry cache, and the program
// display repainting only when its lines or cursor change.
#include "SoundFontLcd.h"
#include "Gestures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace soundfont_test::lcd_display {

namespace {

using namespace soundfont;

// Python's reading: NFD, non-spacing marks dropped, every other code point
// outside printable ASCII a "?" per UTF-16 unit it takes.
QStringList pythonAscii(const QStringList& inputs)
{
    QString args;
    for (const QString& s : inputs)
        args += " '" + QString(s).replace('\'', "'\\''") + "'";
    const QByteArray command = QByteArray("/usr/bin/python3 -c '") +
                               "import sys, unicodedata\n"
                               "for s in sys.argv[1:]:\n"
                               "    out = \"\"\n"
                               "    for ch in unicodedata.normalize(\"NFD\", s):\n"
                               "        if unicodedata.category(ch) == \"Mn\": continue\n"
                               "        out += ch if 32 <= ord(ch) <= 126 else \"?\" * (2 if ord(ch) > 0xffff else 1)\n"
                               "    print(\"[\" + out + \"]\")\n"
                               "'" +
                               args.toUtf8();
    FILE* pipe = popen(command.constData(), "r");
    if (pipe == nullptr)
        return {};
    QByteArray text;
    char buf[512];
    for (size_t got; (got = fread(buf, 1, sizeof buf, pipe)) > 0;)
        text.append(buf, qsizetype(got));
    if (pclose(pipe) != 0)
        return {};
    QStringList out;
    for (const QByteArray& l : text.split('\n'))
        if (l.size() >= 2)
            out << QString::fromUtf8(l.mid(1, l.size() - 2));
    return out;
}

TEST(SoundFontLcd, ToAsciiAgreesWithUnicodeData)
{
    const QStringList inputs = {
        QString::fromUtf8("Caf\u00e9"),
        QString::fromUtf8("Stra\u00dfe \u2013 Nr. 5"),
        QString::fromUtf8("Gr\u00fc\u00dfe \U0001F3B9!"),
        QString::fromUtf8("A\u0301ngstro\u0308m \u00c5"),
        QString::fromUtf8("\u00d8resund \u00f1o\u00f1o"),
        QString::fromUtf8("Tab\there"),
        QStringLiteral("~plain ASCII {ok}"),
    };
    const QStringList expected = pythonAscii(inputs);
    ASSERT_EQ(expected.size(), inputs.size()) << "python3 did not answer";
    for (qsizetype i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(lcd::toAscii(inputs[i]).toStdString(), expected[i].toStdString()) << inputs[i].toStdString();
    // An accented letter folds to its base; a sharp s, a dash and an emoji have none.
    EXPECT_EQ(lcd::toAscii(QString::fromUtf8("\u00e9")), "e");
    EXPECT_EQ(lcd::toAscii(QString::fromUtf8("\u00df\u2013")), "??");
    EXPECT_EQ(lcd::toAscii(QString::fromUtf8("\U0001F600")), "??");
}

TEST(SoundFontLcd, LinesAndCentringKeepTheirWidth)
{
    struct Case {
        const char* left;
        const char* right;
        int width;
        const char* expected;
    } lines[] = {
        {"Prog", "", 8, "Prog    "},
        {"", "12345678", 8, "12345678"},
        {"x", "123456789", 8, "12345678"},
        {"0123456789", "ab", 8, "01234 ab"},
        {"Prog", "dB", 8, "Prog  dB"},
        {"abc", "1234567", 8, " 1234567"},
        {"", "", 3, "   "},
    };
    for (const Case& c : lines) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(lcd::line(c.left, c.right, c.width), c.expected);
    }
    EXPECT_EQ(lcd::line(QString::fromUtf8("\u00e9t\u00e9"), QString::fromUtf8("\u2013"), 6), "ete  ?");
    EXPECT_EQ(lcd::centred("123456789", 8), "12345678");
    EXPECT_EQ(lcd::centred("abc", 8), "  abc   ");
    EXPECT_EQ(lcd::centred("", 2), "  ");
}

TEST(SoundFontLcd, FontHoldsTheTellingRows)
{
    using Rows = std::array<uint8_t, 7>;
    struct Case {
        char c;
        Rows rows;
    } cases[] = {
        {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
        {'?', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {'A', {0x0e, 0x11, 0x11, 0x11, 0x1f, 0x11, 0x11}},
        {'g', {0x00, 0x0f, 0x11, 0x11, 0x0f, 0x01, 0x0e}}, {'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(lcd::glyph(c.c), c.rows);
    }
    EXPECT_EQ(lcd::glyph(char(127)), lcd::glyph('?'));
    EXPECT_EQ(lcd::glyph(char(31)), lcd::glyph('?'));
    EXPECT_EQ(lcd::glyph(char(200)), lcd::glyph('?'));
    // Five dot columns only, and every printable character but the blank
    // lights something.
    for (int c = 32; c <= 126; ++c) {
        int lit = 0;
        for (uint8_t row : lcd::glyph(char(c))) {
            EXPECT_EQ(row & 0xe0, 0) << c;
            lit += row;
        }
        EXPECT_EQ(lit == 0, c == ' ') << c;
    }
}

// Dots land on the cell grid: character c of line j, dot column k and row r
// at ((6c + k) p, (9j + r) p); the cursor row is the eighth.
TEST(SoundFontLcd, DotsFollowTheCellGrid)
{
    constexpr double pitch = 4.0;
    const QColor ink(255, 0, 0);
    auto paint = [&](const QList<QString>& lines, int rows, lcd::Cursor cursor) {
        QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        lcd::paintText(p, QPointF(0, 0), lines, 3, pitch, rows, cursor, ink, false);
        p.end();
        return image;
    };
    auto litAt = [&](const QImage& image, int c, int j, int k, int r) {
        const QColor px = image.pixelColor(int((6 * c + k) * pitch + 1), int((9 * j + r) * pitch + 1));
        return px.alpha() > 200 && px.red() > 200;
    };
    const QImage a = paint({"A?", "g"}, 8, {1, 0, 2});
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(litAt(a, 0, 0, k, r), (lcd::glyph('A')[size_t(r)] >> (4 - k) & 1) != 0) << r << k;
            EXPECT_EQ(litAt(a, 0, 1, k, r), (lcd::glyph('g')[size_t(r)] >> (4 - k) & 1) != 0) << r << k;
        }
    // The cursor underlines columns 0 and 1 of the second line only.
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(litAt(a, 0, 1, k, 7));
        EXPECT_TRUE(litAt(a, 1, 1, k, 7));
        EXPECT_FALSE(litAt(a, 2, 1, k, 7));
        EXPECT_FALSE(litAt(a, 0, 0, k, 7));
    }
    // An unlit dot is the faint off colour, the gap between cells empty.
    const QColor off = a.pixelColor(int(6 * pitch + 1), int(4 * pitch + 1)); // "?" row 5 is blank
    EXPECT_GT(off.alpha(), 0);
    EXPECT_LT(off.alpha(), 30);
    EXPECT_EQ(a.pixelColor(int(5 * pitch + 1), 1).alpha(), 0);

    const QImage none = paint({"AA"}, 8, {-1, 0, 3});
    const QImage seven = paint({"AA"}, 7, {0, 0, 3});
    for (int k = 0; k < 5; ++k) {
        EXPECT_FALSE(litAt(none, 0, 0, k, 7));
        EXPECT_EQ(seven.pixelColor(int(k * pitch + 1), int(7 * pitch + 1)).alpha(), 0); // no eighth row at all
    }
    const QImage blank = paint({"A"}, 0, {-1, 0, 0});
    EXPECT_EQ(blank.pixelColor(1, 1).alpha(), 0);
}

TEST(SoundFontLcd, CacheRepaintsOnlyForANewKey)
{
    lcd::Cache cache;
    int paints = 0;
    auto painter = [&](QPainter& p) {
        ++paints;
        p.fillRect(QRectF(0, 0, 2, 2), Qt::red);
    };
    const QPixmap& first = cache.get("a", QSize(10, 6), 2.0, painter);
    EXPECT_EQ(first.size(), QSize(20, 12));
    EXPECT_DOUBLE_EQ(first.devicePixelRatio(), 2.0);
    cache.get("a", QSize(10, 6), 2.0, painter);
    EXPECT_EQ(paints, 1);
    cache.get("b", QSize(10, 6), 1.0, painter);
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(cache.get("c", QSize(0, 0), 1.0, painter).size(), QSize(1, 1));
    EXPECT_EQ(paints, 3);
}

TEST(SoundFontLcd, DisplayRepaintsOnlyWhenItsContentChanges)
{
    ProgramDisplay display(nullptr);
    display.resize(753, 74);
    EXPECT_EQ(display.minimumHeight(), 74);
    EXPECT_EQ(display.toolTip(), "Show every program in this file");
    PaintCounter paints(display);
    display.setLines("Prog 000:000 Piano", "Play Bank", {-1, 0, 0});
    EXPECT_EQ(paints.settle(), 1);
    display.setLines("Prog 000:000 Piano", "Play Bank", {-1, 0, 0});
    EXPECT_EQ(paints.settle(), 1);
    display.setLines("Prog 000:000 Piano", "Play Bank", {1, 30, 40});
    EXPECT_EQ(paints.settle(), 2);
    EXPECT_EQ(display.cursor, (lcd::Cursor{1, 30, 40}));

    int clicks = 0;
    display.onClick = [&] { ++clicks; };
    mouse(display, QEvent::MouseButtonRelease, QPointF(10, 10));
    mouse(display, QEvent::MouseButtonRelease, QPointF(800, 10));
    EXPECT_EQ(clicks, 1);

    keepShot(display, "soundfont_display");
    // On the editor's 753 x 74 display the glass is 745 x 66 and the dots
    // 3 pixels apart: the first lit dot of "P" sits at the centred origin.
    const QImage shot = display.grab().toImage();
    const double originX = 4 + (745 - 239 * 3.0) / 2, originY = 4 + (66 - 17 * 3.0) / 2;
    const QColor lit = shot.pixelColor(int(originX + 1), int(originY + 1));
    EXPECT_GT(lit.green(), 200) << lit.name().toStdString();
    const QColor gap = shot.pixelColor(int(originX + 5 * 3 + 1), int(originY + 1));
    EXPECT_LT(gap.green(), 120) << gap.name().toStdString();
}

} // namespace

} // namespace soundfont_test::lcd_display
