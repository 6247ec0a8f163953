// The wavetable editor page and its widgets, real widgets offscreen: the
// stepper's ladder, the tiles' hit areas and gaps, pen and harmonic edits
// against closed forms, the shape actions, key drags that stop at their
// neighbours, the keyboard, the status line; through the real editor the
// page opened on an oscillator, a commit's position and wave, the export
// written, read back and imported again, a failed export told, and dialogs
// and menus that outlive the plug-in.
#include "EditorFixture.h"
#include "FileDialogAnswer.h"
#include "Gestures.h"
#include "HostServices.h"
#include "MenuDestroy.h"
#include "OndSynthUI.h"
#include "WaveCanvases.h"
#include "WaveEditorPage.h"
#include "WaveTools.h"
#include "YSynthPlugin.h"
#include "wavetable/WaveEdit.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace synthwavepage {
namespace {

using ondsynth::OndSynthUI;
using ysynth::YSynthPlugin;
using ysynth::seaui::FrameCountStepper;
using ysynth::seaui::HarmonicBars;
using ysynth::seaui::KeyTimeline;
using ysynth::seaui::ShapeTiles;
using ysynth::seaui::WaveDrawCanvas;
using ysynth::seaui::WaveEditorPage;
using ysynth::seaui::WaveLink;
namespace wtedit = ysynth::wtedit;
constexpr int N = wtedit::kFrameLength;
constexpr double kPi = std::numbers::pi;

// A table whose frame f is a sine at harmonic f % 7 + 1.
wtedit::Table sines(int frames, const std::string& name = "sines")
{
    wtedit::Table t;
    t.name = name;
    t.frames = frames;
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < N; ++i)
            t.samples.push_back(float(std::sin(2.0 * kPi * (f % 7 + 1) * i / N)));
    return t;
}

struct Commit {
    int frame;
    int frames;
};

// A page of the editor's size under a host widget, opened on a table, with
// every commit and close recorded.
struct PageRig {
    explicit PageRig(wtedit::Table t, int frame = 0)
    {
        host.resize(1280, 716);
        page = new WaveEditorPage(&host);
        page->onCommit = [this](const wtedit::Table& table, int f) { commits.push_back({f, table.frames}); };
        page->onClose = [this] { ++closes; };
        page->onImport = [this] { ++imports; };
        host.show();
        page->open(1, std::move(t), frame, QPixmap());
    }
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(page, &press);
    }
    // Only frames `on` are keys.
    void setKeys(std::initializer_list<int> on)
    {
        page->keys.assign(size_t(page->table.frames), 0);
        for (int k : on)
            page->keys[size_t(k)] = 1;
        page->tableChanged();
    }
    QWidget host;
    WaveEditorPage* page = nullptr;
    std::vector<Commit> commits;
    int closes = 0;
    int imports = 0;
};

// Answers the first visible modal widget of type T once it is shown.
template <typename T> void whenModal(QObject* owner, std::function<void(T*)> answer)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(w);
    });
    poll->start(10);
}

// ---- the tool widgets ----

struct StepCase {
    int value;
    double x;
    int asked; // 0: nothing asked
};

TEST(SynthWavePage, StepperClimbsTheLadder)
{
    const StepCase cases[] = {{12, 10, 8},  {12, 70, 16}, {64, 70, 0}, {64, 10, 48}, {1, 10, 0},   {1, 70, 2},
                              {3, 10, 2},   {3, 70, 4},   {5, 10, 4},  {5, 70, 6},   {48, 70, 64}, {2, 10, 1},
                              {80, 10, 64}, {0, 70, 1},   {16, 40, 0}, {16, 58, 0},  {16, 84, 0}};
    for (const StepCase& c : cases) {
        FrameCountStepper s(nullptr);
        s.value = c.value;
        int asked = 0;
        s.onChange = [&asked](int n) { asked = n; };
        mouse(s, QEvent::MouseButtonPress, {c.x, 13});
        EXPECT_EQ(asked, c.asked) << c.value << " at x " << c.x;
        EXPECT_EQ(s.value, c.value) << "the stepper sets no value itself";
    }
}

TEST(SynthWavePage, TilesHitAreasAndGaps)
{
    const int lefts[] = {0, 38, 86, 124, 162, 200, 248, 286, 324, 362, 400};
    ShapeTiles t(nullptr);
    EXPECT_EQ(t.size(), QSize(434, 30));
    for (int tile = 0; tile < 11; ++tile) {
        EXPECT_EQ(ShapeTiles::tileAt(lefts[tile]), tile);
        EXPECT_EQ(ShapeTiles::tileAt(lefts[tile] + 33.9), tile);
        EXPECT_FALSE(ShapeTiles::glyph(tile).isEmpty());
    }
    for (double gap : {34.0, 37.9, 72.0, 85.5, 234.0, 247.0, 396.0, 434.0, -1.0})
        EXPECT_EQ(ShapeTiles::tileAt(gap), -1) << gap;
    EXPECT_TRUE(ShapeTiles::glyph(11).isEmpty());
    EXPECT_EQ(ShapeTiles::nameOf(9), "Make as loud as it goes");
    EXPECT_EQ(ShapeTiles::nameOf(1), "Draw a straight line");

    std::vector<std::string> log;
    t.onTool = [&log](int n) { log.push_back("tool " + std::to_string(n)); };
    t.onAction = [&log](int n) { log.push_back("action " + std::to_string(n)); };
    const auto press = [&t](double x, double releaseX) {
        mouse(t, QEvent::MouseButtonPress, {x, 15});
        mouse(t, QEvent::MouseButtonRelease, {releaseX, 15});
    };
    press(130, 170); // tile 3 to tile 4
    press(36, 36);   // the gap between tiles 1 and 2
    EXPECT_TRUE(log.empty());
    press(50, 50);
    EXPECT_EQ(t.tool, 1);
    press(130, 130);
    press(410, 410);
    EXPECT_EQ(t.tool, 1) << "actions never stay selected";
    press(5, 5);
    EXPECT_EQ(t.tool, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"tool 1", "action 3", "action 10", "tool 0"}));
    EXPECT_EQ(t.pressedTile, -1);
}

TEST(SynthWavePage, LinkFitsItsText)
{
    WaveLink link(QStringLiteral("Export"), nullptr, 12, QFont::Normal);
    const int width = link.width();
    EXPECT_EQ(link.height(), 26);
    EXPECT_GT(width, 4);
    link.setText(QStringLiteral("Export"));
    EXPECT_EQ(link.width(), width);
    link.setText(QStringLiteral("Export the whole table"));
    EXPECT_GT(link.width(), width);

    int clicks = 0;
    link.onClick = [&clicks] { ++clicks; };
    mouse(link, QEvent::MouseButtonPress, {5, 5});
    mouse(link, QEvent::MouseButtonRelease, {5, 40});
    EXPECT_EQ(clicks, 0) << "a release outside cancels";
    click(link);
    EXPECT_EQ(clicks, 1);
}

// ---- the canvases ----

TEST(SynthWavePage, CanvasAndBarsUnits)
{
    WaveDrawCanvas c(nullptr);
    c.resize(1164, 304); // the page's canvas at 1280 x 716
    int presses = 0;
    c.onPress = [&presses](double, double) { ++presses; };
    mouse(c, QEvent::MouseButtonPress, {100, 100});
    mouse(c, QEvent::MouseButtonRelease, {100, 100});
    EXPECT_EQ(presses, 0) << "no frame, no stroke";
    // Area (16, 52) to (1148, 288): centre line at y 170.
    EXPECT_EQ(c.unitsAt({16, 52}), QPointF(0, 1));
    EXPECT_EQ(c.unitsAt({1148, 288}), QPointF(1, -1));
    EXPECT_EQ(c.unitsAt({5, 400}), QPointF(0, -1));
    EXPECT_EQ(c.unitsAt({582, 170}), QPointF(0.5, 0));

    HarmonicBars b(nullptr);
    b.resize(1164, 86); // pitch 1132 / 96, bars from y 76 up to 10
    const double pitch = 1132.0 / 96;
    EXPECT_EQ(b.harmonicAt(0), 1);
    EXPECT_EQ(b.harmonicAt(16 + pitch * 2.5), 3);
    EXPECT_EQ(b.harmonicAt(2000), 96);
    EXPECT_EQ(b.levelAt(10), 1.0);
    EXPECT_EQ(b.levelAt(0), 1.0);
    EXPECT_EQ(b.levelAt(76 - 0.03 * 66 + 0.01), 0.0);
    EXPECT_NEAR(b.levelAt(76 - 0.5 * 66), std::pow(10.0, -30.0 / 20.0), 1e-12);
}

// Frames 0, 5, 10 and 15 of 16 are keys; frame 5 is dragged.
TEST(SynthWavePage, KeyDragsStopAtNeighbours)
{
    PageRig r(sines(16));
    r.setKeys({0, 5, 10, 15});
    KeyTimeline& t = *r.page->timeline;
    const double y = t.height() - 66;
    const double x5 = t.xOf(5);
    const double step = t.xOf(1) - t.xOf(0);
    mouse(t, QEvent::MouseButtonPress, {x5, y});
    EXPECT_EQ(r.page->current, 5);
    mouse(t, QEvent::MouseMove, {x5 + 4, y});
    EXPECT_EQ(t.dragKey, 5) << "4 pixels do not move a key";
    mouse(t, QEvent::MouseMove, {t.xOf(8), y});
    EXPECT_EQ(r.page->current, 8);
    mouse(t, QEvent::MouseMove, {t.xOf(12), y});
    EXPECT_EQ(t.dragKey, 8) << "frame 10's key is in the way";
    mouse(t, QEvent::MouseMove, {t.xOf(9) + 0.2 * step, y});
    EXPECT_EQ(t.dragKey, 9);
    mouse(t, QEvent::MouseMove, {t.xOf(3), y});
    EXPECT_EQ(t.dragKey, 3);
    EXPECT_TRUE(r.commits.empty()) << "nothing committed during the drag";
    mouse(t, QEvent::MouseButtonRelease, {t.xOf(3), y});
    ASSERT_EQ(r.commits.size(), 1u);
    EXPECT_EQ(r.commits.back().frame, 3);
    const std::vector<char> expected = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(r.page->keys, expected);

    // A click on a plain frame selects it; a double-click draws it.
    mouse(t, QEvent::MouseButtonPress, {t.xOf(12), y});
    mouse(t, QEvent::MouseButtonRelease, {t.xOf(12), y});
    EXPECT_EQ(r.page->current, 12);
    EXPECT_EQ(r.commits.size(), 1u);
    doubleClick(t, {t.xOf(13), y});
    EXPECT_EQ(r.page->current, 13);
    EXPECT_TRUE(r.page->keys[13]);
    EXPECT_EQ(r.commits.size(), 2u);
}

// On 64 frames (17.4 px apart) a 4-pixel move crosses into the next frame's
// reach and still does not move the key; 5 pixels do.
TEST(SynthWavePage, KeyDragNeedsFivePixels)
{
    PageRig r(sines(64));
    r.setKeys({0, 20, 63});
    KeyTimeline& t = *r.page->timeline;
    const double y = t.height() - 66;
    const double x = t.xOf(20) + 6;
    mouse(t, QEvent::MouseButtonPress, {x, y});
    mouse(t, QEvent::MouseMove, {x + 4, y});
    EXPECT_EQ(t.dragKey, 20);
    EXPECT_EQ(t.frameAt(x + 4), 21);
    mouse(t, QEvent::MouseMove, {x + 5, y});
    EXPECT_EQ(t.dragKey, 21);
    mouse(t, QEvent::MouseButtonRelease, {x + 5, y});
    EXPECT_TRUE(r.page->keys[21]);
    EXPECT_FALSE(r.page->keys[20]);
}

// What the timeline's menu offered at a point, and whether it was enabled;
// the menu is closed without a choice.
std::pair<QString, bool> menuAt(KeyTimeline& t, QPointF at)
{
    std::pair<QString, bool> offered;
    auto* poll = new QTimer(&t);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        const QList<QAction*> actions = menu->actions();
        if (!actions.isEmpty())
            offered = {actions.front()->text(), actions.front()->isEnabled()};
        menu->close();
    });
    poll->start(10);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at.toPoint(), t.mapToGlobal(at.toPoint()));
    QApplication::sendEvent(&t, &e);
    return offered;
}

// Keys 0, 10, 11 and 31 of 32 (35 px apart, so 10 and 11 are closer than
// 64 px): no thumbnails; the end keys offer their fill action disabled, an
// inner key enabled, a plain frame the drawing action.
TEST(SynthWavePage, TimelineMenuAndThumbnails)
{
    PageRig r(sines(32));
    r.setKeys({0, 10, 11, 31});
    KeyTimeline& t = *r.page->timeline;
    EXPECT_FALSE(t.thumbsShown());
    const double y = t.height() - 66;
    const QString fill = QStringLiteral("Fill This Frame In From Its Neighbours");
    const QString draw = QStringLiteral("Draw This Frame Myself");
    EXPECT_EQ(menuAt(t, {t.xOf(0), y}), std::make_pair(fill, false));
    EXPECT_EQ(menuAt(t, {t.xOf(31), y}), std::make_pair(fill, false));
    EXPECT_EQ(menuAt(t, {t.xOf(11), y}), std::make_pair(fill, true));
    EXPECT_EQ(menuAt(t, {t.xOf(20), y}), std::make_pair(draw, true));
    EXPECT_TRUE(r.commits.empty());

    // Keys 0, 10 and 31 are far enough apart: a card 118 px wide over each,
    // its left edge 59 px left of the key's X but at least 8 and at most
    // w - 126; a click on a card selects its key.
    r.setKeys({0, 10, 31});
    EXPECT_TRUE(t.thumbsShown());
    EXPECT_EQ(t.thumbLeft(0), 8);
    EXPECT_EQ(t.thumbLeft(31), t.width() - 126);
    EXPECT_DOUBLE_EQ(t.thumbLeft(10), t.xOf(10) - 59);
    EXPECT_EQ(t.keyAt({t.xOf(10) + 50, 20}), 10);
    EXPECT_EQ(t.keyAt({t.xOf(10) + 70, 20}), -1);
    mouse(t, QEvent::MouseButtonPress, {t.xOf(10) - 40, 60});
    mouse(t, QEvent::MouseButtonRelease, {t.xOf(10) - 40, 60});
    EXPECT_EQ(r.page->current, 10);
    EXPECT_EQ(t.frameAt(t.xOf(10) - 40), 9);
}

TEST(SynthWavePage, KeyboardAndClosing)
{
    PageRig r(sines(16), 70);
    EXPECT_EQ(r.page->current, 15) << "frame 70 of 16 opens on the last";
    r.page->reload(sines(8));
    EXPECT_EQ(r.page->current, 7);
    r.page->reload(sines(16));
    r.page->current = 0;
    r.key(Qt::Key_Left);
    EXPECT_EQ(r.page->current, 0);
    r.key(Qt::Key_Right);
    r.key(Qt::Key_Right);
    EXPECT_EQ(r.page->current, 2);
    EXPECT_EQ(r.page->timeline->current, 2);
    EXPECT_EQ(r.page->canvas->frame, r.page->table.frame(2));
    ASSERT_EQ(r.page->canvas->ghosts.size(), 4u);
    EXPECT_EQ(r.page->canvas->ghosts[0], r.page->table.frame(0));
    r.key(Qt::Key_Left);
    EXPECT_EQ(r.page->current, 1);
    EXPECT_TRUE(r.commits.empty());
    EXPECT_EQ(r.closes, 0);
    r.key(Qt::Key_Escape);
    EXPECT_EQ(r.closes, 1);
    // The card's edges hold; a pixel beyond them closes.
    mouse(*r.page, QEvent::MouseButtonPress, {40, 56});
    mouse(*r.page, QEvent::MouseButtonPress, {1239, 695});
    EXPECT_EQ(r.closes, 1);
    mouse(*r.page, QEvent::MouseButtonPress, {1240, 300});
    mouse(*r.page, QEvent::MouseButtonPress, {300, 55});
    EXPECT_EQ(r.closes, 3);
    click(*r.page->closeLink);
    click(*r.page->importLink);
    EXPECT_EQ(r.closes, 4);
    EXPECT_EQ(r.imports, 1);

    // The layout of a 1280 x 716 page.
    EXPECT_EQ(r.page->canvas->geometry(), QRect(58, 118, 1164, 304));
    EXPECT_EQ(r.page->bars->geometry(), QRect(58, 432, 1164, 86));
    EXPECT_EQ(r.page->timeline->geometry(), QRect(58, 528, 1164, 150));
    EXPECT_EQ(r.page->tiles->geometry(), QRect(70, 130, 434, 30));
    EXPECT_EQ(r.page->gridSelector->geometry(), QRect(990, 134, 220, 21));
    EXPECT_EQ(r.page->closeLink->geometry().right() + 1, 1222);
    EXPECT_EQ(r.page->exportLink->geometry().right() + 1 + 22, r.page->closeLink->x());
    EXPECT_EQ(r.page->importLink->geometry().right() + 1 + 22, r.page->exportLink->x());
    EXPECT_EQ(r.page->stepper->geometry().right() + 1 + 34, r.page->importLink->x());
    EXPECT_EQ(r.page->title->pos(), QPoint(116, 76));
    EXPECT_EQ(r.page->title->text, "sines");

    // An invalid table: no frame, no timeline, Left and Right do nothing.
    r.page->reload(wtedit::Table{});
    EXPECT_EQ(r.page->canvas->frame, nullptr);
    EXPECT_EQ(r.page->timeline->table, nullptr);
    EXPECT_EQ(r.page->stepper->value, 1);
    r.key(Qt::Key_Right);
    EXPECT_EQ(r.page->current, 0);
}

TEST(SynthWavePage, StatusCountsDrawnFrames)
{
    PageRig r(sines(64));
    r.setKeys({0, 63});
    EXPECT_EQ(r.page->statusText(), "2 drawn, 62 filled in between");
    r.page->keys.assign(64, 1);
    EXPECT_EQ(r.page->statusText(), "every frame drawn");
}

// A line stroke dragged back and forth over a cleared frame leaves only its
// final line: y from 0.5 at x 0.25 to -0.5 at x 0.75, zero outside.
TEST(SynthWavePage, LineStrokeLeavesOnlyItsLastLine)
{
    PageRig r(sines(4));
    WaveEditorPage& p = *r.page;
    p.applyAction(10);
    p.tiles->tool = 1;
    WaveDrawCanvas& c = *p.canvas;
    const QRectF a = c.waveArea();
    const auto at = [&a](double x, double y) {
        return QPointF(a.left() + x * a.width(), a.top() + (1 - y) / 2 * a.height());
    };
    mouse(c, QEvent::MouseButtonPress, at(0.25, 0.5));
    mouse(c, QEvent::MouseMove, at(0.95, 0.9));
    mouse(c, QEvent::MouseMove, at(0.05, -0.9));
    mouse(c, QEvent::MouseMove, at(0.75, -0.5));
    const size_t before = r.commits.size();
    mouse(c, QEvent::MouseButtonRelease, at(0.75, -0.5));
    EXPECT_EQ(r.commits.size(), before + 1);
    const float* f = p.table.frame(0);
    double worst = 0.0;
    for (int i = 0; i < N; ++i) {
        const double x = double(i) / N;
        if (x < 0.26) {
            if (x < 0.24)
                worst = std::max(worst, std::abs(double(f[i])));
        } else if (x <= 0.74) {
            worst = std::max(worst, std::abs(f[i] - (0.5 - 2.0 * (x - 0.25))));
        } else if (x > 0.76) {
            worst = std::max(worst, std::abs(double(f[i])));
        }
    }
    // A pixel of the canvas is about 1/1132 of the frame.
    EXPECT_LT(worst, 0.01);
}

// A silent frame's harmonic 3 dragged to the top becomes sin(2 pi 3 i / N);
// dragged to the bottom it is gone again.
TEST(SynthWavePage, HarmonicBarMakesAndRemovesASine)
{
    PageRig r(sines(1));
    WaveEditorPage& p = *r.page;
    p.applyAction(10);
    HarmonicBars& b = *p.bars;
    const double x3 = 16 + (b.width() - 32) / 96.0 * 2.5;
    mouse(b, QEvent::MouseButtonPress, {x3, 2});
    double worst = 0.0;
    for (int i = 0; i < N; ++i)
        worst = std::max(worst, std::abs(p.table.frame(0)[i] - std::sin(2.0 * kPi * 3 * i / N)));
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(b.levels[3], 1.0, 1e-9);
    EXPECT_EQ(b.hot, 3);
    mouse(b, QEvent::MouseMove, {x3, b.height() - 10.0});
    mouse(b, QEvent::MouseButtonRelease, {x3, b.height() - 10.0});
    worst = 0.0;
    for (int i = 0; i < N; ++i)
        worst = std::max(worst, double(std::abs(p.table.frame(0)[i])));
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(b.hot, 0);
    EXPECT_EQ(r.commits.size(), 2u) << "the clear and the bar's release";
}

struct ShapeCase {
    int action;
    const char* name;
    std::function<double(int, const std::vector<float>&)> expected; // sample i of the frame before
};

TEST(SynthWavePage, ShapeActionsOnTheCurrentFrame)
{
    const auto p = [](int i) { return double(i) / N; };
    const ShapeCase cases[] = {
        {2, "sine", [&](int i, auto&) { return std::sin(2 * kPi * p(i)); }},
        {3, "triangle",
         [&](int i, auto&) { return p(i) < 0.25   ? 4 * p(i)
                                    : p(i) < 0.75 ? 2 - 4 * p(i)
                                                  : 4 * p(i) - 4; }},
        {4, "saw", [&](int i, auto&) { return 1 - 2 * p(i); }},
        {5, "square", [&](int i, auto&) { return p(i) < 0.5 ? 1.0 : -1.0; }},
        {7, "flip", [](int i, const std::vector<float>& b) { return -b[size_t(i)]; }},
        {8, "reverse", [](int i, const std::vector<float>& b) { return b[size_t(N - 1 - i)]; }},
        {9, "loudest", [](int i, const std::vector<float>& b) { return b[size_t(i)] / 0.4; }},
        {10, "clear", [](int, auto&) { return 0.0; }},
        {11, "nothing", [](int i, const std::vector<float>& b) { return b[size_t(i)]; }},
    };
    for (const ShapeCase& c : cases) {
        // Frame 2 of 4 is a 0.4 sine at harmonic 2 plus 0.1 at harmonic 5, not a key.
        wtedit::Table t = sines(4);
        for (int i = 0; i < N; ++i)
            t.frame(2)[i] = float(0.3 * std::sin(2 * kPi * 2 * i / N) + 0.1 * std::sin(2 * kPi * 5 * i / N + 1));
        PageRig r(std::move(t), 2);
        r.setKeys({0, 3});
        float peak = 0.0f;
        for (int i = 0; i < N; ++i)
            peak = std::max(peak, std::abs(r.page->table.frame(2)[i]));
        for (int i = 0; i < N; ++i)
            r.page->table.frame(2)[i] *= 0.4f / peak;
        const std::vector<float> before(r.page->table.frame(2), r.page->table.frame(2) + N);
        r.page->applyAction(c.action);
        double worst = 0.0;
        for (int i = 0; i < N; ++i)
            worst = std::max(worst, std::abs(r.page->table.frame(2)[i] - c.expected(i, before)));
        EXPECT_LT(worst, 1e-5) << c.name;
        const bool acts = c.action <= 10;
        EXPECT_EQ(r.commits.size(), acts ? 1u : 0u) << c.name;
        EXPECT_EQ(bool(r.page->keys[2]), acts) << c.name;
    }

    // The loudest of silence is silence, still a key and still committed.
    PageRig r(sines(4), 1);
    r.setKeys({0, 3});
    std::fill(r.page->table.frame(1), r.page->table.frame(1) + N, 0.0f);
    r.page->applyAction(9);
    EXPECT_EQ(*std::max_element(r.page->table.frame(1), r.page->table.frame(1) + N), 0.0f);
    EXPECT_TRUE(r.page->keys[1]);
    EXPECT_EQ(r.commits.size(), 1u);
}

TEST(SynthWavePage, StepperResizesKeepingThePlace)
{
    PageRig r(sines(12), 6);
    r.setKeys({0, 6, 11});
    mouse(*r.page->stepper, QEvent::MouseButtonPress, {10, 13});
    EXPECT_EQ(r.page->table.frames, 8);
    EXPECT_EQ(r.page->stepper->value, 8);
    EXPECT_EQ(r.page->current, 4) << "round(7 x 6 / 11)";
    mouse(*r.page->stepper, QEvent::MouseButtonPress, {70, 13});
    mouse(*r.page->stepper, QEvent::MouseButtonPress, {70, 13});
    EXPECT_EQ(r.page->table.frames, 16);
    ASSERT_EQ(r.commits.size(), 3u);
    EXPECT_EQ(r.commits.back().frames, 16);
    EXPECT_EQ(r.page->keys.size(), 16u);
}

TEST(SynthWavePage, GridSelectorSetsTheCells)
{
    PageRig r(sines(2));
    const int cells[] = {0, 8, 16, 32, 64};
    for (int i : {1, 4, 2, 0, 3}) {
        mouse(*r.page->gridSelector, QEvent::MouseButtonPress, {(i + 0.5) * 44, 10});
        EXPECT_EQ(r.page->gridCells, cells[i]);
        EXPECT_EQ(r.page->canvas->gridCells, cells[i]);
    }
    // With an 8-cell grid a stroke across one cell gives it one value.
    r.page->setGrid(1);
    r.page->canvas->onPress(0.3, 0.7);
    r.page->canvas->onRelease();
    for (int i = 512; i < 768; ++i)
        ASSERT_FLOAT_EQ(r.page->table.frame(0)[i], 0.7f) << i;
}

TEST(SynthWavePage, RenameTrimsAndCuts)
{
    struct Case {
        QString typed;
        std::string name;
        bool commits;
    };
    const Case cases[] = {
        {QStringLiteral("   "), "sines", false},
        {QStringLiteral("  Glass  "), "Glass", true},
        {QString(50, QLatin1Char('x')), std::string(40, 'x'), true},
        // U+1F600 would straddle the cut; it goes whole.
        {QString(39, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600x"), std::string(39, 'x'), true},
    };
    for (const Case& c : cases) {
        PageRig r(sines(2));
        whenModal<QInputDialog>(&r.host, [&c](QInputDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Rename wavetable");
            EXPECT_EQ(d->labelText(), "Name");
            EXPECT_EQ(d->textValue(), "sines");
            d->setTextValue(c.typed);
            d->accept();
        });
        click(*r.page->title);
        EXPECT_EQ(r.page->table.name, c.name);
        EXPECT_EQ(r.page->title->text.toStdString(), c.name);
        EXPECT_EQ(r.commits.size(), c.commits ? 1u : 0u);
    }
}

// ---- through the editor ----

using Fixture = ondrel::testfix::EditorTest<YSynthPlugin, OndSynthUI>;

struct Boxes {
    QString title, text;
    int count = 0;
};

class SynthWavePageEditor : public Fixture {
protected:
    void SetUp() override
    {
        qApp->setProperty("zdpHostDecodeAudio", QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(
                                                    &ondrel::testhost::HostServices::decodeAudio)));
        qApp->setProperty("zdpHostFreeAudio", QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(
                                                  &ondrel::testhost::HostServices::freeAudio)));
    }
    void TearDown() override
    {
        qApp->setProperty("zdpHostDecodeAudio", QVariant());
        qApp->setProperty("zdpHostFreeAudio", QVariant());
    }
    // Records every message box that comes and closes it.
    void recordBoxes()
    {
        auto* poll = new QTimer(parent.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            boxes.title = box->windowTitle();
            boxes.text = box->text();
            ++boxes.count;
            box->accept();
        });
        poll->start();
    }
    OndSynthUI* openShown()
    {
        OndSynthUI* e = open();
        parent->show();
        return e;
    }
    Boxes boxes;
    QTemporaryDir dir;
};

// A 16-frame user table with the oscillator at 60 %: the page opens on frame
// round(15 x 0.6) = 9 over a picture of the editor; a shape at frame 5
// commits Position 33.33 and Wave 5; Escape hides the page.
TEST_F(SynthWavePageEditor, OpensEditsCommitsAndCloses)
{
    OndSynthUI* e = openShown();
    ASSERT_NE(e->waveEditor, nullptr);
    EXPECT_FALSE(e->waveEditor->isVisible());
    e->commitWaveEdit(1, sines(16, "sixteen"), 9);
    e->pushParam(11, 60.0f);
    ASSERT_TRUE(QMetaObject::invokeMethod(e, "openWaveEditor", Q_ARG(int, 3)));
    WaveEditorPage& p = *e->waveEditor;
    ASSERT_TRUE(p.isVisible());
    EXPECT_EQ(p.slot, 1);
    EXPECT_EQ(p.current, 9);
    EXPECT_EQ(p.geometry(), e->rect());
    EXPECT_EQ(p.backdrop.size(), e->size());
    EXPECT_EQ(p.table.name, "sixteen");
    EXPECT_EQ(p.table.frames, 16);

    for (int i = 0; i < 4; ++i) {
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QApplication::sendEvent(&p, &left);
    }
    mouse(*p.tiles, QEvent::MouseButtonPress, {90, 15});
    mouse(*p.tiles, QEvent::MouseButtonRelease, {90, 15});
    EXPECT_NEAR(plugin->params[11], 100.0 / 3.0, 1e-4);
    EXPECT_EQ(plugin->params[10], 5.0f);
    const ysynth::wtedit::Table back = e->tableForEditing(1);
    for (int i = 0; i < N; i += 97)
        EXPECT_NEAR(back.frame(5)[i], std::sin(2 * kPi * i / N), 1e-4) << i;

    // A state that changes under the open page reaches it.
    e->pushParam(10, 0.0f);
    e->refreshFromPlugin();
    EXPECT_NE(p.table.name, "sixteen");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&p, &escape);
    EXPECT_FALSE(p.isVisible());

    // The view's edit request opens the page on that oscillator.
    e->waveViews[0]->onEdit();
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.slot, 0);
    QMetaObject::invokeMethod(e, "closeWaveEditor");
    EXPECT_FALSE(p.isVisible());
}

// The Export link's dialog suggests "<name>.wav"; the file written is read
// back by the import as the same frames.
TEST_F(SynthWavePageEditor, ExportWritesAFileThatImportsAgain)
{
    OndSynthUI* e = openShown();
    e->commitWaveEdit(0, sines(8, "eight"), 0);
    e->openWaveEditor(0);
    WaveEditorPage& p = *e->waveEditor;
    const QString path = dir.filePath("eight.wav");
    QString suggested;
    ondrel::testfix::whenDialogShown(parent.get(), [&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Export wavetable");
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(d->nameFilters(), QStringList{"Wavetable (*.wav)"});
        suggested = d->selectedFiles().value(0);
        d->selectFile(path);
        QMetaObject::invokeMethod(d, "accept");
    });
    click(*p.exportLink);
    EXPECT_TRUE(suggested.endsWith("/eight.wav")) << suggested.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 96 + 8192 * 8);
    file.close();

    const ysynth::UserTableData before = plugin->userData[0];
    e->removeWavetable(0);
    e->importWavetable(1, path);
    ASSERT_TRUE(plugin->installed[1]);
    EXPECT_EQ(plugin->userData[1].frames, 8);
    int worst = 0;
    for (size_t i = 0; i < before.samples.size(); ++i)
        worst = std::max(worst, std::abs(int(plugin->userData[1].samples[i]) - int(before.samples[i])));
    EXPECT_LE(worst, 1);
}

// A file that cannot be written is told in a box titled "Export wavetable"
// naming the path, and an existing file is left as it was.
TEST_F(SynthWavePageEditor, ExportFailureIsTold)
{
    OndSynthUI* e = openShown();
    e->openWaveEditor(0);
    WaveEditorPage& p = *e->waveEditor;
    recordBoxes();
    const QString missing = dir.filePath("no/such/folder/table.wav");
    EXPECT_FALSE(p.writeExport(missing));
    EXPECT_EQ(boxes.count, 1);
    EXPECT_EQ(boxes.title, "Export wavetable");
    EXPECT_TRUE(boxes.text.contains(missing));

    const QString existing = dir.filePath("kept.wav");
    EXPECT_TRUE(p.writeExport(existing));
    EXPECT_EQ(boxes.count, 1);
    EXPECT_EQ(QFileInfo(existing).size(), 96 + 8192 * qint64(p.table.frames));
}

// The host ends the plug-in while the page's save dialog or the timeline's
// menu is open: nothing of the page is touched afterwards.
TEST_F(SynthWavePageEditor, DialogsAndMenusOutliveThePlugin)
{
    {
        OndSynthUI* e = openShown();
        e->openWaveEditor(0);
        ondrel::testfix::destroyPluginWhenDialogShown(parent.get(), plugin);
        click(*e->waveEditor->exportLink);
        EXPECT_EQ(plugin, nullptr);
    }
    plugin = new YSynthPlugin(&host);
    plugin->prepare(48000.0, 256);
    {
        OndSynthUI* e = openShown();
        e->openWaveEditor(0);
        KeyTimeline* t = e->waveEditor->timeline;
        bool outlived = true;
        ondrel::testfix::destroyPluginWhenMenuShown(parent.get(), plugin, &outlived);
        const QPoint at(int(t->xOf(0)), t->height() - 66);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, t->mapToGlobal(at));
        QApplication::sendEvent(t, &menu);
        EXPECT_EQ(plugin, nullptr);
        EXPECT_FALSE(outlived);
    }
}

} // namespace
} // namespace synthwavepage
