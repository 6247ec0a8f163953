// The colours, font and value tag that every painted part of the auto-pan
// editor shares.
#pragma once

#include "LegibleText.h"

#include <QColor>
#include <QFont>

class QPainter;
class QRectF;
class QString;
class QWidget;

namespace zdap {

inline const QColor kAccent{0xD4, 0x5C, 0xF0};     // knob dots, handles, curves, glows
inline const QColor kAccentPale{0xF3, 0xD2, 0xFF}; // tag text, glow core, strip caption
inline const QColor kInk{0xD7, 0xD9, 0xDE};        // logo
// Dim captions and unselected switch text, as light as they need to be to
// read on the switches' dark wells.
inline const QColor kDim = zdpui::legibleTint(QColor(0x6F, 0x73, 0x7B), {QColor(0x14, 0x15, 0x18)});
inline const QColor kLabel{0x9E, 0xA2, 0xAA}; // knob captions

// A copy of w's font in "Bahnschrift" when the system has that family (looked
// up once per process), else in w's own family; pixel size rounded half away
// from zero, normal weight, 100 % letter spacing.
QFont uiFont(const QWidget* w, double pixelSize, QFont::Weight weight = QFont::Normal);

// Whether the process found "Bahnschrift"; for the fall-back's tests.
bool hasBahnschrift();

// A dark rounded chip with an accent rim and the text centred in pale accent:
// the value shown over a control while it is hovered or dragged.
void drawTag(QPainter& p, const QWidget* w, const QRectF& r, const QString& text);

} // namespace zdap
