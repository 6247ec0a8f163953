// The amp editor's fixed look: colours, the display face and the value texts
// its tags and bottom bar show.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QWidget;

namespace zdga::look {

inline const QColor kText(216, 214, 208);
inline const QColor kTextDim(134, 132, 127);
inline const QColor kPointer(234, 230, 219);
inline const QColor kBarBg(14, 14, 16, 236);
inline const QColor kBarLine(255, 255, 255, 20);
inline const QColor kWarning(224, 106, 88);

// The widget's font in the display face (when it could be registered) at
// `pixels` and `weight`.
QFont uiFont(const QWidget* w, int pixels, int weight);

// What a control shows for a value of its parameter.
QString valueText(uint32_t id, float value);

// The voicing's or built-in cabinet's name, clamped into the table.
QString modelLabel(int voicing);
QString cabLabel(int cabinet);

} // namespace zdga::look
