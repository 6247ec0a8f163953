// Keeps the kit's texts readable on the host's palette. The kit draws
// captions and values in the palette's text colours and in accent colours
// chosen to suit a dark palette; a light palette (Qt's own default among
// them) makes BrightText white, meant for pressed buttons, and turns the
// accents pale against the light cards. Text colours are therefore tinted
// until they keep WCAG's contrast against what they are drawn on.
#pragma once

#include <QColor>

#include <initializer_list>

class QWidget;

namespace zdpui {

// The contrast the kit's text keeps against its ground: WCAG's 4.5:1 for
// body text and a little over, so that antialiased edges, dither texels
// and shading the tint does not model keep the 4.5.
inline constexpr double kTextContrast = 4.8;

// WCAG 2 contrast ratio of two colours, alpha ignored: 1 for equal
// luminance, 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b);

// `ink` as it shows over an opaque `ground`: its alpha blended in, opaque.
QColor over(const QColor& ink, const QColor& ground);

// The tint text in `ink` takes on `grounds`: ink itself where it keeps
// `ratio` on every ground (so a look that already reads is left alone);
// else ink made opaque and darkened on a ground black stands out from more
// (light palettes), lightened on one white does (dark palettes), by the
// least amount that keeps the ratio on every ground; the first ground picks
// the way. Black or white when not even they keep it.
QColor legibleTint(const QColor& ink, std::initializer_list<QColor> grounds, double ratio = kTextContrast);

// The BrightText the kit should paint with on `window`: `bright` when it
// stands at least half as far from the window's luma as `text` does, else
// `text`.
QColor legibleBrightText(const QColor& bright, const QColor& text, const QColor& window);

// Sets BrightText on root's palette to legibleBrightText of what root
// inherits (parent's palette, else the application's), only when it differs
// from what root has, so calling it from a palette change handler settles at
// once. Null root does nothing.
void keepBrightTextLegible(QWidget* root);

} // namespace zdpui
