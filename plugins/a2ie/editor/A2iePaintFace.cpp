// The sound-match editor's working areas: the picture card with the
// envelope handles, the three layer cards and the movement row with the
// output panel.
#include "A2ieEditor.h"

#include "A2ieLook.h"
#include "A2ieParams.h"
#include "A2iePlugin.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace a2iei {
namespace {

QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

QPen dashed(const QColor& c, double width, QList<qreal> dashes)
{
    QPen pen(c, width, Qt::CustomDashLine);
    pen.setDashPattern(dashes);
    return pen;
}

// A handle dot; the envelope's dots are a little larger at rest and get a
// halo while active.
void dot(QPainter& p, QPointF c, bool active, const Look& l, bool envelope = false)
{
    p.setPen(Qt::NoPen);
    if (active) {
        if (envelope) {
            p.setBrush(alpha(l.accent, 0.30));
            p.drawEllipse(c, 11, 11);
        }
        p.setBrush(l.accent);
        p.drawEllipse(c, 6.5, 6.5);
    } else {
        const double r = envelope ? 5.5 : 5.0;
        p.setBrush(l.textStandard);
        p.drawEllipse(c, r, r);
    }
}

} // namespace

void A2IEEditor::paintHero(QPainter& p)
{
    const Look& l = look();
    const QRectF B = heroRect;
    const QRectF C = pictureRect;
    p.setPen(Qt::NoPen);
    p.setBrush(l.sliderGroove);
    p.drawRoundedRect(B, 10, 10);
    if (specDirty || specCache.isNull())
        rebuildSpecCache();
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(B, 10, 10);
    p.setClipPath(clip);
    p.drawPixmap(C.topLeft(), specCache);

    const double len = std::max(rendered.lengthSec, 0.1);
    const double keyX = C.x() + C.width() * std::clamp(rendered.keyUpSec / len, 0.0, 1.0);
    p.setPen(dashed(alpha(l.textStandard, 0.25), 1, {3, 4}));
    p.drawLine(QPointF(keyX, C.y()), QPointF(keyX, C.y() + C.height()));
    const QFont label = mont(this, 9.5, 400);
    p.setFont(label);
    p.setPen(l.textMuted);
    const QString keyUp = QStringLiteral("key up");
    const double advance = QFontMetricsF(label).horizontalAdvance(keyUp);
    const double labelX = keyX + 5 + advance > C.x() + C.width() - 6 ? keyX - 5 - advance : keyX + 5;
    p.drawText(QPointF(labelX, C.y() + 12), keyUp);

    if (rendered.valid && rendered.levelDb.size() == 160) {
        QPolygonF curve;
        for (int i = 0; i < 160; ++i) {
            double sum = 0.0;
            int count = 0;
            for (int k = std::max(i - 3, 0); k <= std::min(i + 3, 159); ++k, ++count)
                sum += rendered.levelDb[size_t(k)];
            const double yf = std::clamp(sum / count / -60.0, 0.0, 1.0);
            const double xf = std::min(i / 159.0, 1.0);
            curve << QPointF(C.x() + C.width() * xf, C.y() + 10 + (C.height() - 20) * yf);
        }
        p.setPen(QPen(alpha(Qt::white, 0.85), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(curve);
    }

    const double sustainY = handlePos(Sustain).y();
    p.setPen(dashed(alpha(l.textStandard, 0.35), 1, {2, 3}));
    p.drawLine(QPointF(handlePos(Decay).x(), sustainY), QPointF(keyX, sustainY));
    for (Handle h : {Attack, Decay, Sustain, Release})
        dot(p, handlePos(h), hover == h || drag == h, l, true);
    p.restore();

    p.setFont(mont(this, 11, 500));
    p.setPen(l.textStandard);
    p.drawText(B.topLeft() + QPointF(14, 24), QStringLiteral("This sound"));
    if (plugin && plugin->source.present) {
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(l.textStandard, 0.7));
        for (int k = 0; k < 5; ++k)
            p.drawEllipse(QPointF(B.x() + 102 + 5 * k, B.y() + 20), 1.1, 1.1);
        p.setFont(mont(this, 11, 400));
        p.setPen(l.textMuted);
        p.drawText(B.topLeft() + QPointF(130, 24), QStringLiteral("the recording"));
    }

    const QRectF O = noteRect;
    p.setPen(Qt::NoPen);
    p.setBrush(hover == NoteButton ? alpha(l.buttonHover, 0.9) : alpha(Qt::black, 0.45));
    p.drawRoundedRect(O, 12, 12);
    const QColor ink = noteSounding ? l.accent : l.textStandard;
    const QPointF R(O.x() + 22, O.y() + O.height() / 2);
    p.setBrush(ink);
    p.drawPolygon(
        QPolygonF{QPointF(R.x() - 4, R.y() - 5.5), QPointF(R.x() + 6, R.y()), QPointF(R.x() - 4, R.y() + 5.5)});
    p.setFont(mont(this, 11, 500));
    p.setPen(ink);
    p.drawText(QRectF(O.x() + 34, O.y(), O.width() - 34, O.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Note"));

    p.setFont(mont(this, 10, 400));
    p.setPen(l.textMuted);
    int n = int(std::floor(2 * len));
    if (n < 3)
        n = 2;
    for (int k = 0; k <= n; ++k) {
        const double value = k * len / n;
        const double x = C.x() + C.width() * std::min(value / len, 1.0);
        const QString text = QStringLiteral("%1 s").arg(zdpui::fixedText(value, 1));
        const double y = B.y() + B.height() - 26;
        if (k == 0)
            p.drawText(QRectF(x + 10, y, 60, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
        else if (k == n)
            p.drawText(QRectF(x - 70, y, 60, 20), Qt::AlignRight | Qt::AlignVCenter, text);
        else
            p.drawText(QRectF(x - 30, y, 60, 20), Qt::AlignCenter, text);
    }
}

void A2IEEditor::paintLayer(QPainter& p, int i)
{
    static const char* const kNames[3] = {"Tone", "Noise", "Synth"};
    constexpr uint32_t kLevelIds[3] = {32, 64, 96};
    constexpr Handle kBars[3] = {ToneLevel, NoiseLevel, SynthLevel};
    const Look& l = look();
    const QRectF L = layerRect[size_t(i)];
    const QRectF G = levelRect[size_t(i)];
    const QRectF P = plotRect[size_t(i)];
    const QColor K = i == 0 ? l.tone : i == 1 ? l.noise : l.synth;
    const double u = plugin ? paramValue(kLevelIds[i]) : 0.0;
    const bool on = u > 0.0;
    const auto active = [this](Handle h) { return hover == h || drag == h; };

    p.setPen(Qt::NoPen);
    p.setBrush(on ? l.surfaceRaised : alpha(l.surfaceRaised, 0.5));
    p.drawRoundedRect(L, 8, 8);
    p.setBrush(on ? K : l.border);
    p.drawRoundedRect(QRectF(L.x(), L.y(), 4, L.height()), 2, 2);
    p.setFont(mont(this, 13, 500));
    p.setPen(on ? l.textStandard : l.textMuted);
    p.drawText(L.topLeft() + QPointF(18, 26), QString::fromLatin1(kNames[i]));

    p.setPen(Qt::NoPen);
    p.setBrush(l.sliderGroove);
    p.drawRoundedRect(G, 4, 4);
    if (on) {
        p.setBrush(K);
        p.drawRoundedRect(QRectF(G.x(), G.y() + G.height() - u * G.height(), G.width(), u * G.height()), 4, 4);
    }
    if (active(kBars[i])) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(alpha(K, 0.8), 1));
        p.drawRoundedRect(G.adjusted(-2, -2, 2, 2), 5, 5);
    }
    p.setFont(mont(this, 9.5, 400));
    p.setPen(l.textMuted);
    p.drawText(QPointF(G.x() + G.width() + 6, G.y() + G.height()), QStringLiteral("Level"));

    p.setPen(Qt::NoPen);
    p.setBrush(l.sliderGroove);
    p.drawRoundedRect(P, 6, 6);
    p.save();
    p.setClipRect(P);
    const double N = on ? 1.0 : 0.35;

    if (i == 0) {
        QPolygonF tops;
        for (int k = 0; k < 32; ++k) {
            const double v = rendered.harmonicsDb.size() > size_t(k) ? rendered.harmonicsDb[size_t(k)] + 60.0 : 0.0;
            const double f = std::clamp(v / 60.0, 0.0, 1.0);
            const double x = P.x() + 10 + k * (P.width() - 30) / 31.0;
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(K, k % 2 == 0 ? std::min(N, 1.0) : std::min(0.55 * N, 1.0)));
            p.drawRect(QRectF(x - 1.5, P.y() + P.height() - 6 - (P.height() - 18) * f, 3, (P.height() - 18) * f));
            tops << QPointF(x, P.y() + P.height() - 10 - (P.height() - 18) * f);
        }
        p.setPen(QPen(alpha(Qt::white, std::min(0.45 * N, 1.0)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(tops);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(l.textStandard, 0.06));
        p.drawRect(QRectF(P.x() + P.width() - 13, P.y() + 8, 8, P.height() - 16));
        p.setBrush(active(Tilt) ? l.accent : l.textStandard);
        p.drawRoundedRect(
            QRectF(P.x() + P.width() - 14, P.y() + 8 + (P.height() - 16) * (nat(33) + 6.0) / 30.0 - 2.5, 10, 5), 2, 2);
        if (on)
            dot(p, handlePos(Formant), active(Formant), l);
    } else if (i == 1) {
        const size_t n = rendered.noiseBandsDb.size();
        p.setPen(Qt::NoPen);
        for (size_t k = 0; k < n; ++k) {
            const double f = std::clamp((rendered.noiseBandsDb[k] + 54.0) / 54.0, 0.0, 1.0);
            const double x = P.x() + 8 + k * (P.width() - 16) / double(n);
            const double h = (P.height() - 18) * f;
            p.setBrush(alpha(K, (0.7 * f + 0.2) * N));
            p.drawRect(QRectF(x, P.y() + P.height() - 6 - h, std::max((P.width() - 16) / double(n) - 1, 1.0),
                              std::max(h, 1.0)));
        }
        if (on)
            dot(p, handlePos(NoiseFilter), active(NoiseFilter), l);
    } else {
        const size_t m = rendered.cycle.size();
        if (m > 1) {
            QPolygonF wave;
            for (size_t k = 0; k < m; ++k)
                wave << QPointF(P.x() + 10 + (P.width() - 20) * double(k) / double(m - 1),
                                P.y() + P.height() / 2 - (P.height() / 2 - 12) * rendered.cycle[k]);
            p.setBrush(Qt::NoBrush);
            p.setPen(on ? QPen(alpha(K, 0.95), 1.4) : dashed(alpha(K, 0.35), 1.4, {3, 4}));
            p.drawPolyline(wave);
        }
        if (on) {
            const QPointF f = handlePos(SynthFilter);
            p.setPen(QPen(alpha(l.textStandard, 0.2), 1));
            p.drawLine(QPointF(f.x(), P.y()), QPointF(f.x(), P.y() + P.height()));
            dot(p, f, active(SynthFilter), l);
        }
    }

    if (!on) {
        const QFont font = mont(this, 11, 500);
        const QString text = QStringLiteral("Off ") + QChar(0x00B7) + QStringLiteral(" raise Level to add");
        const double w = QFontMetricsF(font).horizontalAdvance(text) + 24;
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(l.sliderGroove, 0.85));
        p.drawRoundedRect(QRectF(P.x() + P.width() / 2 - w / 2, P.y() + P.height() / 2 - 12, w, 24), 12, 12);
        p.setFont(font);
        p.setPen(l.textMuted);
        p.drawText(P, Qt::AlignCenter, text);
    }
    p.restore();
}

void A2IEEditor::paintMovement(QPainter& p)
{
    const Look& l = look();
    p.setFont(mont(this, 12, 500));
    p.setPen(l.textMuted);
    p.drawText(QPointF(pitchPanel.x(), pitchPanel.y() - 6), QStringLiteral("Movement"));

    const auto card = [&](const QRectF& r, const QString& title, const QString& subtitle) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.surfaceRaised);
        p.drawRoundedRect(r, 8, 8);
        const QFont titleFont = mont(this, 13, 500);
        p.setFont(titleFont);
        p.setPen(l.textStandard);
        p.drawText(r.topLeft() + QPointF(16, 25), title);
        p.setFont(mont(this, 10.5, 400));
        p.setPen(l.textMuted);
        p.drawText(QPointF(r.x() + 26 + QFontMetricsF(titleFont).horizontalAdvance(title), r.y() + 25), subtitle);
    };
    card(pitchPanel, QStringLiteral("Pitch"), QStringLiteral("falls into the note"));
    card(wobblePanel, QStringLiteral("Wobble"),
         wobbleShowsLevel ? QStringLiteral("tremolo") : QStringLiteral("vibrato"));

    const auto well = [&](const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.sliderGroove);
        p.drawRoundedRect(r, 6, 6);
        p.setBrush(alpha(l.textStandard, 0.15));
        p.drawRect(QRectF(r.x(), r.y() + r.height() / 2, r.width(), 1));
    };

    const QRectF Q = pitchPlot;
    well(Q);
    {
        const double drop = nat(0);
        const double tau = std::max(nat(1) * 0.001, 0.002);
        QPolygonF curve;
        for (int i = 0; i <= 120; ++i) {
            const double t = i / 120.0;
            const double v = std::exp(-t / tau) * drop / 24.0;
            const double s = v >= 0.0 ? -std::sqrt(v) : std::sqrt(-v);
            curve << QPointF(Q.x() + 8 + t * (Q.width() - 16), Q.y() + Q.height() / 2 + s * (Q.height() / 2 - 8));
        }
        p.save();
        p.setClipRect(Q);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(l.accent, 1.6));
        p.drawPolyline(curve);
        const QPointF handle = handlePos(PitchDrop);
        p.setPen(dashed(alpha(l.textStandard, 0.30), 1, {2, 3}));
        p.drawLine(curve.first(), handle);
        dot(p, handle, hover == PitchDrop || drag == PitchDrop, l);
        p.restore();
    }

    const QRectF M = wobblePlot;
    well(M);
    {
        const double rate = nat(4);
        const double fade = nat(5) * 0.001;
        const double a = std::sqrt(std::clamp(nat(2) / 80.0, 0.0, 1.0));
        const double b = std::clamp(nat(3), 0.0, 1.0);
        QPolygonF vibrato, tremolo;
        for (int j = 0; j <= 360; ++j) {
            const double t = j / 180.0;
            const double g = fade > 0.0 && t < fade ? t / fade : 1.0;
            const double S = std::sin(2 * M_PI * rate * t);
            const double x = M.x() + 8 + (M.width() - 16) * t / 2;
            vibrato << QPointF(x, M.y() + M.height() / 2 - g * a * S * (M.height() / 2 - 8));
            tremolo << QPointF(x, M.y() + M.height() / 2 - g * std::sqrt(b) * S * (M.height() / 2 - 8));
        }
        p.save();
        p.setClipRect(M);
        p.setBrush(Qt::NoBrush);
        if (b > 0.0) {
            p.setPen(wobbleShowsLevel ? QPen(alpha(l.textStandard, 0.85), 1.6)
                                      : QPen(alpha(l.textStandard, 0.30), 1.0));
            p.drawPolyline(tremolo);
        }
        p.setPen(wobbleShowsLevel ? QPen(alpha(l.accent, 0.35), 1.0) : QPen(l.accent, 1.6));
        p.drawPolyline(vibrato);
        dot(p, handlePos(Wobble), hover == Wobble || drag == Wobble, l);
        p.restore();
    }

    const QRectF T = wobbleToggleRect;
    p.setPen(Qt::NoPen);
    p.setBrush(l.sliderGroove);
    p.drawRoundedRect(T, 11, 11);
    p.setBrush(l.buttonBg);
    p.drawRoundedRect(QRectF(T.x() + 2, T.y() + 2, T.width() / 2 - 4, T.height() - 4)
                          .translated(wobbleShowsLevel ? T.width() / 2 : 0, 0),
                      9, 9);
    p.setFont(mont(this, 10, 500));
    p.setPen(wobbleShowsLevel ? l.textMuted : l.textStandard);
    p.drawText(QRectF(T.x(), T.y(), T.width() / 2, T.height()), Qt::AlignCenter, QStringLiteral("Pitch"));
    p.setPen(wobbleShowsLevel ? l.textStandard : l.textMuted);
    p.drawText(QRectF(T.x() + T.width() / 2, T.y(), T.width() / 2, T.height()), Qt::AlignCenter,
               QStringLiteral("Level"));

    p.setPen(Qt::NoPen);
    p.setBrush(l.surfaceRaised);
    p.drawRoundedRect(outputPanel, 8, 8);

    const QRectF V = volumeRect;
    const QPointF c = V.center();
    const double r = V.width() / 2;
    const double dB = plugin ? paramValue(kVolumeId) : 0.0;
    const double f = std::clamp((dB + 36.0) / 42.0, 0.0, 1.0);
    p.setBrush(hover == Volume || drag == Volume ? l.buttonHover : l.buttonBg);
    p.drawEllipse(V);
    const QRectF arc = V.adjusted(-6, -6, 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(l.sliderGroove, 3, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, 225 * 16, -270 * 16);
    p.setPen(QPen(l.accent, 3, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, 225 * 16, int(-270.0 * f * 16.0));
    const double theta = (225.0 - 270.0 * f) * M_PI / 180.0;
    const QPointF dir(std::cos(theta), -std::sin(theta));
    p.setPen(QPen(l.textStandard, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + 0.35 * r * dir, c + 0.85 * r * dir);
    p.setFont(mont(this, 11, 400));
    p.setPen(l.textMuted);
    p.drawText(QRectF(c.x() - 50, c.y() + r + 10, 100, 18), Qt::AlignCenter, QStringLiteral("Volume"));

    const QRectF S = settingsButtonRect;
    p.setPen(Qt::NoPen);
    p.setBrush(hover == SettingsButton ? l.buttonHover : l.buttonBg);
    p.drawRoundedRect(S, 6, 6);
    p.setFont(mont(this, 11.5, 500));
    p.setPen(l.textStandard);
    p.drawText(S, Qt::AlignCenter, QStringLiteral("All settings"));
    p.setFont(mont(this, 10, 400));
    p.setPen(l.textMuted);
    p.drawText(QRectF(S.x() - 20, S.y() + S.height() + 6, S.width() + 40, 16), Qt::AlignCenter,
               QStringLiteral("every knob, as a list"));
}

} // namespace a2iei
