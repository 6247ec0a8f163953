/*
 * Draws a pitch rail and a formant rail, both from -24 to +24 semitones, and lets the mouse set
 * either. Settings and the input frequency come in through setters that repaint on a change; drags
 * go out through onPitch and onFormant, and the drawing moves only when the settings come back.
 * Rail numbers are shared by hit-testing, tagging and dragging: 1 is pitch, 2 formants, 0 neither.
 * Painting and the mouse code use the same rail geometry, so a change there moves both together.
 */
#include "PitchLadder.h"

#include "Material.h"
#include "ParamBinding.h"
#include "PitchShifterParams.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace zdps {
namespace {

constexpr double kRange = 24.0;
constexpr double kLabelColumn = 56.0;
constexpr double kFormantWidth = 78.0;
constexpr double kRailGap = 14.0;
// The rails start 12 px below the plot's top, so this extends the hit area right up to it and
// makes the highest value easy to grab.
constexpr double kHitAbove = 12.0;

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

double pitchOf(const PitchLadder::Settings& s)
{
    // Fine is in cents: pitch 7 with fine -25 gives 6.75 semitones.
    return s.pitch + s.fine / 100.0;
}

// Half away from zero, to a tenth.
double roundTenth(double v)
{
    return std::round(v * 10.0) / 10.0;
}

} // namespace

// Names intervals within one octave; larger ones have to be split by the caller, as intervalText
// does, or they are clamped to "octave".
const char* intervalName(int semitones)
{
    static const char* const kNames[13] = {
        "unison",        "minor second", "major second", "minor third",   "major third",   "perfect fourth", "tritone",
        "perfect fifth", "minor sixth",  "major sixth",  "minor seventh", "major seventh", "octave"};
    return kNames[std::clamp(semitones, 0, 12)];
}

// Meant for -24 to 24. Whole octaves have their own wording and the rest splits at 12: 19 leaves 7
// and reads "an octave and a perfect fifth up", -3 reads "a minor third down".
QString intervalText(int pitch)
{
    if (pitch == 0)
        return QStringLiteral("no shift");
    const int m = std::abs(pitch);
    QString text;
    if (m == 12) {
        text = QStringLiteral("an octave");
    } else if (m == 24) {
        text = QStringLiteral("two octaves");
    } else {
        const QString name = QString::fromLatin1(intervalName(m % 12));
        text = (name.startsWith(QLatin1Char('o'), Qt::CaseInsensitive) ? QStringLiteral("an ") : QStringLiteral("a ")) +
               name;
        if (m > 12)
            text = QStringLiteral("an octave and ") + text;
    }
    return text + (pitch > 0 ? QStringLiteral(" up") : QStringLiteral(" down"));
}

QString signedNumber(double v, int decimals)
{
    // Values that would round to zero lose their sign, so no "-0.0" appears: at one decimal -0.04
    // gives "0", while -0.06 keeps its minus.
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        return QStringLiteral("0");
    return (v > 0 ? QStringLiteral("+") : QStringLiteral("-")) + zdpui::fixedText(std::fabs(v), decimals);
}

QString noteNameOf(int note)
{
    // Note 60 is C4 and note 0 is C-1, hence the - 1 on the octave.
    note = std::clamp(note, 0, 127);
    return QStringLiteral("%1%2").arg(QString::fromLatin1(kNoteNames[note % 12])).arg(note / 12 - 1);
}

PitchLadder::PitchLadder(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setPlotMargins(0, 0, 0, 0);
    // Qt no longer clears the background before painting, so the paint code has to cover every
    // pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void PitchLadder::setSettings(const Settings& s)
{
    if (s == settings_)
        return;
    settings_ = s;
    update();
}

void PitchLadder::setInputHz(float hz)
{
    // 440 Hz gives 69 and 220 Hz gives 57. At 1 Hz or less, or NaN, the note is -1 for no input,
    // which also keeps log2 away from zero. Rounding to a note means small wavers in pitch cause
    // no repaint.
    const int note = hz > 1.0f ? int(std::lround(12.0 * std::log2(double(hz) / 440.0) + 69.0)) : -1;
    if (note == inputNote_)
        return;
    inputNote_ = note;
    update();
}

float PitchLadder::landedFormant() const
{
    // Without keepFormants the formants travel with the pitch and the setting is an offset on top:
    // pitch 7 and formant -2 land at 5. With it, the setting alone decides.
    const double landed = settings_.keepFormants ? settings_.formant : pitchOf(settings_) + settings_.formant;
    return float(std::clamp(landed, -kRange, kRange));
}

QRectF PitchLadder::pitchRail(const QRectF& r)
{
    // A plot 400 px wide leaves 400 - 56 - 78 - 14 - 8 = 244 px. The 36 px taken from the height
    // are 12 above and 24 below, where the captions go.
    return {r.left() + kLabelColumn, r.top() + 12.0,
            std::max(40.0, r.width() - kLabelColumn - kFormantWidth - kRailGap - 8.0), r.height() - 36.0};
}

QRectF PitchLadder::formantRail(const QRectF& r)
{
    // Placed from the pitch rail's right edge, so on a narrow plot, where that rail holds its 40
    // px minimum, the two still do not overlap.
    return {pitchRail(r).right() + kRailGap, r.top() + 12.0, kFormantWidth, r.height() - 36.0};
}

double PitchLadder::yFor(const QRectF& rail, double semis)
{
    // +24 is at the top and 0 in the middle: on a rail 480 px high a semitone is 10 px, and +7
    // lies 170 px down.
    return rail.top() + rail.height() * (kRange - std::clamp(semis, -kRange, kRange)) / (2.0 * kRange);
}

double PitchLadder::semisAt(const QRectF& rail, double y)
{
    // Inverse of yFor but without its clamp: a pointer above the rail gives more than 24, so
    // callers must limit the result. The rail needs a height above zero.
    return kRange - (y - rail.top()) / rail.height() * 2.0 * kRange;
}

int PitchLadder::railAt(const QPointF& p) const
{
    const QRectF plot = plotRect();
    if (pitchRail(plot).adjusted(0, -kHitAbove, 0, 0).contains(p))
        return 1;
    if (formantRail(plot).adjusted(0, -kHitAbove, 0, 0).contains(p))
        return 2;
    return 0;
}

void PitchLadder::paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material)
{
    const QRectF pitch = pitchRail(plot);
    const QRectF formant = formantRail(plot);
    painter.fillRect(pitch, zdpui::withAlpha(material.text, 14));
    painter.fillRect(formant, zdpui::withAlpha(material.text, 14));
    const QFont small = zdpui::Type::at(font(), -2.0, QFont::Medium, 100.0);
    painter.setFont(small);
    for (int s = -24; s <= 24; ++s) {
        const double y = yFor(pitch, s);
        // C++ remainders keep the sign, so adding 12 and reducing again brings negatives into 0 to
        // 11: -5 becomes 7. The longer ticks at 5 and 7 mark the fourth and the fifth.
        const int within = ((s % 12) + 12) % 12;
        const double tick = within == 5 || within == 7 ? 14.0 : 8.0;
        painter.setPen(QPen(zdpui::withAlpha(material.text, 34), 1.0));
        painter.drawLine(QPointF(pitch.left(), y), QPointF(pitch.left() + tick, y));
        painter.drawLine(QPointF(formant.left(), y), QPointF(formant.left() + tick / 2.0, y));
        if (within != 0)
            continue;
        painter.setPen(QPen(zdpui::withAlpha(material.text, s == 0 ? 120 : 70), 1.0));
        // Octave lines run on across the gap to the formant rail, which works because both rails
        // share top and height.
        painter.drawLine(QPointF(pitch.left(), y), QPointF(formant.right(), y));
        const QString label = s == 0 ? QStringLiteral("0") : signedNumber(s / 12, 0) + QStringLiteral(" oct");
        painter.setPen(material.mutedText);
        painter.drawText(QRectF(plot.left() + 4.0, y - 9.0, 48.0, 18.0), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    painter.setPen(material.mutedText);
    const QRectF below(0, pitch.bottom() + 4.0, 0, 18.0);
    painter.drawText(QRectF(pitch.left(), below.top(), pitch.width(), below.height()), Qt::AlignCenter,
                     QStringLiteral("Pitch"));
    painter.drawText(QRectF(formant.left(), below.top(), formant.width(), below.height()), Qt::AlignCenter,
                     QStringLiteral("Formants"));
}

void PitchLadder::paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material)
{
    const QRectF pitch = pitchRail(plot);
    const QRectF formant = formantRail(plot);
    const double zeroY = yFor(pitch, 0.0);

    const double shift = pitchOf(settings_);
    const double shiftY = yFor(pitch, shift);
    // Taking min and max keeps the rectangle's height positive for downward shifts too.
    const QRectF bar(QPointF(pitch.left() + 10.0, std::min(zeroY, shiftY)),
                     QPointF(pitch.right() - 10.0, std::max(zeroY, shiftY)));
    painter.fillRect(bar, zdpui::withAlpha(accent_, 70));
    painter.fillRect(QRectF(pitch.left(), shiftY - 1.5, pitch.width(), 3.0), accent_);

    QString head = signedNumber(settings_.pitch, 0) + QStringLiteral(" st");
    // Less than half a cent would print as 0, so it is left out.
    if (std::fabs(settings_.fine) >= 0.5f)
        head += QStringLiteral("  ") + signedNumber(settings_.fine, 0) + QStringLiteral(" ct");
    QStringList lines{head, intervalText(settings_.pitch)};
    // The target note includes the fine shift: input 57 (A3) shifted by 6.75 gives 63.75, shown as
    // 64 (E4). A negative note counts as no input and drops the line.
    if (inputNote_ >= 0)
        lines << noteNameOf(inputNote_) + QStringLiteral("  \u2192  ") +
                     noteNameOf(int(std::lround(inputNote_ + shift)));
    const QFont big = zdpui::Type::at(font(), 2.0, QFont::DemiBold, 100.0);
    const QFont small = zdpui::Type::at(font(), -1.5, QFont::Normal, 100.0);
    const double bigH = QFontMetricsF(big).height();
    const double smallH = QFontMetricsF(small).height();
    const double block = bigH + smallH * double(lines.size() - 1);
    // Above the marker for upward shifts, below for downward ones; where the
    // rail's end leaves no room on that side, the other side, so the text
    // never runs through the marker.
    const double above = shiftY - 6.0 - block;
    const double below = shiftY + 6.0;
    const bool roomAbove = above >= pitch.top() + 2.0;
    const bool roomBelow = below + block <= pitch.bottom() - 2.0;
    // With room on neither side the preferred side stands, and the clamp then pulls the block back
    // towards the rail.
    double top = shift >= 0.0 ? (roomAbove || !roomBelow ? above : below) : (roomBelow || !roomAbove ? below : above);
    top = std::clamp(top, pitch.top() + 2.0, pitch.bottom() - block - 2.0);
    const QRectF textArea(pitch.left() + 18.0, top, pitch.width() - 26.0, block);
    painter.setPen(material.brightText);
    painter.setFont(big);
    painter.drawText(QRectF(textArea.left(), top, textArea.width(), bigH), Qt::AlignLeft | Qt::AlignVCenter, lines[0]);
    painter.setFont(small);
    painter.setPen(material.text);
    for (int i = 1; i < lines.size(); ++i)
        painter.drawText(QRectF(textArea.left(), top + bigH + smallH * (i - 1), textArea.width(), smallH),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[i]);

    const double landed = landedFormant();
    const double landedY = yFor(formant, landed);
    painter.fillRect(QRectF(QPointF(formant.left() + 8.0, std::min(zeroY, landedY)),
                            QPointF(formant.left() + 70.0, std::max(zeroY, landedY))),
                     zdpui::withAlpha(accent_, 46));
    painter.fillRect(QRectF(formant.left() + 4.0, landedY - 1.5, 70.0, 3.0), accent_);
    // Shows where the formants land, not the offset; "kept" appears only when they are held and
    // the offset is under 0.05.
    const QString label = settings_.keepFormants && std::fabs(settings_.formant) < 0.05f ? QStringLiteral("kept")
                                                                                         : signedNumber(landed, 1);
    const double labelTop =
        std::clamp(landed >= 0.0 ? landedY - 4.0 - smallH : landedY + 4.0, formant.top(), formant.bottom() - smallH);
    painter.setPen(material.text);
    painter.drawText(QRectF(formant.left(), labelTop, formant.width(), smallH), Qt::AlignCenter, label);
}

void PitchLadder::dragTo(double y)
{
    const QRectF plot = plotRect();
    if (dragging_ == 1) {
        // Snaps to whole semitones and reports only a value that differs from the current setting,
        // so moves within one semitone send nothing once the setting has caught up.
        const int value = int(std::lround(std::clamp(semisAt(pitchRail(plot), y), -kRange, kRange)));
        if (value != settings_.pitch && onPitch)
            onPitch(value);
    } else if (dragging_ == 2) {
        // The pointer marks the landing point, so this undoes landedFormant: at 5 with a pitch of
        // 7 the offset is -2. The offset is then held to 12 either way, less than the rail shows.
        double value = roundTenth(semisAt(formantRail(plot), y));
        if (!settings_.keepFormants)
            value -= pitchOf(settings_);
        value = std::clamp(value, -12.0, 12.0);
        // The setting is a float and the new value a double, so 0.1 would rarely compare equal;
        // the tolerance stops repeated calls.
        if (std::fabs(value - settings_.formant) > 0.001 && onFormant)
            onFormant(float(value));
    }
}

void PitchLadder::tagRail(int rail)
{
    if (rail == 0) {
        // An invalid QVariant removes a dynamic property, so off the rails the widget no longer
        // names the parameter last touched.
        setProperty("zdpParamId", QVariant());
        setProperty("zdpParamName", QVariant());
    } else {
        zdpui::tagAutomatable(this, paramTable()[rail == 1 ? kPitch : kFormant]);
    }
}

void PitchLadder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = railAt(event->position());
    tagRail(dragging_);
    if (dragging_ == 0)
        return;
    setCursor(Qt::SizeVerCursor);
    // The value jumps to the pointer at the press, without waiting for a move.
    dragTo(event->position().y());
}

void PitchLadder::mouseMoveEvent(QMouseEvent* event)
{
    // The rail taken at the press stays in charge until release, even if the pointer strays over
    // the other one; only y matters.
    if (dragging_ != 0) {
        dragTo(event->position().y());
        return;
    }
    const int rail = railAt(event->position());
    tagRail(rail);
    setCursor(rail != 0 ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void PitchLadder::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = 0;
}

// Qt delivers an ordinary press first, which has already moved the value to the pointer; this then
// sets it to zero. Fine is left alone, and for formants zero is the offset, so without
// keepFormants they still land at the pitch shift.
void PitchLadder::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int rail = railAt(event->position());
    if (rail == 1 && onPitch)
        onPitch(0);
    else if (rail == 2 && onFormant)
        onFormant(0.0f);
}

} // namespace zdps
