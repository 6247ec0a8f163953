/*
 * Draws the meter's views and turns mouse, menu and plugin input into view, theme and size
 * changes. A frame timer drives tick(), which reads the engine's counters and readings, advances
 * the stored spectrum, peak and history state and asks for a repaint. layoutCells() turns the
 * current view into a list of cells, and that list decides both what tick() analyses and what
 * paintEvent() draws. refreshFromPlugin() is the way in for a parameter change: the theme comes
 * first because it drops the images, then view_, then applyView(), which lays the cells out again.
 * plugin_ becomes null on detach, so code that uses it tests it first.
 */
#include "MeterEditor.h"

#include "FontResource.h"
#include "FramePacing.h"
#include "LegibleText.h"
#include "MeterPlugin.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdmt {

namespace {

constexpr float kFloorDb = -120.0f;
// The peak meters fall at this rate; a hold stays this long, then falls.
constexpr float kLevelFallDbPerSecond = 24.0f;
constexpr float kHoldSeconds = 1.5f;
constexpr float kHoldFallDbPerSecond = 30.0f;
// tick() applies this only while the capture count stands still. From -40 dB a bin needs 110 / 36,
// about 3.1 s, to reach the -150 dB idle mark.
constexpr float kSpectrumFallDbPerSecond = 36.0f;
constexpr float kHoldLineFallDbPerSecond = 9.0f;
// A 16 ms frame adds 0.64 of a column to spectrogramPending_.
constexpr double kSpectrogramColumnsPerSecond = 40.0;
// Menu data from here up selects a theme (100 Phosphor, 101 Spectral). View numbers share the same
// field, so they must stay below it.
constexpr int kThemeData = 100;

struct Theme {
    QColor background, frame, label, text, trace, warn, over;
};

const Theme kPhosphor{{7, 9, 11},      {28, 34, 40},   {79, 106, 99}, {159, 245, 210},
                      {125, 255, 200}, {255, 179, 71}, {255, 90, 77}};
const Theme kSpectral{{21, 22, 26},    {42, 44, 51},   {109, 114, 128}, {236, 238, 242},
                      {236, 238, 242}, {255, 201, 77}, {255, 77, 94}};

const QString& monoFamily()
{
    // The static local registers the font once, on the first call. monoFont() copes with an empty
    // family.
    static const QString family = zdpui::registerFontFamily(QStringLiteral(":/meter/fonts/ShareTechMono-Regular.ttf"));
    return family;
}

QSize toSize(ViewSize s)
{
    return {s.width, s.height};
}

QRect inclusive(int left, int top, int right, int bottom)
{
    // QRect built from two points includes both corners: left 1 and right 10 give a width of 10.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Between the channels of `from` and `to` by k, each channel truncated.
QColor blend(const QColor& from, const QColor& to, double k)
{
    return QColor(int(from.red() + (to.red() - from.red()) * k), int(from.green() + (to.green() - from.green()) * k),
                  int(from.blue() + (to.blue() - from.blue()) * k));
}

} // namespace

MeterEditor::MeterEditor(MeterPlugin* plugin, QWidget* parent)
    : QWidget(parent), spectrumInstant(kFftSize / 2, -160.0f), spectrumSmoothed(kFftSize / 2, -160.0f), plugin_(plugin),
      scratchLeft_(kFftSize), scratchRight_(kFftSize), fftReal_(kFftSize), fftImag_(kFftSize), hannWindow_(kFftSize)
{
    // Colours are set before refreshFromPlugin(), which returns early without a plugin, and the
    // clock starts before the timer because tick() reads it with restart().
    setObjectName(QStringLiteral("MeterRoot"));
    // Qt no longer erases the widget before painting, so paintEvent() must cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held and the resize cursors would not
    // show on hover.
    setMouseTracking(true);
    // Periodic Hann window: the divisor is the full length, so it is 0 at n = 0 and reaches 1 at n
    // = kFftSize / 2.
    for (int n = 0; n < kFftSize; ++n)
        hannWindow_[size_t(n)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize));
    fft_.prepare(kFftSize);
    applyTheme(0);
    refreshFromPlugin();
    frameClock_.start();
    timer_ = zdpui::startFrameTimer(this, [this] { tick(); });
}

MeterEditor::~MeterEditor()
{
    // After detachFromPlugin() the pointer is null and the plugin is not called.
    if (plugin_)
        plugin_->editorDestroyed(this);
}

void MeterEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    // The engine keeps fractions, so the view is rounded here: 2.6 selects view 3. The clamp keeps
    // it a valid view number.
    const int view = int(std::clamp(std::lround(double(plugin_->getParameter(kView))), 0L, long(kViewCount - 1)));
    applyTheme(std::lround(double(plugin_->getParameter(kTheme))) > 0 ? 1 : 0);
    const bool changed = view != view_;
    // Set before applyView(), since sizeHint(), layoutCells() and the size stored on resize all go
    // by view_.
    view_ = view;
    applyView(changed);
}

void MeterEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    if (timer_)
        timer_->stop();
}

void MeterEditor::applyTheme(int theme)
{
    theme_ = theme;
    phosphor_ = theme == 0;
    const Theme& t = phosphor_ ? kPhosphor : kSpectral;
    background_ = t.background;
    frame_ = t.frame;
    // Captions read on the background and the frames alike.
    label_ = zdpui::legibleTint(t.label, {t.background, t.frame});
    text_ = t.text;
    trace_ = t.trace;
    warn_ = t.warn;
    over_ = t.over;
    // 256 steps from quiet to loud. Phosphor squares the position, so step 128 (x = 0.502) blends
    // only 25% towards the trace and its red is 36. Spectral runs the hue from 260 down to 30
    // degrees while lightness climbs from 0 to 0.62.
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        heatPalette_[size_t(i)] =
            phosphor_ ? blend(background_, trace_, std::min(x * x, 1.0)).rgb()
                      : QColor::fromHslF(float((260.0 - 230.0 * x) / 360.0), 0.85f, float(0.62 * x), 1.0f).rgb();
    }
    // The next layout makes them again in the new background.
    spectrogramImage_ = QImage();
    // A null image has size 0 by 0, so layoutCells() finds a mismatch even when the cell has kept
    // its size.
    waveformImage_ = QImage();
}

QSize MeterEditor::sizeHint() const
{
    QSize size = toSize(defaultViewSize(view_));
    if (plugin_) {
        // A stored width of zero or less counts as no stored size and leaves the default. The
        // view's minimum wins over both.
        const ViewSize stored = plugin_->storedViewSize(view_);
        if (stored.width > 0)
            size = toSize(stored);
    }
    return size.expandedTo(toSize(minimumViewSize(view_)));
}

bool MeterEditor::windowless() const
{
    // True only inside another top-level widget that carries the property; an unset property reads
    // as false. It gates moving, resizing and size storing from within the editor.
    const QWidget* w = window();
    return w && w != this && w->property("zdpEditorWindowless").toBool();
}

void MeterEditor::applyView(bool resizeWindow)
{
    // The view's size is taken first: raising the minimum and running the
    // window's layout resize the editor, which would store those passing
    // sizes for the new view.
    const QSize size = sizeHint();
    setMinimumSize(toSize(minimumViewSize(view_)));
    updateGeometry();
    if (resizeWindow && windowless()) {
        // A window laid out around the editor holds the last view's minimum
        // until its layout runs, which must not stop a smaller view.
        if (QLayout* layout = window()->layout())
            layout->activate();
        window()->resize(size);
    }
    // A view change that leaves the size alone raises no resize event, so the cells are laid out
    // here as well.
    layoutCells();
    idle_ = false;
    update();
}

bool MeterEditor::shows(int kind) const
{
    // With no cells, as in a tiny editor, this is false for every kind and tick() skips the
    // analysis.
    return std::any_of(cells_.begin(), cells_.end(), [kind](const Cell& c) { return c.kind == kind; });
}

void MeterEditor::layoutCells()
{
    cells_.clear();
    const int w = width();
    const int h = height();
    if (w < 10 || h < 10)
        return;
    if (view_ == kViewStrip) {
        // Widths in proportion to a 1392-pixel strip; the peak meter takes the rest.
        constexpr int kShare[6] = {330, 210, 250, 132, 150, 236};
        // The 8 pixels are six gaps between seven cells plus a border at each end. At w = 1400
        // room is 1392, the six shares apply unscaled (1308 in all) and the peak meter gets x 1315
        // to 1398. Pixels lost to integer division also go to it.
        const int room = w - 8;
        int x = 1;
        for (int kind = 0; kind < 6; ++kind) {
            const int cw = kShare[kind] * room / 1392;
            cells_.push_back({kind, inclusive(x, 1, x + cw - 1, h - 2)});
            x += cw + 1;
        }
        cells_.push_back({kPeak, inclusive(x, 1, w - 2, h - 2)});
    } else if (view_ == kViewGrid) {
        // For 1000 by 600: f = 664, g = 364, c = 166. The spectrum spans x 1 to 664, stereo 666 to
        // 831 and peak 833 to 998; the lower row runs from y 366 to 598. The skipped pixels show
        // the frame colour.
        const int f = (2 * w - 8) / 3;
        const int g = 61 * (h - 3) / 100;
        const int c = (w - 4 - f) / 2;
        cells_.push_back({kSpectrum, inclusive(1, 1, f, g)});
        cells_.push_back({kStereo, inclusive(f + 2, 1, f + 1 + c, g)});
        cells_.push_back({kPeak, inclusive(f + 3 + c, 1, w - 2, g)});
        cells_.push_back({kWaveform, inclusive(1, g + 2, f, h - 2)});
        cells_.push_back({kLoudness, inclusive(f + 2, g + 2, w - 2, h - 2)});
    } else {
        // Single views follow the strip and the grid, so their numbers must run in the order of
        // the cell kinds, offset by two.
        cells_.push_back({view_ - 2, inclusive(1, 1, w - 2, h - 2)});
    }
    // An image is remade only when its size differs, so its picture survives a layout at the same
    // size. A new one starts blank at column 0.
    for (const Cell& cell : cells_) {
        if (cell.kind == kWaveform && waveformImage_.size() != cell.rect.size()) {
            waveformImage_ = QImage(cell.rect.size(), QImage::Format_RGB32);
            waveformImage_.fill(background_);
            waveformColumn_ = 0;
        }
        // The image is 20 rows shorter than the cell, but at least one row high.
        const QSize spectrogramSize(cell.rect.width(), std::max(cell.rect.height() - 20, 1));
        if (cell.kind == kSpectrogram && spectrogramImage_.size() != spectrogramSize) {
            spectrogramImage_ = QImage(spectrogramSize, QImage::Format_RGB32);
            spectrogramImage_.fill(background_);
            spectrogramColumn_ = 0;
        }
    }
}

Qt::Edges MeterEditor::edgesAt(const QPoint& point) const
{
    // At a width of 400, x 0 to 6 is the left edge and 394 to 399 the right. A corner returns two
    // edges, which the callers treat as a diagonal resize.
    Qt::Edges edges;
    if (point.x() < 7)
        edges |= Qt::LeftEdge;
    if (point.y() < 7)
        edges |= Qt::TopEdge;
    if (point.x() >= width() - 6)
        edges |= Qt::RightEdge;
    if (point.y() >= height() - 6)
        edges |= Qt::BottomEdge;
    return edges;
}

void MeterEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
    // Stored under view_, so each view remembers its own size.
    if (plugin_ && windowless())
        plugin_->storeViewSize(view_, width(), height());
    idle_ = false;
}

void MeterEditor::mousePressEvent(QMouseEvent* event)
{
    if (windowless() && event->button() == Qt::LeftButton) {
        // The handle is null until the window has a native counterpart. The press is accepted
        // either way.
        QWindow* handle = window()->windowHandle();
        if (handle) {
            const Qt::Edges edges = edgesAt(event->position().toPoint());
            if (edges)
                handle->startSystemResize(edges);
            else
                handle->startSystemMove();
        }
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MeterEditor::mouseMoveEvent(QMouseEvent* event)
{
    // Only with no button held, so the cursor does not change during a drag.
    if (windowless() && event->buttons() == Qt::NoButton) {
        const Qt::Edges e = edgesAt(event->position().toPoint());
        const bool left = e & Qt::LeftEdge, right = e & Qt::RightEdge;
        const bool top = e & Qt::TopEdge, bottom = e & Qt::BottomEdge;
        Qt::CursorShape shape = Qt::ArrowCursor;
        if ((top && left) || (bottom && right))
            shape = Qt::SizeFDiagCursor;
        else if ((top && right) || (bottom && left))
            shape = Qt::SizeBDiagCursor;
        else if (left || right)
            shape = Qt::SizeHorCursor;
        else if (top || bottom)
            shape = Qt::SizeVerCursor;
        if (shape != cursorShape_) {
            cursorShape_ = shape;
            setCursor(shape);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void MeterEditor::leaveEvent(QEvent* event)
{
    unsetCursor();
    // Reset along with the cursor: otherwise coming back at the same edge would compare equal in
    // mouseMoveEvent() and leave the plain arrow.
    cursorShape_ = Qt::ArrowCursor;
    QWidget::leaveEvent(event);
}

void MeterEditor::contextMenuEvent(QContextMenuEvent* event)
{
    if (!plugin_)
        return;
    // No parent: the host may delete this editor while the menu's loop runs.
    QMenu menu;
    auto* views = new QActionGroup(&menu);
    const auto addView = [&](QMenu* to, int view) {
        QAction* a = to->addAction(QString::fromUtf8(viewLabel(view)));
        a->setCheckable(true);
        a->setChecked(view == view_);
        a->setData(view);
        views->addAction(a);
    };
    addView(&menu, kViewStrip);
    addView(&menu, kViewGrid);
    menu.addSeparator();
    for (int view = kViewWaveform; view < kViewCount; ++view)
        addView(&menu, view);
    menu.addSeparator();
    QMenu* themeMenu = menu.addMenu(QStringLiteral("Theme"));
    auto* themes = new QActionGroup(&menu);
    // Counts up with the names, so their order must match the theme numbers applyTheme() takes.
    int data = kThemeData;
    for (const char* name : {"Phosphor", "Spectral"}) {
        QAction* a = themeMenu->addAction(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(data - kThemeData == theme_);
        a->setData(data++);
        themes->addAction(a);
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Reset Loudness and Peaks"))->setData(kChooseReset);
    if (windowless()) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Hide"))->setData(kChooseHide);
    }
    // Becomes null if the editor is deleted during exec(), so no member is touched afterwards. A
    // dismissed menu returns a null action.
    const QPointer<MeterEditor> alive(this);
    QAction* chosen = menu.exec(event->globalPos());
    if (alive && chosen)
        choose(chosen->data().toInt());
}

void MeterEditor::choose(int data)
{
    if (!plugin_)
        return;
    // The two commands are tested before the theme range, so they are recognised whatever their
    // values.
    if (data == kChooseHide) {
        hidePanel();
    } else if (data == kChooseReset) {
        // This only raises a flag that the engine acts on at its next block. The history and holds
        // belong to the editor and are cleared at once.
        plugin_->engine().requestReset();
        historyCount = 0;
        holdLeft = holdRight = kFloorDb;
        idle_ = false;
        update();
    } else if (data >= kThemeData) {
        plugin_->setParameterFromEditor(kTheme, float(data - kThemeData));
        refreshFromPlugin();
    } else {
        plugin_->setParameterFromEditor(kView, float(data));
        refreshFromPlugin();
    }
}

void MeterEditor::hidePanel()
{
    QWidget* w = window();
    if (!w || w == this)
        return;
    // Deferred to the event loop so the window does not close while the menu handler is still on
    // the stack. The window is the timer's context, so the call is dropped if it is destroyed
    // first, and the lambda does not touch the editor.
    QTimer::singleShot(0, w, [w] {
        if (w->metaObject()->indexOfMethod("zdpCloseEditor()") >= 0) {
            bool closed = false;
            QMetaObject::invokeMethod(w, "zdpCloseEditor", Qt::DirectConnection, Q_RETURN_ARG(bool, closed));
        }
    });
}

void MeterEditor::tick()
{
    if (!plugin_ || !isVisible())
        return;
    // The clock is not restarted while the editor is hidden, so the first tick after showing can
    // see a long gap. The cap limits that tick's level fall to 24 * 0.25 = 6 dB.
    const float dt = std::clamp(float(frameClock_.restart()) / 1000.0f, 0.0f, 0.25f);
    frameSeconds_ = dt;
    MeterDsp& dsp = plugin_->engine();
    const uint32_t c = dsp.captureCount();
    // Only equality matters, so the counter may wrap.
    const bool unchanged = c == lastCaptureCount_;
    if (unchanged) {
        if (idle_)
            return;
        for (float& v : spectrumSmoothed)
            v = std::max(v - kSpectrumFallDbPerSecond * dt, -160.0f);
    } else {
        if (shows(kSpectrum) || shows(kSpectrogram))
            analyseSpectrum(c);
        if (shows(kWaveform))
            advanceWaveform(c);
        if (shows(kSpectrogram)) {
            spectrogramPending_ += kSpectrogramColumnsPerSecond * dt;
            advanceSpectrogram();
        }
    }
    for (float& v : spectrumHold_)
        v -= kHoldLineFallDbPerSecond * dt;
    // Also runs when no samples arrived, so the levels keep falling after the input stops.
    updatePeaks(dt);
    const uint32_t hops = dsp.hopCounter();
    // One entry per tick at most, however many hops have passed. historyIndex_ is the next slot to
    // write, and the valid entries are the historyCount slots before it; a reset clears only the
    // count.
    if (hops != lastHopCounter_) {
        lastHopCounter_ = hops;
        history_[size_t(historyIndex_)] = dsp.shortTermLufs();
        historyIndex_ = (historyIndex_ + 1) % kHistoryLength;
        historyCount = std::min(historyCount + 1, kHistoryLength);
    }
    lastCaptureCount_ = c;
    // Idle takes effect from the next tick, so this frame is still painted. Bin 8 stands for the
    // whole spectrum, and the empty test guards its index.
    idle_ = unchanged && levelLeft <= -110.0f && levelRight <= -110.0f &&
            (spectrumSmoothed.empty() || spectrumSmoothed[8] <= -150.0f);
    update();
}

void MeterEditor::updatePeaks(double seconds)
{
    if (!plugin_)
        return;
    const float dt = float(seconds);
    const auto follow = [&](int channel, float& level, float& hold, float& holdTime) {
        // Taking the peak clears it in the engine, so a second reader would steal peaks from this
        // meter.
        const float p = plugin_->engine().takeSamplePeak(channel);
        // 1e-6 is exactly -120 dB, the floor, so the logarithm never sees zero. A peak of 0.5
        // reads about -6.02.
        const float v = p > 1e-6f ? 20.0f * std::log10(p) : kFloorDb;
        // Rises at once and falls by time: a 20 ms frame lowers it by at most 0.48 dB.
        level = std::max(std::max(level - kLevelFallDbPerSecond * dt, kFloorDb), v);
        // An equal peak also restarts the hold time.
        if (v >= hold) {
            hold = v;
            holdTime = 0.0f;
        } else {
            holdTime += dt;
            if (holdTime > kHoldSeconds)
                hold = std::max(hold - kHoldFallDbPerSecond * dt, kFloorDb);
        }
    };
    follow(0, levelLeft, holdLeft, holdTimeLeft);
    follow(1, levelRight, holdRight, holdTimeRight);
}

QFont MeterEditor::monoFont(int px) const
{
    QFont f = font();
    if (!monoFamily().isEmpty())
        f.setFamily(monoFamily());
    f.setPixelSize(px);
    f.setWeight(QFont::Normal);
    // Resets any letter spacing inherited from the widget's font.
    f.setLetterSpacing(QFont::PercentageSpacing, 100.0);
    return f;
}

void MeterEditor::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    // Covers the whole widget; what the cells leave free remains as the lines between them.
    p.fillRect(rect(), frame_);
    for (const Cell& cell : cells_) {
        // Save and restore keep one cell's clip, pen and font from reaching the next.
        p.save();
        p.setClipRect(cell.rect);
        p.fillRect(cell.rect, background_);
        switch (cell.kind) {
        case kWaveform:
            paintWaveform(p, cell.rect);
            break;
        case kSpectrogram:
            paintSpectrogram(p, cell.rect);
            break;
        case kSpectrum:
            paintSpectrum(p, cell.rect);
            break;
        case kStereo:
            paintStereo(p, cell.rect);
            break;
        case kScope:
            paintScope(p, cell.rect);
            break;
        case kLoudness:
            paintLoudness(p, cell.rect);
            break;
        default:
            paintPeak(p, cell.rect);
            break;
        }
        p.restore();
    }
}

void MeterEditor::paintLabel(QPainter& p, const QRect& cell, const QString& title, const QString& value)
{
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont titleFont = monoFont(10);
    const QFont valueFont = monoFont(11);
    p.setFont(titleFont);
    p.setPen(label_);
    p.drawText(inclusive(cell.left() + 9, cell.top() + 4, cell.right() - 3, cell.top() + 17),
               Qt::AlignLeft | Qt::AlignBottom, title);
    // The value shares the title's line only where both fit with a gap.
    constexpr int kGap = 8;
    const double both =
        QFontMetricsF(titleFont).horizontalAdvance(title) + kGap + QFontMetricsF(valueFont).horizontalAdvance(value);
    // The 18 is a 9-pixel margin on each side. A 120-pixel cell has 102 to spare, so a 40-pixel
    // title leaves room for a value of up to 54. When it does not fit, the value is dropped and
    // the title stays.
    if (!value.isEmpty() && cell.width() > 110 && both <= cell.width() - 18) {
        p.setFont(valueFont);
        p.setPen(text_);
        p.drawText(inclusive(cell.left() + 9, cell.top() + 4, cell.right() - 9, cell.top() + 17),
                   Qt::AlignRight | Qt::AlignBottom, value);
    }
}

} // namespace zdmt
