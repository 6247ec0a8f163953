// The synthesizer editor's own look: the Montserrat weights compiled into the
// bundle, a fixed dark palette, and three painters every synth widget shares.
// None of the painters saves the painter's state or touches its render hints.
#pragma once

#include "LegibleText.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cstdint>

class QPainter;

namespace ysynth::sea {

inline const QColor kChassis{36, 36, 36};
inline const QColor kPanel{47, 47, 47};
inline const QColor kWell{23, 23, 23};
inline const QColor kGridMinor{32, 32, 32};
inline const QColor kBorder{43, 43, 43};
inline const QColor kControl{61, 61, 61};
inline const QColor kRaised{82, 82, 82};
inline const QColor kSeam{101, 101, 101};
inline const QColor kInk{255, 255, 255};
inline const QColor kInkDim{215, 215, 215};
// Muted and faint text, each as light as it needs to be to read on the
// controls and panels it labels.
inline const QColor kInkMuted = zdpui::legibleTint(QColor(166, 166, 166), {kControl, kPanel, kChassis});
inline const QColor kInkFaint = zdpui::legibleTint(QColor(132, 132, 132), {kChassis, kPanel, kBorder});
inline const QColor kAccent{96, 197, 255};
inline const QColor kAccentStroke{78, 191, 255};
inline const QColor kMeterTop{54, 255, 195};
inline const QColor kFilterHue{255, 96, 134};

// The families registered from ":/resources/Montserrat.ttf", once per process;
// empty when the resource is missing or refused.
const QStringList& registeredFamilies();
// The family of `families` for a weight: the one named "... <Style>" (Light
// for 300 and below, Regular, Medium, SemiBold, Bold, ExtraBold, Black), else
// the first without a space, else the first; empty for an empty list.
QString familyForWeight(const QStringList& families, QFont::Weight weight);
QString familyForWeight(QFont::Weight weight);
// Every text of the editor: pixel size (at least 6), weight, and letter
// spacing of tracking percent of the size (0 leaves the spacing alone).
QFont font(int pixelSize, QFont::Weight weight, double tracking);
// A cache key's share of a value: its truncation as 64 bits, 0 for NaN and
// saturated far out, so any stored value makes a key without overflow.
inline uint64_t keyOf(double v)
{
    return v == v ? uint64_t(int64_t(std::clamp(v, -9.0e18, 9.0e18))) : 0;
}

} // namespace ysynth::sea

namespace ysynth::seaui {

inline const QColor kRailField{40, 40, 40};
inline const QColor kRailDivider{55, 55, 55};
// The quietest text (subtitles, section headers, the preset count), as light
// as it needs to be to read on the chassis and the rail's fields.
inline const QColor kQuietInk = zdpui::legibleTint(sea::kRaised, {sea::kChassis, kRailField, sea::kPanel});

namespace wavedit {
inline const QColor kPanelBg{30, 30, 30};
inline const QColor kTile{38, 38, 38};
inline const QColor kTileHot{48, 48, 48};
inline const QColor kTileOn{43, 63, 76};
inline const QColor kTileRim{63, 134, 173};
inline const QColor kQuiet{90, 90, 90};
} // namespace wavedit

// A filled rounded rectangle; the border, when valid, as a hairline on whole
// pixels inside the fill.
void paintPanel(QPainter& p, const QRectF& r, const QColor& fill, int radius, const QColor& border);
// The inner vertical lines of `columns` equal columns; every `majorStep`-th
// strong, the rest faint.
void paintGridV(QPainter& p, const QRectF& r, int columns, int majorStep);
// The path in `colour` over three wider, fainter strokes of it.
void strokeGlowing(QPainter& p, const QPainterPath& path, const QColor& colour, float width);

} // namespace ysynth::seaui
