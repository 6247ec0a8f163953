// Where the sound-match editor's handles sit, which one a point takes, how
// a drag, a double-click and a wheel step turn into knob values, and the
// value tags they show.
#include "A2ieEditor.h"

#include "A2ieHostTag.h"
#include "A2ieParams.h"
#include "A2iePlugin.h"
#include "A2ieSettingsPanel.h"
#include "ValueFormat.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace a2iei {
namespace {

// Knob ids.
enum : uint32_t {
    kPitchDrop = 0,
    kPitchTime = 1,
    kVibrato = 2,
    kTremolo = 3,
    kLfoRate = 4,
    kLfoFade = 5,
    kRelease = 6,
    kToneLevel = 32,
    kTilt = 33,
    kFormant = 36,
    kFormantGain = 37,
    kFormantWidth = 38,
    kAttack = 40,
    kDecay = 42,
    kSustain = 44,
    kNoiseLevel = 64,
    kNoiseFreq = 65,
    kNoiseShape = 66,
    kNoiseQ = 67,
    kSynthLevel = 96,
    kShape = 97,
    kCutoff = 100,
    kResonance = 101,
};

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

const a2ie::KnobSpec& specOf(uint32_t id)
{
    return a2ie::knobTable()[size_t(slotFor(id))];
}

} // namespace

uint32_t A2IEEditor::hostParamOf(Handle h) const
{
    // A dot that edits two knobs names the one it is called after.
    switch (h) {
    case Attack:
        return kAttack;
    case Decay:
        return kDecay;
    case Sustain:
        return kSustain;
    case Release:
        return kRelease;
    case ToneLevel:
        return kToneLevel;
    case Formant:
        return kFormant;
    case Tilt:
        return kTilt;
    case NoiseLevel:
        return kNoiseLevel;
    case NoiseFilter:
        return kNoiseFreq;
    case SynthLevel:
        return kSynthLevel;
    case SynthFilter:
        return kCutoff;
    case PitchDrop:
        return kPitchDrop;
    case Wobble:
        return wobbleShowsLevel ? kTremolo : kVibrato;
    case Volume:
        return kVolumeId;
    default:
        return kNoHostParam;
    }
}

QPointF A2IEEditor::handlePos(Handle h) const
{
    const QRectF& P = pictureRect;
    const QRectF& T = plotRect[0];
    const QRectF& N = plotRect[1];
    const QRectF& S = plotRect[2];
    const QRectF& Q = pitchPlot;
    const QRectF& M = wobblePlot;
    const double len = std::max(rendered.lengthSec, 0.1);
    const double keyUp = rendered.keyUpSec;

    const auto envelopeDot = [&](double t, double cap) {
        const double q = std::min(t, cap) / len;
        const double x = P.x() + P.width() * std::clamp(q, 0.0, 1.0);
        if (!rendered.valid || rendered.levelDb.empty())
            return QPointF(x, P.y() + 24);
        const int i = std::clamp(int(std::lround(159.0 * q)), 0, 159);
        double sum = 0.0;
        int count = 0;
        for (int k = i - 3; k <= i + 3; ++k) {
            if (k >= 0 && k <= 159 && size_t(k) < rendered.levelDb.size()) {
                sum += rendered.levelDb[size_t(k)];
                ++count;
            }
        }
        const double m = count ? sum / count : 0.0;
        return QPointF(x, P.y() + 10 + (P.height() - 20) * std::clamp(m / -60.0, 0.0, 1.0));
    };

    switch (h) {
    case Attack:
        return envelopeDot(nat(kAttack) / 1000.0, len);
    case Decay:
        return envelopeDot((nat(kAttack) + nat(kDecay)) / 1000.0, 0.995 * len);
    case Release:
        return envelopeDot(keyUp + nat(kRelease) / 1000.0, 0.995 * len);
    case Sustain: {
        const double s = nat(kSustain);
        const double g = s > 0.0 ? 20.0 * std::log10(s) : -60.0;
        return {P.x() + P.width() * std::clamp(0.86 * keyUp / len, 0.0, 1.0),
                P.y() + 10 + (P.height() - 20) * std::clamp(g / -60.0, 0.0, 1.0)};
    }
    case Formant: {
        const double r = nat(kFormant) / rendered.fundamentalHz;
        const double s = r < 1.0 ? 0.0 : std::min(r, 32.0) - 1.0;
        return {T.x() + 10 + (T.width() - 30) * s / 31.0,
                T.y() + 8 + (T.height() - 16) * (24.0 - nat(kFormantGain)) / 42.0};
    }
    case Tilt:
        return {T.x() + T.width() - 9, T.y() + 8 + (T.height() - 16) * (nat(kTilt) + 6.0) / 30.0};
    case NoiseFilter: {
        const double f = nat(kNoiseFreq);
        const double q = f < 40.0 ? 0.0 : std::log(std::min(f, 16000.0) / 40.0) / std::log(400.0);
        return {N.x() + 8 + (N.width() - 16) * q, N.y() + N.height() - 8 - (N.height() - 16) * nat(kNoiseQ) / 0.95};
    }
    case SynthFilter: {
        const double f = nat(kCutoff);
        const double q = f < 40.0 ? 0.0 : std::log(std::min(f, 18000.0) / 40.0) / std::log(450.0);
        return {S.x() + 8 + (S.width() - 16) * q, S.y() + S.height() - 8 - (S.height() - 16) * nat(kResonance) / 0.95};
    }
    case PitchDrop: {
        const double d = nat(kPitchDrop) / 24.0;
        const double s = d >= 0.0 ? -std::sqrt(d) : std::sqrt(-d);
        return {Q.x() + 8 + (Q.width() - 16) * std::clamp((nat(kPitchTime) - 2.0) / 998.0, 0.0, 1.0),
                Q.y() + Q.height() / 2 + s * (Q.height() / 2 - 8)};
    }
    case Wobble: {
        const double depth = wobbleShowsLevel ? nat(kTremolo) : nat(kVibrato) / 80.0;
        return {M.x() + 8 + (M.width() - 16) * std::clamp(nat(kLfoFade) / 2000.0, 0.0, 1.0),
                M.y() + M.height() / 2 - std::sqrt(std::clamp(depth, 0.0, 1.0)) * (M.height() / 2 - 8)};
    }
    default:
        return {0, 0};
    }
}

A2IEEditor::Handle A2IEEditor::handleAt(QPointF p) const
{
    if (showEmpty()) {
        if (scratchRect.contains(p))
            return ScratchLink;
        return dropRect.contains(p) ? DropZone : None;
    }
    if (matchRect.contains(p))
        return MatchButton;
    if (noteRect.contains(p))
        return NoteButton;
    if (settingsButtonRect.contains(p))
        return SettingsButton;
    if (wobbleToggleRect.contains(p))
        return WobbleToggle;
    if (distance(p, volumeRect.center()) < volumeRect.width() / 2 + 8)
        return Volume;
    for (Handle h : {Release, Decay, Attack, Sustain, Formant, Tilt, NoiseFilter, SynthFilter, PitchDrop, Wobble})
        if (distance(p, handlePos(h)) <= 11.0)
            return h;
    if (pictureRect.contains(p)) {
        const double dR = std::fabs(p.x() - handlePos(Release).x());
        const double dD = std::fabs(p.x() - handlePos(Decay).x());
        const double dA = std::fabs(p.x() - handlePos(Attack).x());
        if (dA <= std::min({dR, dD, 7.0}))
            return Attack;
        if (dD <= std::min(dR, 7.0))
            return Decay;
        if (dR <= 7.0)
            return Release;
    }
    constexpr Handle kLevels[3] = {ToneLevel, NoiseLevel, SynthLevel};
    for (size_t i = 0; i < 3; ++i)
        if (levelRect[i].adjusted(-8, -6, 8, 6).contains(p))
            return kLevels[i];
    if (plotRect[0].contains(p))
        return Formant;
    if (plotRect[1].contains(p))
        return NoiseFilter;
    if (plotRect[2].contains(p))
        return SynthFilter;
    if (pitchPlot.contains(p))
        return PitchDrop;
    if (wobblePlot.contains(p))
        return Wobble;
    return None;
}

void A2IEEditor::dragTo(Handle h, QPointF p, bool fine)
{
    if (fine)
        p = tagPoint + 0.25 * (p - tagPoint);
    const double x = p.x(), y = p.y();
    const QRectF& P = pictureRect;
    const QRectF& T = plotRect[0];
    const QRectF& Q = pitchPlot;
    const QRectF& M = wobblePlot;
    const double len = std::max(rendered.lengthSec, 0.1);
    const double u = std::clamp((x - P.x()) / P.width(), 0.0, 1.0);
    const double f0 = rendered.fundamentalHz;

    const auto levelBar = [&](int i, uint32_t id) {
        const QRectF& G = levelRect[size_t(i)];
        if (plugin)
            plugin->setParameterFromEditor(id, float(std::clamp((G.y() + G.height() - y) / G.height(), 0.0, 1.0)));
    };
    // Position a and height b within a plot's inner travel.
    const auto filterDot = [&](const QRectF& R, uint32_t freqId, double lo, double hi, uint32_t resId) {
        const double a = (x - R.x() - 8) / (R.width() - 16);
        const double b = (R.y() + R.height() - 8 - y) / std::max(R.height() - 16, 1.0);
        setNat(freqId, a < 0.0 ? lo : lo * std::pow(hi / lo, std::min(a, 1.0)));
        setNat(resId, b < 0.0 ? 0.0 : 0.95 * std::min(b, 1.0));
    };

    switch (h) {
    case Attack:
        setNat(kAttack, std::max(len * u * 1000.0, 0.5));
        break;
    case Decay:
        setNat(kDecay, std::max((len * u - nat(kAttack) / 1000.0) * 1000.0, 20.0));
        break;
    case Release:
        setNat(kRelease, std::max((len * u - rendered.keyUpSec) * 1000.0, 5.0));
        break;
    case Sustain: {
        const double v = std::clamp((y - P.y() - 10) / (P.height() - 20), 0.0, 1.0);
        const double g = -60.0 * v;
        setNat(kSustain, g <= -58.0 ? 0.0 : std::pow(10.0, g / 20.0));
        break;
    }
    case ToneLevel:
        levelBar(0, kToneLevel);
        break;
    case NoiseLevel:
        levelBar(1, kNoiseLevel);
        break;
    case SynthLevel:
        levelBar(2, kSynthLevel);
        break;
    case Formant:
        setNat(kFormant, std::clamp(f0 * ((x - T.x() - 10) / ((T.width() - 30) / 31.0) + 1.0), 120.0, 6000.0));
        setNat(kFormantGain, std::clamp(24.0 - 42.0 * (y - T.y() - 8) / (T.height() - 16), -18.0, 24.0));
        break;
    case Tilt:
        setNat(kTilt, std::clamp(30.0 * (y - T.y() - 8) / (T.height() - 16) - 6.0, -6.0, 24.0));
        break;
    case NoiseFilter:
        filterDot(plotRect[1], kNoiseFreq, 60.0, 16000.0, kNoiseQ);
        break;
    case SynthFilter:
        filterDot(plotRect[2], kCutoff, 40.0, 18000.0, kResonance);
        break;
    case PitchDrop: {
        setNat(kPitchTime, std::clamp(998.0 * (x - Q.x() - 8) / (Q.width() - 16) + 2.0, 2.0, 1000.0));
        const double m = std::clamp((Q.y() + Q.height() / 2 - y) / (Q.height() / 2 - 8), -1.0, 1.0);
        setNat(kPitchDrop, 24.0 * m * std::fabs(m));
        break;
    }
    case Wobble: {
        setNat(kLfoFade, std::clamp(2000.0 * (x - M.x() - 8) / (M.width() - 16), 0.0, 2000.0));
        const double m = std::clamp((M.y() + M.height() / 2 - y) / (M.height() / 2 - 8), 0.0, 1.0);
        if (wobbleShowsLevel)
            setNat(kTremolo, m * m);
        else
            setNat(kVibrato, 80.0 * m * m);
        break;
    }
    case Volume:
        if (plugin)
            plugin->setParameterFromEditor(
                kVolumeId, float(std::clamp(pressVolume + (pressY - y) * (fine ? 0.05 : 0.2), -36.0, 6.0)));
        break;
    default:
        break;
    }
}

void A2IEEditor::resetHandle(Handle h)
{
    if (!plugin)
        return;
    const auto reset = [this](std::initializer_list<uint32_t> ids) {
        for (uint32_t id : ids) {
            ondrel::zdp::ZdpParamInfo info;
            if (paramInfoAt(slotFor(id), info))
                plugin->setParameterFromEditor(id, info.defaultValue);
        }
    };
    switch (h) {
    case Attack:
        reset({kAttack});
        break;
    case Decay:
        reset({kDecay});
        break;
    case Sustain:
        reset({kSustain});
        break;
    case Release:
        reset({kRelease});
        break;
    case Formant:
        reset({kFormant, kFormantGain, kFormantWidth});
        break;
    case Tilt:
        reset({kTilt});
        break;
    case NoiseFilter:
        reset({kNoiseFreq, kNoiseQ, kNoiseShape});
        break;
    case SynthFilter:
        reset({kCutoff, kResonance, kShape});
        break;
    case PitchDrop:
        reset({kPitchDrop, kPitchTime});
        break;
    case Wobble:
        reset({wobbleShowsLevel ? uint32_t(kTremolo) : uint32_t(kVibrato), kLfoFade});
        break;
    case Volume:
        reset({kVolumeId});
        break;
    default:
        break;
    }
}

QString A2IEEditor::tagFor(Handle h, bool alternative) const
{
    const auto one = [this](uint32_t id) {
        const a2ie::KnobSpec& spec = specOf(id);
        return QStringLiteral("%1  %2").arg(QString::fromUtf8(spec.name), nativeText(spec, paramValue(id)));
    };
    const auto two = [&one](uint32_t a, uint32_t b) { return one(a) + QStringLiteral("   ") + one(b); };
    switch (h) {
    case Attack:
        return one(kAttack);
    case Decay:
        return one(kDecay);
    case Sustain:
        return one(kSustain);
    case Release:
        return one(kRelease);
    case ToneLevel:
        return one(kToneLevel);
    case Tilt:
        return one(kTilt);
    case NoiseLevel:
        return one(kNoiseLevel);
    case SynthLevel:
        return one(kSynthLevel);
    case Formant:
        return alternative ? one(kFormantWidth) : two(kFormant, kFormantGain);
    case NoiseFilter:
        return alternative ? one(kNoiseShape) : two(kNoiseFreq, kNoiseQ);
    case SynthFilter:
        return alternative ? one(kShape) : two(kCutoff, kResonance);
    case PitchDrop:
        return two(kPitchDrop, kPitchTime);
    case Wobble:
        return alternative ? one(kLfoRate) : two(wobbleShowsLevel ? uint32_t(kTremolo) : uint32_t(kVibrato), kLfoFade);
    case Volume:
        return QStringLiteral("Volume  %1 dB").arg(zdpui::fixedText(double(paramValue(kVolumeId)), 1));
    default:
        return {};
    }
}

void A2IEEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    const Handle h = handleAt(p);
    switch (h) {
    case None:
        return;
    case MatchButton:
    case DropZone:
        startMatch(QString());
        return;
    case NoteButton:
        if (plugin) {
            const bool present = plugin->source.present;
            const int note = present ? plugin->source.note : 60;
            const double length = present ? plugin->source.holdMs : 1000.0;
            plugin->auditionMs.store(float(std::max(length, 1.0)), std::memory_order_relaxed);
            plugin->auditionRequest.store(std::clamp(note, 0, 127) + 1, std::memory_order_relaxed);
        }
        return;
    case SettingsButton:
        settingsPanel->show();
        settingsPanel->raise();
        return;
    case ScratchLink:
        leftEmpty = true;
        hover = None;
        tagHostParam(this, kNoHostParam);
        update();
        return;
    case WobbleToggle:
        wobbleShowsLevel = p.x() > wobbleToggleRect.x() + wobbleToggleRect.width() / 2;
        update();
        return;
    default:
        drag = h;
        tagHostParam(this, hostParamOf(h));
        tagPoint = p;
        pressY = p.y();
        pressVolume = paramValue(kVolumeId);
        tagHandle = None;
        if (h != Volume)
            dragTo(h, p, false);
        update();
        return;
    }
}

void A2IEEditor::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (drag != None) {
        const bool fine = event->modifiers().testFlag(Qt::ShiftModifier);
        dragTo(drag, p, fine);
        if (!fine)
            tagPoint = p;
        update();
        return;
    }
    const Handle h = handleAt(p);
    if (h == hover)
        return;
    hover = h;
    tagHostParam(this, hostParamOf(h));
    switch (h) {
    case None:
        unsetCursor();
        break;
    case Attack:
    case Decay:
    case Release:
        setCursor(Qt::SizeHorCursor);
        break;
    case Sustain:
    case ToneLevel:
    case Tilt:
    case NoiseLevel:
    case SynthLevel:
    case Volume:
        setCursor(Qt::SizeVerCursor);
        break;
    case Formant:
    case NoiseFilter:
    case SynthFilter:
    case PitchDrop:
    case Wobble:
        setCursor(Qt::SizeAllCursor);
        break;
    default:
        setCursor(Qt::PointingHandCursor);
        break;
    }
    update();
}

void A2IEEditor::mouseReleaseEvent(QMouseEvent*)
{
    if (drag != None) {
        drag = None;
        update();
    }
}

void A2IEEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    const Handle h = handleAt(event->position());
    if (h == None || h == NoteButton || h == MatchButton || h == DropZone)
        return;
    drag = None;
    resetHandle(h);
    update();
}

void A2IEEditor::wheelEvent(QWheelEvent* event)
{
    if (showEmpty())
        return;
    const double n = event->angleDelta().y() / 120.0;
    if (n == 0.0)
        return;
    const QPointF p = event->position();
    const auto step = [this](uint32_t id, double by) {
        if (plugin)
            plugin->setParameterFromEditor(id, float(std::clamp(double(paramValue(id)) + by, 0.0, 1.0)));
    };
    Handle tag = None;
    bool alternative = true;
    if (plotRect[0].contains(p)) {
        step(kFormantWidth, 0.04 * n);
        tag = Formant;
    } else if (plotRect[1].contains(p)) {
        step(kNoiseShape, 0.05 * n);
        tag = NoiseFilter;
    } else if (plotRect[2].contains(p)) {
        step(kShape, 0.05 * n);
        tag = SynthFilter;
    } else if (wobblePlot.contains(p)) {
        step(kLfoRate, 0.03 * n);
        tag = Wobble;
    } else if (distance(p, volumeRect.center()) < volumeRect.width()) {
        if (plugin)
            plugin->setParameterFromEditor(kVolumeId,
                                           float(std::clamp(double(paramValue(kVolumeId)) + 0.5 * n, -36.0, 6.0)));
        tag = Volume;
        alternative = false;
    } else {
        event->ignore();
        return;
    }
    tagHandle = tag;
    tagAtPoint = alternative;
    tagPoint = p;
    tagUntil = QDateTime::currentMSecsSinceEpoch() + 900;
    event->accept();
    update();
}

void A2IEEditor::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (hover != None) {
        hover = None;
        tagHostParam(this, hostParamOf(drag));
        update();
    }
}

} // namespace a2iei
