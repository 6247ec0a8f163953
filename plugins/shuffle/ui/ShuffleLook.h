// The beat-repeat editor's own fixed look: colours, the two compiled-in
// typefaces, the short labels it turns engine values into, three painters
// and the Fade behind every hover, glow and press flash. Nothing here reads
// the host's palette or style, so the look never follows the host.
#pragma once

#include "LegibleText.h"
#include "ShufflePattern.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QTimer>

class QPainter;
class QRectF;
class QWidget;

namespace zdshuffle::ui {

struct Look {
    QColor rim{0x24, 0x25, 0x2B};
    QColor faceLine{0x17, 0x18, 0x1C};
    QColor well{0x05, 0x05, 0x06};
    QColor padText{0xC9, 0xCC, 0xD3};
    QColor buttonText{0xA9, 0xAD, 0xB6};
    // As light as it needs to be to read on the face.
    QColor textDim = zdpui::legibleTint(QColor(0x7D, 0x81, 0x8B), {QColor(0x1C, 0x1D, 0x23), rim});
    QColor textBright{0xF4, 0xF5, 0xF7};
    QColor textOnLit{0x07, 0x09, 0x0A};
    QColor accentTime{0xB8, 0xFF, 0x3C};
    QColor accentTimeBright{0xD4, 0xFF, 0x7A};
    QColor accentVolume{0xFF, 0x4D, 0x8D};
    QColor accentVolumeBright{0xFF, 0x8F, 0xB6};
    QColor beat1{0x4D, 0xE1, 0xFF};
    QColor beat2{0xA9, 0x8B, 0xFF};
    QColor beat3{0xFF, 0xD2, 0x3C};
    QColor gridBar{0x2A, 0x2C, 0x33};
    QColor gridSub{0x17, 0x18, 0x1C};
    QColor activity{0x4A, 0x4D, 0x56};
};

const Look& look();
QColor laneColor(Lane lane);
QColor laneBright(Lane lane);
QColor timeColor();
QColor volColor();
// The beat of the bar, counting backwards through it for negative beats.
QColor beatColor(double beat);
QColor withAlpha(QColor c, int alpha);
QColor mix(const QColor& a, const QColor& b, double t);

struct Fonts {
    QString uiFamily;
    QString monoFamily;
};

// Registers both faces on the first call; a face that fails stays empty and
// the fonts below keep the widget's family.
const Fonts& fonts();
QFont uiFont(const QWidget* w, double px, int weight);
QFont monoFont(const QWidget* w, double px);

QString keyName(int note);
QString rateLabel(double rate);
QString behindLabel(double beats);
QString lengthLabel(double beats);
// The beats a time-lane display spans: whole beats, 2 to 8.
double timeRange(const Pattern& pattern);

// A key's face from top to bottom, lit by `lit` towards bright and color.
struct KeyFace {
    QColor top, bottom;
};
KeyFace keyFace(const QColor& color, const QColor& bright, double lit, double hover);
void drawKey(QPainter& p, const QRectF& r, double radius, const QColor& color, const QColor& bright, double lit,
             double hover);
void drawWell(QPainter& p, const QRectF& r, double radius);
void drawThumb(QPainter& p, const QRectF& r, Lane lane, const CompiledPattern& compiled, const Pattern& pattern,
               const QColor& color);

inline double eased(double v)
{
    return v * v * (3.0 - 2.0 * v);
}

// A value gliding to its target on a 16 ms timer that runs only while it
// moves, repainting `widget` on every step.
class Fade {
public:
    Fade(QWidget* widget, int riseMs, int fallMs);
    Fade(const Fade&) = delete;
    Fade& operator=(const Fade&) = delete;

    void aim(double target);
    // A flash: jump to `from`, then glide to `to`.
    void strike(double from, double to);
    double eased() const { return ui::eased(value); }
    bool running() const { return timer_.isActive(); }
    void step();

    QWidget* widget;
    int riseMs;
    int fallMs;
    double value = 0.0;
    double target = 0.0;

private:
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace zdshuffle::ui
