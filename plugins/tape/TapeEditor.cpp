/*
 * Draws a fixed 960 by 600 tape-machine panel and turns mouse input into parameter changes. Knobs
 * are child widgets, while keys, reels and displays are painted and hit-tested by the editor
 * itself. User edits go through pushParam to the plugin; in the other direction a timer calls
 * tick, which polls parameters and engine state and repaints the areas whose cached values
 * changed. Knob positions travel as 0 to 1 and are converted by normalisedOf and valueOf. The
 * plugin pointer becomes null once detachFromPlugin runs, so code that uses it checks it first.
 */
#include "TapeEditor.h"

#include "ChoiceMenu.h"
#include "FontResource.h"
#include "FramePacing.h"
#include "LegibleText.h"
#include "PresetMatch.h"
#include "TapePlugin.h"
#include "TapePresets.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zdtp {

namespace {

// Pixels of vertical drag, and fractions of the range for one wheel notch, that move a control. A
// full sweep takes 200 pixels or 50 notches; with Shift it takes 1000 pixels or 200 notches.
constexpr double kDragPixels = 200.0;
constexpr double kFinePixels = 1000.0;
constexpr double kWheelStep = 0.02;
constexpr double kFineWheelStep = 0.005;
// Degrees with y pointing down, so angles grow clockwise: 135 is lower left, the middle of the
// sweep (270) points straight up, and the end (405) is lower right.
constexpr double kSweepStart = 135.0;
constexpr double kSweep = 270.0;
// A 30-minute side: the packs' areas trade over it between these radii.
constexpr double kSideSeconds = 1800.0;
// Squared radii with pi left out. An empty side has radius sqrt(276.8896) = 16.64 and a full one
// sqrt(276.8896 + 1007.616) = 35.84, so the pack never shrinks inside the hub of radius 13.44.
constexpr double kPackSpan = 1007.616;
constexpr double kHubArea = 276.8896;
constexpr double kTapeSpeed = 38.0;
constexpr double kHubRadius = 13.44;
constexpr const char* kLabelFace = ":/tape/fonts/ArchivoTape-Bold.ttf";
constexpr const char* kLegendFace = ":/tape/fonts/BarlowCondensed-Medium.ttf";
const QColor kPointer{0xF2, 0xEE, 0xFC};
const QColor kPointerCore{0x15, 0x13, 0x1B};
const QColor kBypassLamp{0xFF, 0x3D, 0x6E};
const QColor kPack{0x3A, 0x2A, 0x24};
const QColor kUnlit{0x2A, 0x24, 0x36};
// An unlit switch's legend, as light as it needs to be to read on the dark strip.
const QColor kUnlitLegend = zdpui::legibleTint(QColor(0x6E, 0x66, 0x82), {QColor(0x10, 0x0F, 0x16)});

// Unpacks 0xRRGGBB; bits above the low 24 are masked away.
QColor rgbOf(uint32_t c)
{
    return QColor(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255);
}

// Parameters whose travel is spread by ratio instead of by difference. normalisedOf and valueOf
// both ask here, which keeps them inverse to each other; an id added here needs a minimum above
// zero, since both divide by it.
bool logarithmic(uint32_t id)
{
    return id == kWowRate || id == kFlutterRate;
}

// 16-segment cells of 10 x 16 units: each segment a line.
struct Segment {
    const char* name;
    QLineF line;
};

// Half bars a, d and g are split into left (1) and right (2) parts; h, j, k and m are the
// diagonals that meet in the centre at (5, 8), with i and l the upright strokes above and below
// it. The names must match the words used in sixteenOf.
const std::array<Segment, 16> kSixteen = {{
    {"a1", {0, 0, 5, 0}},
    {"a2", {5, 0, 10, 0}},
    {"b", {10, 0, 10, 8}},
    {"c", {10, 8, 10, 16}},
    {"d1", {0, 16, 5, 16}},
    {"d2", {5, 16, 10, 16}},
    {"e", {0, 8, 0, 16}},
    {"f", {0, 0, 0, 8}},
    {"g1", {0, 8, 5, 8}},
    {"g2", {5, 8, 10, 8}},
    {"h", {0, 0, 5, 8}},
    {"i", {5, 0, 5, 8}},
    {"j", {10, 0, 5, 8}},
    {"k", {0, 16, 5, 8}},
    {"l", {5, 8, 5, 16}},
    {"m", {10, 16, 5, 8}},
}};

// The lit segments of a character, space-separated; nothing for others.
const char* sixteenOf(QChar c)
{
    static const char* const kLetters[26] = {"a1 a2 b c e f g1 g2",
                                             "a1 a2 b c d1 d2 g2 i l",
                                             "a1 a2 d1 d2 e f",
                                             "a1 a2 b c d1 d2 i l",
                                             "a1 a2 d1 d2 e f g1",
                                             "a1 a2 e f g1",
                                             "a1 a2 c d1 d2 e f g2",
                                             "b c e f g1 g2",
                                             "a1 a2 d1 d2 i l",
                                             "b c d1 d2 e",
                                             "e f g1 j m",
                                             "d1 d2 e f",
                                             "b c e f h j",
                                             "b c e f h m",
                                             "a1 a2 b c d1 d2 e f",
                                             "a1 a2 b e f g1 g2",
                                             "a1 a2 b c d1 d2 e f m",
                                             "a1 a2 b e f g1 g2 m",
                                             "a1 a2 c d1 d2 f g1 g2",
                                             "a1 a2 i l",
                                             "b c d1 d2 e f",
                                             "e f k j",
                                             "b c e f k m",
                                             "h j k m",
                                             "h j l",
                                             "a1 a2 d1 d2 j k"};
    static const char* const kDigits[10] = {"a1 a2 b c d1 d2 e f j k", "b c j",       "a1 a2 b d1 d2 e g1 g2",
                                            "a1 a2 b c d1 d2 g2",      "b c f g1 g2", "a1 a2 c d1 d2 f g1 g2",
                                            "a1 a2 c d1 d2 e f g1 g2", "a1 a2 b c",   "a1 a2 b c d1 d2 e f g1 g2",
                                            "a1 a2 b c d1 d2 f g1 g2"};
    const char16_t u = c.unicode();
    // Capitals only: a lower-case letter falls through to the empty list and shows a dark cell,
    // which is why programText upper-cases its result.
    if (u >= 'A' && u <= 'Z')
        return kLetters[u - 'A'];
    if (u >= '0' && u <= '9')
        return kDigits[u - '0'];
    if (u == '-')
        return "g1 g2";
    return "";
}

// 7-segment digits in cells of 8 x 16 units.
const std::array<QLineF, 7> kSeven = {
    {{0, 0, 8, 0}, {8, 0, 8, 8}, {8, 8, 8, 16}, {0, 16, 8, 16}, {0, 8, 0, 16}, {0, 0, 0, 8}, {0, 8, 8, 8}}};
// The letters a to g stand for indices 0 to 6 of kSeven, so the order of that array and these
// strings must change together. 1 is "bc", the two right-hand strokes.
const std::array<const char*, 10> kSevenDigits = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                                  "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};

// Compares whole words of the list, so "a1" and "a2" stay distinct. An empty list contains no
// words and leaves the whole cell unlit.
bool hasSegment(const char* list, const char* name)
{
    const QString all = QString::fromLatin1(list);
    return all.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QString::fromLatin1(name));
}

// An unlit segment is still drawn, at 8 percent opacity, so the shape of the cell stays visible. A
// lit one gets a translucent halo 2.1 times as wide first and the solid line second, or the halo
// would tint the line.
void glowLine(QPainter& p, const QLineF& line, const QColor& colour, double width, bool lit)
{
    if (!lit) {
        QColor faint = colour;
        faint.setAlphaF(0.08f);
        p.setPen(QPen(faint, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(line);
        return;
    }
    QColor halo = colour;
    halo.setAlphaF(0.22f);
    p.setPen(QPen(halo, width * 2.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(line);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(line);
}

} // namespace

// Maps a parameter value to its place in the range, from 0 to 1. On a logarithmic row from 0.1 to
// 10, the value 1 gives log(10) / log(100) = 0.5.
double normalisedOf(uint32_t id, double value)
{
    if (id >= uint32_t(kParamCount))
        return 0.0;
    const auto& row = paramTable()[id];
    double n = 0.0;
    if (logarithmic(id))
        n = std::log(value / row.minValue) / std::log(double(row.maxValue) / row.minValue);
    else
        n = (value - row.minValue) / (double(row.maxValue) - row.minValue);
    // A zero or negative value on a logarithmic row, or a range of no width, can produce infinity
    // or NaN. Those become 0, because clamp would let a NaN through to the drawing code.
    return std::isfinite(n) ? std::clamp(n, 0.0, 1.0) : 0.0;
}

// Inverse of normalisedOf for positions inside the range. On a logarithmic row equal steps
// multiply the value by equal factors: from 0.1 to 10, a position of 0.5 gives 0.1 * 100^0.5 = 1.
double valueOf(uint32_t id, double normalised)
{
    if (id >= uint32_t(kParamCount))
        return 0.0;
    const auto& row = paramTable()[id];
    const double n = std::clamp(normalised, 0.0, 1.0);
    if (logarithmic(id))
        return row.minValue * std::pow(double(row.maxValue) / row.minValue, n);
    return row.minValue + n * (double(row.maxValue) - row.minValue);
}

QString tagText(uint32_t id, double v)
{
    const auto signedDb = [](double db) { return zdpui::signedFixedText(db, 1) + QStringLiteral(" dB"); };
    // Two decimals below 10 Hz and one from there on, which keeps small rates distinguishable.
    if (logarithmic(id))
        return QStringLiteral("%1 Hz").arg(zdpui::fixedText(v, v < 10.0 ? 2 : 1));
    if (id == kDrive) {
        // The percentage is shown with the gain it maps to: 0 is -12 dB, 40 is 0 dB and 100 is +18
        // dB.
        const double db = 0.3 * v - 12.0;
        return QStringLiteral("%1% (%2 dB)").arg(std::lround(v)).arg(zdpui::signedFixedText(db, 1));
    }
    if (id == kOutput)
        return signedDb(v);
    return QStringLiteral("%1%").arg(std::lround(v));
}

// Packs minutes and seconds into one decimal number, minutes in the hundreds. 125 seconds gives 2
// * 100 + 5 = 205, shown as 0205. The count wraps after 6000 seconds, so the result lies between 0
// and 9959 and fits four digits.
int counterValue(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0)
        return 0;
    // The cap keeps the conversion to int64_t in range, as converting a larger double would be
    // undefined.
    const auto t = int64_t(std::trunc(std::min(seconds, 9.0e15))) % 6000;
    return int(t / 60 * 100 + t % 60);
}

// Spreads -48 to 0 dB linearly over the segments: -24 dB lights half of them, and 0 dB or any
// finite level above lights them all. Silence reported as minus infinity, or a NaN, lights none.
int meterSegments(float db)
{
    if (!std::isfinite(db) || db < -48.0f)
        return 0;
    const double fill = std::min(1.0, (double(db) + 48.0) / 48.0);
    // Rounding up makes a level just over the floor light one segment. The small subtraction stops
    // a floating-point excess at an exact segment boundary from lighting the next one.
    return std::max(0, int(std::ceil(fill * TapeEditor::kSegments - 0.0001)));
}

// Builds the mask that paintLamps reads, with bit i for its lamp i. With Mix above zero, Amount at
// 50, Hiss at 10 and the rest at 0, the result is 2 | 4 = 6.
int lampBits(const std::array<float, kParamCount>& v)
{
    // Written as a negated comparison so that a NaN also counts as no mix.
    if (!(v[kMix] > 0.0f))
        return 0;
    // Amount scales the sections, so at zero it darkens all the lamps whatever the other values
    // are.
    const double a = std::clamp(double(v[kAmount]) / 100.0, 0.0, 1.0);
    int bits = 0;
    if (a * v[kWow] > 0.0 || a * v[kFlutter] > 0.0)
        bits |= 1;
    if (a > 0.0)
        bits |= 2;
    const uint32_t sections[] = {kHiss, kDust, kPops, kAge};
    // The first two bits are taken, so the four sections start at bit 2; their order must follow
    // the lamp names in paintLamps.
    for (int i = 0; i < 4; ++i)
        if (a * v[sections[i]] > 0.0)
            bits |= 4 << i;
    return bits;
}

// ---- TapeKnob ----

TapeKnob::TapeKnob(TapeEditor* owner, int r, QWidget* parent) : QWidget(parent), editor(owner), row(r)
{
    const layout::KnobRow& k = layout::kKnobs[size_t(r)];
    // The value ticks reach 1.3 * radius + 7 from the centre, and the rest is room for their round
    // caps. A radius of 20 gives a half size of 35, so a widget of 70 by 70 centred on the layout
    // position.
    const int half = int(std::ceil(1.3 * k.radius + 9.0));
    setGeometry(int(k.x) - half, int(k.y) - half, 2 * half, 2 * half);
    setCursor(Qt::SizeVerCursor);
    setProperty("zdpParamId", QVariant::fromValue(uint(k.id)));
    setProperty("zdpParamName", QString::fromUtf8(paramTable()[k.id].name));
}

// The path for values coming from the plugin: it moves the pointer without reporting an edit, so
// polling cannot echo a value back. Differences under 0.00001 are dropped to save repaints.
void TapeKnob::setNormalised(double n)
{
    n = std::clamp(n, 0.0, 1.0);
    if (std::abs(n - normalised) < 1e-5)
        return;
    normalised = n;
    update();
}

// The path for edits by the user. The position is clamped before it is stored, so a drag or wheel
// past an end rests exactly on that end.
void TapeKnob::push(double n)
{
    const uint32_t id = layout::kKnobs[size_t(row)].id;
    normalised = std::clamp(n, 0.0, 1.0);
    update();
    editor->pushParam(id, float(valueOf(id, normalised)));
}

void TapeKnob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const uint32_t id = layout::kKnobs[size_t(row)].id;
    // Ctrl+click resets to the default. It returns before dragging is set, so moving the mouse
    // with the button still held does nothing.
    if (e->modifiers() & Qt::ControlModifier) {
        push(normalisedOf(id, paramTable()[id].defaultValue));
        return;
    }
    dragging = true;
    fine = e->modifiers() & Qt::ShiftModifier;
    // The drag is measured from this anchor and not from the previous move, so rounding does not
    // add up and a poll in the middle of a drag does not shift it.
    dragStartValue = normalised;
    dragStartY = e->position().y();
    editor->setHot(int(id));
}

void TapeKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging)
        return;
    const bool nowFine = e->modifiers() & Qt::ShiftModifier;
    // A change of Shift restarts the drag where it is, so the value never jumps.
    if (nowFine != fine) {
        fine = nowFine;
        dragStartValue = normalised;
        dragStartY = e->position().y();
        return;
    }
    // Screen y grows downwards, so the start minus the current position makes an upward drag raise
    // the value. From 0.5, moving up 50 pixels gives 0.75, or 0.55 with Shift.
    push(dragStartValue + (dragStartY - e->position().y()) / (fine ? kFinePixels : kDragPixels));
}

void TapeKnob::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging = false;
    editor->setHot(-1);
}

void TapeKnob::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const uint32_t id = layout::kKnobs[size_t(row)].id;
    push(normalisedOf(id, paramTable()[id].defaultValue));
}

void TapeKnob::wheelEvent(QWheelEvent* e)
{
    // Accepted before anything else, so a scroll over a knob is not passed on to the editor or the
    // window behind it, even if it moves nothing.
    e->accept();
    // Qt reports 120 units for one notch of an ordinary wheel.
    const int notches = e->angleDelta().y() / 120;
    if (notches == 0)
        return;
    const double step = (e->modifiers() & Qt::ShiftModifier) ? kFineWheelStep : kWheelStep;
    push(normalised + notches * step);
}

void TapeKnob::enterEvent(QEnterEvent*)
{
    editor->setHot(int(layout::kKnobs[size_t(row)].id));
}

void TapeKnob::leaveEvent(QEvent*)
{
    // While a drag goes on, the tag keeps showing the value although the pointer has left the
    // knob; the release clears it.
    if (!dragging)
        editor->setHot(-1);
}

void TapeKnob::paintEvent(QPaintEvent*)
{
    const layout::KnobRow& k = layout::kKnobs[size_t(row)];
    const QColor colour = rgbOf(k.colour);
    const double r = k.radius;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Puts the origin at the centre of the knob, so everything below is given relative to it.
    p.translate(width() / 2.0, height() / 2.0);

    QRadialGradient body(QPointF(-0.3 * r, -0.4 * r), 1.4 * r);
    body.setColorAt(0.0, QColor(0x4B, 0x44, 0x60));
    body.setColorAt(1.0, QColor(0x1E, 0x1A, 0x27));
    p.setPen(QPen(QColor(0x0E, 0x0C, 0x13), 1.0));
    p.setBrush(body);
    p.drawEllipse(QPointF(0, 0), r, r);

    // Ticks at every tenth of the sweep, lit up to the value.
    p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap));
    for (int t = 0; t <= 10; ++t) {
        // The tolerance keeps a tick lit when the value sits on it but is a rounding error short.
        // At 0.35 the ticks for 0, 0.1, 0.2 and 0.3 are lit, and the first is lit even at zero.
        if (t / 10.0 > normalised + 1e-9)
            break;
        const double a = (kSweepStart + kSweep * t / 10.0) * std::numbers::pi / 180.0;
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(dir * (1.3 * r + 3.0), dir * (1.3 * r + 7.0));
    }
    const double a = (kSweepStart + kSweep * normalised) * std::numbers::pi / 180.0;
    const QPointF dir(std::cos(a), std::sin(a));
    p.setPen(QPen(kPointer, std::max(1.6, 0.08 * r), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(dir * (0.25 * r), dir * (0.92 * r));
    p.setPen(QPen(kPointerCore, std::max(1.3, 0.07 * r), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(dir * (0.3 * r), dir * (0.6 * r));
}

// ---- TapeEditor ----

TapeEditor::TapeEditor(TapePlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName(QStringLiteral("TapeRoot"));
    setFixedSize(960, 600);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget; the panel art it draws first has that size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Needed for the pointer shapes in mouseMoveEvent, since Qt otherwise sends moves only while a
    // button is held.
    setMouseTracking(true);
    for (size_t r = 0; r < layout::kKnobs.size(); ++r)
        knobs_[r] = new TapeKnob(this, int(r), this);
    // Must come after the loop above, because it writes to the knobs.
    refreshFromPlugin();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    zdpui::applyFrameInterval(timer_, this);
}

// Tells the plugin that its editor is gone, unless the plugin detached first and the pointer is
// already null.
TapeEditor::~TapeEditor()
{
    if (plugin_)
        plugin_->editorDestroyed(this);
}

// For a plugin that goes away before its editor. From here on param answers with defaults, edits
// are dropped, and the destructor makes no call back.
void TapeEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    timer_->stop();
}

void TapeEditor::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!plugin_)
        return;
    // The interval is set again at each show, before the timer runs. Nothing here stops the timer
    // on hide; tick returns at once while the editor is not visible.
    zdpui::applyFrameInterval(timer_, this);
    timer_->start();
}

// Null when no knob carries the id, so the result has to be checked, as setReelValue does.
TapeKnob* TapeEditor::knob(uint32_t id) const
{
    for (size_t r = 0; r < layout::kKnobs.size(); ++r)
        if (layout::kKnobs[r].id == id)
            return knobs_[r];
    return nullptr;
}

float TapeEditor::param(uint32_t id) const
{
    if (id >= uint32_t(kParamCount))
        return 0.0f;
    return plugin_ ? plugin_->getParameter(id) : paramTable()[id].defaultValue;
}

// Finds the preset whose values the parameters hold now, or -1 for none, shown as "Custom". Just
// the first kPresetParams parameters are compared, so the ones after them can change without
// losing the name.
int TapeEditor::findPreset() const
{
    const auto presets = presetTable();
    const auto matches = [&](int row) {
        for (uint32_t id = 0; id < uint32_t(kPresetParams); ++id)
            if (!ondrel::zdp::presetValueMatches(paramTable()[id], param(id), presets[size_t(row)].values[id]))
                return false;
        return true;
    };
    // A loaded state may name no preset (-1): the index is checked first.
    const int last = plugin_ ? plugin_->lastPreset() : 0;
    // The last applied preset is tried before the table is searched, so that of two presets with
    // equal values the one picked keeps its name.
    if (last >= 0 && last < int(presets.size()) && matches(last))
        return last;
    for (int row = 0; row < int(presets.size()); ++row)
        if (matches(row))
            return row;
    return -1;
}

// Pulls all knob positions and the preset name from the plugin at once and repaints everything,
// for changes that touch many parameters together.
void TapeEditor::refreshFromPlugin()
{
    for (size_t r = 0; r < layout::kKnobs.size(); ++r) {
        const uint32_t id = layout::kKnobs[r].id;
        knobs_[r]->setNormalised(normalisedOf(id, param(id)));
    }
    shownPreset = findPreset();
    update();
}

void TapeEditor::pushParam(uint32_t id, float value)
{
    if (!plugin_ || id >= uint32_t(kParamCount))
        return;
    // A drag or wheel past a range end arrives here on every move: the value
    // the parameter holds is no edit, and reporting it would only fill the
    // host's undo list.
    const auto& row = paramTable()[id];
    if (std::clamp(value, row.minValue, row.maxValue) == param(id))
        return;
    plugin_->setParameterFromEditor(id, value);
    update(tagRect(id).toAlignedRect());
    // Mix also decides the bypass lamp by the fourth key and whether the status lamps may light,
    // so those areas are repainted along with its tag.
    if (id == kMix) {
        update(QRect(layout::kKeys[3].x - 4, layout::kKeys[3].y - 8, layout::kKeys[3].w + 8, layout::kKeys[3].h + 12));
        update(layout::kLampRect.toAlignedRect());
    }
    // One changed value can leave a preset or complete one, so the name is looked up again after
    // each accepted edit.
    const int found = findPreset();
    if (found != shownPreset) {
        shownPreset = found;
        update(layout::kProgramRect.toAlignedRect());
        update(layout::kLabelRect.adjusted(-4, -4, 4, 4).toAlignedRect());
    }
}

void TapeEditor::applyPreset(int index)
{
    if (!plugin_)
        return;
    plugin_->applyPreset(index);
    refreshFromPlugin();
}

void TapeEditor::stepPreset(int step)
{
    const int s = shownPreset;
    const int count = int(presetTable().size());
    // Adding count before the remainder keeps it from going negative: with 10 presets, stepping
    // back from 0 gives (0 - 1 + 10) % 10 = 9. From "Custom" there is no neighbour, so back goes
    // to the last preset and forward to the first.
    if (s >= 0 && s < count)
        applyPreset((s + step + count) % count);
    else
        applyPreset(step <= 0 ? count - 1 : 0);
}

void TapeEditor::initAll()
{
    if (!plugin_)
        return;
    // Goes through pushParam, so parameters already at their default are not reported as edits. It
    // covers the whole parameter table, including values that presets leave alone.
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        pushParam(id, paramTable()[id].defaultValue);
    refreshFromPlugin();
}

// Bypass has no parameter of its own: it is Mix at zero. A mix of 60 is remembered, set to 0, and
// put back by the next press. If Mix was already at zero with nothing remembered, the press brings
// it to 100.
void TapeEditor::toggleBypass()
{
    if (!plugin_)
        return;
    const float mix = param(kMix);
    if (mix > 0.0f) {
        bypassMix = mix;
        pushParam(kMix, 0.0f);
    } else {
        pushParam(kMix, bypassMix > 0.0f ? bypassMix : 100.0f);
    }
    refreshFromPlugin();
}

void TapeEditor::openProgramMenu(const QPoint& global)
{
    QStringList names;
    for (const auto& preset : presetTable())
        names << QString::fromUtf8(preset.name);
    // The menu's loop may outlive this editor: -1 then, and nothing touched.
    const int chosen = zdpui::pickFromMenu(this, names, shownPreset, labelFont(12), QString(), global);
    // names is a local copy, so this range check reads nothing from an editor that may be gone.
    if (chosen >= 0 && chosen < int(names.size()))
        applyPreset(chosen);
}

QString TapeEditor::programText() const
{
    const auto presets = presetTable();
    const QString name = shownPreset >= 0 && shownPreset < int(presets.size())
                             ? QString::fromUtf8(presets[size_t(shownPreset)].name)
                             : QStringLiteral("Custom");
    // Twenty cells are what fits: starting at 434 with 19.25 between them, the last one ends near
    // 814, just before the counter at 822.
    return name.toUpper().left(20);
}

// The area under a knob where its name or value is written, also used to repaint just that text. A
// large knob of radius 20 at y = 100 has its base at 100 + 25.6 + 24 = 149.6, so the area runs
// from 132.6 to 154.6. An id without a knob gives an empty rectangle, and updating that does
// nothing.
QRectF TapeEditor::tagRect(uint32_t id) const
{
    for (const layout::KnobRow& k : layout::kKnobs) {
        if (k.id != id)
            continue;
        const double o = k.large && k.radius >= 18 ? 24.0 : 16.0;
        const double base = k.y + 1.28 * k.radius + o;
        return QRectF(QPointF(k.x - 60, base - 17), QPointF(k.x + 60, base + 5));
    }
    return {};
}

// Chooses the one parameter whose tag shows its value instead of its name; -1 means none. Both the
// old and the new tag are repainted, as the text of both changes.
void TapeEditor::setHot(int id)
{
    if (id == hotId)
        return;
    if (hotId >= 0)
        update(tagRect(uint32_t(hotId)).toAlignedRect());
    hotId = id;
    if (hotId >= 0)
        update(tagRect(uint32_t(hotId)).toAlignedRect());
}

// Index of the key under the point, or -1. The target is 2 units larger than the key on each side,
// and the first match wins if targets overlap.
int TapeEditor::keyAt(const QPointF& point) const
{
    for (size_t i = 0; i < layout::kKeys.size(); ++i) {
        const layout::KeyRow& k = layout::kKeys[i];
        if (QRectF(k.x - 2, k.y - 2, k.w + 4, k.h + 4).contains(point))
            return int(i);
    }
    return -1;
}

int TapeEditor::reelAt(const QPointF& point) const
{
    for (size_t i = 0; i < layout::kHubs.size(); ++i) {
        const QPointF d = point - layout::kHubs[i];
        // Compares squared distances, which spares the square root.
        if (d.x() * d.x() + d.y() * d.y() <= layout::kReelReachSquared)
            return int(i);
    }
    return -1;
}

// Reel 0 edits Wow and reel 1 Flutter. A matching knob is moved along at once instead of waiting
// for the next tick.
void TapeEditor::setReelValue(int reel, double n)
{
    const uint32_t id = reel == 0 ? kWow : kFlutter;
    n = std::clamp(n, 0.0, 1.0);
    if (TapeKnob* k = knob(id))
        k->setNormalised(n);
    pushParam(id, float(valueOf(id, n)));
}

void TapeEditor::tick()
{
    if (!plugin_ || !isVisible())
        return;
    const TapeDsp& engine = plugin_->engine();
    const uint64_t block = engine.blockCount();
    // Counts ticks during which the engine processed no block. A single such tick means little,
    // since the timer can fire more often than blocks arrive; after kIdleTicks of them the meters
    // drop to zero instead of holding the last level.
    idleTicks = block == lastBlock ? idleTicks + 1 : 0;
    lastBlock = block;

    std::array<float, kParamCount> values{};
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        values[id] = param(id);
    // This is how automation and other changes from outside the editor reach the knobs.
    for (size_t r = 0; r < layout::kKnobs.size(); ++r)
        knobs_[r]->setNormalised(normalisedOf(layout::kKnobs[r].id, values[layout::kKnobs[r].id]));
    const int preset = findPreset();
    if (preset != shownPreset) {
        shownPreset = preset;
        update(layout::kProgramRect.toAlignedRect());
        update(layout::kLabelRect.adjusted(-4, -4, 4, 4).toAlignedRect());
    }

    for (int c = 0; c < 2; ++c) {
        const int lit = idleTicks >= kIdleTicks ? 0 : meterSegments(engine.levelDb(c));
        if (lit != meters[size_t(c)]) {
            meters[size_t(c)] = lit;
            update(layout::kMeterRect.toAlignedRect());
        }
    }

    const int bits = lampBits(values);
    if (bits != lamps) {
        lamps = bits;
        update(layout::kLampRect.adjusted(0, 0, 0, 2).toAlignedRect());
    }

    const double p = engine.tapeSeconds();
    double delta = lastPosition < 0.0 ? 0.0 : p - lastPosition;
    // A jump backwards, a gap of more than 2 seconds or a NaN is not playback, so the reels do not
    // spin to catch up. The negated form is what catches the NaN.
    if (!(delta >= 0.0 && delta <= 2.0))
        delta = 0.0;
    lastPosition = p;
    // Share of the side already played. The area of tape moves evenly from the first pack to the
    // second, and the radius follows its square root: at 900 seconds both are sqrt(503.808 +
    // 276.8896), about 27.9.
    const double f = std::fmod(std::max(p, 0.0), kSideSeconds) / kSideSeconds;
    const std::array<double, 2> radii = {std::sqrt((1.0 - f) * kPackSpan + kHubArea),
                                         std::sqrt(f * kPackSpan + kHubArea)};
    if (delta > 0.0) {
        // Speed changes are enlarged: a speedPercent of 1 multiplies the travel by 1.35. Both
        // reels get the same travel, and dividing it by the radius makes the smaller pack turn
        // faster.
        const double travel = (1.0 + 0.35 * engine.speedPercent()) * delta * kTapeSpeed;
        for (size_t i = 0; i < 2; ++i)
            reelAngles[i] = std::fmod(reelAngles[i] + travel / radii[i], 360.0);
        packRadii = radii;
        update(layout::kWindowRect.toAlignedRect());
    } else if (std::abs(radii[0] - packRadii[0]) > 0.05 || std::abs(radii[1] - packRadii[1]) > 0.05) {
        packRadii = radii;
        update(layout::kWindowRect.toAlignedRect());
    }

    const int shown = counterValue(p);
    if (shown != counter) {
        counter = shown;
        update(layout::kCounterRect.toAlignedRect());
    }
}

void TapeEditor::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPointF at = e->position();
    // Keys are tried first, then reels, then the program display, and the first hit takes the
    // press. A key acts on release, so here it is just remembered and drawn as pressed.
    if (const int key = keyAt(at); key >= 0) {
        pressedKey = key;
        update();
        return;
    }
    if (const int reel = reelAt(at); reel >= 0) {
        dragReel = reel;
        const uint32_t id = reel == 0 ? kWow : kFlutter;
        // Starts from the parameter itself, since a reel keeps no position of its own.
        dragStartValue = normalisedOf(id, param(id));
        dragStartY = e->globalPosition().y();
        dragFine = e->modifiers() & Qt::ShiftModifier;
        setHot(int(id));
        return;
    }
    if (layout::kProgramRect.contains(at))
        openProgramMenu(e->globalPosition().toPoint());
}

void TapeEditor::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF at = e->position();
    if (dragReel >= 0) {
        const bool fine = e->modifiers() & Qt::ShiftModifier;
        const uint32_t id = dragReel == 0 ? kWow : kFlutter;
        // As with the knobs, pressing or letting go of Shift takes a new anchor, so the value does
        // not jump when the scale changes.
        if (fine != dragFine) {
            dragFine = fine;
            dragStartValue = normalisedOf(id, param(id));
            dragStartY = e->globalPosition().y();
            return;
        }
        setReelValue(dragReel,
                     dragStartValue + (dragStartY - e->globalPosition().y()) / (fine ? kFinePixels : kDragPixels));
        return;
    }
    // Reached when no reel is being dragged: the pointer shape shows what can be clicked or
    // dragged here.
    if (keyAt(at) >= 0 || layout::kProgramRect.contains(at))
        setCursor(Qt::PointingHandCursor);
    else if (reelAt(at) >= 0)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void TapeEditor::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (dragReel >= 0) {
        dragReel = -1;
        setHot(-1);
        return;
    }
    const int pressed = pressedKey;
    pressedKey = -1;
    update();
    // Sliding off a key before letting go cancels it.
    if (pressed < 0 || keyAt(e->position()) != pressed)
        return;
    // The cases follow the order of layout::kKeys, as does the repaint of key 3 in pushParam, so
    // reordering the keys means changing both.
    switch (pressed) {
    case 0:
        stepPreset(-1);
        break;
    case 1:
        stepPreset(1);
        break;
    case 2:
        initAll();
        break;
    default:
        toggleBypass();
        break;
    }
}

// Resets a reel's parameter to its default. Qt sends this event in place of the second press, so
// no drag begins and the release that follows finds nothing to end.
void TapeEditor::mouseDoubleClickEvent(QMouseEvent* e)
{
    const int reel = e->button() == Qt::LeftButton ? reelAt(e->position()) : -1;
    if (reel < 0)
        return;
    const uint32_t id = reel == 0 ? kWow : kFlutter;
    setReelValue(reel, normalisedOf(id, paramTable()[id].defaultValue));
}

void TapeEditor::wheelEvent(QWheelEvent* e)
{
    const int reel = reelAt(e->position());
    const int notches = e->angleDelta().y() / 120;
    if (reel < 0) {
        // Away from the reels the event is passed on to the parent widget.
        e->ignore();
        return;
    }
    e->accept();
    if (notches == 0)
        return;
    const uint32_t id = reel == 0 ? kWow : kFlutter;
    const double step = (e->modifiers() & Qt::ShiftModifier) ? kFineWheelStep : kWheelStep;
    setReelValue(reel, normalisedOf(id, param(id)) + notches * step);
}

void TapeEditor::leaveEvent(QEvent*)
{
    if (dragReel < 0)
        setHot(-1);
}

// Keeps the panel art scaled to physical pixels, so it is rescaled when the device pixel ratio
// changes and not at every paint. At a ratio of 2 the pixmap is 1920 by 1200.
void TapeEditor::ensureArt()
{
    const qreal ratio = devicePixelRatioF();
    if (!art_.isNull() && artRatio_ == ratio)
        return;
    const QPixmap source(QStringLiteral(":/tape/tape_panel.png"));
    const QSize size = (QSizeF(960, 600) * ratio).toSize();
    art_ = source.isNull() ? QPixmap(size) : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A new QPixmap holds undefined pixels, so without the image a plain colour has to fill it.
    if (source.isNull())
        art_.fill(QColor(0x2A, 0x24, 0x36));
    // Makes the pixmap cover 960 by 600 logical units again when it is drawn.
    art_.setDevicePixelRatio(ratio);
    artRatio_ = ratio;
}

QFont TapeEditor::labelFont(double pixelSize) const
{
    // Static, so the font is registered once for all editors. An empty family means that failed,
    // and the widget's own font is used.
    static const QString family = zdpui::registerFontFamily(QString::fromLatin1(kLabelFace));
    QFont f = family.isEmpty() ? font() : QFont(family);
    // Qt rejects pixel sizes of zero or less, hence the floor of 1. Sizes are rounded to whole
    // pixels.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    if (!family.isEmpty())
        f.setLetterSpacing(QFont::PercentageSpacing, 100);
    return f;
}

QFont TapeEditor::legendFont(double pixelSize) const
{
    static const QString family = zdpui::registerFontFamily(QString::fromLatin1(kLegendFace));
    if (family.isEmpty()) {
        QFont f = font();
        f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
        return f;
    }
    QFont f(family);
    // The scale applies to the legend face alone; the fallback above keeps the requested size. A
    // request for 12 becomes 8.88 and rounds to 9.
    f.setPixelSize(std::max(1, int(std::lround(0.74 * pixelSize))));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return f;
}

void TapeEditor::paintReels(QPainter& p) const
{
    p.save();
    QPainterPath window;
    window.addRoundedRect(layout::kWindowRect, 3, 3);
    // Keeps the packs inside the cassette window. The clip would affect all later painting, so the
    // outer save and restore enclose it.
    p.setClipPath(window);
    for (size_t i = 0; i < 2; ++i) {
        const QPointF hub = layout::kHubs[i];
        p.setPen(QPen(QColor(0x0B, 0x0A, 0x0F), 1.0));
        p.setBrush(kPack);
        p.drawEllipse(hub, packRadii[i], packRadii[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(layout::kLegend);
        p.drawEllipse(hub, kHubRadius, kHubRadius);
        p.setBrush(QColor(0x15, 0x13, 0x1B));
        // Six teeth, 60 degrees apart, running from 6.5 out to the hub's rim at 13.44. Turning
        // with reelAngles, they are what makes the motion visible.
        for (int t = 0; t < 6; ++t) {
            p.save();
            p.translate(hub);
            p.rotate(reelAngles[i] + 60.0 * t);
            p.drawRect(QRectF(6.5, -1.6, 6.94, 3.2));
            p.restore();
        }
        p.drawEllipse(hub, 4.0, 4.0);
    }
    p.restore();
}

void TapeEditor::paintProgram(QPainter& p) const
{
    const QString text = programText();
    const double scale = 1.375;
    for (int c = 0; c < text.size(); ++c) {
        const char* lit = sixteenOf(text.at(c));
        p.save();
        // 19.25 is 14 cell units at the scale of 1.375: a cell 10 wide and a gap of 4.
        p.translate(434 + 19.25 * c, 96);
        p.scale(scale, scale);
        for (const Segment& s : kSixteen)
            glowLine(p, s.line, layout::kCyan, 1.2, hasSegment(lit, s.name));
        p.restore();
    }
}

void TapeEditor::paintCounter(QPainter& p) const
{
    // Zero-padded to four digits, which the loop below relies on. counterValue never exceeds 9959,
    // and a negative count is drawn as 0000.
    const QString digits = QString::asprintf("%04d", std::max(counter, 0));
    for (int c = 0; c < 4; ++c) {
        const char* lit = kSevenDigits[size_t(digits.at(c).unicode() - '0')];
        p.save();
        p.translate(822 + 13.5 * 1.375 * c, 96);
        p.scale(1.375, 1.375);
        for (size_t s = 0; s < kSeven.size(); ++s)
            glowLine(p, kSeven[s], layout::kPink, 1.4, std::strchr(lit, 'a' + int(s)) != nullptr);
        p.restore();
    }
}

void TapeEditor::paintLamps(QPainter& p) const
{
    static const char* const kNames[6] = {"WOBBLE", "TAPE", "HISS", "DUST", "POPS", "AGE"};
    p.setFont(legendFont(12));
    for (int i = 0; i < 6; ++i) {
        // A negative mask would have its high bits set and light lamps by accident, so it counts
        // as all dark.
        const bool lit = lamps > 0 && (lamps >> i) & 1;
        const QRectF lamp(434 + 58 * i, 137, 10, 6);
        if (lit) {
            QColor glow = layout::kPink;
            glow.setAlpha(80);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawRoundedRect(lamp.adjusted(-2, -2, 2, 2), 4, 4);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? layout::kPink : kUnlit);
        p.drawRoundedRect(lamp, 3, 3);
        p.setPen(lit ? layout::kLegend : kUnlitLegend);
        p.drawText(QRectF(lamp.right() + 4, 132, 42, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(kNames[i]));
    }
}

void TapeEditor::paintMeters(QPainter& p) const
{
    p.setPen(Qt::NoPen);
    for (int c = 0; c < 2; ++c) {
        const double y = c == 0 ? 164 : 182;
        for (int s = 0; s < kSegments; ++s) {
            // Segments from index 26 up take the second colour, lit or not. Unlit ones are the
            // same colour at 30 percent, so the scale stays readable in silence.
            QColor colour = s >= 26 ? layout::kPink : layout::kCyan;
            if (s >= std::max(meters[size_t(c)], 0))
                colour.setAlphaF(0.3f);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(450 + 14.6 * s, y, 11, 8), 1.5, 1.5);
        }
    }
    p.setFont(legendFont(12));
    p.setPen(layout::kLegend);
    p.drawText(QRectF(432, 160, 14, 16), Qt::AlignCenter, QStringLiteral("L"));
    p.drawText(QRectF(432, 178, 14, 16), Qt::AlignCenter, QStringLiteral("R"));
}

void TapeEditor::paintKeys(QPainter& p) const
{
    p.setFont(legendFont(13));
    for (size_t i = 0; i < layout::kKeys.size(); ++i) {
        const layout::KeyRow& k = layout::kKeys[i];
        const QRectF r(k.x, k.y, k.w, k.h);
        p.setPen(layout::kLegend);
        p.drawText(r, Qt::AlignCenter, QString::fromLatin1(k.name).toUpper());
        // Drawn over the legend, so the whole key darkens while it is held.
        if (int(i) == pressedKey) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 90));
            p.drawRoundedRect(r, 3, 3);
        }
    }
    // Reads Mix itself, so the lamp also lights when Mix is turned down to zero by other means
    // than the key.
    if (param(kMix) <= 0.0f) {
        const QRectF lamp(668, 252, 12, 3);
        QColor glow = kBypassLamp;
        glow.setAlpha(80);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(lamp.adjusted(-2, -2, 2, 2), 2, 2);
        p.setBrush(kBypassLamp);
        p.drawRoundedRect(lamp, 1, 1);
    }
}

void TapeEditor::paintLabels(QPainter& p) const
{
    for (const layout::KnobRow& k : layout::kKnobs) {
        const bool hot = int(k.id) == hotId;
        p.setFont(labelFont(hot ? 12 : 11));
        p.setPen(hot ? layout::kPink : layout::kLegend);
        const QString text = hot ? tagText(k.id, param(k.id)) : QString::fromLatin1(k.label).toUpper();
        p.drawText(tagRect(k.id), Qt::AlignHCenter | Qt::AlignBottom, text);
    }

    // The cassette's label: the preset's name, made smaller (not below 9 px)
    // and elided when it is too wide.
    const auto presets = presetTable();
    const QString name = shownPreset >= 0 && shownPreset < int(presets.size())
                             ? QString::fromUtf8(presets[size_t(shownPreset)].name)
                             : QStringLiteral("Custom");
    constexpr double kLabelWidth = 131.6;
    double size = 13.44;
    QFont f = labelFont(size);
    // Steps down from 13.44 by half a pixel and stops at exactly 9, which max ensures. The font is
    // made anew each time, because the width has to be measured at the new size.
    while (size > 9.0 && QFontMetricsF(f).horizontalAdvance(name) > kLabelWidth) {
        size = std::max(9.0, size - 0.5);
        f = labelFont(size);
    }
    const QString shown = QFontMetricsF(f).elidedText(name, Qt::ElideRight, kLabelWidth);
    // The text is turned by 1.2 degrees about its baseline start; the restore keeps that rotation
    // away from the displays painted afterwards.
    p.save();
    p.translate(92.8, 135.87);
    p.rotate(-1.2);
    p.setFont(f);
    p.setPen(QColor(0x15, 0x13, 0x1B));
    p.drawText(QPointF(0, 0), shown);
    p.restore();
}

void TapeEditor::paintEvent(QPaintEvent*)
{
    // Has to run before the pixmap is drawn. The art goes first because it covers the full widget,
    // and the moving parts are painted over it.
    ensureArt();
    QPainter p(this);
    p.drawPixmap(0, 0, art_);
    p.setRenderHint(QPainter::Antialiasing);
    paintReels(p);
    paintLabels(p);
    paintProgram(p);
    paintCounter(p);
    paintLamps(p);
    paintMeters(p);
    paintKeys(p);
}

} // namespace zdtp
