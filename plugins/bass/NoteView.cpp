/*
 * Renders one test note into a minimum and maximum per pixel column and paints it with two
 * envelope curves, three drag handles and a playhead. setSource just stores the sound and marks it
 * dirty; the next paint runs renderNote, so several changes between two paints cost one render. A
 * drag leaves the stored sound alone: it goes out through onEdit as a parameter id and value, and
 * the handle moves once the owner hands new parameters back through setSource.
 */
#include "NoteView.h"

#include "BassSkin.h"
#include "BassVoice.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace ondbass {

namespace {

constexpr double kMargin = 12.0;
// A pointer within 9 pixels of a handle's centre counts as on it; comparing with 9 * 9 spares
// handleAt a square root.
constexpr double kHandleReach = 81.0; // squared pixels
constexpr float kReleaseAt = 0.6f;
const QColor kBackground{0x08, 0x08, 0x0B};
const QColor kInk{232, 232, 234};

QColor lighten(const QColor& c, double f)
{
    const auto up = [f](int v) { return int(v + (255 - v) * f); };
    return QColor(up(c.red()), up(c.green()), up(c.blue()), c.alpha());
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

VoiceParams defaultParams()
{
    float v[kParamCount];
    for (uint32_t id = 0; id < kParamCount; ++id)
        v[id] = paramTable()[id].defaultValue;
    return buildVoiceParams(v, 0.0f);
}

} // namespace

NoteView::NoteView(const QColor& accent, QWidget* parent) : QWidget(parent), source_(defaultParams()), accent_(accent)
{
    // Without tracking, Qt sends moves only while a button is held, and the handles could not
    // light up on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NoteView::setSource(const VoiceParams& p, double sampleRate)
{
    source_ = p;
    // Zero, negative and NaN rates all fail the test, so renderNote has a positive rate to count
    // frames with.
    rate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    dirty_ = true;
    update();
}

void NoteView::setAccent(const QColor& accent)
{
    if (accent == accent_)
        return;
    accent_ = accent;
    update();
}

void NoteView::setPlayhead(float seconds)
{
    // The tolerance is relative, 1/100000 of the position. The added 2 keeps it above zero around
    // 0 and at the hidden position -1; at 0 s it is 0.00002 s. A NaN fails the comparison and is
    // dropped.
    if (!(std::abs(seconds - playhead_) * 100000.0f > std::min(std::abs(seconds + 2.0f), std::abs(playhead_ + 2.0f))))
        return;
    playhead_ = seconds;
    update();
}

int NoteView::columns() const
{
    return width() >= 26 ? width() - 24 : 1;
}

double NoteView::xOf(double seconds) const
{
    return kMargin + std::sqrt(std::clamp(seconds / duration_, 0.0, 1.0)) * (width() - 2 * kMargin);
}

double NoteView::timeAt(double x) const
{
    // At 24 pixels or less nothing is left between the margins, and the division below would be by
    // zero or by a negative width.
    if (width() < 25)
        return 0.0;
    const double u = std::clamp((x - kMargin) / (width() - 2 * kMargin), 0.0, 1.0);
    return u * u * duration_;
}

void NoteView::renderNote()
{
    const int n = columns();
    min_.fill(0.0f, n);
    max_.fill(0.0f, n);
    pitch_.fill(0.0f, n);
    filter_.fill(0.0f, n);

    const double s = (source_.attack + source_.decay + source_.release) * 0.001;
    // The three times are in milliseconds. 5 + 600 + 200 makes 0.805 s and a 1 s axis, 1.5 s gets
    // 2 s, and a sum over 2 s gets 4 s, which is the longest.
    duration_ = s <= 1.0 ? 1.0f : s <= 2.0 ? 2.0f : 4.0f;
    const int frames = std::max(n, int(duration_ * rate_));

    // Starts as the plug-in's own voice does.
    Voice voice;
    voice.ladder.setMode(zdpdsp::Ladder::kFourStages);
    voice.prepare(rate_);
    voice.setParams(source_);
    startNote(voice, noteFrequency(kNote), kVelocity);

    const int releaseFrame = int(kReleaseAt * frames);
    bool released = false;
    std::array<float, kPiece> scratch{};
    int column = 0;
    float lo = 0.0f, hi = 0.0f;
    bool started = false;
    for (int pos = 0; pos < frames;) {
        if (!released && pos >= releaseFrame) {
            releaseGate(voice);
            released = true;
        }
        int piece = std::min(kPiece, frames - pos);
        // Shortens the piece before the release so that releaseGate falls on its exact frame. Of
        // 48000 frames that is 28800: 28 full pieces end at 28672 and the next holds 128.
        if (!released)
            piece = std::min(piece, releaseFrame - pos);
        voice.render(scratch.data(), piece);
        for (int i = 0; i < piece; ++i) {
            const int k = pos + i;
            const float x = scratch[size_t(i)];
            // Same axis as xOf, counted in columns: with 616 of them, frame 12000 of 48000 falls
            // in column 308.
            const int c = int(std::sqrt(double(k) / frames) * n);
            if (!started) {
                lo = hi = x;
                column = c;
                started = true;
                continue;
            }
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            // The first sample of a new column has already widened lo and hi here, so neighbouring
            // columns share it and the outline joins up.
            if (c != column && c < n) {
                min_[column] = lo;
                max_[column] = hi;
                lo = hi = x;
                column = c;
            }
        }
        pos += piece;
    }
    if (started && column < n) {
        min_[column] = lo;
        max_[column] = hi;
    }
    float peak = 0.0f;
    for (int c = 0; c < n; ++c)
        peak = std::max({peak, std::abs(min_[c]), std::abs(max_[c])});
    // Scales the loudest point to 1 so that quiet sounds fill the picture too. Near silence stays
    // as it is, which also avoids dividing by zero.
    if (peak > 1e-4f)
        for (int c = 0; c < n; ++c) {
            min_[c] /= peak;
            max_[c] /= peak;
        }

    // The curves do not come from the voice: each level starts at 1 and is multiplied by its
    // factor once per frame. A column holds the level at its right edge, hence c + 1 below.
    const double pitchCoef = coef(source_.pitchDecay, rate_);
    const double filterCoef = coef(source_.filterDecay, rate_);
    double pitchLevel = 1.0, filterLevel = 1.0;
    int sample = 0;
    for (int c = 0; c < n; ++c) {
        const double u = double(c + 1) / n;
        const int end = std::min(frames, int(u * u * frames));
        for (; sample < end; ++sample) {
            pitchLevel *= pitchCoef;
            filterLevel *= filterCoef;
        }
        pitch_[c] = float(pitchLevel);
        filter_[c] = float(filterLevel);
    }
}

// The heights repeat those in paintEvent and must change with them: 0.19 and 0.36 are the curves'
// base lines (0.03 + 0.16 and 0.2 + 0.16), 0.69 is the waveform's centre line (0.38 + 0.31).
QPointF NoteView::handleCentre(int handle) const
{
    const double h = height() - 2 * kMargin;
    switch (handle) {
    case kPitchHandle:
        return {xOf(source_.pitchDecay / 1000.0), kMargin + 0.19 * h};
    case kFilterHandle:
        return {xOf(source_.filterDecay / 1000.0), kMargin + 0.36 * h};
    default:
        return {xOf(source_.decay / 1000.0), kMargin + 0.69 * h};
    }
}

int NoteView::handleAt(const QPointF& p) const
{
    for (int handle : {kPitchHandle, kFilterHandle, kAmpHandle}) {
        const QPointF d = p - handleCentre(handle);
        if (d.x() * d.x() + d.y() * d.y() <= kHandleReach)
            return handle;
    }
    return kNone;
}

void NoteView::paintEvent(QPaintEvent*)
{
    if (dirty_ || min_.size() != width() - 24) {
        renderNote();
        dirty_ = false;
    }
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    if (width() < 28 || height() < 28)
        return;
    const double W = width() - 2 * kMargin;
    const double H = height() - 2 * kMargin;
    const int n = int(min_.size());
    p.save();
    p.setClipRect(QRectF(kMargin, kMargin, W, H));
    p.setRenderHint(QPainter::Antialiasing, false);

    // The lines mark eighths of the width, not of the time: on a 2 s axis the fourth stands at 0.5
    // s.
    for (int k = 1; k <= 7; ++k)
        p.fillRect(QRectF(int(kMargin + W * k / 8.0), kMargin, 1, H), withAlpha(kInk, 22));
    const double centre = kMargin + 0.38 * H + 0.31 * H;
    p.fillRect(QRectF(kMargin, centre, W, 1), withAlpha(kInk, 34));

    if (n > 0) {
        // A peak of 1 reaches about 0.285 H from the centre at 0.69 H, so the wave stays below the
        // filter base line at 0.36 H.
        const double amplitude = 0.62 * H * 0.46;
        QPolygonF shape;
        shape.reserve(2 * n);
        for (int c = 0; c < n; ++c)
            shape << QPointF(kMargin + c, centre - std::clamp(max_[c], -1.5f, 1.5f) * amplitude);
        for (int c = n - 1; c >= 0; --c)
            shape << QPointF(kMargin + c, centre - std::clamp(min_[c], -1.5f, 1.5f) * amplitude);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(accent_, 46));
        p.drawPolygon(shape);
        p.setBrush(withAlpha(lighten(accent_, 0.22), 170));
        p.drawPolygon(shape);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(lighten(accent_, 0.45), 1.0));
        p.drawPolygon(shape);
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    const QFont labelFont = skin::font(font(), -3.5, 500);
    const auto curve = [&](const QList<float>& levels, double fraction, double scale, const QColor& colour,
                           const QString& label) {
        const double y0 = kMargin + fraction * H;
        const double base = y0 + 0.16 * H;
        QPolygonF line;
        line.reserve(levels.size());
        for (int c = 0; c < levels.size(); ++c)
            line << QPointF(kMargin + c, base - levels[c] * scale * 0.16 * H);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(withAlpha(colour, 210), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
        p.fillRect(QRectF(kMargin, base, W, 1), withAlpha(colour, 40));
        p.setFont(labelFont);
        p.setPen(withAlpha(colour, 190));
        p.drawText(QRectF(17, y0, W, 0.16 * H), Qt::AlignLeft | Qt::AlignTop, label);
    };
    // A pitch amount of 24 draws the curve at half height; 48 and above fill it.
    curve(pitch_, 0.03, std::clamp(source_.pitchAmount / 48.0, 0.0, 1.0), lighten(accent_, 0.55),
          QStringLiteral("Pitch"));
    // The amount is not clamped, and a negative one draws the curve below its base line.
    curve(filter_, 0.2, source_.filterEnvAmount, QColor(0xC4, 0xC4, 0xCA), QStringLiteral("Filter"));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (int handle : {kPitchHandle, kFilterHandle, kAmpHandle}) {
        const bool hot = hovered_ == handle;
        const double r = hot ? 4.5 : 3.2;
        const QPointF at = handleCentre(handle);
        p.setBrush(withAlpha(accent_, hot ? 90 : 55));
        p.drawEllipse(at, r + 3.0, r + 3.0);
        p.setBrush(hot ? lighten(accent_, 0.55) : accent_);
        p.drawEllipse(at, r, r);
    }
    // The initial -1 and times past the end of the axis draw no playhead.
    if (playhead_ >= 0.0f && playhead_ <= duration_)
        p.fillRect(QRectF(xOf(playhead_), kMargin, 1, H), withAlpha(lighten(accent_, 0.7), 200));
    p.restore();

    p.setFont(skin::font(font(), -3.0, 500));
    p.setPen(QColor(0x8A, 0x8A, 0x90));
    p.drawText(QRectF(kMargin, kMargin, W - 5, H), Qt::AlignRight | Qt::AlignBottom,
               QString::number(duration_, 'g', 2) + QStringLiteral(" s"));
}

void NoteView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    dragged_ = handleAt(e->position());
    e->setAccepted(dragged_ != kNone);
}

void NoteView::mouseMoveEvent(QMouseEvent* e)
{
    // During a drag only x counts, and the hover state stays frozen so the held handle keeps its
    // highlight when the pointer strays above or below it.
    if (dragged_ != kNone) {
        const float ms = float(timeAt(e->position().x()) * 1000.0);
        if (onEdit) {
            // Each decay has its own limit: the right end of a 1 s axis means 1000 ms, which the
            // pitch handle reports as 500.
            if (dragged_ == kPitchHandle)
                onEdit(kPitchDecay, std::clamp(ms, 1.0f, 500.0f));
            else if (dragged_ == kFilterHandle)
                onEdit(kFilterDecay, std::clamp(ms, 1.0f, 2000.0f));
            else
                onEdit(kDecay, std::clamp(ms, 1.0f, 4000.0f));
        }
        e->accept();
        return;
    }
    const int h = handleAt(e->position());
    if (h != hovered_) {
        hovered_ = h;
        setCursor(h == kNone ? Qt::ArrowCursor : Qt::SizeHorCursor);
        update();
    }
    e->ignore();
}

void NoteView::mouseReleaseEvent(QMouseEvent* e)
{
    dragged_ = kNone;
    e->accept();
}

void NoteView::leaveEvent(QEvent*)
{
    if (hovered_ == kNone)
        return;
    hovered_ = kNone;
    setCursor(Qt::ArrowCursor);
    update();
}

} // namespace ondbass
