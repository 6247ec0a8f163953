// The drum computer's panel as a user meets it, offscreen with real widgets
// over a real plug-in: size, name and tags, the controls' places and drag
// ranges, the value tags, LEDs lit for 110 ms per hit, the kit display's
// segments, the kit buttons and menu, the folder dialog and warning answered
// from inside their own event loops, a detached editor left harmless, and the
// credits card.
#include "RzEditor.h"
#include "CreditsButton.h"
#include "CreditsOverlay.h"
#include "RefusedFiles.h"
#include "RzLayout.h"
#include "RzRig.h"
#include "TaggedControls.h"
#include "TimerTick.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace rzeditor_test {
namespace {

using namespace rzcomp;
namespace L = rzcomp::layout;

// The host application's settings live in a directory of the test's own, and
// every test starts without a default or last kit folder.
struct Settings {
    Settings()
    {
        static QTemporaryDir dir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        QSettings().clear();
    }
    ~Settings() { QSettings().clear(); }
};

class RzEditorTest : public ::testing::Test {
protected:
    RzEditorTest() : parent(std::make_unique<QWidget>()), plugin(new RzPlugin(&host)) { plugin->prepare(48000, 256); }
    ~RzEditorTest() override
    {
        if (plugin)
            plugin->destroy();
    }

    RzEditor* open()
    {
        auto* e = static_cast<RzEditor*>(plugin->createEditor(parent.get()));
        parent->resize(e->sizeHint());
        parent->show();
        return e;
    }

    void block()
    {
        std::vector<float> l(256), r(256);
        float* out[2] = {l.data(), r.data()};
        plugin->process(nullptr, out, 256);
    }

    // A folder with a kick (and, when asked, a snare) named after the voice.
    void writeKit(const rztest::TempDir& dir, bool snare = false)
    {
        std::vector<float> x(4800);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * float(std::sin(2 * M_PI * 100.0 * double(i) / 48000.0));
        rztest::writeWav(dir.file("kick.wav"), x, 48000);
        if (snare)
            rztest::writeWav(dir.file("Snare.wav"), x, 48000);
    }

    int changesOf(uint32_t id) const
    {
        int n = 0;
        for (const auto& c : host.changes)
            n += c.id == id;
        return n;
    }

    Settings settings;
    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    RzPlugin* plugin;
};

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, QPointF(w->mapToGlobal(QPoint(0, 0))) + at, button, held, mods);
    QApplication::sendEvent(w, &e);
}

// A press, a move by `dy` (negative is up) and a release, in the control's
// own coordinates from point `at`.
void drag(QWidget* w, QPointF at, double dy, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, at, mods);
    mouse(w, QEvent::MouseMove, at + QPointF(0, dy), mods);
    mouse(w, QEvent::MouseButtonRelease, at + QPointF(0, dy), mods);
}

QPointF middle(QWidget* w)
{
    return QRectF(w->rect()).center();
}

// A point in the editor's coordinates as a point of control w.
QPointF local(QWidget* w, double x, double y)
{
    return QPointF(x - w->x(), y - w->y());
}

bool litRed(const QColor& c)
{
    return c.red() >= 230 && c.green() <= 90;
}

// Which of a digit's seven segments are lit on the rendered panel, as a mask
// (bit 0 top, 1 top right, 2 bottom right, 3 bottom, 4 bottom left, 5 top
// left, 6 middle), sampled at each segment's centre. The places are worked
// out here, not taken from the editor, so a misplaced segment fails.
int litSegments(const QImage& image, const L::DigitPlace& d)
{
    const double t = d.thickness;
    const double s = d.h / 2 - 1.5 * t;
    const QRectF segments[7] = {
        {d.x + t, d.y, d.w - 2 * t, t},
        {d.x + d.w - t, d.y + t, t, s},
        {d.x + d.w - t, d.y + d.h / 2 + t / 2, t, s},
        {d.x + t, d.y + d.h - t, d.w - 2 * t, t},
        {d.x, d.y + d.h / 2 + t / 2, t, s},
        {d.x, d.y + t, t, s},
        {d.x + t, d.y + d.h / 2 - t / 2, d.w - 2 * t, t},
    };
    int mask = 0;
    for (int i = 0; i < 7; ++i) {
        const QPointF c = segments[i].center();
        if (litRed(image.pixelColor(int(c.x()), int(c.y()))))
            mask |= 1 << i;
    }
    return mask;
}

int litKitDigits(RzEditor* e, int digit)
{
    return litSegments(e->grab().toImage(), L::kKitDigits[digit]);
}

TEST_F(RzEditorTest, FixedSizeNameAndHostTags)
{
    RzEditor* e = open();
    EXPECT_EQ(e->objectName(), "RzRoot");
    EXPECT_EQ(e->minimumSize(), QSize(1000, 533));
    EXPECT_EQ(e->maximumSize(), QSize(1000, 533));
    EXPECT_EQ(e->sizeHint(), QSize(1000, 533));

    // Level, Pan and Tune per voice and Shuffle, Grit, Room, Gate, Volume:
    // one control each; Room Send, Kit, Velocity and Revision none.
    const std::vector<int> tagged = ondrel::testfix::tagCounts(e, 128);
    for (uint32_t id = 0; id < 128; ++id) {
        const bool panel = (id < 120 && id % 8 < 3) || (id >= 121 && id <= 125);
        EXPECT_EQ(tagged[id], panel ? 1 : 0) << "id " << id;
    }
    const struct {
        uint32_t id;
        const char* name;
    } names[] = {{0, "Kick Level"}, {9, "Snare Pan"}, {114, "Cabasa Tune"}, {121, "Shuffle"}, {125, "Volume"}};
    for (const auto& n : names)
        EXPECT_EQ(ondrel::testfix::controlOf(e, n.id)->property("zdpParamName").toString(), n.name);
    for (RzPad* pad : e->pads)
        EXPECT_FALSE(pad->property("zdpParamId").isValid());
    EXPECT_EQ(e->pads.size(), 15u);
    EXPECT_EQ(e->knobs.size(), 34u);
    EXPECT_EQ(e->faders.size(), 15u);
}

TEST_F(RzEditorTest, ControlsLieWhereTheLayoutPutsThem)
{
    RzEditor* e = open();
    // Knob: c = round(x), m = round(y), e = ceil(radius), corners
    // (c - e - 3, m - e - 3) and (c + e + 2, m + e + 2).
    EXPECT_EQ(e->knobs[0]->geometry(), QRect(QPoint(82, 167), QPoint(111, 196)));
    EXPECT_EQ(e->knobs[33]->geometry(), QRect(QPoint(864, 64), QPoint(919, 119)));
    // Fader: left = round(x) - (ceil(cap width) + 12) / 2, from
    // floor(266.04 - 17.29) - 2 to ceil(351.55 + 17.21) + 7.
    EXPECT_EQ(e->faders[0]->geometry(), QRect(QPoint(78, 246), QPoint(116, 376)));
    EXPECT_EQ(e->faders[6]->geometry(), QRect(QPoint(423, 246), QPoint(460, 376)));
    // Pads and the shuffle display at their rectangles aligned outwards.
    EXPECT_EQ(e->pads[0]->geometry(), QRect(QPoint(76, 400), QPoint(123, 466)));
    EXPECT_EQ(e->shuffle->geometry(), QRect(QPoint(603, 74), QPoint(651, 107)));
    EXPECT_EQ(e->pads[3]->toolTip(), "Hat");

    // Tags are 112 x 22 above their control.
    EXPECT_EQ(e->tagRect(1), QRect(QPoint(40, 144), QPoint(151, 165)));
    EXPECT_EQ(e->tagRect(0), QRect(QPoint(41, 232), QPoint(152, 253)));
    EXPECT_EQ(e->tagRect(121), QRect(QPoint(571, 109), QPoint(682, 130)));
    EXPECT_TRUE(e->tagRect(3).isEmpty());
}

// The "Studio" and "Dry" kits play recordings rendered from the Fluid (R3)
// SoundFont: the credits card, opened by its button, names it with its
// copyright and licence, and the bundle carries the licence word for word as
// Debian's fluid-soundfont-gm states it.
TEST_F(RzEditorTest, CreditsCarryTheSoundFontsCopyrightAndLicence)
{
    RzEditor* e = open();
    ASSERT_NE(e->credits, nullptr);
    ASSERT_NE(e->creditsButton, nullptr);
    EXPECT_EQ(e->creditsButton->geometry(), QRect(L::kCreditsX, L::kCreditsY, 18, 18));
    EXPECT_FALSE(e->credits->isVisible());
    mouse(e->creditsButton, QEvent::MouseButtonPress, middle(e->creditsButton));
    mouse(e->creditsButton, QEvent::MouseButtonRelease, middle(e->creditsButton));
    EXPECT_TRUE(e->credits->isVisible());

    QString card = e->credits->credits.title;
    for (const zdpui::Credit& row : e->credits->credits.rows)
        card += "\n" + row.role + "\n" + row.name;
    card += "\n" + e->credits->credits.footer;
    EXPECT_TRUE(card.contains("Design and code\nOndrel")) << card.toStdString();
    EXPECT_TRUE(card.contains("Fluid (R3) SoundFont")) << card.toStdString();
    EXPECT_TRUE(card.contains("2000-2002, 2008 Frank Wen")) << card.toStdString();
    EXPECT_TRUE(card.contains("MIT license")) << card.toStdString();

    QFile debian("/usr/share/doc/fluid-soundfont-gm/copyright");
    ASSERT_TRUE(debian.open(QIODevice::ReadOnly)) << "fluid-soundfont-gm is installed by tools/setup.sh";
    // Compared with every run of white space made one blank.
    const QString stated = QString::fromUtf8(debian.readAll()).simplified();
    const QString end = "OTHER DEALINGS IN THE SOFTWARE.";
    const qsizetype from = stated.indexOf("Permission is hereby granted");
    const qsizetype to = stated.indexOf(end);
    ASSERT_TRUE(from >= 0 && to > from);
    const QString licence = stated.mid(from, to + end.size() - from);
    QFile notice(":/rzlib/FluidR3_GM-LICENSE.txt");
    ASSERT_TRUE(notice.open(QIODevice::ReadOnly));
    const QString bundled = QString::fromUtf8(notice.readAll()).simplified();
    EXPECT_TRUE(bundled.contains(licence));
    EXPECT_TRUE(bundled.contains("Copyright (c) 2000-2002, 2008 Frank Wen"));
}

TEST_F(RzEditorTest, ArtComesAtTheLayoutsSizes)
{
    RzEditor* e = open();
    e->ensureArt();
    const double widths[5] = {26.5, 26.5, 26.0, 26.0, 26.0};
    for (int f = 0; f < 5; ++f) {
        const QPixmap& cap = e->capSprite(f);
        ASSERT_FALSE(cap.isNull()) << f;
        EXPECT_EQ(cap.size(), QSize(int(std::lround(widths[f])), 35)) << f;
    }
    EXPECT_EQ(&e->capSprite(9), &e->capSprite(4));
    EXPECT_EQ(&e->capSprite(-1), &e->capSprite(0));
    EXPECT_FALSE(uiFamily().isEmpty());
    // The bitmap fills the panel: no black left where it lies.
    const QImage shot = e->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(1000, 533));
    EXPECT_NE(shot.pixelColor(500, 300), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(990, 520), QColor(Qt::black));
}

TEST_F(RzEditorTest, KnobsDragOver170PixelsAnd800WithShift)
{
    RzEditor* e = open();
    auto* grit = ondrel::testfix::control<RzKnob>(e, kGritId);
    ASSERT_NE(grit, nullptr);
    plugin->setParameter(kGritId, 0.0f);
    e->refreshControls();
    drag(grit, middle(grit), -85);
    EXPECT_NEAR(plugin->getParameter(kGritId), 0.5f, 1e-6f);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, kGritId);
    EXPECT_NEAR(host.changes.back().value, 0.5f, 1e-6f);
    drag(grit, middle(grit), 400, Qt::ShiftModifier);
    EXPECT_NEAR(plugin->getParameter(kGritId), 0.0f, 1e-6f);
    drag(grit, middle(grit), -1000);
    EXPECT_EQ(plugin->getParameter(kGritId), 1.0f);

    // Volume: -60..6 dB; one wheel notch is 1/50 of the range.
    auto* volume = ondrel::testfix::control<RzKnob>(e, kVolumeId);
    QWheelEvent wheel(middle(volume), volume->mapToGlobal(middle(volume)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(volume, &wheel);
    EXPECT_NEAR(plugin->getParameter(kVolumeId), -66.0f / 50, 1e-5f);
}

TEST_F(RzEditorTest, DoubleClickOnVolumeRestoresZeroDbAndReportsItOnce)
{
    RzEditor* e = open();
    plugin->setParameter(kVolumeId, -12.0f);
    e->refreshControls();
    auto* volume = ondrel::testfix::control<RzKnob>(e, kVolumeId);
    const QPointF at = middle(volume);
    mouse(volume, QEvent::MouseButtonPress, at);
    mouse(volume, QEvent::MouseButtonRelease, at);
    mouse(volume, QEvent::MouseButtonDblClick, at);
    mouse(volume, QEvent::MouseButtonRelease, at);
    EXPECT_EQ(plugin->getParameter(kVolumeId), 0.0f);
    EXPECT_EQ(changesOf(kVolumeId), 1);

    // Control-click at the default changes nothing.
    mouse(volume, QEvent::MouseButtonPress, at, Qt::ControlModifier);
    EXPECT_EQ(changesOf(kVolumeId), 1);
}

TEST_F(RzEditorTest, FadersTravel85Point51PixelsAndJumpToAFarPointer)
{
    RzEditor* e = open();
    RzFader* kick = e->faders[0];
    plugin->setParameter(voiceParamId(0, kLevel), -60.0f);
    e->refreshControls();
    EXPECT_DOUBLE_EQ(kick->capCentre().y(), L::kFaderBottom);

    // From the cap: the 66 dB range over the 85.51 px travel, a quarter as
    // fast with Shift.
    drag(kick, local(kick, 97.2, L::kFaderBottom), -43);
    const double up = -60 + 66 * 43 / 85.51;
    EXPECT_NEAR(plugin->getParameter(0), up, 1e-3);
    drag(kick, local(kick, 97.2, kick->capCentre().y()), 43, Qt::ShiftModifier);
    EXPECT_NEAR(plugin->getParameter(0), up - 66 * 43 / (85.51 * 4), 1e-3);

    // A press far above the cap jumps to the pointer first.
    mouse(kick, QEvent::MouseButtonPress, local(kick, 97.2, L::kFaderTop));
    mouse(kick, QEvent::MouseButtonRelease, local(kick, 97.2, L::kFaderTop));
    EXPECT_NEAR(plugin->getParameter(0), 6.0f, 1e-4f);
    // Within 17.25 px of the cap a press only grabs it.
    mouse(kick, QEvent::MouseButtonPress, local(kick, 97.2, L::kFaderTop + 17));
    mouse(kick, QEvent::MouseButtonRelease, local(kick, 97.2, L::kFaderTop + 17));
    EXPECT_NEAR(plugin->getParameter(0), 6.0f, 1e-4f);
}

TEST_F(RzEditorTest, ControlPressOnAFaderAtItsDefaultChangesNothingAndStartsNoDrag)
{
    RzEditor* e = open();
    RzFader* snare = e->faders[1];
    const QPointF cap = local(snare, snare->capCentre().x(), snare->capCentre().y());
    mouse(snare, QEvent::MouseButtonPress, cap, Qt::ControlModifier);
    EXPECT_FALSE(snare->dragging());
    mouse(snare, QEvent::MouseMove, cap + QPointF(0, -40), Qt::ControlModifier);
    mouse(snare, QEvent::MouseButtonRelease, cap + QPointF(0, -40), Qt::ControlModifier);
    EXPECT_EQ(plugin->getParameter(voiceParamId(1, kLevel)), -5.0f);
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(RzEditorTest, ShuffleDragsSixPixelsPerPercent)
{
    RzEditor* e = open();
    drag(e->shuffle, middle(e->shuffle), -60);
    EXPECT_EQ(plugin->getParameter(kShuffleId), 60.0f);
    EXPECT_EQ(host.changes.back().id, kShuffleId);
    EXPECT_EQ(host.changes.back().value, 60.0f);
    drag(e->shuffle, middle(e->shuffle), -1000);
    EXPECT_EQ(plugin->getParameter(kShuffleId), 75.0f);
    mouse(e->shuffle, QEvent::MouseButtonDblClick, middle(e->shuffle));
    EXPECT_EQ(plugin->getParameter(kShuffleId), 50.0f);
}

TEST_F(RzEditorTest, TagTexts)
{
    RzEditor* e = open();
    const struct {
        uint32_t id;
        float value;
        const char* text;
    } cases[] = {
        {1, -0.004f, "Kick Centre"}, {1, -0.35f, "Kick 35 L"},     {9, 1.0f, "Snare 100 R"},
        {2, 0.0f, "Kick 0.0 st"},    {10, 3.0f, "Snare +3.0 st"},  {18, -12.0f, "Side Stick -12.0 st"},
        {0, -60.0f, "Kick Off"},     {0, -3.0f, "Kick -3.0 dB"},   {kShuffleId, 50.4f, "Straight"},
        {kShuffleId, 62.6f, "63%"},  {kGritId, 0.0f, "Clean"},     {kGritId, 0.5f, "Grit 50%"},
        {kRoomId, 0.0f, "Room off"}, {kRoomId, 0.25f, "Room 25%"}, {kGateId, 0.0f, "120 ms"},
        {kGateId, 1.0f, "1500 ms"},  {kVolumeId, 0.0f, "0.0 dB"},  {kVolumeId, -6.5f, "-6.5 dB"},
        {2, -0.04f, "Kick 0.0 st"},  {0, -0.04f, "Kick 0.0 dB"},   {kVolumeId, -0.04f, "0.0 dB"},
    };
    for (const auto& c : cases) {
        plugin->setParameter(c.id, c.value);
        EXPECT_EQ(e->tagText(int(c.id)), c.text) << c.id << " at " << c.value;
    }
    EXPECT_EQ(e->tagText(3), "");
    EXPECT_EQ(e->tagText(kKitId), "");
}

TEST_F(RzEditorTest, HoverMakesAControlHotAndLeavingClearsIt)
{
    RzEditor* e = open();
    auto* room = ondrel::testfix::control<RzKnob>(e, kRoomId);
    QEnterEvent enter(middle(room), middle(room), room->mapToGlobal(middle(room)));
    QApplication::sendEvent(room, &enter);
    EXPECT_EQ(e->hot(), int(kRoomId));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(room, &leave);
    EXPECT_EQ(e->hot(), -1);
    // Dragging keeps it hot after leaving until the release.
    mouse(room, QEvent::MouseButtonPress, middle(room));
    QApplication::sendEvent(room, &leave);
    EXPECT_EQ(e->hot(), int(kRoomId));
    mouse(room, QEvent::MouseButtonRelease, middle(room));
    EXPECT_EQ(e->hot(), -1);
}

TEST_F(RzEditorTest, LedsLight110MsPerHitAndHitsBeforeOpeningDoNotFlash)
{
    plugin->padHit(0);
    block();
    ASSERT_EQ(plugin->hitCount(0), 1);
    RzEditor* e = open();
    int64_t now = 0; // the editor's milliseconds, moved by the test
    e->setClock([&now] { return now; });
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_FALSE(e->ledLit(0));
    const QPoint led(int(L::kLedX[0]), int(L::kLedY));
    EXPECT_FALSE(litRed(e->grab().toImage().pixelColor(led)));

    // A click on the pad reaches the plug-in, which plays it at the next block.
    mouse(e->pads[0], QEvent::MouseButtonPress, middle(e->pads[0]));
    EXPECT_TRUE(e->pads[0]->pressed());
    mouse(e->pads[0], QEvent::MouseButtonRelease, middle(e->pads[0]));
    block();
    EXPECT_EQ(plugin->hitCount(0), 2);
    now = 1000;
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_TRUE(e->ledLit(0));
    EXPECT_FALSE(e->ledLit(1));
    now = 1109;
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_TRUE(e->ledLit(0));
    // Painted lit until the next tick that finds the time passed.
    const QColor lit = e->grab().toImage().pixelColor(led);
    EXPECT_GE(lit.red(), 230);
    EXPECT_GE(lit.green(), 60);
    now = 1110;
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_FALSE(e->ledLit(0));
    EXPECT_FALSE(litRed(e->grab().toImage().pixelColor(led)));
}

TEST_F(RzEditorTest, KitDisplayShowsTheKitInSevenSegments)
{
    rztest::TempDir matched, unmatched;
    writeKit(matched);
    RzEditor* e = open();
    // The segment masks of '0'..'3', 'U' and '-'.
    const int zero = 0x3F, one = 0x06, two = 0x5B, three = 0x4F, u = 0x3E, dash = 0x40;
    const struct {
        float kit;
        const std::string* folder;
        const char* text;
        int first, second;
    } cases[] = {
        {0, nullptr, "01", zero, one},    {1, nullptr, "02", zero, two},          {2, nullptr, "03", zero, three},
        {3, &matched.path, "U1", u, one}, {3, &unmatched.path, "--", dash, dash},
    };
    for (const auto& c : cases) {
        if (c.folder)
            plugin->setKitFolder(*c.folder, nullptr);
        plugin->setParameter(kKitId, c.kit);
        ondrel::testfix::tickTimer(*e->timer());
        EXPECT_EQ(e->kitText(), c.text);
        EXPECT_EQ(litKitDigits(e, 0), c.first) << c.text;
        EXPECT_EQ(litKitDigits(e, 1), c.second) << c.text;
    }

    // The shuffle display: the rounded value.
    plugin->setParameter(kShuffleId, 62.6f);
    ondrel::testfix::tickTimer(*e->timer());
    const QImage shot = e->grab().toImage();
    EXPECT_EQ(litSegments(shot, L::kShuffleDigits[0]), 0x7D);
    EXPECT_EQ(litSegments(shot, L::kShuffleDigits[1]), three);
}

TEST_F(RzEditorTest, KitButtonsWrapThroughTheFolderKitOnlyWhenAFolderIsSet)
{
    RzEditor* e = open();
    const auto press = [e](const L::Rect& r) {
        mouse(e, QEvent::MouseButtonPress, QPointF(r.x + r.w / 2, r.y + r.h / 2));
        return e->kitText();
    };
    plugin->setParameter(kKitId, 2);
    EXPECT_EQ(press(L::kKitUp), "01");
    EXPECT_EQ(press(L::kKitDown), "03");
    EXPECT_EQ(host.changes.back().id, kKitId);
    EXPECT_EQ(host.changes.back().value, 2.0f);

    rztest::TempDir dir;
    writeKit(dir);
    plugin->setKitFolder(dir.path, nullptr);
    EXPECT_EQ(press(L::kKitUp), "U1");
    EXPECT_EQ(press(L::kKitUp), "01");
    EXPECT_EQ(press(L::kKitDown), "U1");
    e->stepKit(-5);
    EXPECT_EQ(e->kitText(), "03");
}

// The entries of the kit menu as text, data and checked state.
struct Entry {
    QString text;
    int data;
    bool checkable, checked;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(RzEditor* e)
{
    QMenu menu;
    e->fillKitMenu(menu);
    std::vector<Entry> out;
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            out.push_back({a->text(), a->data().toInt(), a->isCheckable(), a->isChecked()});
    return out;
}

TEST_F(RzEditorTest, KitMenuListsTheKitsTheFolderAndTheDefaultChoice)
{
    RzEditor* e = open();
    plugin->setParameter(kKitId, 1);
    const std::vector<Entry> plain = {{"80s", 0, true, false},
                                      {"Studio", 1, true, true},
                                      {"Dry", 2, true, false},
                                      {"Load a Kit From a Folder...", -1, false, false}};
    EXPECT_EQ(entries(e), plain);

    rztest::TempDir dir;
    writeKit(dir, true);
    ASSERT_TRUE(plugin->setKitFolder(dir.path, nullptr));
    plugin->setParameter(kKitId, 3);
    const QString name = QFileInfo(QString::fromStdString(dir.path)).fileName();
    std::vector<Entry> loaded = {{"80s", 0, true, false},
                                 {"Studio", 1, true, false},
                                 {"Dry", 2, true, false},
                                 {name + " (2 of 15 sounds)", 3, true, true},
                                 {"Load a Kit From a Folder...", -1, false, false},
                                 {"Start New RZ-40s on This Folder", -2, true, false}};
    EXPECT_EQ(entries(e), loaded);
    e->applyKitChoice(-2, true);
    EXPECT_EQ(rzDefaultKitFolder(), dir.path);
    loaded.back().checked = true;
    EXPECT_EQ(entries(e), loaded);
    e->applyKitChoice(-2, false);
    EXPECT_EQ(rzDefaultKitFolder(), "");

    rztest::TempDir empty;
    plugin->setKitFolder(empty.path, nullptr);
    const QString emptyName = QFileInfo(QString::fromStdString(empty.path)).fileName();
    const std::vector<Entry> missing = {{"80s", 0, true, false},
                                        {"Studio", 1, true, false},
                                        {"Dry", 2, true, false},
                                        {emptyName + " (folder not found)", 3, true, true},
                                        {"Load a Kit From a Folder...", -1, false, false}};
    EXPECT_EQ(entries(e), missing);
}

// Chooses the entry titled `text` of the popup menu once it is open.
void chooseWhenOpen(const QString& text)
{
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                menu->setActiveAction(a);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
}

TEST_F(RzEditorTest, ClickOnTheKitDisplayOpensTheMenuAndItsChoiceReachesThePlugin)
{
    RzEditor* e = open();
    chooseWhenOpen("Dry");
    mouse(e, QEvent::MouseButtonPress, QPointF(520, 90));
    EXPECT_EQ(plugin->getParameter(kKitId), 2.0f);
    EXPECT_EQ(host.changes.back().id, kKitId);
    EXPECT_EQ(host.changes.back().value, 2.0f);

    // Closed by the host while the menu is open: the choice is dropped.
    QTimer::singleShot(0, [this] { plugin->editorClosed(); });
    chooseWhenOpen("Studio");
    e->openKitMenu(e->mapToGlobal(QPoint(505, 107)));
    EXPECT_EQ(plugin->getParameter(kKitId), 2.0f);
    EXPECT_EQ(e->plugin(), nullptr);
    delete e;
}

TEST_F(RzEditorTest, PluginDestroyedWhileTheMenuIsOpenLeavesNothingBehind)
{
    RzEditor* e = open();
    const QPointer<RzEditor> alive(e);
    QTimer::singleShot(0, [this] {
        plugin->destroy();
        plugin = nullptr;
    });
    chooseWhenOpen("Studio");
    e->openKitMenu(e->mapToGlobal(QPoint(505, 107)));
    EXPECT_EQ(plugin, nullptr);
    EXPECT_TRUE(alive.isNull());
}

// The folder dialog the editor has open, or null.
QFileDialog* openDialog(RzEditor* e)
{
    for (QFileDialog* dialog : e->findChildren<QFileDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Answers the open folder dialog with `path`, as a user choosing it would.
void answer(QFileDialog* dialog, const std::string& path)
{
    dialog->setDirectory(QString::fromStdString(path));
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept");
}

TEST_F(RzEditorTest, FolderDialogDoesNotBlockAndTheChosenFolderBecomesTheKit)
{
    rztest::TempDir dir;
    writeKit(dir);
    QSettings().setValue("OndrelDrumComputer/lastFolder", QString::fromStdString(dir.path));
    RzEditor* e = open();
    e->chooseKitFolder();
    // Back here with the dialog still open: it never waits in a loop of its own.
    QFileDialog* dialog = openDialog(e);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Load a Kit From a Folder");
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(dir.path));
    e->chooseKitFolder();
    EXPECT_EQ(openDialog(e), dialog) << "one dialog at a time";
    answer(dialog, dir.path);
    EXPECT_EQ(plugin->kitFolder(), dir.path);
    EXPECT_EQ(plugin->getParameter(kKitId), 3.0f);
    EXPECT_EQ(plugin->getParameter(kRevisionId), 1.0f);
    EXPECT_EQ(changesOf(kKitId), 1);
    EXPECT_EQ(changesOf(kRevisionId), 1);
    EXPECT_EQ(QSettings().value("OndrelDrumComputer/lastFolder").toString(), QString::fromStdString(dir.path));
    EXPECT_EQ(e->kitText(), "U1");

    // Cancelled: nothing changes.
    e->chooseKitFolder();
    openDialog(e)->reject();
    EXPECT_EQ(plugin->getParameter(kRevisionId), 1.0f);
}

// A refused folder, chosen in the dialog or handed over as a path, is
// reported in a warning and changes nothing else: the folder kit, the Kit
// value and the saved state stay, and a FIFO blocks nobody.
TEST_F(RzEditorTest, RefusedFoldersAreReportedInAWarningAndKeepTheKit)
{
    rztest::TempDir kit;
    writeKit(kit);
    rztest::TempDir noDrums;
    rztest::writeWav(noDrums.file("vocal.wav"), std::vector<float>(480, 0.1f), 48000);
    // Named after drums, but text, a header that runs past the end, empty, a
    // FIFO and a folder: none is a recording.
    rztest::TempDir refusedDrums;
    std::ofstream(refusedDrums.file("kick.wav")) << "This is a text file that only has the name of a wave file.\n";
    std::ofstream(refusedDrums.file("snare.wav"), std::ios::binary) << std::string("RIFF\xf0\xff\xff\x7fWAVE", 12);
    std::ofstream{refusedDrums.file("hat.wav")};
    ::mkfifo(refusedDrums.file("clap.wav").c_str(), 0600);
    std::filesystem::create_directory(refusedDrums.file("tom.wav"));
    rztest::TempDir other;
    const std::string fifo = other.file("pipe");
    ::mkfifo(fifo.c_str(), 0600);
    std::ofstream(other.file("plain.txt")) << "not a folder";
    const std::string noDrumsText = "No file in that folder is named after a drum (kick, snare, hat and so on).";

    struct Case {
        std::string folder;
        bool inDialog;
        std::string fifo; // watched while the folder loads
    };
    const Case cases[] = {
        {noDrums.path, true, ""},
        {refusedDrums.path, true, refusedDrums.file("clap.wav")},
        {other.file("gone"), false, ""},
        {other.file("plain.txt"), false, ""},
        {fifo, false, fifo},
    };
    RzEditor* e = open();
    e->loadKitFolder(QString::fromStdString(kit.path));
    ASSERT_EQ(plugin->loadedCount(), 1);
    std::vector<uint8_t> saved(size_t(plugin->saveState(nullptr, 0)));
    plugin->saveState(saved.data(), int(saved.size()));
    const size_t changes = host.changes.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::unique_ptr<ondrel::testfix::FifoWatch> watch;
        if (!c.fifo.empty())
            watch = std::make_unique<ondrel::testfix::FifoWatch>(c.fifo, std::chrono::seconds(60));
        if (c.inDialog) {
            e->chooseKitFolder();
            ASSERT_NE(openDialog(e), nullptr);
            answer(openDialog(e), c.folder);
        } else {
            e->loadKitFolder(QString::fromStdString(c.folder));
        }
        if (watch) {
            EXPECT_FALSE(watch->released()) << "a FIFO blocked the load";
        }
        QMessageBox* box = nullptr;
        for (QMessageBox* b : e->findChildren<QMessageBox*>())
            if (b->isVisible())
                box = b;
        ASSERT_NE(box, nullptr) << "the warning is open and did not wait";
        EXPECT_EQ(box->windowTitle(), "Load Kit");
        EXPECT_EQ(box->text(), QString::fromStdString(noDrumsText));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
        std::vector<uint8_t> after(size_t(plugin->saveState(nullptr, 0)));
        plugin->saveState(after.data(), int(after.size()));
        EXPECT_EQ(after, saved);
        EXPECT_EQ(plugin->kitFolder(), kit.path);
        EXPECT_EQ(plugin->loadedCount(), 1);
        EXPECT_EQ(plugin->getParameter(kKitId), 3.0f);
        EXPECT_EQ(host.changes.size(), changes);
        EXPECT_EQ(e->kitText(), "U1");
    }
}

TEST_F(RzEditorTest, PluginGoneOrEditorClosedWhileTheFolderDialogIsOpenTouchesNothing)
{
    rztest::TempDir dir;
    writeKit(dir);
    RzEditor* e = open();
    e->chooseKitFolder();
    plugin->editorClosed();
    answer(openDialog(e), dir.path);
    EXPECT_EQ(plugin->kitFolder(), "");
    EXPECT_TRUE(host.changes.empty());
    EXPECT_FALSE(e->timer()->isActive());
    delete e;

    RzEditor* second = open();
    second->chooseKitFolder();
    const QPointer<QFileDialog> dialog(openDialog(second));
    ASSERT_FALSE(dialog.isNull());
    const QPointer<RzEditor> alive(second);
    plugin->destroy();
    plugin = nullptr;
    EXPECT_TRUE(alive.isNull()) << "destroy deletes the open editor";
    EXPECT_TRUE(dialog.isNull()) << "and its dialog with it";
}

TEST_F(RzEditorTest, DetachedEditorIgnoresItsTimerAndEveryEdit)
{
    RzEditor* e = open();
    plugin->editorClosed();
    EXPECT_EQ(e->plugin(), nullptr);
    EXPECT_FALSE(e->timer()->isActive());
    // The plug-in ends first; the host deletes the closed editor later.
    plugin->destroy();
    plugin = nullptr;
    drag(e->knobs[33], middle(e->knobs[33]), -50);
    drag(e->faders[0], middle(e->faders[0]), -50);
    mouse(e->pads[0], QEvent::MouseButtonPress, middle(e->pads[0]));
    mouse(e, QEvent::MouseButtonPress, QPointF(568, 81));
    e->chooseKitFolder();
    e->openKitMenu(QPoint());
    e->tick();
    EXPECT_FALSE(e->grab().isNull());
    EXPECT_TRUE(host.changes.empty());
    delete e;
}

TEST_F(RzEditorTest, PollFollowsAutomationOnlyWhileVisible)
{
    RzEditor* e = open();
    plugin->setParameter(kGateId, 0.8f);
    plugin->setParameter(voiceParamId(4, kLevel), -20.0f);
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_EQ(ondrel::testfix::control<RzKnob>(e, kGateId)->value(), 0.8f);
    EXPECT_EQ(e->faders[4]->value(), -20.0f);
    parent->hide();
    plugin->setParameter(kGateId, 0.1f);
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_EQ(ondrel::testfix::control<RzKnob>(e, kGateId)->value(), 0.8f);
}

} // namespace
} // namespace rzeditor_test
