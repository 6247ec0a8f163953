/*
 * Draws a piano keyboard with a lane above it and turns mouse presses and drags into note-on and
 * note-off callbacks. At most one note is held by the mouse: `held` is its number or -1, start
 * sets it, and releaseHeld clears it and must run before another start. The geometry helpers serve
 * both hit testing and painting, so what is clicked matches what is seen. Keys and the cutoff line
 * go into a cached layer, which must be dropped when the size or key tracking changes; lit keys
 * are painted over it.
 */
#include "SeaKeybed.h"

#include "SeaLook.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace ysynth::seaui {

namespace {

// Length and width of a black key as fractions of a white one.
constexpr double kBlackLength = 0.62;
constexpr double kBlackWidth = 0.64;
constexpr int kSlowest = 40;
// Added to kSlowest this gives 127, the highest MIDI velocity.
constexpr int kVelocitySpan = 87;
constexpr float kTrackOff = 0.001f;
constexpr double kMiddleC = 261.6256;
// For each semitone above C, the white key at or just left of it: C sharp (1) maps to 0, F sharp
// (6) to 3.
constexpr std::array<int, 12> kWhiteOf = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// Opacity by light level, indexed by level minus one.
constexpr std::array<float, 3> kLitAlpha = {0.20f, 0.38f, 0.58f};

int trackPercent(float keyTracking)
{
    return int(keyTracking * 100.0f + 0.5f);
}

} // namespace

SeaKeybed::SeaKeybed(QWidget* parent) : QWidget(parent), accent(sea::kAccent)
{
    setMinimumHeight(80);
    setCursor(Qt::PointingHandCursor);
}

// Counts white keys from the left: 18 semitones above kLowest is one octave (7) plus entry 6 (3),
// hence 10. Needs note >= kLowest, since a negative remainder would index outside the table, and
// kLowest must be a C for the table to agree with isBlack.
int SeaKeybed::whiteIndex(int note)
{
    return kWhiteOf[size_t((note - kLowest) % 12)] + 7 * ((note - kLowest) / 12);
}

bool SeaKeybed::isBlack(int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

double SeaKeybed::keyWidth() const
{
    return double(width()) / kWhiteKeys;
}

double SeaKeybed::keyLength() const
{
    // At least 1, so a widget no taller than the lane still gives rectangles of positive height.
    return std::max(height() - kLaneHeight, 1);
}

QRectF SeaKeybed::laneRect() const
{
    return QRectF(0, 0, width(), kLaneHeight);
}

QRectF SeaKeybed::keysRect() const
{
    return QRectF(0, kLaneHeight, width(), keyLength());
}

QRectF SeaKeybed::whiteRect(int note) const
{
    const double w = keyWidth();
    return QRectF(whiteIndex(note) * w, kLaneHeight, w, keyLength());
}

QRectF SeaKeybed::blackRect(int note) const
{
    const double w = keyWidth();
    // Centres the key on the right border of the white key before it. With white keys 20 px wide,
    // C sharp runs from 13.6 to 26.4.
    return QRectF((whiteIndex(note) + 1) * w - 0.5 * kBlackWidth * w, kLaneHeight, kBlackWidth * w,
                  kBlackLength * keyLength());
}

int SeaKeybed::noteAt(const QPointF& p) const
{
    if (p.y() < 0 || p.y() > height())
        return -1;
    // Dragging past the left or right side stays on the outermost key, whereas leaving at the top
    // or bottom counts as off the keys.
    const QPointF at(std::clamp(p.x(), 0.0, width() - 0.001), p.y());
    // Edges count as inside, so a shared border goes to the lower note.
    const auto contains = [&](const QRectF& r) {
        return at.x() >= r.left() && at.x() <= r.right() && at.y() >= r.top() && at.y() <= r.bottom();
    };
    // Black keys are tested first because they lie over the white ones, whose rectangles span the
    // full length beneath them.
    for (int n = kLowest; n <= kHighest; ++n)
        if (isBlack(n) && contains(blackRect(n)))
            return n;
    for (int n = kLowest; n <= kHighest; ++n)
        if (!isBlack(n) && contains(whiteRect(n)))
            return n;
    return -1;
}

// Softest at the top of a key, loudest at its front edge, measured along that key's own length so
// black keys reach 127 too. Halfway down: 0.5 * 87 + 40 = 83.5, truncated to 83.
int SeaKeybed::velocityAt(int note, const QPointF& p) const
{
    const double length = std::max(isBlack(note) ? kBlackLength * keyLength() : keyLength(), 1.0);
    const double v = (p.y() - kLaneHeight) / length;
    return v < 0.0 ? kSlowest : int(std::min(v, 1.0) * kVelocitySpan + kSlowest);
}

void SeaKeybed::setKeyTrack(float newTracking, float newCutoff, double newRate)
{
    if (newTracking == keyTracking && newCutoff == cutoff && newRate == sampleRate)
        return;
    keyTracking = newTracking;
    cutoff = newCutoff;
    sampleRate = newRate;
    refreshTrackTip();
    // The cutoff line is part of the cached background, so update() alone could show the old one.
    layer.drop();
    update();
}

// Lit keys are painted on top of the cached layer, so it can stay.
void SeaKeybed::setActiveNotes(const std::vector<LitKey>& notes)
{
    if (notes == lit)
        return;
    lit = notes;
    update();
}

void SeaKeybed::releaseHeld()
{
    if (held < 0)
        return;
    const int note = held;
    // Cleared before the callback, so if that leads back here, for instance by hiding the widget,
    // the note is not ended twice.
    held = -1;
    if (onNoteOff)
        onNoteOff(note);
    update();
}

void SeaKeybed::refreshTrackTip()
{
    if (keyTracking <= kTrackOff)
        setToolTip(QStringLiteral("Play a note, or drag up and down a key for velocity."));
    else
        setToolTip(QStringLiteral("The line over the keys is the filter cutoff each note will be played at.\n"
                                  "Key Track is %1%, so the cutoff opens as you play higher - turn it to 0% in\n"
                                  "the FILTER tab and the line goes flat.")
                       .arg(trackPercent(keyTracking)));
}

void SeaKeybed::start(int note, const QPointF& at)
{
    // Overwrites `held` without ending the previous note; callers release first, or that note
    // would never get its note-off.
    held = note;
    if (onNoteOn)
        onNoteOn(note, velocityAt(note, at));
}

bool SeaKeybed::event(QEvent* e)
{
    // In these cases the button's release may never arrive here, and the note would hang.
    if (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::UngrabMouse)
        releaseHeld();
    return QWidget::event(e);
}

void SeaKeybed::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int note = noteAt(e->position());
    if (note < 0)
        return;
    releaseHeld();
    start(note, e->position());
    update();
}

void SeaKeybed::mouseMoveEvent(QMouseEvent* e)
{
    // A drag plays only if its press began on a key and the note is still held.
    if (!(e->buttons() & Qt::LeftButton) || held < 0)
        return;
    const int note = noteAt(e->position());
    // Moving within one key sends nothing, so velocity is fixed where the pointer enters the key.
    if (note == held)
        return;
    releaseHeld();
    // Off every key nothing starts again until the next press.
    if (note >= 0)
        start(note, e->position());
    update();
}

void SeaKeybed::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        releaseHeld();
}

void SeaKeybed::hideEvent(QHideEvent* e)
{
    // A hidden keyboard gets no release event, so the note ends now.
    releaseHeld();
    QWidget::hideEvent(e);
}

void SeaKeybed::resizeEvent(QResizeEvent* e)
{
    layer.drop();
    QWidget::resizeEvent(e);
}

void SeaKeybed::paintBackground(QPainter& p) const
{
    const double w = keyWidth();
    const double h = keyLength();
    p.fillRect(laneRect(), sea::kChassis);
    QLinearGradient shade(0, kLaneHeight, 0, kLaneHeight + h);
    shade.setColorAt(0.0, QColor(47, 47, 47));
    shade.setColorAt(0.28, QColor(78, 78, 78));
    shade.setColorAt(0.65, QColor(72, 72, 72));
    shade.setColorAt(0.91, QColor(56, 56, 56));
    shade.setColorAt(1.0, QColor(38, 38, 38));
    p.fillRect(keysRect(), shade);
    p.fillRect(QRectF(0, kLaneHeight, width(), 1), sea::kBorder);
    for (int n = kLowest; n <= kHighest; ++n) {
        if (isBlack(n))
            continue;
        const double x = whiteIndex(n) * w;
        // One pixel narrower than the key's slot, leaving a dark gap between neighbours.
        p.fillRect(QRectF(x, kLaneHeight, w - 1, h), QColor(215, 215, 215));
        p.fillRect(QRectF(x, 24 + h, w - 1, 2), QColor(166, 166, 166));
    }
    // A second pass, so black keys cover the white keys on both sides.
    for (int n = kLowest; n <= kHighest; ++n) {
        if (!isBlack(n))
            continue;
        const QRectF r = blackRect(n);
        p.fillRect(r, QColor(23, 23, 23));
        p.fillRect(r.adjusted(0, 0, 0, -3), QColor(36, 36, 36));
    }
    if (keyTracking <= kTrackOff)
        return;

    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath line;
    for (int n = kLowest; n <= kHighest; ++n) {
        const double x = (whiteIndex(n) + 0.5) * w;
        // Equal temperament with note 69 at 440 Hz.
        const double f = 440.0 * std::exp2((n - 69) / 12.0);
        // Tracking pivots on middle C, where the result is the cutoff itself. With cutoff 1000 and
        // tracking 1.0, an octave higher gives 2000; at 0.5 it gives about 1414.
        const double c =
            std::clamp(cutoff * std::exp2(keyTracking * std::log2(std::max(f, 20.0) / kMiddleC)), 20.0, 20000.0);
        // Log position over 20 Hz to 20 kHz, a ratio of 1000: about 632 Hz gives 0.5 and y = 13.5,
        // midway between 22 and 5.
        const double t = std::log(c / 20.0) / std::log(1000.0);
        const double y = t < 0.0 ? 22.0 : t > 1.0 ? 5.0 : 22.0 - 17.0 * t;
        if (n == kLowest)
            line.moveTo(x, y);
        else
            line.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(sea::kFilterHue, 1.4, Qt::SolidLine, Qt::SquareCap));
    p.drawPath(line);

    const QFont font = sea::font(6, QFont::Medium, 0);
    const QString label = QStringLiteral("KEY TRK %1%").arg(trackPercent(keyTracking));
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(label);
    // Starts near the line's left end but stays 4 px inside the right edge; if the widget is too
    // narrow for both, the left margin wins.
    const double left = std::max(std::min(line.elementAt(0).x + 4, width() - advance - 4), 4.0);
    // Blanks the lane behind the text so the line does not run through it.
    p.fillRect(QRectF(left - 3, 0, advance + 6, kLaneHeight), sea::kChassis);
    p.setFont(font);
    p.setPen(sea::kFilterHue);
    p.drawText(QPointF(left, (metrics.capHeight() + kLaneHeight) / 2), label);
}

void SeaKeybed::paintEvent(QPaintEvent*)
{
    // Combines the two values the line is drawn from into the layer's content key.
    const uint64_t content = uint64_t(int64_t(keyTracking * 1000.0f)) ^ (sea::keyOf(cutoff) << 20);
    QPainter p(this);
    layer.paint(p, this, accent.rgba(), content, [&](QPainter& lp) { paintBackground(lp); });

    std::array<int, kHighest - kLowest + 1> level{};
    for (const LitKey& k : lit)
        if (k.note >= kLowest && k.note <= kHighest)
            level[size_t(k.note - kLowest)] = std::max(level[size_t(k.note - kLowest)], int(k.level) + 1);
    // The key under the mouse shows at full strength, whether or not it is among the lit notes.
    if (held >= kLowest && held <= kHighest)
        level[size_t(held - kLowest)] = 3;
    const double w = keyWidth();
    for (int n = kLowest; n <= kHighest; ++n) {
        const int l = level[size_t(n - kLowest)];
        if (l <= 0)
            continue;
        QColor fill = accent;
        // Levels past the table's end show as strongly as the held key.
        fill.setAlphaF(kLitAlpha[size_t(std::min(l, 3) - 1)]);
        p.fillRect(isBlack(n) ? blackRect(n) : QRectF(whiteIndex(n) * w, kLaneHeight, w - 1, keyLength()), fill);
    }
}

} // namespace ysynth::seaui
