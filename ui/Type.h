// Fonts of the kit. Every font is derived from the widget's own font (the one
// the host set), changing only weight, size and letter spacing, and prefers the
// Inter face of the wanted weight when the process has it registered. No bundle
// ships Inter; without it the widget's family stays and only weight, size and
// spacing change, so widgets must look right with the base family alone.
//
// Faces by weight: 900+ "Inter Black", 800..899 "Inter ExtraBold", 600..799
// "Inter SemiBold", 500..599 "Inter Medium", 301..499 none, 300 or less
// "Inter Light". Inter 4 (Debian's fonts-inter) names its legacy families
// "Inter Extra Bold" and "Inter Semi Bold"; those spellings are tried second.
#pragma once

#include <QFont>
#include <QString>

namespace zdpui {

struct Type {
    // Whether QFontDatabase knows the family (case-sensitive). Answers are
    // cached for the life of the bundle and never refreshed.
    static bool isRegistered(const QString& family);
    // Pixel-sized font: lround(pixels * uiScaleRef()), 6 at least; tracking is
    // letter spacing in percent of that size (0 leaves the base spacing alone).
    static QFont px(const QFont& base, int pixels, int weight, double tracking);
    // Base size plus `pointDelta` points (floored at 6.5 pt; a pixel-sized base
    // gets delta * 4/3 pixels, floored at 9 px); spacing in percent, 100 =
    // unchanged. Not scaled by the UI scale.
    static QFont at(const QFont& base, double pointDelta, int weight, double spacing);
};

} // namespace zdpui
