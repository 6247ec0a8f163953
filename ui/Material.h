// The kit's colour model. Every editor paints itself instead of using the
// host's style, so its colours are derived on every paint from the widget's
// palette (whatever light or dark palette the host gives its windows) and one
// accent colour. Channel arithmetic is done in double precision and truncated
// toward zero; alpha comes from the source colour unless a function says so.
//
// Also home of the kit-wide size factor: every pixel constant of a kit widget
// is multiplied by uiScaleRef() and rounded with lround (at least 1 where an
// integer size is needed).
#pragma once

#include <QColor>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zdpui {

// Nine colours and a cache key, computed at the start of each paint and thrown
// away after it; nothing caches a Material.
struct Material {
    QColor base;       // wells and fields
    QColor window;     // editor background, always a little apart from base
    QColor raised;     // raised parts, knob caps: at least slightly above window
    QColor shade;      // tracks, meter wells, content on accent fills
    QColor mid;        // scale ticks, the large drop-down
    QColor text;       // ordinary text
    QColor brightText; // captions and values of pixel-sized widgets
    QColor mutedText;  // role-sized captions, secondary text
    // The three texts are tinted until they read on window, raised and base.
    QColor accent; // arcs, handles, selections
    // Changes whenever base, window, raised, shade, accent or text change; the
    // other three colours are deliberately left out. Pass it to StaticLayer.
    uint64_t key = 0;
};

// Reads the Current colour group. An invalid accent means the palette's Highlight.
Material materialFrom(const QPalette& palette, const QColor& accent);

// BT.601 luma on 0..255 channels. A palette is light when luma(Base) > 127.
double luma(const QColor& c);

// a + (b - a) * t per channel including alpha, t clamped to 0..1.
QColor mix(const QColor& a, const QColor& b, double t);
// Each channel c * factor; alpha kept ("darkened to 0.9").
QColor darken(const QColor& c, double factor);
// Each channel c + (255 - c) * amount; alpha kept ("lightened by 0.18").
QColor lighten(const QColor& c, double amount);
// The foreground pushed away from the background: darkened by amount on a
// background with luma above 140, lightened otherwise. Amount clamped to 0..1.
QColor legibleOn(const QColor& foreground, const QColor& background, double amount);
// `ink` tinted for text on the kit's surfaces (editor fill and panels,
// raised parts, wells, each along its shading) until it keeps
// kTextContrast on each: accents and
// the editors' own text colours go through it (LegibleText.h).
QColor textTint(const Material& m, const QColor& ink);
// c with its alpha replaced (0..255).
inline QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// The bundle's UI scale, 1.0 until a flat-card editor sets 0.85. One per bundle.
double& uiScaleRef();
// n logical pixels at the UI scale where a whole size is needed:
// max(1, lround(n * uiScaleRef())).
inline int scaledPx(double n)
{
    return std::max(1, int(std::lround(n * uiScaleRef())));
}

// Meter colours shared by the faders and meters: green, yellow, red.
inline const QColor kMeterLow{45, 204, 112};
inline const QColor kMeterMid{241, 196, 15};
inline const QColor kMeterHigh{231, 77, 61};

// Fixed colours that stay the same on every palette.
namespace velto {
// The filter knobs of the flat-card editors, so the detector's filters read
// as one group apart from the gain and timing knobs.
inline const QColor kBandBlue{53, 152, 219};
} // namespace velto

} // namespace zdpui
