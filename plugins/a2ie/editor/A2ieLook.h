// The sound-match editor's look: eleven colours the host's theme map may
// set ("zdpHostTheme"), three layer colours, and the Montserrat faces the
// editor and its settings panel draw their text with. One record for the
// whole process, read again after a palette change marks it stale.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace a2iei {

struct Look {
    QColor workspaceBg, panelBg, surfaceRaised, border, accent, textStandard, textMuted, sliderGroove, buttonBg,
        buttonHover, textOnAccent;
    QColor tone, noise, synth;
    bool valid = false;
};

// The look, read from the host's theme map first when it is stale.
const Look& look();
// Stale from now on: the next look() reads the theme again.
void invalidateLook();

// a + (b - a) t on red, green and blue; opaque.
QColor mix(const QColor& a, const QColor& b, double t);

// The compiled-in Montserrat's family, registered on first use; empty when
// it could not be registered.
QString montFamily();
// The widget's font in Montserrat at round(px) pixels (at least 6) and the
// weight on the 100..900 scale, hinted vertically only.
QFont mont(const QWidget* widget, double px, int weight);

} // namespace a2iei
