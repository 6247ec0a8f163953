/*
 * Draws the sampler's waveform view and the key strip under it, in two layers. setModel takes in
 * the sample, zones and mode and resets the visible frame span when the shown region changes.
 * paintEvent copies a cached pixmap holding the background, ruler and waveform, redrawn by
 * paintStill when its key changes, then draws zones, keys and playheads over it. The layers line
 * up because both place frames through xOf, which reads viewFirst and viewLast. Peaks are cached
 * twice, per pixel column and per 256-frame block, and setModel must invalidate those caches
 * whenever the sample or span they describe changes.
 */
#include "WaveCanvas.h"

#include "SamplerLook.h"
#include "ValueFormat.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ysampler::ui {

namespace {

// Candidate tick distances in seconds. They must stay in ascending order, because paintStill takes
// the first one that is coarse enough.
constexpr double kRulerSteps[] = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.25,
                                  0.5,    1,     2,     5,     10,   30,   60,   120, 300};

// The tolerance absorbs binary rounding, since a product such as 0.001 * 1000 need not come out as
// an exact integer.
bool wholeWithin(double v)
{
    return std::fabs(v - std::round(v)) < 1e-6;
}

// Finds the fewest decimals, from 1 to 4, that write the step exactly. For 0.25, 2.5 is not whole
// but 25 is, so the result is 2; 0.0005 passes none of the tests and gets 4. Whole seconds still
// get one decimal.
int labelDecimals(double step)
{
    if (wholeWithin(step * 10))
        return 1;
    if (wholeWithin(step * 100))
        return 2;
    if (wholeWithin(step * 1000))
        return 3;
    return 4;
}

QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

} // namespace

WaveCanvas::WaveCanvas(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(520, 300);
    // Hover needs move events while no button is held, which Qt delivers only with tracking on.
    setAttribute(Qt::WA_MouseTracking);
    // Qt no longer clears the background before a paint, so paintEvent has to cover each exposed
    // pixel itself. The still does that, as paintStill fills the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The callback reads hoverChop when the timer fires, not when it was started, so it reports
    // the chop current at the end of the 120 ms.
    hoverTimer.setSingleShot(true);
    hoverTimer.setInterval(120);
    QObject::connect(&hoverTimer, &QTimer::timeout, this, [this] {
        if (onHoverChop)
            onHoverChop(hoverChop);
    });
}

WaveCanvas::~WaveCanvas() = default;

// Can be called on each refresh: the peak caches, playheads and view are dropped only when the
// input they depend on has changed, so a plain zone edit costs no more than a repaint of the
// overlay.
void WaveCanvas::setModel(std::shared_ptr<const SampleBuffer> s, const State& state, PlayMode m, bool miss,
                          const QString& text)
{
    if (s != sample) {
        sample = std::move(s);
        cacheWidth = -1;
        // Cleared by hand because blocks are matched by raw pointer, and a new buffer may be
        // allocated at the address of the one just released.
        blocksOf = nullptr;
        blocks.clear();
    }
    zones = state.zones;
    if (m != mode) {
        // The heads were placed for the other mode's zones and keys.
        playheads.clear();
        tracks.clear();
        headHash = 0;
    }
    mode = m;
    missing = miss;
    message = text;

    const int64_t F = frames();
    int64_t lo = 0;
    int64_t hi = 0;
    if (sample) {
        hi = F;
        // In Chop mode the region is the envelope of the zones rather than the whole sample: chops
        // 1000..5000 and 5000..9000 give 1000..9000. lo and hi start inverted so that the first
        // zone sets both.
        if (mode == PlayMode::Chop && !zones.empty()) {
            lo = F;
            hi = 0;
            for (const Zone& z : zones) {
                lo = std::min(lo, std::min<int64_t>(z.start, F));
                hi = std::max(hi, zoneEnd(z));
            }
            // Keeps at least one frame in the region, so a later division by its length cannot hit
            // zero.
            hi = std::max(hi, lo + 1);
        }
        if (mode == PlayMode::Chop)
            setToolTip(QStringLiteral("Double-click to add a cut. Drag a cut to move it, or off the waveform to remove "
                                      "it.\nDrag a chop onto a track to place it as an audio clip.\nScroll to zoom at "
                                      "the cursor, Shift+scroll or drag the ruler to move along,\ndouble-click the "
                                      "ruler to see it all."));
        else
            setToolTip(QStringLiteral("Drag the waveform onto a track to place the region as an audio clip.\nScroll to "
                                      "zoom at the cursor, Shift+scroll or drag the ruler to move along,\ndouble-click "
                                      "the ruler to see it all."));
    } else {
        setToolTip(QString());
    }
    // The view is reset only when the region itself moves; otherwise a refresh after an edit would
    // throw away the user's zoom and scroll position.
    if (lo != regionLow || hi != regionHigh) {
        regionLow = lo;
        regionHigh = hi;
        fullStart = double(lo);
        fullEnd = double(std::max(hi, lo + 1));
        viewStart = fullStart;
        viewEnd = fullEnd;
        // viewStart and viewEnd are fractional, while drawing and the still's key use these
        // rounded frames. The last stays at least one past the first.
        viewFirst = std::llround(viewStart);
        viewLast = std::max<int64_t>(std::llround(viewEnd), viewFirst + 1);
        cacheWidth = -1;
    }
    update();
}

// A negative end stands for the end of the sample. Other values are returned as stored, not
// limited to the frame count.
int64_t WaveCanvas::zoneEnd(const Zone& z) const
{
    return z.end < 0 ? frames() : z.end;
}

// Maps a frame linearly to an x position: viewFirst lands on 14 and viewLast on 14 + waveWidth().
// With a view of 0..1000 and a wave width of 500, frame 250 gives 139. Frames outside the view
// give positions outside the area, so callers clip or clamp.
double WaveCanvas::xOf(double frame) const
{
    return 14.0 + (frame - double(viewFirst)) * waveWidth() / double(std::max<int64_t>(viewLast - viewFirst, 1));
}

// The waveform's rectangle between the 22 px ruler and the 78 px key strip. In a 520 x 300 widget
// it runs from (14, 22) to (505, 221).
QRectF WaveCanvas::waveArea() const
{
    return QRectF(QPointF(14, 22), QPointF(width() - 15, height() - 79));
}

// Expects the labels in left-to-right order and skips those of zero width. For limits 2 and 100
// and two 30 px labels at 60 and 70, the first pass moves the second to 96, and the pass back puts
// them at 34 and 70. If the row is too short for all of them, the right limit wins and the first
// labels run past the left one.
void WaveCanvas::spreadAlongRow(QRectF* const* labels, size_t count, double left, double right)
{
    // Each starts a gap after the one before it, and the row is pushed back
    // inside from the right edge.
    constexpr double kGap = 6.0;
    std::vector<QRectF*> order;
    for (size_t i = 0; i < count; ++i)
        if (labels[i]->width() > 0.0)
            order.push_back(labels[i]);
    double next = left;
    for (QRectF* r : order) {
        r->moveLeft(std::max(r->x(), next));
        next = r->right() + kGap;
    }
    double limit = right;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        (*it)->moveRight(std::min((*it)->right(), limit));
        limit = (*it)->x() - kGap;
    }
}

// Works on an 88-key keyboard, keys 21 to 108 with 52 white ones; keys beyond it are pinned to the
// nearest end. The position comes from counting the white keys below. Key 60 has 23 of them, so
// with 10 px keys it is centred at 14 + 230 + 4.5 = 248.5; the 1 px taken off is the gap paintKeys
// leaves between white keys.
double WaveCanvas::keyCentre(int key) const
{
    const int k = std::clamp(key, 21, 108);
    const double kw = waveWidth() / 52.0;
    int whites = 0;
    for (int n = 21; n < k; ++n)
        whites += isBlack(n) ? 0 : 1;
    if (isBlack(k))
        return 14.0 + whites * kw; // a black key is centred on the white keys' seam
    return 14.0 + whites * kw + (kw - 1.0) / 2.0;
}

QColor WaveCanvas::waveInk() const
{
    return waveColor.isValid() ? waveColor : look().waveTop;
}

void WaveCanvas::paintEvent(QPaintEvent* e)
{
    const double ratio = devicePixelRatioF();
    // Holds what the still depends on, so a change to zones, hover or playheads does not redraw
    // it. The message counts only without a sample, since otherwise the overlay draws it. Inputs
    // left out, such as waveColor, need stillDirty set to take effect.
    WaveKey key{
        sample.get(), viewFirst, viewLast, mode, width(), height(), ratio, missing, sample ? QString() : message};
    if (stillDirty || still.isNull() || !(key == stillKey)) {
        // The pixmap is sized in device pixels and then given the ratio, so paintStill can work in
        // widget coordinates and still come out sharp on a scaled display.
        still = QPixmap(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
        still.setDevicePixelRatio(ratio);
        QPainter sp(&still);
        paintStill(sp);
        stillDirty = false;
        stillKey = key;
        ++stillPaints;
    }
    // Stored before the overlay is drawn, because paintChops and paintChopTiles use it to skip
    // what lies outside the exposed area.
    paintedRect = e->rect();
    QPainter p(this);
    // The source rectangle is in the pixmap's own pixels, hence the multiplication by the ratio,
    // while the target is in widget coordinates.
    p.drawPixmap(QRectF(paintedRect), still,
                 QRectF(paintedRect.x() * ratio, paintedRect.y() * ratio, paintedRect.width() * ratio,
                        paintedRect.height() * ratio));
    if (frames() < 1)
        return;
    paintOverlay(p);
    if (mode == PlayMode::Chop)
        p.setClipRect(QRect(13, 0, width() - 27, height()));
    paintHeads(p);
}

// Fills columns with the lowest and highest value of the left and right average, one pair per
// pixel of the wave. A short span is read frame by frame; a long one goes through the 256-frame
// blocks, so zooming a long sample does not read it all again.
void WaveCanvas::rebuildCache()
{
    const int W = waveWidth();
    cacheWidth = W;
    const int n = std::max(W, 1);
    columns.assign(size_t(n), {0.0f, 0.0f});
    const int64_t F = frames();
    if (F <= 0)
        return;
    const SampleBuffer::Level& lv = sample->levels.front();
    // The first real frame sits kPad values into the data. An empty right channel means mono, and
    // reading left twice makes the average equal to it.
    const float* left = lv.left.data() + SampleBuffer::kPad;
    const float* right = lv.right.empty() ? left : lv.right.data() + SampleBuffer::kPad;
    const int64_t span = std::max<int64_t>(viewLast - viewFirst, 1);
    // Gives a column its half-open frame range, at least one frame wide where the sample allows.
    // With 100 frames over 500 pixels, column 7 starts and ends at frame 1 by division, so b is
    // raised to 2 and neighbouring columns repeat the frame instead of leaving holes.
    auto range = [&](int c) {
        const int64_t a = viewFirst + span * c / W;
        const int64_t b = std::min(std::max(viewFirst + span * (c + 1) / W, a + 1), F);
        return std::pair<int64_t, int64_t>(std::clamp<int64_t>(a, 0, F), b);
    };
    if (span / n < 1024) {
        for (int c = 0; c < n; ++c) {
            auto [a, b] = range(c);
            // Starting from zero makes each column touch the centre line, so the filled shape
            // stays connected even where the signal sits wholly on one side of it.
            float lo = 0.0f;
            float hi = 0.0f;
            for (int64_t f = a; f < b; ++f) {
                const float v = (left[f] + right[f]) * 0.5f;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            columns[size_t(c)] = {lo, hi};
        }
        return;
    }
    // Blocks cover the whole sample and do not depend on the view, so they are built once per
    // sample and outlive zooming and resizing.
    if (blocksOf != sample.get()) {
        const int64_t count = (F + 255) / 256;
        blocks.assign(size_t(count), {0.0f, 0.0f});
        for (int64_t b = 0; b < count; ++b) {
            const int64_t first = b * 256;
            const int64_t last = std::min(first + 256, F);
            float lo = (left[first] + right[first]) * 0.5f;
            float hi = lo;
            for (int64_t f = first + 1; f < last; ++f) {
                const float v = (left[f] + right[f]) * 0.5f;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            blocks[size_t(b)] = {lo, hi};
        }
        blocksOf = sample.get();
    }
    for (int c = 0; c < n; ++c) {
        auto [a, b] = range(c);
        float lo = 0.0f;
        float hi = 0.0f;
        // The end is rounded up so that partly covered blocks count too. Frames 1000..2100 read
        // blocks 3 to 8, that is frames 768..2303. The spill is under 256 frames on each side,
        // small beside the 1024 or more a column spans here.
        const int64_t last = std::min<int64_t>((b + 255) / 256, int64_t(blocks.size()));
        for (int64_t k = a / 256; k < last; ++k) {
            lo = std::min(lo, blocks[size_t(k)].first);
            hi = std::max(hi, blocks[size_t(k)].second);
        }
        columns[size_t(c)] = {lo, hi};
    }
}

// Paints the part that stays the same while zones and playheads change. It must fill the full
// widget, since the pixmap starts out uninitialised.
void WaveCanvas::paintStill(QPainter& p)
{
    const Look& L = look();
    const int w = width();
    const int h = height();
    p.fillRect(rect(), L.workspaceBg);
    p.fillRect(QRect(0, 0, w, 22), L.panelBgAlt);
    p.fillRect(QRect(0, 21, w, 1), L.border);
    if (frames() < 1) {
        paintEmpty(p);
        return;
    }
    const int W = waveWidth();
    if (cacheWidth != W)
        rebuildCache();

    // A thin bar along the top shows which part of the region is in view. For a region of 0..1000
    // seen at 250..500 with a 492 px wave, it runs from x 137 to 260. It is kept at least 4 px
    // wide so a deep zoom does not make it vanish.
    if (zoomed()) {
        p.fillRect(QRect(14, 0, W, 3), L.border);
        const double full = double(std::max<int64_t>(regionHigh - regionLow, 1));
        const double a = 14.0 + double(viewFirst - regionLow) * W / full;
        const double b = 14.0 + double(viewLast - regionLow) * W / full;
        p.fillRect(QRectF(a, 0, std::max(b - a, 4.0), 3), L.accent);
    }

    p.save();
    p.setClipRect(QRect(13, 0, w - 27, h));
    const double rate = sample->rate > 0 ? sample->rate : 44100.0;
    const double seconds = double(std::max<int64_t>(viewLast - viewFirst, 1)) / rate;
    // Allows about one tick per 45 px. A 492 px wave allows 10, so for 3 seconds a step of 0.25
    // fails with 12 and 0.5 is taken with 6. The 600 s default remains when even the longest
    // listed step is too dense.
    const int allowed = std::max(W / 45, 2);
    double step = 600;
    for (double s : kRulerSteps)
        if (seconds / s <= allowed) {
            step = s;
            break;
        }
    const int decimals = labelDecimals(step);
    p.setFont(uiFont(this, 10, 400));
    // Ticks are whole multiples of the step counted from the sample's start, so they keep their
    // times and their labels while the view scrolls. The small slack here and in the loop
    // condition keeps rounding from dropping a tick that falls right on an edge.
    const int64_t kFirst = int64_t(std::ceil(double(viewFirst) / rate / step - 1e-9));
    for (int64_t k = kFirst; double(k) * step <= double(viewLast) / rate + 1e-9; ++k) {
        const int x = int(xOf(double(k) * step * rate));
        // Only even multiples get a tall tick, a label and a grid line; that gives each text two
        // steps of room.
        const bool even = k % 2 == 0;
        const int top = even ? 13 : 17;
        p.fillRect(QRect(x, top, 1, 21 - top + 1), L.rulerTick);
        if (!even)
            continue;
        p.setPen(L.textMuted);
        p.drawText(QRectF(QPointF(x + 4, 2), QPointF(x + 73, 17)), Qt::AlignLeft | Qt::AlignVCenter,
                   zdpui::fixedText(double(k) * step, decimals) + QStringLiteral(" s"));
        // A grid line at the left edge would only double the border of the wave area.
        if (x > 14)
            p.fillRect(QRect(x, 22, 1, h - 79 - 22 + 1), L.gridBeat);
    }

    const int mid = (22 + (h - 79)) / 2;
    p.fillRect(QRect(14, mid, w - 28, 1), L.gridBar);
    // At a height of 300 this gives 92 px around a middle of 121, so full scale reaches 29 and 213
    // and keeps clear of the area's edges at 22 and 221.
    const double amp = (h - 100) * 0.46;
    // One closed outline: the maxima from left to right, then the minima back from right to left.
    QPainterPath wave;
    for (size_t i = 0; i < columns.size(); ++i) {
        const QPointF pt(14.0 + double(i), mid - columns[i].second * amp);
        if (i == 0)
            wave.moveTo(pt);
        else
            wave.lineTo(pt);
    }
    for (size_t i = columns.size(); i-- > 0;)
        wave.lineTo(14.0 + double(i), mid - columns[i].first * amp);
    wave.closeSubpath();
    const QColor topInk = waveColor.isValid() ? waveColor : L.waveTop;
    const QColor bottomInk = waveColor.isValid() ? waveColor.darker(130) : L.waveBottom;
    QLinearGradient g(0, 22, 0, h - 79);
    g.setColorAt(0, withAlpha(topInk, 0.65));
    g.setColorAt(0.5, topInk);
    g.setColorAt(1, withAlpha(bottomInk, 0.65));
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(wave, g);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.restore();

    // Comes after the restore, because the wave's clip would cut the strip off at both sides.
    p.fillRect(QRect(0, h - 78, w, 78), L.panelBgAlt);
    p.fillRect(QRect(0, h - 78, w, 1), L.border);
}

// Stands in for the waveform when there are no frames. It paints into the still, and paintEvent
// then skips the overlay, so the key strip has to be drawn from here.
void WaveCanvas::paintEmpty(QPainter& p)
{
    const Look& L = look();
    const int w = width();
    const int h = height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen dash(L.rulerTick, 1, Qt::DashLine);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(24.5, 32.5, w - 49, h - 121), 10, 10);
    p.setFont(uiFont(this, 15, 500));
    p.setPen(missing ? L.meterHigh : L.textStandard);
    p.drawText(QRectF(QPointF(14, 8), QPointF(w - 15, h - 93)), Qt::AlignCenter,
               missing ? message : QStringLiteral("Drop a sample here"));
    p.setFont(uiFont(this, 11, 400));
    p.setPen(L.textMuted);
    p.drawText(QRectF(QPointF(14, 40), QPointF(w - 15, h - 61)), Qt::AlignCenter,
               QStringLiteral("or click to choose a file - WAV, AIFF, FLAC, MP3, M4A and more"));
    p.restore();
    paintKeys(p, nullptr);
}

// Draws what changes with the zones on top of the copied still. Outside Chop mode only the first
// zone is used.
void WaveCanvas::paintOverlay(QPainter& p)
{
    const Look& L = look();
    const int w = width();
    p.save();
    if (mode == PlayMode::Chop)
        p.setClipRect(QRect(13, 0, w - 27, height()));
    else
        p.setClipRect(QRect(7, 0, w - 15, height()));
    if (mode != PlayMode::Chop && !zones.empty())
        paintRegion(p, zones.front());
    else if (mode == PlayMode::Chop)
        paintChops(p);
    paintKeys(p, zones.empty() ? nullptr : &zones.front());
    // With frames loaded, the still does not show the message, so it gets a band across the top of
    // the wave.
    if (missing) {
        p.fillRect(QRectF(QPointF(14, 28), QPointF(w - 15, 49)), L.panelBg);
        p.setFont(uiFont(this, 11, 400));
        p.setPen(L.meterHigh);
        p.drawText(QRectF(QPointF(22, 28), QPointF(w - 23, 49)), Qt::AlignLeft | Qt::AlignVCenter, message);
    }
    p.restore();
}

// Dims what lies outside the region, marks the loop, and draws the brackets and labels last so
// that the tints do not cover them.
void WaveCanvas::paintRegion(QPainter& p, const Zone& z)
{
    const Look& L = look();
    const int64_t F = frames();
    const QRectF R = waveArea();
    const int64_t s = std::clamp<int64_t>(z.start, 0, F);
    const int64_t e = (z.end < 0 || z.end > F) ? F : z.end;
    // When zoomed in, a region edge can lie outside the view. Clamping it lets the shading cover
    // the whole visible part, or none of it, instead of getting a negative width.
    const double xs = std::clamp(xOf(double(s)), R.left(), R.right());
    const double xe = std::clamp(xOf(double(e)), R.left(), R.right());
    const QColor dim = withAlpha(L.workspaceBg, 0.62);
    p.fillRect(QRectF(R.left(), R.top(), xs - R.left(), R.height()), dim);
    p.fillRect(QRectF(xe, R.top(), R.right() - xe, R.height()), dim);

    const std::array<QRectF, 2> labels = regionLabelRects(z);
    if (z.loopMode != LoopMode::Off && mode != PlayMode::OneShot) {
        // The loop is held inside the region, and a negative loop end means the region's end.
        // std::clamp requires s <= e.
        const int64_t ls = std::clamp(z.loopStart, s, e);
        const int64_t le = z.loopEnd < 0 ? e : std::clamp(z.loopEnd, s, e);
        const double a = xOf(double(ls));
        const double b = xOf(double(le));
        p.fillRect(QRectF(a, R.top(), b - a, R.height()), withAlpha(L.accent, 0.1));
        // Lies in the ruler, just below the 3 px taken by the zoom bar.
        p.fillRect(QRectF(a, 3, b - a, 5), withAlpha(L.accent, 0.85));
        p.fillRect(QRectF(a, R.top(), 1, R.height()), L.accent);
        p.fillRect(QRectF(b, R.top(), 1, R.height()), L.accent);
        // Crossfade length in frames: 10 ms at 44100 Hz is 441. The dashed line climbs over that
        // many frames up to the loop start, and is drawn for forward loops only.
        const double c = double(z.crossfadeMs) * 0.001 * sample->rate;
        if (z.loopMode == LoopMode::Forward && c > 0.0) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(L.accentBright, 1, Qt::DashLine));
            p.drawLine(QPointF(xOf(double(ls) - c), R.bottom()), QPointF(a, R.top()));
            p.restore();
        }
        p.setFont(uiFont(this, 10, 600));
        p.setPen(L.accentBright);
        const QString loop = z.loopMode == LoopMode::PingPong ? QStringLiteral("LOOP <->") : QStringLiteral("LOOP");
        QRectF box(a + 6, R.top() + 4, QFontMetricsF(p.font()).horizontalAdvance(loop), 14);
        // A loop starting at the region's start or ending at its end would
        // write over "Start" or "End": it takes the row below.
        if (box.intersects(labels[0]) || box.intersects(labels[1]))
            box.translate(0, box.height() + 2);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, loop);
    }
    bracket(p, xOf(double(s)), true);
    bracket(p, xOf(double(e)), false);
    p.setFont(uiFont(this, 10, 400));
    // The labels sit over the waveform, where the secondary grey does not read.
    p.setPen(L.textStandard);
    p.drawText(labels[0], Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Start"));
    p.drawText(labels[1], Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("End"));
}

// Places "Start" to the right of its mark and "End" to the left of its own, 12 px off so the
// handles stay free. In a narrow region they would collide: with marks at 100 and 120 and 25 px
// texts, "Start" takes 112..137 and "End" is moved from 83 to 143.
std::array<QRectF, 2> WaveCanvas::regionLabelRects(const Zone& z) const
{
    const int64_t F = frames();
    const int64_t s = std::clamp<int64_t>(z.start, 0, F);
    const int64_t e = (z.end < 0 || z.end > F) ? F : z.end;
    const QRectF R = waveArea();
    const QFontMetricsF fm(uiFont(this, 10, 400));
    const double ws = std::ceil(fm.horizontalAdvance(QStringLiteral("Start")));
    const double we = std::ceil(fm.horizontalAdvance(QStringLiteral("End")));
    std::array<QRectF, 2> r = {QRectF(xOf(double(s)) + 12, R.top() + 4, ws, 14),
                               QRectF(xOf(double(e)) - 12 - we, R.top() + 4, we, 14)};
    // A label stays on the canvas while its mark is on it.
    constexpr double kOpen = std::numeric_limits<double>::infinity();
    QRectF* order[] = {&r[0], &r[1]};
    // An infinite limit switches the edge off, so when a mark has scrolled out of the widget its
    // label goes with it instead of sticking to the border.
    spreadAlongRow(order, 2, xOf(double(s)) >= 0.0 ? 2.0 : -kOpen, xOf(double(e)) <= width() ? width() - 2.0 : kOpen);
    return r;
}

void WaveCanvas::bracket(QPainter& p, double x, bool isStart)
{
    const Look& L = look();
    const QRectF R = waveArea();
    const int a = int(std::lround(x));
    p.fillRect(QRectF(a, R.top(), 2, R.height()), L.textBright);
    // The serifs point into the region: they cover a to a + 10 at the start and a - 8 to a + 2 at
    // the end, both including the 2 px line.
    const int serif = isStart ? a : a - 8;
    p.fillRect(QRectF(serif, R.top(), 10, 2), L.textBright);
    p.fillRect(QRectF(serif, R.bottom() - 1, 10, 2), L.textBright);
    const int m = int((R.top() + R.bottom()) / 2);
    p.fillRect(QRect(QPoint(a - 5, m - 9), QPoint(a + 6, m + 8)), L.surfaceRaised);
    p.setPen(QPen(L.textStandard, 1));
    p.setBrush(Qt::NoBrush);
    // One pixel smaller than the fill above, because drawRect with a 1 px pen extends one pixel
    // past the rectangle's right and bottom. The outline thus lands on the fill's edge.
    p.drawRect(QRect(QPoint(a - 5, m - 9), QPoint(a + 5, m + 7)));
    p.fillRect(QRect(a - 1, m - 4, 1, 8), L.textStandard);
    p.fillRect(QRect(a + 2, m - 4, 1, 8), L.textStandard);
}

void WaveCanvas::paintChops(QPainter& p)
{
    const Look& L = look();
    const QRectF R = waveArea();
    // Widened by 6 px because the cut markers reach up to 5 px beside their line and must be
    // redrawn when only their edge is exposed.
    const QRect near = paintedRect.adjusted(-6, -6, 6, 6);
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        const double a = xOf(double(z.start));
        const double b = xOf(double(zoneEnd(z)));
        if (b < near.left() || a > near.right())
            continue;
        const bool lit = int(i) == hoverChop || int(i) == selectedChop;
        if (lit)
            p.fillRect(QRectF(a, R.top(), b - a, R.height()), withAlpha(waveInk(), 0.14));
        else if (i % 2 == 1)
            p.fillRect(QRectF(a, R.top(), b - a, R.height()), withAlpha(L.textBright, 0.03));
        // A chop that is both muted and reversed shows only "muted".
        if (z.reverse || z.mute) {
            p.setFont(uiFont(this, 9, 600));
            p.setPen(L.textMuted);
            p.drawText(QRectF(a + 4, R.bottom() - 16, b - a - 6, 12), Qt::AlignLeft | Qt::AlignVCenter,
                       z.mute ? QStringLiteral("muted") : QStringLiteral("rev"));
        }
    }
    const std::vector<long long> cuts = innerCuts();
    for (size_t i = 0; i < cuts.size(); ++i) {
        const int x = int(std::lround(xOf(double(cuts[i]))));
        if (x + 6 < near.left() || x - 6 > near.right())
            continue;
        // dragCut is an index into innerCuts(), not into zones.
        const bool dragged = int(i) == dragCut;
        const bool removing = dragged && dragCutRemove;
        QColor line = removing ? L.meterHigh : L.textBright;
        line.setAlphaF(dragged ? 0.95f : 0.5f);
        p.fillRect(QRectF(x, R.top(), dragged ? 2 : 1, R.height()), line);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(removing ? L.meterHigh : L.textStandard);
        const QPointF tri[3] = {QPointF(x - 4, 14), QPointF(x + 5, 14), QPointF(x + 0.5, 21)};
        p.drawPolygon(tri, 3);
        p.restore();
    }
    // The index is checked against the current zones because it is kept apart from them. Drawing
    // the frame after the cuts keeps it whole where they share an edge, and the 1 px inset keeps
    // the 2 px pen inside the chop.
    if (selectedChop >= 0 && size_t(selectedChop) < zones.size()) {
        const Zone& z = zones[size_t(selectedChop)];
        const double a = xOf(double(z.start));
        const double b = xOf(double(zoneEnd(z)));
        p.setPen(QPen(waveInk(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(a + 1, R.top() + 1, b - a - 2, R.height() - 1));
    }
}

// Draws the bottom strip: chop tiles in Chop mode with a sample, otherwise a keyboard with the
// zone's range and root. A null zone gives a plain keyboard without labels, on which no key is the
// root.
void WaveCanvas::paintKeys(QPainter& p, const Zone* z)
{
    const Look& L = look();
    const int w = width();
    const int h = height();
    p.save();
    // The overlay's clip would leave the sides of the strip unpainted. The restore at the end
    // brings it back for the caller.
    p.setClipping(false);
    p.fillRect(QRect(0, h - 78, w, 78), L.panelBgAlt);
    p.fillRect(QRect(0, h - 78, w, 1), L.border);
    if (mode == PlayMode::Chop && sample) {
        paintChopTiles(p);
        p.restore();
        return;
    }
    const int low = z ? z->keyLow : 21;
    const int high = z ? z->keyHigh : 108;
    const int root = z ? z->root : -1;
    auto inRange = [&](int k) {
        // Reached only without a sample, as the tiles have returned above otherwise.
        if (mode == PlayMode::Chop) {
            for (const Zone& zz : zones)
                if (k >= zz.keyLow && k <= zz.keyHigh)
                    return true;
            return false;
        }
        return k >= low && k <= high;
    };
    std::vector<bool> sounding(128, false);
    for (const PlayheadReport& r : playheads)
        if (r.note >= 0 && r.note < 128)
            sounding[size_t(r.note)] = true;
    const double kw = waveWidth() / 52.0;
    // White keys go first and black ones second, so that the black keys lie on top. Both passes
    // count the white keys from the left again, which puts a black key on the same seam that
    // keyCentre returns.
    for (int pass = 0; pass < 2; ++pass) {
        int whites = 0;
        for (int k = 21; k <= 108; ++k) {
            const bool black = isBlack(k);
            if (black == (pass == 1)) {
                QColor c;
                QRectF r;
                if (black) {
                    c = inRange(k) ? QColor(0x1A, 0x20, 0x24) : QColor(0x12, 0x17, 0x1A);
                    r = QRectF(14 + whites * kw - 0.31 * kw, h - 52, 0.62 * kw, 26.4);
                } else {
                    c = inRange(k) ? QColor(0xD9, 0xDE, 0xE2) : QColor(0x6E, 0x76, 0x7C);
                    r = QRectF(14 + whites * kw, h - 52, kw - 1, 44);
                }
                if (k == root && mode != PlayMode::Chop)
                    c = waveInk().lighter(130);
                // Comes after the root colour, so a sounding root key shows as sounding.
                if (sounding[size_t(k)])
                    c = L.accent;
                p.fillRect(r, c);
            }
            whites += black ? 0 : 1;
        }
    }
    if (z && sample && mode != PlayMode::Chop) {
        p.setRenderHint(QPainter::Antialiasing);
        // Since keyCentre pins its argument, a range reaching beyond the drawn keys ends at the
        // first or last of them.
        const double cl = keyCentre(z->keyLow);
        const double ch = keyCentre(z->keyHigh);
        p.fillRect(QRectF(cl, h - 61.5, ch - cl, 3), waveInk());
        const std::array<QRectF, 3> labels = keyLabelRects(*z);
        p.setFont(uiFont(this, 10, 400));
        p.setPen(L.textSecondary);
        p.drawText(labels[0], Qt::AlignLeft | Qt::AlignVCenter, keyName(z->keyLow));
        if (z->keyHigh != z->keyLow)
            p.drawText(labels[1], Qt::AlignLeft | Qt::AlignVCenter, keyName(z->keyHigh));
        const double c = keyCentre(z->root);
        const QPointF tri[3] = {QPointF(c - 5, h - 64), QPointF(c + 5, h - 64), QPointF(c, h - 57)};
        p.setPen(Qt::NoPen);
        p.setBrush(waveInk());
        p.drawPolygon(tri, 3);
        p.setFont(uiFont(this, 10, 600));
        p.setPen(L.textBright);
        p.drawText(labels[2], Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Root ") + keyName(z->root));
    }
    p.restore();
}

// Places the names of the low key, the high key and the root, in that order in the result, without
// overlap. When low and high are equal the second rectangle has zero width, and spreadAlongRow
// leaves it out.
std::array<QRectF, 3> WaveCanvas::keyLabelRects(const Zone& z) const
{
    const double y = height() - 74;
    const QFontMetricsF fm(uiFont(this, 10, 400));
    const double wl = std::ceil(fm.horizontalAdvance(keyName(z.keyLow)));
    // A single key is named once.
    const double wh = z.keyHigh != z.keyLow ? std::ceil(fm.horizontalAdvance(keyName(z.keyHigh))) : 0.0;
    const double wr =
        std::ceil(QFontMetricsF(uiFont(this, 10, 600)).horizontalAdvance(QStringLiteral("Root ") + keyName(z.root)));
    std::array<QRectF, 3> r = {QRectF(keyCentre(z.keyLow) - 2, y, wl, 12),
                               QRectF(keyCentre(z.keyHigh) + 2 - wh, y, wh, 12),
                               QRectF(keyCentre(z.root) + 8, y, wr, 12)};
    // Left to right by their keys; a root shares its place after a range end.
    QRectF* order[] = {&r[0], &r[1], &r[2]};
    const double anchor[] = {keyCentre(z.keyLow), keyCentre(z.keyHigh), keyCentre(z.root)};
    // spreadAlongRow needs the labels ordered by position, and the root may lie anywhere relative
    // to the range. With low 36, high 60 and root 60 the order becomes low, high, root.
    std::stable_sort(std::begin(order), std::end(order), [&](const QRectF* a, const QRectF* b) {
        // Only the pointers in order are moved, so a rectangle's offset in r still tells which
        // anchor belongs to it.
        const auto at = [&](const QRectF* x) { return anchor[x - r.data()]; };
        return at(a) < at(b) || (at(a) == at(b) && a != &r[2] && b == &r[2]);
    });
    spreadAlongRow(order, 3, 2, width() - 2);
    return r;
}

// Draws one tile under each chop, inset by 2 px at both ends so that adjoining chops show a 4 px
// gap. Tiles narrower than 3 px are left out.
void WaveCanvas::paintChopTiles(QPainter& p)
{
    const Look& L = look();
    const int w = width();
    const int h = height();
    const QRect near = paintedRect.adjusted(-6, -6, 6, 6);
    std::vector<bool> sounding(zones.size(), false);
    // Reports are matched by zone index, not by note, and one that points outside the current
    // zones is ignored.
    for (const PlayheadReport& r : playheads)
        if (r.zoneIndex >= 0 && size_t(r.zoneIndex) < zones.size())
            sounding[size_t(r.zoneIndex)] = true;
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < zones.size(); ++i) {
        const double left = xOf(double(zones[i].start)) + 2;
        const double right = xOf(double(zoneEnd(zones[i]))) - 2;
        const QRectF tile(left, h - 58, right - left, 48);
        if (tile.width() < 3 || right < near.left() || left > near.right())
            continue;
        const bool hovered = int(i) == hoverChop;
        // Hover takes precedence over sounding, and the text colours below follow it.
        const QColor fill = hovered ? waveInk() : sounding[i] ? withAlpha(L.accent, 0.35) : L.buttonBg;
        const bool selected = int(i) == selectedChop;
        p.setPen(QPen(selected ? L.textBright : L.buttonBorder, selected ? 1.5 : 1.0));
        p.setBrush(fill);
        p.drawRoundedRect(tile, 5, 5);
        // Measures the part of the tile inside the wave area. Under 18 px there is no room for the
        // number and key name, so the tile stays blank.
        const double visible = std::min(double(w - 15), right) - std::max(14.0, left);
        if (visible < 18)
            continue;
        p.setFont(uiFont(this, 12, 600));
        p.setPen(hovered ? L.textOnAccent : L.textStandard);
        p.drawText(QRectF(left + 6, h - 58 + 4, visible - 8, 44), Qt::AlignLeft | Qt::AlignTop, QString::number(i + 1));
        p.setFont(uiFont(this, 9, 400));
        p.setPen(hovered ? L.textOnAccent : L.textMuted);
        p.drawText(QRectF(left + 6, h - 58, visible - 8, 44), Qt::AlignLeft | Qt::AlignBottom,
                   keyName(zones[i].keyLow));
    }
}

// Draws a line and a note label for each playhead, raising labels that would cover each other.
// Sorting a copy by position puts neighbours next to each other and leaves playheads in its own
// order.
void WaveCanvas::paintHeads(QPainter& p)
{
    const Look& L = look();
    const int h = height();
    std::vector<PlayheadReport> heads = playheads;
    std::stable_sort(heads.begin(), heads.end(),
                     [](const PlayheadReport& a, const PlayheadReport& b) { return a.position < b.position; });
    int previous = -1000;
    int stack = 0;
    for (const PlayheadReport& r : heads) {
        // A head without a current zone is skipped before the stacking, so it does not push other
        // labels up.
        if (r.zoneIndex < 0 || size_t(r.zoneIndex) >= zones.size())
            continue;
        const int x = int(xOf(r.position));
        // Labels end 37 px right of their head, so heads under 40 px apart are stacked. Heads at
        // 100, 120 and 200 get levels 0, 1 and 0; at a height of 300 their labels start at y 201,
        // 183 and 201.
        stack = x - previous < 40 ? stack + 1 : 0;
        previous = x;
        p.fillRect(QRect(x, 22, 1, h - 79 - 22 + 1), L.playhead);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(L.playhead);
        const QPointF tri[3] = {QPointF(x - 5, 22), QPointF(x + 6, 22), QPointF(x + 0.5, 29)};
        p.drawPolygon(tri, 3);
        p.restore();
        const int y = h - 99 - 18 * stack;
        p.fillRect(QRect(QPoint(x + 4, y), QPoint(x + 37, y + 14)), L.surfaceRaised);
        p.setFont(uiFont(this, 10, 600));
        p.setPen(L.accentBright);
        p.drawText(QRectF(QPointF(x + 7, y), QPointF(x + 38, y + 14)), Qt::AlignLeft | Qt::AlignVCenter,
                   keyName(r.note));
    }
}

} // namespace ysampler::ui
