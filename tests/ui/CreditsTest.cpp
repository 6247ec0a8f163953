/*
 * Checks the credits card from its data to its pixels: which rows and attribution line an editor
 * gets, which addresses count as links, and how the overlay lays out, opens, closes and draws. The
 * tests read the overlay's own fields and compare them with sizes recomputed from the same fonts.
 * Rectangles of the names exist after rebuildRows or a paint, so tests that need them call
 * rebuildRows first. Input is sent as synthetic events straight to the widget, and opened
 * addresses go to a recorder in place of a browser. Setting ONDREL_UI_SHOTS also saves some
 * renderings as pictures.
 */
#include "Credits.h"
#include "CreditsButton.h"
#include "CreditsOverlay.h"
#include "Lockup.h"
#include "Logo.h"
#include "Material.h"
#include "Type.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kit_test::credits {
namespace {

// The address the tests expect to be accepted as a link. It is matched as an exact string, so the
// scheme's case and the trailing slash both count.
const QString kDeed = QStringLiteral("https://creativecommons.org/licenses/by/4.0/");

// Catches every address the desktop services would hand to the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

    UrlRecorder()
    {
        // Schemes that must not be opened are registered as well, so a wrongly opened address
        // lands in the list and fails the test instead of passing unseen. The handler is looked up
        // by the name "open", so the slot must keep that name and its QUrl argument.
        for (const char* scheme : {"https", "http", "file", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        // URL handlers belong to the whole process. Each scheme registered in the constructor is
        // released here, so the two lists must stay the same.
        for (const char* scheme : {"https", "http", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// An editor that records the keys its overlay lets through.
class Editor : public QWidget {
public:
    // Qt offers a key press to the parent when the focused child ignores it, so an entry here
    // means the overlay did not take the key.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// Fixed colours in place of the platform's theme, so pixel checks give the same answer on every
// machine. Base, Window and AlternateBase are light and the text roles dark; darkPalette reverses
// that.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, QColor(246, 246, 248));
    p.setColor(QPalette::Window, QColor(236, 236, 240));
    p.setColor(QPalette::AlternateBase, QColor(250, 250, 252));
    p.setColor(QPalette::Mid, QColor(170, 170, 176));
    p.setColor(QPalette::WindowText, QColor(28, 29, 34));
    p.setColor(QPalette::BrightText, QColor(14, 15, 18));
    p.setColor(QPalette::PlaceholderText, QColor(110, 112, 120));
    p.setColor(QPalette::Highlight, QColor(0, 110, 210));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, QColor(30, 31, 36));
    p.setColor(QPalette::Window, QColor(38, 39, 45));
    p.setColor(QPalette::AlternateBase, QColor(48, 49, 56));
    p.setColor(QPalette::Mid, QColor(90, 92, 100));
    p.setColor(QPalette::WindowText, QColor(224, 225, 230));
    p.setColor(QPalette::BrightText, QColor(246, 246, 250));
    p.setColor(QPalette::PlaceholderText, QColor(140, 142, 150));
    p.setColor(QPalette::Highlight, QColor(60, 140, 240));
    return p;
}

// Renders at a device pixel ratio of 2 and, when ONDREL_UI_SHOTS names a
// directory, keeps the picture there for a look during development.
QImage render(QWidget& w, const char* name = nullptr)
{
    // Two image pixels per widget unit: a point at x = 50 in the widget is read at pixel column
    // 100. Tests that sample the image multiply by 2 for this reason.
    QImage image(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps Qt from filling in the widget's background.
    // With the transparent fill above, the alpha read back is what the widget painted itself.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QByteArray dir = qgetenv("ONDREL_UI_SHOTS");
    if (name && !dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + '/' + QString::fromLatin1(name) + ".png");
    return image;
}

void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    // Follows Qt's convention for the buttons held: a press includes the button just pressed,
    // while a release no longer does. A move is sent with no button at all, so it counts as
    // hovering and not as a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void click(QWidget& w, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, pos, button);
    mouse(w, QEvent::MouseButtonRelease, pos, button);
}

// Returns whether the key was accepted anywhere along the way. An ignored key travels on to the
// parent, so true does not tell which widget took it; callers check the editor's list as well.
bool key(QWidget& w, int k)
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

// The card's fonts and metrics, derived from the overlay's font.
struct Metrics {
    // These must use the same size steps, weights and spacing as the card's painting. If the
    // card's fonts change, the expected heights and widths in the layout tests change with them
    // and these lines need the same edit.
    QFontMetricsF role, name, title;
    explicit Metrics(const QWidget& w)
        : role(zdpui::Type::at(w.font(), -2, 500, 100)), name(zdpui::Type::at(w.font(), -0.5, 500, 100)),
          title(zdpui::Type::at(w.font(), 2, 600, 101))
    {
    }
};

// Rows for the link tests: a plain name, a compiled-in https address, a
// non-https address and an https address that nothing compiled in.
zdpui::Credits mixedCredits()
{
    zdpui::Credits c;
    c.title = QStringLiteral("Ondrel Gate");
    // The tests address these rows by index: row 1 is the one link, and rows 0, 2 and 3 must
    // behave as plain names. Keep the order and the count of four when editing.
    c.rows = {
        {QStringLiteral("Code"), QStringLiteral("Ondrel"), QString()},
        {QStringLiteral("Licence"), QStringLiteral("CC BY 4.0"), kDeed},
        {QStringLiteral("Interface design after"), QStringLiteral("Plain web"),
         QStringLiteral("http://creativecommons.org/licenses/by/4.0/")},
        {QStringLiteral("Control design after"), QStringLiteral("Elsewhere"), QStringLiteral("https://example.org/")}};
    c.footer = zdpui::ccByLine(1);
    return c;
}

} // namespace

// Our editors adapt no outside design: every card credits the project alone,
// with no "... after" row and no attribution line.
TEST(Credits, EveryCardCreditsOnlyTheProject)
{
    // The last two entries match no known editor: "ondrel.Gate" differs from "ondrel.gate" in
    // case, and the empty string stands for a missing id. Both must still yield the project's row.
    for (const char* uid : {"ondrel.eq", "ondrel.gate", "ondrel.utility", "ondrel.compressor", "ondrel.ondsynth",
                            "ondrel.limiter", "ondrel.filter", "ondrel.Gate", ""}) {
        const zdpui::Credits credits = zdpui::creditsForUid(QString::fromLatin1(uid), QStringLiteral("Title"));
        EXPECT_EQ(credits.title, QStringLiteral("Title"));
        ASSERT_EQ(credits.rows.size(), 1) << uid;
        EXPECT_EQ(credits.rows[0].role, QStringLiteral("Design and code")) << uid;
        EXPECT_EQ(credits.rows[0].name, QStringLiteral("Ondrel")) << uid;
        EXPECT_TRUE(credits.rows[0].url.isEmpty()) << uid;
        EXPECT_TRUE(credits.footer.isEmpty()) << uid;
    }
}

// Were an outside design adapted, its card would name it by the part it
// shaped, beside the project's own row, with the CC BY line.
TEST(Credits, AnAdaptedDesignGetsItsRowAndTheAttributionLine)
{
    const zdpui::DesignReference designer{QStringLiteral("Designer"), QStringLiteral("https://designer.example/")};
    const zdpui::DesignReference studio{QStringLiteral("Studio"), QString()};
    // The order matters: the first entry is the designer and the second the studio. Each is
    // optional, and std::nullopt means that design was not adapted.
    const zdpui::DesignReferences both{designer, studio};
    struct Case {
        const char* uid;
        zdpui::DesignReferences adapted;
        QList<zdpui::Credit> rows;
    };
    const zdpui::Credit code{QStringLiteral("Code"), QStringLiteral("Ondrel"), QString()};
    const zdpui::Credit designAndCode{QStringLiteral("Design and code"), QStringLiteral("Ondrel"), QString()};
    const zdpui::Credit interfaceAfter{QStringLiteral("Interface design after"), designer.name, designer.url};
    const zdpui::Credit controlsAfter{QStringLiteral("Control design after"), designer.name, designer.url};
    // With both references present, the id decides which one applies. The interface row comes
    // before the "Code" row, while the control row follows "Design and code". "ondrel.Gate" gets
    // the same rows as the limiter and not those of "ondrel.gate", so ids are compared with their
    // case.
    const Case cases[] = {
        {"ondrel.eq", both, {interfaceAfter, code}},
        {"ondrel.gate", both, {interfaceAfter, code}},
        {"ondrel.utility", both, {interfaceAfter, code}},
        {"ondrel.compressor", both, {interfaceAfter, code}},
        {"ondrel.ondsynth", both, {{QStringLiteral("Interface design after"), studio.name, QString()}, code}},
        {"ondrel.limiter", both, {designAndCode, controlsAfter}},
        {"ondrel.Gate", both, {designAndCode, controlsAfter}},
        // Each reference credits only the cards it shaped.
        {"ondrel.ondsynth", {designer, std::nullopt}, {designAndCode}},
        {"ondrel.eq", {std::nullopt, studio}, {designAndCode}},
        {"ondrel.limiter", {std::nullopt, studio}, {designAndCode}},
    };
    for (const Case& c : cases) {
        const zdpui::Credits credits =
            zdpui::creditsFor(QString::fromLatin1(c.uid), QStringLiteral("Title"), c.adapted);
        EXPECT_EQ(credits.title, QStringLiteral("Title"));
        // Stops the test on a count mismatch, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(credits.rows.size(), c.rows.size()) << c.uid;
        for (qsizetype i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(credits.rows[i].role, c.rows[i].role) << c.uid << " row " << i;
            EXPECT_EQ(credits.rows[i].name, c.rows[i].name) << c.uid << " row " << i;
            EXPECT_EQ(credits.rows[i].url, c.rows[i].url) << c.uid << " row " << i;
        }
        // A second row appears only when a reference is credited, so the row count decides whether
        // the attribution line is expected. It is the singular form, as no card here credits two
        // references.
        EXPECT_EQ(credits.footer, c.rows.size() > 1 ? zdpui::ccByLine(1) : QString()) << c.uid;
    }
}

TEST(Credits, AttributionLine)
{
    const QString deed = QStringLiteral(" (creativecommons.org/licenses/by/4.0/)");
    EXPECT_EQ(zdpui::ccByLine(1), QStringLiteral("Design reference adapted under CC BY 4.0") + deed);
    // Zero takes the singular form as well; the plural is expected for 2.
    EXPECT_EQ(zdpui::ccByLine(0), QStringLiteral("Design reference adapted under CC BY 4.0") + deed);
    EXPECT_EQ(zdpui::ccByLine(2), QStringLiteral("Design references adapted under CC BY 4.0") + deed);
}

TEST(Credits, OnlyCompiledInHttpsAddressesAreLinks)
{
    struct Case {
        QString url;
        bool link;
    };
    // Each refused address near the top differs from the accepted one in a single detail: the
    // scheme, the scheme's case or the trailing slash. This shows that a prefix or host match is
    // not enough.
    const Case cases[] = {
        {kDeed, true},
        {QStringLiteral("http://creativecommons.org/licenses/by/4.0/"), false},
        {QStringLiteral("HTTPS://creativecommons.org/licenses/by/4.0/"), false},
        {QStringLiteral("https://creativecommons.org/licenses/by/4.0"), false},
        {QStringLiteral("https://example.org/"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zdpui::isCreditLink(c.url), c.link) << c.url.toStdString();
}

TEST(CreditsOverlay, StartsHiddenOverTheWholeEditorAndFollowsItsSize)
{
    Editor editor;
    editor.resize(500, 320);
    zdpui::CreditsOverlay* overlay =
        zdpui::attachCredits(&editor, zdpui::creditsForUid("ondrel.gate", "Ondrel Gate"), QColor(), nullptr);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &editor);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(overlay->hasMouseTracking());
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_StyledBackground));
    // The overlay already covers the editor while hidden, before any show or resize event.
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 500, 320));

    editor.show();
    EXPECT_FALSE(overlay->isVisible()) << "showing the editor leaves the card closed";
    // A hidden overlay is not painted, so the rows are built by hand. That clears the dirty flag,
    // and the resize below can then be seen to set it again.
    overlay->rebuildRows(overlay->cardRect());
    EXPECT_FALSE(overlay->dirty);
    editor.resize(640, 400);
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 640, 400));
    EXPECT_TRUE(overlay->dirty);

    // Without an editor there is nothing to attach to, and the result is null instead of an
    // overlay without a parent.
    EXPECT_EQ(zdpui::attachCredits(nullptr, {}, QColor(), nullptr), nullptr);
}

TEST(CreditsOverlay, CardSizeAndPlace)
{
    QWidget editor;
    editor.resize(700, 500);
    // The overlays in this test live on the stack. They are declared after the editor and so
    // destroyed before it, which keeps the parent from deleting them a second time.
    zdpui::CreditsOverlay empty(&editor, zdpui::Credits{}, QColor());
    const Metrics m(empty);
    // No rows, no footer: 300 wide, title + role + 57 high, centred on whole pixels.
    QRectF card = empty.cardRect();
    const double h0 = m.title.height() + m.role.height() + 57;
    EXPECT_DOUBLE_EQ(card.width(), 300);
    EXPECT_DOUBLE_EQ(card.height(), h0);
    EXPECT_DOUBLE_EQ(card.x(), 200);
    EXPECT_DOUBLE_EQ(card.y(), std::floor((500 - h0) / 2));

    // Rows and a footer: each row adds role + 1 + name + 10, the footer role + 13.
    zdpui::CreditsOverlay full(&editor, mixedCredits(), QColor());
    card = full.cardRect();
    const double rowH = m.role.height() + 1 + m.name.height() + 10;
    // Continuing with role 14, title 22 and a name 16 high: a row takes 14 + 1 + 16 + 10 = 41, so
    // the card is 4 * 41 + 93 + 14 + 13 = 284 high.
    const double h = 4 * rowH + h0 + m.role.height() + 13;
    // The footer widens the card when its text plus 32 exceeds the minimum of 300.
    const double widest = std::max(300.0, m.role.horizontalAdvance(zdpui::ccByLine(1)) + 32);
    EXPECT_DOUBLE_EQ(card.height(), h);
    EXPECT_DOUBLE_EQ(card.width(), widest);
    EXPECT_DOUBLE_EQ(card.x(), std::floor((700 - widest) / 2));

    // A long title widens the card to its width + 32.
    zdpui::Credits wide;
    wide.title = QString(30, QLatin1Char('W'));
    zdpui::CreditsOverlay titled(&editor, wide, QColor());
    // The expectation leaves out the minimum of 300, so the title must measure at least 268.
    // Thirty capital Ws are there to reach that.
    EXPECT_DOUBLE_EQ(titled.cardRect().width(), m.title.horizontalAdvance(wide.title) + 32);

    // An editor's own card: its one row and no attribution line below it.
    zdpui::CreditsOverlay own(&editor, zdpui::creditsForUid("ondrel.compressor", "Ondrel Compressor"), QColor());
    EXPECT_DOUBLE_EQ(own.cardRect().height(), h0 + rowH);

    // A small editor cuts the card to its size less 16 on every side.
    full.resize(200, 120);
    card = full.cardRect();
    // 200 - 2 * 16 = 168 and 120 - 2 * 16 = 88, whatever size the content asks for.
    EXPECT_EQ(card, QRectF(16, 16, 168, 88));
    full.resize(20, 10);
    // Here the margins exceed the editor: 20 - 32 = -12 and 10 - 32 = -22, and both are held at 0.
    EXPECT_EQ(full.cardRect().size(), QSizeF(0, 0)) << "never a negative card";
}

TEST(CreditsOverlay, NameRectanglesFollowTheRows)
{
    QWidget editor;
    editor.resize(700, 500);
    zdpui::CreditsOverlay overlay(&editor, mixedCredits(), QColor());
    const Metrics m(overlay);
    const QRectF card = overlay.cardRect();
    overlay.rebuildRows(card);
    ASSERT_EQ(overlay.rowRects.size(), 4);
    // The first row starts 16 below the card's top, then past the title and a gap of 20. From
    // there each row advances by the role line, 1, the name line and 10, the same step the card's
    // height is counted in.
    double y = card.y() + 16 + m.title.height() + 20;
    for (const QRectF& name : overlay.rowRects) {
        EXPECT_DOUBLE_EQ(name.x(), card.x() + 16);
        // The stored rectangle spans the card's inner width and not the text's. A hit on a link is
        // narrowed to the text separately, which the click test checks.
        EXPECT_DOUBLE_EQ(name.width(), card.width() - 32);
        EXPECT_DOUBLE_EQ(name.y(), y + m.role.height() + 1);
        EXPECT_DOUBLE_EQ(name.height(), m.name.height());
        y += m.role.height() + 1 + m.name.height() + 10;
    }
}

TEST(CreditsOverlay, ClicksOpenOnlyCompiledInLinksAndCloseOtherwise)
{
    // Created first, so it is destroyed last and the handlers stay in place for as long as the
    // overlay can open an address.
    UrlRecorder browser;
    Editor editor;
    editor.resize(700, 500);
    zdpui::CreditsOverlay* overlay = zdpui::attachCredits(&editor, mixedCredits(), QColor(), nullptr);
    const Metrics m(*overlay);
    editor.show();
    overlay->open();
    overlay->rebuildRows(overlay->cardRect());
    const QList<QRectF> names = overlay->rowRects;
    // The clickable width is the link's text plus 2. The cases below probe both sides of that
    // edge, at 1.5 and at 2.5 past the text.
    const double linkW = m.name.horizontalAdvance(QStringLiteral("CC BY 4.0"));

    struct Case {
        const char* what;
        QPointF at;
        int row;
    };
    // A row of -1 means the point hits no link. Such a click closes the card, even on the card
    // itself or on a name whose address is refused.
    const Case cases[] = {
        {"plain name", names[0].center(), -1},
        {"linked name", QPointF(names[1].x() + 1, names[1].center().y()), 1},
        {"just inside the link's width + 2", QPointF(names[1].x() + linkW + 1.5, names[1].center().y()), 1},
        {"just right of the link", QPointF(names[1].x() + linkW + 2.5, names[1].center().y()), -1},
        {"http address", QPointF(names[2].x() + 2, names[2].center().y()), -1},
        {"https address not compiled in", QPointF(names[3].x() + 2, names[3].center().y()), -1},
        {"dim area", QPointF(4, 4), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlay->rowAt(c.at), c.row) << c.what;
        // An earlier case may have closed the card, so it is reopened and the record emptied
        // before each click.
        overlay->open();
        browser.opened.clear();
        click(*overlay, c.at);
        if (c.row >= 0) {
            EXPECT_TRUE(overlay->isVisible()) << c.what;
            // Comparing the whole list also catches an address opened twice, for instance once on
            // press and once on release.
            EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(kDeed)}) << c.what;
        } else {
            EXPECT_FALSE(overlay->isVisible()) << c.what;
            EXPECT_TRUE(browser.opened.isEmpty()) << c.what;
        }
    }

    overlay->open();
    click(*overlay, QPointF(4, 4), Qt::RightButton);
    EXPECT_TRUE(overlay->isVisible()) << "only the left button closes";
}

TEST(CreditsOverlay, HoverMarksTheLinkUnderTheMouse)
{
    QWidget editor;
    editor.resize(700, 500);
    editor.setPalette(darkPalette());
    // A strong orange accent, far from the dark palette's colours, lets the underline be told
    // apart by colour alone.
    zdpui::CreditsOverlay* overlay = zdpui::attachCredits(&editor, mixedCredits(), QColor(255, 140, 0), nullptr);
    overlay->open();
    overlay->rebuildRows(overlay->cardRect());
    const QRectF link = overlay->rowRects[1];
    // Taken before any mouse event, as the picture to compare with the hovered one.
    const QImage plain = render(*overlay);

    mouse(*overlay, QEvent::MouseMove, link.topLeft() + QPointF(2, 2));
    EXPECT_EQ(overlay->hoverRow, 1);
    EXPECT_EQ(overlay->cursor().shape(), Qt::PointingHandCursor);
    const QImage hovered = render(*overlay, "credits_hover_dark");
    // The underline: accent pixels along the bottom of the name, only while hovered.
    const int y = int(std::floor((link.bottom() - 0.5) * 2));
    // Accepts a range around the accent (255, 140, 0), because antialiasing can blend the line
    // with the card behind it.
    auto accentAt = [](const QImage& image, int x, int row) {
        const QColor c = image.pixelColor(x, row);
        return c.red() > 200 && c.green() > 110 && c.green() < 170 && c.blue() < 60;
    };
    EXPECT_TRUE(accentAt(hovered, int(link.x() * 2) + 3, y));
    EXPECT_FALSE(accentAt(plain, int(link.x() * 2) + 3, y));

    mouse(*overlay, QEvent::MouseMove, overlay->rowRects[0].center());
    EXPECT_EQ(overlay->hoverRow, -1) << "a name without a link is no hover target";
    EXPECT_EQ(overlay->cursor().shape(), Qt::ArrowCursor);

    mouse(*overlay, QEvent::MouseMove, link.topLeft() + QPointF(2, 2));
    // Hidden while the link is still hovered, without a move that would clear hoverRow. Opening
    // has to reset it, or the underline would show with no mouse over the link.
    overlay->hide();
    overlay->open();
    EXPECT_EQ(overlay->hoverRow, -1) << "reopening starts without a stale hover";
}

TEST(CreditsOverlay, EscapeClosesAndOtherKeysReachTheEditor)
{
    Editor editor;
    editor.resize(400, 300);
    zdpui::CreditsOverlay* overlay = zdpui::attachCredits(&editor, mixedCredits(), QColor(), nullptr);
    editor.show();
    overlay->open();
    // Sent to the overlay, not to the editor: it reaches the editor's list by way of Qt's parent
    // propagation after the overlay ignores it.
    key(*overlay, Qt::Key_A);
    EXPECT_EQ(editor.keys, QList<int>{Qt::Key_A});
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(key(*overlay, Qt::Key_Escape));
    EXPECT_FALSE(overlay->isVisible());
    // Needed beside the accepted result above, which would also be true had the editor taken the
    // key.
    EXPECT_EQ(editor.keys, QList<int>{Qt::Key_A}) << "Escape stays with the card";
}

TEST(CreditsOverlay, LogoOpensTheCardAboveTheEditor)
{
    Editor editor;
    editor.resize(520, 360);
    auto* logo = new zdpui::Logo(QStringLiteral(":/gate/logo.svg"), &editor);
    new QWidget(&editor);
    zdpui::CreditsOverlay* overlay =
        zdpui::attachCredits(&editor, zdpui::creditsForUid("ondrel.gate", "Ondrel Gate"), QColor(), logo);
    new QWidget(&editor); // built after the overlay, so above it until it is raised
    EXPECT_TRUE(logo->clickable);
    EXPECT_EQ(logo->toolTip(), QStringLiteral("Credits"));
    EXPECT_EQ(logo->cursor().shape(), Qt::PointingHandCursor);
    editor.show();

    // No layout sizes the logo here, so it gets its hint first and the click at (5, 5) falls
    // inside it.
    logo->resize(logo->sizeHint());
    click(*logo, QPointF(5, 5));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), editor.rect());
    // In Qt, raising a widget moves it to the end of its parent's child list, so the last child is
    // the topmost one.
    EXPECT_EQ(editor.children().last(), overlay) << "raised above its siblings";
    // Asks the editor for its focused child, which works even when the window is not the active
    // one on an offscreen platform.
    EXPECT_EQ(editor.focusWidget(), overlay);

    // Resizing while shown re-centres the card on the next paint.
    const QRectF before = overlay->cardRect();
    editor.resize(720, 460);
    const QRectF after = overlay->cardRect();
    // Half of each growth: (720 - 520) / 2 = 100 and (460 - 360) / 2 = 50. Both are whole numbers,
    // so rounding the position down does not disturb the difference.
    EXPECT_DOUBLE_EQ(after.x() - before.x(), 100);
    EXPECT_DOUBLE_EQ(after.y() - before.y(), 50);
    // Asking for cardRect computes the new place but leaves the rows stale. The paint triggered by
    // render rebuilds them and clears the flag.
    EXPECT_TRUE(overlay->dirty);
    render(*overlay);
    EXPECT_FALSE(overlay->dirty);

    delete overlay;
    click(*logo, QPointF(5, 5)); // the logo outlives the card harmlessly
}

TEST(CreditsOverlay, DimsByPaletteAndDrawsAnOpaqueCard)
{
    struct Case {
        const char* name;
        QPalette palette;
        QColor dim;
    };
    // The dim is near black under both palettes, with a slight blue tint under the light one, and
    // has the same alpha of 170.
    const Case cases[] = {
        {"credits_light", lightPalette(), QColor(20, 20, 26, 170)},
        {"credits_dark", darkPalette(), QColor(0, 0, 0, 170)},
    };
    for (const Case& c : cases) {
        QWidget editor;
        editor.setPalette(c.palette);
        editor.resize(560, 340);
        zdpui::CreditsOverlay* overlay = zdpui::attachCredits(
            &editor, zdpui::creditsForUid("ondrel.compressor", "Ondrel Compressor"), QColor(), nullptr);
        overlay->open();
        const QImage image = render(*overlay, c.name);
        // pixel gives the stored premultiplied value, whereas pixelColor would divide the alpha
        // out again. Colours are therefore expected scaled by 170 / 255: the light palette's red
        // of 20 becomes 13 and its blue of 26 becomes 17.
        const QColor corner = QColor::fromRgba(image.pixel(2, 2)); // premultiplied
        EXPECT_NEAR(corner.alpha(), 170, 1) << c.name;
        EXPECT_NEAR(corner.red(), c.dim.red() * 170 / 255, 1) << c.name;
        EXPECT_NEAR(corner.blue(), c.dim.blue() * 170 / 255, 1) << c.name;

        const QRectF card = overlay->cardRect();
        const zdpui::Material m = zdpui::materialFrom(c.palette, QColor());
        // 30 image pixels are 15 widget units in from the right edge, within the 16-unit padding,
        // so no text is sampled.
        const QColor inside = image.pixelColor(int(card.right() * 2) - 30, int(card.center().y() * 2));
        EXPECT_EQ(inside.alpha(), 255) << c.name;
        // Brightness is compared with a tolerance of 8, which leaves room for shading on the
        // card's surface.
        EXPECT_NEAR(zdpui::luma(inside), zdpui::luma(m.window), 8) << c.name;
    }
}

TEST(CreditsButton, OpensItsCardAndHighlightsOnHover)
{
    QWidget editor;
    editor.setPalette(lightPalette());
    editor.resize(400, 260);
    zdpui::CreditsOverlay* overlay = zdpui::attachCredits(
        &editor, zdpui::creditsForUid("ondrel.compressor", "Ondrel Compressor"), QColor(0, 150, 136), nullptr);
    auto* button = new zdpui::CreditsButton(overlay, QColor(0, 150, 136), &editor);
    EXPECT_EQ(button->sizeHint(), QSize(18, 18));
    EXPECT_EQ(button->minimumSize(), QSize(18, 18));
    EXPECT_EQ(button->maximumSize(), QSize(18, 18));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Credits"));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    editor.show();

    const QImage idle = render(*button, "credits_button_light");
    // Enter and leave are sent by hand, since no real pointer moves over the button in the test.
    QEnterEvent enter(QPointF(9, 9), QPointF(9, 9), button->mapToGlobal(QPointF(9, 9)));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->hovered);
    const QImage hot = render(*button, "credits_button_hover_light");
    EXPECT_NE(idle, hot);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->hovered);

    mouse(*button, QEvent::MouseButtonPress, QPointF(9, 9));
    // The button is 18 wide, so a release at x = 30 lies outside it. Opening is decided on
    // release, and sliding off before letting go cancels the click.
    mouse(*button, QEvent::MouseButtonRelease, QPointF(30, 9));
    EXPECT_FALSE(overlay->isVisible()) << "released outside: no click";
    click(*button, QPointF(9, 9), Qt::RightButton);
    EXPECT_FALSE(overlay->isVisible());
    click(*button, QPointF(9, 9));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), editor.rect());

    delete overlay;
    // The button does not own the card and must notice its deletion. Its pointer reads null
    // afterwards, which the last click relies on.
    EXPECT_EQ(button->overlay, nullptr);
    click(*button, QPointF(9, 9)); // nothing left to open, nothing breaks
}

TEST(BundleLogos, WordMarksRenderWithoutFonts)
{
    struct Case {
        const char* path;
        const char* shot;
    };
    const Case cases[] = {{":/compressor/logo.svg", "logo_compressor"}, {":/gate/logo.svg", "logo_gate"}};
    for (const Case& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.path;
        const QByteArray svg = file.readAll();
        EXPECT_FALSE(svg.contains("<text")) << "outlines only, so no font is needed";
        EXPECT_LT(svg.size(), 8000);

        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid()) << c.path;
        const QSizeF size = renderer.defaultSize();
        EXPECT_GT(size.width(), 4 * size.height()) << "a one-line word mark";

        // Tinted the way the editors draw lockups: the mark's coverage in the tint, nothing else.
        const QColor tint(232, 232, 236);
        const QImage image = zdpui::lockupPixmap(path, 26, tint, 2.0).toImage();
        ASSERT_FALSE(image.isNull());
        // A height of 26 at a device pixel ratio of 2 makes 52 image pixels.
        EXPECT_EQ(image.height(), 52);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                // Only fully covered pixels are compared. On partly covered edges, premultiplied
                // rounding can shift the colour slightly away from the tint.
                if (px.alpha() == 255) {
                    ++ink;
                    EXPECT_EQ(px.rgb(), tint.rgb());
                }
            }
        // At least a twentieth of the area must be solid: for a 200 by 52 image, more than 520
        // pixels. Without this, an empty image would pass the loop above with nothing compared.
        EXPECT_GT(ink, image.width() * image.height() / 20) << c.path;

        const QByteArray dir = qgetenv("ONDREL_UI_SHOTS");
        if (!dir.isEmpty()) {
            // Two strips for viewing by eye: the untinted mark on a light ground above, the tinted
            // one on a dark ground below. With an image 52 high the sheet is 2 * 52 + 60 = 164,
            // and the dark strip runs from 92 to 164.
            QImage sheet(image.width() + 40, image.height() * 2 + 60, QImage::Format_ARGB32);
            sheet.fill(QColor(236, 236, 240));
            QPainter p(&sheet);
            renderer.render(&p, QRectF(20, 20, image.width(), image.height()));
            p.fillRect(0, image.height() + 40, sheet.width(), image.height() + 20, QColor(34, 35, 40));
            p.drawImage(QRectF(20, image.height() + 50, image.width(), image.height()), image);
            p.end();
            sheet.save(QString::fromLocal8Bit(dir) + '/' + QString::fromLatin1(c.shot) + ".png");
        }
    }
}

} // namespace kit_test::credits

#include "CreditsTest.moc"
