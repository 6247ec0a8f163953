// The sampler editor's own colour set, fonts, note names, column builders and
// value formatters. The editor paints with these instead of the UI kit's
// materials; the host may override any colour through its theme property
// ("zdpHostTheme", a map from the field names below to colour texts).
// UI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace ysampler::ui {

class Caption;

struct Look {
    QColor workspaceBg;
    QColor panelBg;
    QColor panelBgAlt;
    QColor surfaceRaised;
    QColor border;
    QColor borderSubtle;
    QColor accent;
    QColor accentDim;
    QColor accentBright;
    QColor textStandard;
    QColor textSecondary;
    QColor textMuted;
    QColor textActive;
    QColor textBright;
    QColor textOnAccent;
    QColor gridBar;
    QColor gridBeat;
    QColor rulerTick;
    QColor playhead;
    QColor buttonBg;
    QColor buttonActiveBg;
    QColor buttonBorder;
    QColor waveTop;
    QColor waveBottom;
    QColor meterHigh;
};

extern Look g_look;
extern bool g_lookValid;

// The colour set, rebuilt from the host theme after an invalidation.
const Look& look();
void invalidateLook();

QFont uiFont(const QWidget* w, int pixelSize, int weight);
// "C4" for 60, sharps only; the key is clamped to 0..127.
QString keyName(int note);
bool isBlack(int note);

// One titled section of a column; the caller fills `body`. A section built
// with `last` gets no separator line under it.
QWidget* section(QWidget* parent, const QString& title, QWidget* trailing, QVBoxLayout*& body, bool last,
                 Caption** titleOut = nullptr);
QHBoxLayout* row(QVBoxLayout* body);

QString fmtMs(double v);
QString fmtPct(double v);
QString fmtDb(double v);
QString fmtSt(double v);
QString fmtCt(double v);
QString fmtPan(double v);
QString fmtHz(double v);
QString fmtOct(double v);

} // namespace ysampler::ui
