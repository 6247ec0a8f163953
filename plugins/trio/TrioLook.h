// What every part of the trio's editor shares: its colours, its font, the
// value bubble and readout painters, the value texts and the curves that map
// a value to a control position and back. The editor draws itself and uses
// no part of the UI kit but its text tint.
#pragma once

#include "LegibleText.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <cstdint>

class QPainter;
class QWidget;

namespace trio {

inline const QColor kInk{0x1C, 0x1B, 0x19};
inline const QColor kPaper{0xF4, 0xF1, 0xE8};
inline const QColor kPanel{0xEB, 0xE7, 0xDC};
inline const QColor kLower{0xE2, 0xDD, 0xD0};
inline const QColor kLine{0xCF, 0xCA, 0xBD};
inline const QColor kOsc[3] = {QColor(0xE2, 0x49, 0x2F), QColor(0xE9, 0xA2, 0x1B), QColor(0x27, 0x57, 0xD6)};
// Secondary words, as dark as they need to be to read on the lower panel.
inline const QColor kSoft = zdpui::legibleTint(QColor(0x7D, 0x7A, 0x72), {kLower, kPanel, kPaper});
inline const QColor kGround{0x16, 0x17, 0x1A};
inline const QColor kArrow{0x8F, 0x93, 0x9C};
inline const QColor kReadoutText{0xB9, 0xB6, 0xAD};
inline const QColor kCentreLine{0x30, 0x32, 0x37};

// The embedded Montserrat's family, loaded once per process; empty when the
// resource could not be read or added.
QString family();
// The widget's font in Montserrat at the pixel size and weight.
QFont face(const QWidget* w, int pixelSize, int weight);

void drawBubble(QPainter& p, const QWidget* w, const QRectF& rect, const QString& text);
void drawReadout(QPainter& p, const QWidget* w, const QRectF& rect, const QString& text);

// x rounded to the nearest integer, halves away from zero.
long long nearest(double x);
QString signedInt(float value, const QString& unit);
QString timeText(float ms);
QString valueText(uint32_t id, float value);

// A value's control position 0..1 and back, by the parameter's curve.
float toNorm(uint32_t id, float value);
float fromNorm(uint32_t id, float position);

} // namespace trio
