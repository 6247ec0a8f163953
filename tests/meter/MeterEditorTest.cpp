// The meter's editor under the offscreen platform, parented into the test
// host's window: sizes and cells per view, windowless resizing stored per
// view, the context menu and what it reports to the host, the views'
// numbers on real audio through the plug-in, and the editor's lifetime
// against the plug-in.
#include "MeterEditor.h"
#include "HostWindow.h"
#include "MenuDriver.h"
#include "MeterPlugin.h"
#include "TestHost.h"
#include "TimerTick.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace meter_editor_test {
namespace {

using zdmt::MeterEditor;

// Each test gets its own host, window and plug-in, the plug-in prepared for 48 kHz and blocks of
// up to 512 frames. The destructor body runs before the members are torn down, so destroy() is
// called while host and window still exist.
class MeterEditorTest : public ::testing::Test {
protected:
    MeterEditorTest() : plugin(new zdmt::MeterPlugin(&host)) { plugin->prepare(48000.0, 512); }
    ~MeterEditorTest() override
    {
        // A test that ends the plug-in itself sets the pointer to null, which keeps this from
        // destroying it twice.
        if (plugin)
            plugin->destroy();
    }

    // The editor in the host's window; windowless, the window lays it out
    // over its whole area, as a frameless host window does.
    MeterEditor* open(bool windowless = false)
    {
        // Set before createEditor, so the editor finds its window already in the wanted mode.
        window.setWindowless(windowless);
        // A widget takes one layout at a time, so a test that calls open() twice must first delete
        // the old editor and this layout.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* e = static_cast<MeterEditor*>(plugin->createEditor(&window));
        layout->addWidget(e);
        window.resize(e->sizeHint());
        window.show();
        // Delivers the pending show and resize events, so the editor has its final size when the
        // tests start to measure it.
        QApplication::processEvents();
        return e;
    }

    // Writes the parameter straight into the plug-in and makes the editor read it back at once,
    // without waiting for a timer tick. The value stays a float so that tests can pass fractions.
    void setView(MeterEditor* e, float view)
    {
        plugin->setParameter(zdmt::kView, view);
        e->refreshFromPlugin();
    }

    // Blocks of 512 through the plug-in's process, as the host plays them.
    void play(const std::vector<float>& left, const std::vector<float>& right)
    {
        std::vector<float> outL(512), outR(512);
        // The length comes from left, so right must be at least as long. The last block may be
        // short: 4800 samples run as nine blocks of 512 and one of 192. The output is overwritten
        // by each block and not checked.
        for (size_t at = 0; at < left.size(); at += 512) {
            const int n = int(std::min<size_t>(512, left.size() - at));
            const float* in[2] = {left.data() + at, right.data() + at};
            float* out[2] = {outL.data(), outR.data()};
            plugin->process(in, out, n);
        }
    }

    // Paints synchronously, outside the event loop. The image has the widget's size, so pixel
    // coordinates are widget coordinates, and painting also brings up to date what tests read
    // afterwards, such as lastCurve().
    QImage render(MeterEditor* e)
    {
        QImage image(e->size(), QImage::Format_RGB32);
        e->render(&image);
        return image;
    }

    // Declared before plugin because members are built in declaration order and the plug-in is
    // constructed with this object's address.
    ondrel::testhost::TestHost host;
    ondrel::testhost::HostWindow window;
    zdmt::MeterPlugin* plugin;
};

std::vector<float> sine(double hz, double amplitude, size_t n, double phase = 0.0)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / 48000.0 + phase));
    return x;
}

TEST_F(MeterEditorTest, SizeHintsAndMinimaPerView)
{
    MeterEditor* e = open();
    const struct {
        int view;
        QSize hint, minimum;
    } rows[] = {
        {0, {1398, 134}, {760, 90}}, {1, {760, 312}, {420, 220}}, {2, {520, 150}, {150, 90}},
        {3, {460, 220}, {150, 90}},  {4, {520, 230}, {150, 90}},  {5, {300, 300}, {150, 90}},
        {6, {420, 190}, {150, 90}},  {7, {360, 150}, {150, 90}},  {8, {110, 320}, {84, 120}},
    };
    for (const auto& r : rows) {
        setView(e, float(r.view));
        EXPECT_EQ(e->view(), r.view);
        EXPECT_EQ(e->sizeHint(), r.hint) << r.view;
        EXPECT_EQ(e->minimumSize(), r.minimum) << r.view;
    }
    // View numbers outside 0..8 must still yield a usable size.
    EXPECT_EQ(zdmt::defaultViewSize(9).width, 520);
    EXPECT_EQ(zdmt::defaultViewSize(-1).height, 200);
    EXPECT_EQ(zdmt::minimumViewSize(12).width, 150);
}

// An expected cell. All four edges are inclusive pixel positions, so left 1 and right 329 make a
// cell 329 pixels wide.
struct CellRow {
    int kind, left, top, right, bottom;
};

void expectCells(const MeterEditor& e, const std::vector<CellRow>& rows)
{
    // An ASSERT in a helper leaves the helper, not the calling test. Here it keeps the loop from
    // indexing past the shorter list.
    ASSERT_EQ(e.cells().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const MeterEditor::Cell& c = e.cells()[i];
        const CellRow& r = rows[i];
        EXPECT_EQ(c.kind, r.kind) << i;
        EXPECT_EQ(c.rect, QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom))) << i;
    }
}

TEST_F(MeterEditorTest, StripAndGridCells)
{
    MeterEditor* e = open();
    e->resize(1398, 134);
    // Widths 329, 209, 249, 131, 149, 235 with one-pixel gaps, Peak to 1396.
    expectCells(*e, {{0, 1, 1, 329, 132},
                     {1, 331, 1, 539, 132},
                     {2, 541, 1, 789, 132},
                     {3, 791, 1, 921, 132},
                     {4, 923, 1, 1071, 132},
                     {5, 1073, 1, 1307, 132},
                     {6, 1309, 1, 1396, 132}});
    setView(e, 1.0f);
    e->resize(760, 312);
    // A one-pixel border surrounds the cells and one-pixel gaps part them: 1 + 188 + 1 + 121 + 1 =
    // 312 in height. The lower right cell is 253 wide, the two 126-pixel cells above it plus their
    // gap.
    expectCells(*e, {{2, 1, 1, 504, 188},
                     {3, 506, 1, 631, 188},
                     {6, 633, 1, 758, 188},
                     {0, 1, 190, 504, 310},
                     {5, 506, 190, 758, 310}});
    EXPECT_FALSE(e->shows(MeterEditor::kSpectrogram));
    EXPECT_FALSE(e->shows(MeterEditor::kScope));
    setView(e, 6.0f);
    // QWidget::resize clamps to the minimum size, and this view's minimum width of 150 would stop
    // the 9-pixel case below. It has to follow setView, which sets the minimum again.
    e->setMinimumSize(0, 0);
    e->resize(300, 200);
    // Cell kinds count from 0, while views 0 and 1 are the strip and the grid, so single view 6
    // shows kind 4.
    expectCells(*e, {{4, 1, 1, 298, 198}});
    e->resize(9, 200);
    EXPECT_TRUE(e->cells().empty());
}

TEST_F(MeterEditorTest, ViewAndThemeAreRoundedWhenRead)
{
    MeterEditor* e = open();
    // Halves round up, not to even: 2.5 gives view 3 and 0.5 gives theme 1, while 0.49 stays at
    // theme 0.
    const struct {
        float view, theme;
        int shownView, shownTheme;
    } rows[] = {{2.5f, 0.0f, 3, 0}, {2.4f, 0.4f, 2, 0}, {3.6f, 0.5f, 4, 1}, {7.49f, 1.0f, 7, 1}, {8.0f, 0.49f, 8, 0}};
    for (const auto& r : rows) {
        // Set before setView, whose refresh then picks up theme and view together.
        plugin->setParameter(zdmt::kTheme, r.theme);
        setView(e, r.view);
        EXPECT_EQ(e->view(), r.shownView) << r.view;
        EXPECT_EQ(e->theme(), r.shownTheme) << r.theme;
        EXPECT_EQ(e->traceColor(), r.shownTheme == 0 ? QColor(125, 255, 200) : QColor(236, 238, 242));
    }
}

TEST_F(MeterEditorTest, WindowlessSizesAreStoredPerView)
{
    MeterEditor* e = open(true);
    ASSERT_TRUE(e->windowless());
    // Nothing is stored for this view yet, so the window takes the default size.
    e->choose(zdmt::kViewPeak);
    EXPECT_EQ(window.size(), QSize(110, 320));
    // Stands for the user dragging the window. The new size is stored for the view shown at that
    // moment, which is why returning from the grid below brings back 140 x 400.
    window.resize(140, 400);
    QApplication::processEvents();
    EXPECT_EQ(e->size(), QSize(140, 400));
    e->choose(zdmt::kViewGrid);
    EXPECT_EQ(window.size(), QSize(760, 312));
    e->choose(zdmt::kViewPeak);
    EXPECT_EQ(window.size(), QSize(140, 400));
    EXPECT_EQ(plugin->storedViewSize(zdmt::kViewPeak).width, 140);
    EXPECT_EQ(plugin->storedViewSize(zdmt::kViewGrid).height, 312);
    // A stored size below the view's minimum is raised to it.
    plugin->storeViewSize(zdmt::kViewPeak, 50, 60);
    EXPECT_EQ(e->sizeHint(), QSize(84, 120));
}

TEST_F(MeterEditorTest, InAnOrdinaryWindowNothingIsStored)
{
    MeterEditor* e = open(false);
    EXPECT_FALSE(e->windowless());
    window.resize(900, 200);
    QApplication::processEvents();
    // A width of 0 means that no size is stored for the view.
    EXPECT_EQ(plugin->storedViewSize(0).width, 0);
}

TEST_F(MeterEditorTest, ResizeEdges)
{
    MeterEditor* e = open(true);
    e->choose(zdmt::kViewStereo);
    window.resize(400, 300);
    QApplication::processEvents();
    ASSERT_EQ(e->size(), QSize(400, 300));
    // The points are written for 400 x 300. The left edge reaches up to x = 6 and the right one
    // starts at 400 - 6 = 394; the neighbours 7 and 393 pin both limits. Near a corner two edges
    // combine.
    const struct {
        QPoint at;
        Qt::Edges edges;
    } rows[] = {{{3, 3}, Qt::TopEdge | Qt::LeftEdge},
                {{200, 150}, {}},
                {{6, 150}, Qt::LeftEdge},
                {{7, 150}, {}},
                {{394, 150}, Qt::RightEdge},
                {{393, 150}, {}},
                {{200, 294}, Qt::BottomEdge},
                {{399, 299}, Qt::BottomEdge | Qt::RightEdge}};
    for (const auto& r : rows)
        EXPECT_EQ(e->edgesAt(r.at), r.edges) << r.at.x() << "," << r.at.y();
}

// Separators appear as "-", so a label's index is also its action's index in the menu.
QStringList labelsOf(QMenu* menu)
{
    QStringList labels;
    for (QAction* a : menu->actions())
        labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return labels;
}

// sendEvent is synchronous and the menu runs its own loop inside it, so this returns once the menu
// has closed. The driver must be armed beforehand, or nothing would close the menu.
void openMenu(MeterEditor* e)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), e->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(e, &event);
}

TEST_F(MeterEditorTest, MenuOffersViewsThemesResetAndHideOnlyWindowless)
{
    const QStringList common = {"Strip (everything)",
                                "Grid",
                                "-",
                                "Waveform",
                                "Spectrogram",
                                "Spectrum",
                                "Stereo",
                                "Scope",
                                "Loudness",
                                "Peak",
                                "-",
                                "Theme",
                                "-",
                                "Reset Loudness and Peaks"};
    for (bool windowless : {false, true}) {
        MeterEditor* e = open(windowless);
        QStringList seen;
        QStringList themes;
        MenuDriver driver;
        driver.act = [&](QMenu* menu) {
            seen = labelsOf(menu);
            // Index 11 is "Theme", counting the separators at 2 and 10.
            QMenu* themeMenu = menu->actions().at(11)->menu();
            if (themeMenu)
                themes = labelsOf(themeMenu);
            menu->close();
        };
        driver.arm();
        openMenu(e);
        ASSERT_EQ(driver.opened, 1);
        QStringList expected = common;
        if (windowless)
            expected << "-"
                     << "Hide";
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(themes, QStringList({"Phosphor", "Spectral"}));
        // Undoes open() for the next round. The plug-in must let go of the editor first, or
        // createEditor would hand back the old one; the layout goes last so that open() can
        // install a new one.
        plugin->editorClosed();
        delete e;
        delete window.layout();
    }
}

TEST_F(MeterEditorTest, MenuChoicesGoToTheHost)
{
    MeterEditor* e = open();
    MenuDriver driver;
    // This is the driver's choose, which takes a menu index. The editor's own choose() takes a
    // choice number: index 4 here is view 3.
    driver.act = choose(4); // "Spectrogram", after the separator
    driver.arm();
    openMenu(e);
    ASSERT_EQ(driver.opened, 1);
    EXPECT_EQ(e->view(), zdmt::kViewSpectrogram);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].id, 0u);
    EXPECT_EQ(host.changes[0].value, 3.0f);
    // A theme choice, which reaches the host as parameter 1 with the value 1.
    e->choose(101);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[1].id, 1u);
    EXPECT_EQ(host.changes[1].value, 1.0f);
    EXPECT_EQ(e->theme(), 1);
}

TEST_F(MeterEditorTest, HideAsksTheWindowToClose)
{
    MeterEditor* e = open(true);
    e->choose(MeterEditor::kChooseHide);
    EXPECT_TRUE(window.calls().empty()) << "queued, not called at once";
    // Delivers the queued call, by which time choose() has returned.
    QApplication::processEvents();
    ASSERT_EQ(window.calls().size(), 1u);
    EXPECT_EQ(window.calls()[0].name, "zdpCloseEditor");
}

// The menu's loop runs while the host may close the editor and end the
// plug-in; what the user then chooses must touch neither.
TEST_F(MeterEditorTest, MenuOutlivedByEditorAndPlugin)
{
    MeterEditor* e = open();
    MenuDriver driver;
    driver.act = [&](QMenu* menu) {
        // Runs inside the menu's loop, so the plug-in is gone while openMenu is still on the
        // stack. Return then picks "Grid", a real view change with no plug-in left to receive it.
        plugin->destroy();
        plugin = nullptr;
        menu->setActiveAction(menu->actions().at(1));
        key(menu, Qt::Key_Return);
    };
    driver.arm();
    openMenu(e);
    EXPECT_EQ(driver.opened, 1);
}

// The host closing the editor detaches it: no tick, no menu, no refresh.
TEST_F(MeterEditorTest, EditorClosedDetaches)
{
    MeterEditor* e = open();
    EXPECT_EQ(plugin->createEditor(&window), e) << "one editor at a time";
    EXPECT_TRUE(e->timer()->isActive());
    plugin->editorClosed();
    EXPECT_FALSE(e->timer()->isActive());
    MenuDriver driver;
    // Should a menu open after all, this closes it, and the test fails on the count instead of
    // hanging.
    driver.act = [](QMenu* menu) { menu->close(); };
    driver.arm();
    openMenu(e);
    QApplication::processEvents();
    EXPECT_EQ(driver.opened, 0);
    plugin->setParameter(zdmt::kView, 5.0f);
    e->refreshFromPlugin();
    EXPECT_EQ(e->view(), 0);
    // The old editor must still be alive here: were it deleted first, the new one could land at
    // the same address and the comparison would mean nothing.
    EXPECT_NE(plugin->createEditor(&window), e) << "a new editor";
    delete e;
}

TEST_F(MeterEditorTest, SpectrumReadsABinCentredSineAtZeroDb)
{
    MeterEditor* e = open();
    setView(e, float(zdmt::kViewSpectrum));
    const int bin = 100;
    // Bins are 48000 / 4096 = 11.71875 Hz apart, so bin 100 lies at 1171.875 Hz. A sine exactly on
    // a bin centre loses no level between two bins, so full scale can be expected to read 0 dB.
    const double hz = bin * 48000.0 / 4096.0;
    const std::vector<float> x = sine(hz, 1.0, 8192);
    play(x, x);
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_NEAR(e->spectrumInstant[bin], 0.0, 0.01);
    EXPECT_NEAR(e->peakFrequency, hz, 0.5);
    // Silence shows no peak.
    const std::vector<float> silence(8192, 0.0f);
    // 8192 samples are two spectrum lengths, enough to push the sine out of the analysed stretch.
    play(silence, silence);
    ondrel::testfix::tickTimer(*e->timer());
    EXPECT_EQ(e->peakFrequency, 0.0f);
}

TEST_F(MeterEditorTest, PeakNoteNames)
{
    // The nearest semitone names the note: 1000 Hz is 14.2 semitones above A4, hence B5. 12 Hz
    // lies below C0 and gets an empty name, which leaves the two separating spaces in front.
    const struct {
        float hz;
        const char* text;
    } rows[] = {{440.0f, "A4  440 Hz"},
                {1000.0f, "B5  1000 Hz"},
                {12.0f, "  12 Hz"},
                {261.63f, "C4  262 Hz"},
                {16.35f, "C0  16 Hz"}};
    for (const auto& r : rows)
        EXPECT_EQ(zdmt::peakNoteText(r.hz).toStdString(), r.text);
}

// Opposite channels: the points lie on the horizontal line and the
// correlation falls towards -1 with its bar in the warning red.
TEST_F(MeterEditorTest, VectorscopeLinesAndCorrelation)
{
    MeterEditor* e = open();
    setView(e, float(zdmt::kViewStereo));
    e->resize(300, 300);
    const std::vector<float> left = sine(441.0, 0.5, 4096);
    std::vector<float> inverted(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        inverted[i] = -left[i];
    play(left, inverted);
    // No tick runs here; rendering alone moves the correlation, and forty frames give it time to
    // settle.
    for (int i = 0; i < 40; ++i)
        render(e);
    EXPECT_LT(e->correlation, -0.99f);
    const QRect cell = e->cells()[0].rect;
    const QImage image = render(e);
    const int cx = (cell.left() + cell.right()) / 2;
    // A negative correlation draws its bar to the left of the centre, so the probe sits 20 pixels
    // left of it, at x = 149 - 20 = 129.
    EXPECT_EQ(QColor(image.pixel(cx - 20, cell.bottom() - 7)), e->overColor());

    // The left channel alone: every lit point on the falling diagonal.
    const std::vector<float> silence(left.size(), 0.0f);
    play(left, silence);
    const QImage diagonal = render(e);
    // The centre of the plot, which leaves out 20 pixels at the top and 16 at the bottom: 1 + 20 +
    // (298 - 36) / 2 = 152. The scan below stays clear of the heading and of the correlation bar.
    const double cy = cell.top() + 20 + (cell.height() - 36) / 2.0;
    int lit = 0;
    for (int y = cell.top() + 22; y < cell.bottom() - 10; ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (QColor(diagonal.pixel(x, y)).green() > 120) {
                ++lit;
                // Image y grows downwards, so equal offsets from the centre in x and y are the
                // falling diagonal.
                EXPECT_LE(std::abs((x - cx) - (y - cy)), 2.0) << x << "," << y;
            }
    // Without this a blank image would pass, since the loop would have checked nothing.
    EXPECT_GT(lit, 50);
}

TEST_F(MeterEditorTest, HistoryOfSixHundredHopsSpansTheGraph)
{
    MeterEditor* e = open();
    setView(e, float(zdmt::kViewLoudness));
    e->resize(360, 150);
    // 4800 samples are 100 ms, and the tick after each hop adds one history entry, so 600 of them
    // cover a minute.
    const std::vector<float> hop = sine(997.0, 0.2, 4800);
    for (int i = 0; i < 600; ++i) {
        play(hop, hop);
        ondrel::testfix::tickTimer(*e->timer());
    }
    ASSERT_EQ(e->historyCount, 600);
    render(e);
    const QRect cell = e->cells()[0].rect;
    const auto& points = e->lastCurve();
    // The 600 levels come first and two further points follow, so index 599 is the last level.
    ASSERT_EQ(points.size(), 602u);
    EXPECT_DOUBLE_EQ(points.front().x(), cell.left() + 103);
    EXPECT_DOUBLE_EQ(points[599].x(), cell.right() - 8);
    // The steady short-term level, -0.691 + 20 log10(0.2) + 0.69 dB of
    // K-weighting at 997 Hz, on the -6..-36 LUFS scale.
    const double level = 20.0 * std::log10(0.2);
    const double top = cell.top() + 24, height = cell.bottom() - 7 - top;
    EXPECT_NEAR(points[599].y(), top + height * (-6.0 - level) / 30.0, 0.1);
}

// The reset empties the history and the holds at once; the engine clears
// its measurement at the start of the next block.
TEST_F(MeterEditorTest, ResetLoudnessAndPeaks)
{
    MeterEditor* e = open();
    const std::vector<float> x = sine(997.0, 0.5, 48000);
    for (size_t at = 0; at < x.size(); at += 4800) {
        const std::vector<float> hop(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at + 4800));
        play(hop, hop);
        ondrel::testfix::tickTimer(*e->timer());
    }
    ASSERT_EQ(e->historyCount, 10);
    ASSERT_GT(e->holdLeft, -7.0f);
    ASSERT_GT(plugin->engine().integratedLufs(), -10.0f);
    e->choose(MeterEditor::kChooseReset);
    EXPECT_EQ(e->historyCount, 0);
    EXPECT_EQ(e->holdLeft, -120.0f);
    EXPECT_EQ(e->holdRight, -120.0f);
    EXPECT_GT(plugin->engine().integratedLufs(), -10.0f) << "the editor never clears the engine itself";
    // One short block is enough to trigger the clearing and too short to yield a new reading, so
    // both values show the floor.
    play(std::vector<float>(64, 0.1f), std::vector<float>(64, 0.1f));
    EXPECT_EQ(plugin->engine().integratedLufs(), -120.0f);
    EXPECT_EQ(plugin->engine().truePeakDb(), -120.0f);
}

TEST_F(MeterEditorTest, PeakBallistics)
{
    MeterEditor* e = open();
    std::vector<float> block(512, 0.0f);
    block[10] = 0.5f;
    play(block, block);
    // With no time elapsed nothing falls, so level and hold take the block's peak as it is.
    e->updatePeaks(0.0);
    const float v = float(20.0 * std::log10(0.5));
    EXPECT_FLOAT_EQ(e->levelLeft, v);
    EXPECT_FLOAT_EQ(e->holdRight, v);
    // Falls 24 dB a second; the hold stays 1.5 s, then falls 30 dB a second.
    const struct {
        // The rows accumulate and no audio is played between them. After 1.75 s the level has
        // fallen 24 x 1.75 = 42 dB, and the hold, 0.25 s past its wait, 30 x 0.25 = 7.5 dB.
        double dt;
        float level, hold;
    } rows[] = {{0.5, v - 12.0f, v}, {0.5, v - 24.0f, v}, {0.5, v - 36.0f, v}, {0.25, v - 42.0f, v - 7.5f}};
    for (const auto& r : rows) {
        e->updatePeaks(r.dt);
        EXPECT_NEAR(e->levelLeft, r.level, 1e-4);
        EXPECT_NEAR(e->holdLeft, r.hold, 1e-4);
    }
    // A sample peak of exactly 1e-6 reads as the floor.
    block.assign(512, 0.0f);
    block[0] = 1e-6f;
    play(block, block);
    // Ten seconds allow a fall of 240 dB, so nothing of the earlier level can keep the reading
    // above the floor.
    e->updatePeaks(10.0);
    EXPECT_EQ(e->levelLeft, -120.0f);
}

} // namespace
} // namespace meter_editor_test
