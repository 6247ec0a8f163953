/*
 * Renders the readout, section panel and logo widgets into images and checks their sizes, layout
 * and pixels. render draws onto a transparent image, so alpha tells what was painted, and click
 * drives the mouse handling by sending events straight to the widget. The tests also read the
 * widgets' own members, such as the readout's cached layer, to tell a rebuild from a reuse. The
 * cache checks compare with a key saved earlier in the same test, so the order of their steps
 * matters.
 */
#include "Logo.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "Type.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace kit_test::readout_panel_logo {
namespace {

QImage render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground the widget's background is not filled in first, so pixels that
    // its paint code leaves alone keep alpha 0.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Writes the grab next to the test binary when ONDREL_UI_SHOTS is set, for a
// look during development.
void keep(QWidget& w, const char* name)
{
    const QByteArray dir = qgetenv("ONDREL_UI_SHOTS");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + '/' + QString::fromLatin1(name) + ".png");
}

// sendEvent delivers each event before it returns, so a caller can check the result at once. The
// release carries no held buttons, as the button is already up by then, and its position may lie
// outside the widget.
void click(QWidget& w, QPoint press, QPoint release, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent down(QEvent::MouseButtonPress, press, w.mapToGlobal(press), button, button, Qt::NoModifier);
    QApplication::sendEvent(&w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, release, w.mapToGlobal(release), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &up);
}

// The aspect is 120 / 24 = 5. Only the left half is filled, which leaves a transparent right half
// to test against.
const char kMark[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="24" viewBox="0 0 120 24">
<rect x="0" y="0" width="60" height="24" fill="#000000"/></svg>)";

} // namespace

TEST(Readout, SizesWithAndWithoutCaption)
{
    zdpui::Readout r(QColor(255, 140, 0), nullptr);
    EXPECT_EQ(r.sizeHint(), QSize(88, 26));
    EXPECT_EQ(r.minimumSizeHint(), QSize(56, 22));
    EXPECT_EQ(r.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(r.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    r.resize(88, 34);
    EXPECT_EQ(r.captionBandH(), 0);

    r.setCaption(QStringLiteral("Attack"));
    EXPECT_EQ(r.sizeHint(), QSize(88, 34));
    EXPECT_EQ(r.minimumSizeHint(), QSize(56, 30));
}

TEST(Readout, CaptionBandIsTheLineHeightAtMostHalfTheWidget)
{
    zdpui::Readout r(QColor(255, 140, 0), nullptr);
    r.setCaption(QStringLiteral("Hold"));
    const int line = int(std::ceil(QFontMetricsF(zdpui::Type::at(r.font(), -2, QFont::Medium, 100)).height()));
    struct Case {
        int height;
        int want;
    };
    // Half is a whole-number division: height 2 * line + 1 gives line, 10 gives at most 5 and 3
    // gives 1. Height 1 would give 0, so the band is kept at 1 px or more.
    const Case cases[] = {{200, line}, {line * 2 + 1, line}, {10, std::min(line, 5)}, {4, std::min(line, 2)}, {3, 1},
                          {1, 1}};
    for (const Case& c : cases) {
        r.resize(88, c.height);
        EXPECT_EQ(r.captionBandH(), c.want) << "height " << c.height;
    }
}

TEST(Readout, TextAndLayerCaching)
{
    zdpui::Readout r(QColor(255, 140, 0), nullptr);
    r.resize(120, 34);
    r.setCaption(QStringLiteral("Release"));
    r.setText(QStringLiteral("120 ms"));
    EXPECT_EQ(r.text, QStringLiteral("120 ms"));
    const QImage first = render(r);
    keep(r, "readout");
    // cacheKey changes whenever a pixmap is replaced or modified, so an equal key after another
    // render means that the layer was reused.
    const qint64 layer = r.layer.pixmap.cacheKey();
    ASSERT_FALSE(r.layer.pixmap.isNull());

    r.setText(QStringLiteral("80.0 ms"));
    const QImage second = render(r);
    EXPECT_EQ(r.layer.pixmap.cacheKey(), layer) << "live text does not rebuild the well";
    EXPECT_NE(first, second);

    r.setAccentText(true);
    render(r);
    EXPECT_EQ(r.layer.pixmap.cacheKey(), layer);

    r.setCaption(QStringLiteral("Hold"));
    render(r);
    EXPECT_NE(r.layer.pixmap.cacheKey(), layer) << "a new caption rebuilds it";

    const qint64 captioned = r.layer.pixmap.cacheKey();
    QPalette p = r.palette();
    p.setColor(QPalette::Base, QColor(10, 40, 10));
    r.setPalette(p);
    render(r);
    EXPECT_NE(r.layer.pixmap.cacheKey(), captioned) << "a new palette rebuilds it";

    const qint64 repainted = r.layer.pixmap.cacheKey();
    r.resize(130, 34);
    render(r);
    EXPECT_NE(r.layer.pixmap.cacheKey(), repainted) << "a new size rebuilds it";
}

TEST(Readout, WellFillsTheWholeHeightWithoutCaption)
{
    zdpui::Readout r(QColor(255, 140, 0), nullptr);
    r.resize(100, 26);
    const QImage image = render(r);
    // The well starts at the top rim: row 1 is painted, not left for a caption.
    EXPECT_GT(image.pixelColor(50, 1).alpha(), 200);
    EXPECT_GT(image.pixelColor(50, 24).alpha(), 200);
}

TEST(SectionPanel, LayoutMarginsFollowTheTitle)
{
    zdpui::SectionPanel titled(QStringLiteral("Detector"), nullptr, Qt::Horizontal);
    // A title takes 10 px more at the top: 22 against 12 on the other sides.
    EXPECT_EQ(titled.outer->contentsMargins(), QMargins(12, 22, 12, 12));
    EXPECT_EQ(titled.outer->spacing(), 5);
    // qobject_cast gives null for any other class, so this checks the direction of the inner
    // layout.
    EXPECT_NE(qobject_cast<QHBoxLayout*>(titled.inner), nullptr);
    EXPECT_EQ(titled.inner->spacing(), 5);
    EXPECT_EQ(titled.inner->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(titled.layout(), titled.outer);

    zdpui::SectionPanel plain(QString(), nullptr, Qt::Vertical);
    EXPECT_EQ(plain.outer->contentsMargins(), QMargins(12, 12, 12, 12));
    EXPECT_NE(qobject_cast<QVBoxLayout*>(plain.inner), nullptr);
}

TEST(SectionPanel, SeamsAndTagPaint)
{
    zdpui::SectionPanel panel(QStringLiteral("Bands"), nullptr, Qt::Horizontal);
    panel.addSeam(); // before the first item: never drawn
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            panel.addSeam();
        auto* cell = new QWidget;
        cell->setFixedSize(40, 60);
        panel.inner->addWidget(cell);
    }
    panel.addSeam(); // beyond the last item: skipped
    panel.inner->addStretch();
    panel.addSeam(); // before a stretch, which holds no widget: skipped
    // Each entry is the number of items in inner when addSeam was called: 0, 1 and 2 ahead of the
    // cells, 3 after the third cell and 4 after the stretch. By the time the panel paints, index 3
    // is the stretch and 4 lies past the end.
    EXPECT_EQ(panel.seams, QList<int>({0, 1, 2, 3, 4}));
    panel.setTag(QColor(230, 90, 40));
    panel.resize(200, 120);
    panel.show();
    // Lets the layout run, so that the cell geometry read below is settled.
    QApplication::processEvents();
    const QImage image = render(panel);
    keep(panel, "section_panel");

    // A seam sits half a spacing left of the second and third cells.
    const QWidget* second = panel.inner->itemAt(1)->widget();
    // With a 12 px margin, 40 px cells and 5 px spacing the second cell starts at 57, and 57 - 2.5
    // = 54.5 gives column 54.
    const int x = int(second->geometry().left() - 2.5);
    const int y = second->geometry().center().y();
    const QColor seam = image.pixelColor(x, y);
    const QColor beside = image.pixelColor(x - 3, y);
    EXPECT_NE(seam, beside);
    // The tag mark left of the title.
    const QColor tag = image.pixelColor(13, 13);
    EXPECT_GT(tag.red(), 200);
    EXPECT_LT(tag.green(), 110);
}

TEST(SectionPanel, EmptyTitleDrawsNoTagOrTitle)
{
    zdpui::SectionPanel untitled(QString(), nullptr, Qt::Horizontal);
    // A tag colour is set, so the missing title alone must keep the mark away.
    untitled.setTag(QColor(230, 90, 40));
    untitled.resize(120, 80);
    const QImage image = render(untitled);
    zdpui::SectionPanel reference(QString(), nullptr, Qt::Horizontal);
    reference.resize(120, 80);
    // Same Material (the tag is the accent, which the surface does not use): same surface.
    EXPECT_EQ(image.pixelColor(13, 13), render(reference).pixelColor(13, 13));
}

TEST(Logo, MissingResourceAsksForAThreeToOneBoxAndPaintsNothing)
{
    zdpui::Logo logo(QStringLiteral(":/resources/no-such-lockup.svg"), nullptr);
    EXPECT_EQ(logo.renderer, nullptr);
    EXPECT_EQ(logo.sizeHint(), QSize(78, 26));
    EXPECT_EQ(logo.minimumSizeHint(), QSize(78, 26));
    logo.resize(logo.sizeHint());
    const QImage image = render(logo);
    // ASSERT leaves the test at the first painted pixel instead of reporting up to 78 * 26 = 2028
    // of them.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
}

TEST(Logo, DrawsTheMarkTintedAtItsAspect)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lockup.svg");
    {
        // f is closed at the end of this block, which flushes the SVG to disk before Logo reads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kMark);
    }
    zdpui::Logo logo(path, nullptr);
    ASSERT_NE(logo.renderer, nullptr);
    EXPECT_DOUBLE_EQ(logo.aspect, 5.0);
    // The width is the height times the aspect: 26 * 5 = 130, and 20 * 5 = 100 after
    // setLogoHeight.
    EXPECT_EQ(logo.sizeHint(), QSize(130, 26));
    logo.setLogoHeight(20);
    EXPECT_EQ(logo.sizeHint(), QSize(100, 20));
    EXPECT_EQ(logo.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    QPalette p = logo.palette();
    p.setColor(QPalette::BrightText, QColor(40, 30, 10));
    logo.setPalette(p);
    // In mode 2 the mark takes the palette's BrightText, which is why that colour is set first.
    logo.setTintMode(2);
    logo.resize(110, 30);
    QImage image = render(logo);
    keep(logo, "logo");
    // Height 20 centred in 30: rows 5..24; the mark's filled half is 50 px wide.
    EXPECT_EQ(image.pixelColor(20, 15), QColor(40, 30, 10));
    EXPECT_EQ(image.pixelColor(20, 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(70, 15).alpha(), 0);

    // A colour passed along with mode 0 becomes the tint, although the palette still holds its
    // BrightText.
    logo.setTintMode(0, QColor(10, 200, 30));
    image = render(logo);
    EXPECT_EQ(image.pixelColor(20, 15), QColor(10, 200, 30));
    logo.setTintMode(0);
    image = render(logo);
    EXPECT_EQ(image.pixelColor(20, 15), QColor(0, 0, 0)) << "no tint: the SVG's own colour";
}

TEST(Logo, ClicksReachOnClickOnlyWhenClickableAndInside)
{
    zdpui::Logo logo(QStringLiteral(":/resources/no-such-lockup.svg"), nullptr);
    logo.resize(78, 26);
    int clicks = 0;
    logo.onClick = [&] { ++clicks; };

    click(logo, {10, 10}, {10, 10});
    EXPECT_EQ(clicks, 0) << "not clickable";

    // The callback was already set for the first click, so this flag is the only thing that
    // changes before the second.
    logo.clickable = true;
    click(logo, {10, 10}, {10, 10});
    EXPECT_EQ(clicks, 1);
    click(logo, {10, 10}, {200, 10});
    EXPECT_EQ(clicks, 1) << "released outside";
    click(logo, {10, 10}, {10, 10}, Qt::RightButton);
    EXPECT_EQ(clicks, 1) << "right button";

    logo.onClick = nullptr;
    click(logo, {10, 10}, {10, 10}); // no callback set: nothing happens
}

} // namespace kit_test::readout_panel_logo
