// The editor's six panels, their bindings to the parameters, and the sync
// routines that rebind the shared filter and mod knobs to the shown tab.
#include "EditorParts.h"
#include "FilterViews.h"
#include "ModViews.h"
#include "OndSynthUI.h"
#include "ParamBinding.h"
#include "SeaControls.h"
#include "SeaLook.h"
#include "ValueFormat.h"
#include "WavetableView.h"
#include "YSynthPlugin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ondsynth {

using namespace ysynth::seaui;
namespace sea = ysynth::sea;

namespace parts {

Panel::Panel(QWidget* parent) : QWidget(parent), fill(sea::kPanel) {}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPanel(p, QRectF(0.5, 0.5, width() - 1, height() - 1), fill, 12, QColor());
}

TitleRail::TitleRail(const QString& text, QWidget* parent) : QWidget(parent), title(text) {}

void TitleRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), sea::kChassis);
    p.setFont(sea::font(16, QFont::Medium, 0));
    p.setPen(sea::kInkFaint);
    // With the origin at the centre and the axes turned a quarter anticlockwise, the text runs
    // upward, so its rectangle swaps width and height: a 31 by 159 strip gives a box 159 wide and
    // 31 high.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-height() / 2.0, -width() / 2.0, height(), width()), Qt::AlignCenter, title);
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::All, QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

} // namespace parts

namespace {

using parts::Panel;
using parts::TitleRail;

// Indexed by parameter id with no range check, so callers must pass an id that has a row.
const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return ysynth::kParamTable[id];
}

// The unit is a fixed-size array that need not end in a terminator, hence strnlen limited to the
// field's size.
QString unitOf(uint32_t id)
{
    const auto& info = row(id);
    return QString::fromUtf8(info.unit, int(strnlen(info.unit, sizeof info.unit)));
}

bool steppedRow(uint32_t id)
{
    return (row(id).flags & 1u) != 0;
}

// Whole of a stored value, for readouts.
int whole(float v)
{
    return ysynth::wholeOf(v);
}

// Indexed by the stored value 0..17, from longest to shortest, counting D as three halves and T as
// two thirds: 1/4 D (0.375) comes before 1/2 T (0.333), then 1/4 (0.25). Moving or inserting an
// entry renames values already stored.
const char* const kDivisions[18] = {"4 bar", "2 bar", "1/1 D", "1/1", "1/2 D",  "1/1 T", "1/2",  "1/4 D",  "1/2 T",
                                    "1/4",   "1/8 D", "1/4 T", "1/8", "1/16 D", "1/8 T", "1/16", "1/16 T", "1/32"};

// The named readout of a mod knob; empty for a plain readout.
std::function<QString(float)> namedReadout(uint32_t id)
{
    // Both LFOs share each case, their ids lying six apart (34 and 40 for the shape). Shape 0 and
    // whatever falls outside 1..5 read Sine.
    switch (id) {
    case 34:
    case 40:
        return [](float v) {
            switch (whole(v)) {
            case 1:
                return QStringLiteral("Triangle");
            case 2:
                return QStringLiteral("Saw");
            case 3:
                return QStringLiteral("Square");
            case 4:
                return QStringLiteral("S&H");
            case 5:
                return QStringLiteral("Random");
            default:
                return QStringLiteral("Sine");
            }
        };
    case 35:
    case 41:
    case 38:
    case 44:
        return [](float v) { return v >= 0.5f ? QStringLiteral("On") : QStringLiteral("Off"); };
    case 36:
    case 42:
        return [](float v) { return QString::fromLatin1(kDivisions[std::clamp(whole(v), 0, 17)]); };
    case 37:
    case 43:
        return [](float v) { return whole(v) == 0 ? QStringLiteral("Per-Voice") : QStringLiteral("Global"); };
    case 77:
        return [](float v) { return whole(v) == 0 ? QStringLiteral("Independent") : QStringLiteral("Linked"); };
    default:
        return {};
    }
}

// What one mod tab shows: up to six main knobs and three routing depths, each with its label at
// the same index. syncModPanel reads it by tab number, so the rows of kModBindings follow the tab
// order set in buildModPanel. On the envelope tabs the first four main ids repeat those of
// kEnvelopeIds, which serves the curve; an id has to change in both.
struct ModBinding {
    uint32_t main[6];
    const char* mainLabel[6];
    uint32_t depth[3];
    const char* depthLabel[3];
};

// Per mod tab; 0 is no binding (no mod knob is bound to parameter 0).
const ModBinding kModBindings[5] = {
    {{25, 26, 27, 28, 0, 0}, {"ATTACK", "DECAY", "SUSTAIN", "RELEASE", "", ""}, {0, 0, 0}, {"", "", ""}},
    {{29, 30, 31, 32, 0, 0},
     {"ATTACK", "DECAY", "SUSTAIN", "RELEASE", "", ""},
     {23, 51, 52},
     {">CUT", ">PITCH", ">WAVE"}},
    {{78, 79, 80, 81, 77, 0}, {"ATTACK", "DECAY", "SUSTAIN", "RELEASE", "LINK", ""}, {0, 0, 0}, {"", "", ""}},
    {{33, 34, 35, 36, 37, 38},
     {"RATE", "SHAPE", "SYNC", "DIV", "MODE", "RETRIG"},
     {45, 46, 47},
     {">PITCH", ">WAVE", ">CUT"}},
    {{39, 40, 41, 42, 43, 44},
     {"RATE", "SHAPE", "SYNC", "DIV", "MODE", "RETRIG"},
     {48, 49, 50},
     {">AMP", ">PAN", ">MIX"}},
};

// The four ids of each envelope tab: attack, decay, sustain, release.
const uint32_t kEnvelopeIds[3][4] = {{25, 26, 27, 28}, {29, 30, 31, 32}, {78, 79, 80, 81}};

// One filter knob's parameter on each of the two filters; an entry's index is also its knob's
// index in filterKnobs.
struct FilterBinding {
    const char* label;
    uint32_t f1;
    uint32_t f2; // 0: hidden on F2
};

// The first four entries fill the upper knob row, the last three the lower. On F2 only CUTOFF, RES
// and DRIVE have a parameter, so the other four knobs are hidden there.
const FilterBinding kFilterBindings[7] = {
    {"CUTOFF", 20, 73}, {"RES", 21, 74}, {"DRIVE", 64, 76}, {"KEY", 22, 0},
    {"ENV", 23, 0},     {"VEL", 24, 0},  {"V>AMP", 61, 0},
};

// In the order of the toggle cells OSC 1, OSC 2, SUB, SMP; 70 is the noise route, shown as SMP.
// The stored value is 0 for filter 1 and 1 for filter 2.
constexpr uint32_t kRouteIds[4] = {67, 68, 69, 70};
constexpr uint32_t kFilterRouting = 71;

// Returned without a parent: the caller has to set it on a widget or add it to another layout,
// which then owns it. The same goes for rowLayout.
QVBoxLayout* column(int top = 0, int bottom = 0, int spacing = 4)
{
    auto* l = new QVBoxLayout;
    l->setContentsMargins(0, top, 0, bottom);
    l->setSpacing(spacing);
    return l;
}

QHBoxLayout* rowLayout(int spacing = 6)
{
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

SeaSelector* filterChooser(QWidget* parent)
{
    auto* s = new SeaSelector(parent);
    s->items = {QStringLiteral("FILTER 1"), QStringLiteral("FILTER 2")};
    s->setFixedWidth(102);
    return s;
}

// A panel with a title strip or tabs on its left and a content row.
Panel* railPanel(QWidget* parent, QHBoxLayout*& outer)
{
    auto* panel = new Panel(parent);
    // Owned by the panel; outer hands it back so the builder can add the rail first, flush with
    // the left edge, and then the content.
    outer = new QHBoxLayout(panel);
    outer->setContentsMargins(0, 0, 6, 0);
    outer->setSpacing(6);
    return panel;
}

} // namespace

// Makes a knob for one fixed parameter, where bindKnob moves an existing knob to another. It
// starts as a child of the editor and is reparented when its layout goes into a panel. The stored
// value is not read here.
SeaKnob* OndSynthUI::makeKnob(uint32_t id, const QString& text)
{
    auto* knob = new SeaKnob(this);
    const auto& info = row(id);
    knob->setRange(info.minValue, info.maxValue, info.defaultValue, steppedRow(id));
    knob->setLabel(text);
    knob->setParamId(id, text);
    const QString unit = unitOf(id);
    knob->setFormatter([unit](float v) {
        // One decimal below 100 and none from there on, so 99.5 stays 99.5 and 250 has no
        // decimals. The unit is captured by value because the formatter outlives this call.
        return QStringLiteral("%1%2").arg(zdpui::fixedText(double(v), std::abs(v) < 100.0f ? 1 : 0), unit);
    });
    knob->onChange = [this, id](float v) { pushParam(id, v); };
    if (id < uint32_t(kParams))
        knobs[id] = knob;
    return knob;
}

// Moves an existing knob to another parameter and records it under that id. The value comes from
// the plugin, so callers check plugin first. onChange is left alone: filter and main mod knobs get
// a new one after this call, while depth knobs look their id up in depthIds.
void OndSynthUI::bindKnob(SeaKnob* knob, uint32_t id, const QString& text)
{
    const auto& info = row(id);
    knob->setRange(info.minValue, info.maxValue, info.defaultValue, steppedRow(id));
    knob->setLabel(text);
    knob->setParamId(id, text);
    knob->setValue(plugin->params[id]);
    knobs[id] = knob;
}

QWidget* OndSynthUI::buildOscPanel(int o)
{
    // Each oscillator has nine consecutive ids from b: 0 on/off, 1 table, 2 position, 3 pitch, 4
    // fine, 5 level, 6 unison, 7 detune, 8 spread. The second starts at 9, so its level is 9 + 5 =
    // 14.
    const uint32_t b = uint32_t(9 * o);
    QHBoxLayout* outer = nullptr;
    Panel* panel = railPanel(this, outer);
    panel->setFixedHeight(159);
    auto* rail = new TitleRail(QStringLiteral("OSC %1").arg(o + 1), panel);
    rail->setFixedWidth(31);
    outer->addWidget(rail);
    auto* inner = new QHBoxLayout;
    inner->setContentsMargins(0, 7, 0, 7);
    inner->setSpacing(6);
    outer->addLayout(inner, 1);

    auto* power = new SeaPowerDot(panel);
    power->onToggle = [this, b](bool on) { pushParam(b, on ? 1.0f : 0.0f); };
    zdpui::tagAutomatable(power, row(b));
    oscPower[size_t(o)] = power;
    QVBoxLayout* powerColumn = column(0, 0, 0);
    powerColumn->addWidget(power, 0, Qt::AlignHCenter | Qt::AlignTop);
    powerColumn->addStretch(1);
    inner->addLayout(powerColumn);

    QVBoxLayout* knobColumn = column();
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->addWidget(makeKnob(b + 3, QStringLiteral("PITCH")), 0, 0);
    grid->addWidget(makeKnob(b + 4, QStringLiteral("FINE")), 0, 1);
    grid->addWidget(makeKnob(b + 5, QStringLiteral("LEVEL")), 1, 0);
    grid->addWidget(makeKnob(b + 2, QStringLiteral("POS")), 1, 1);
    knobColumn->addLayout(grid);
    SeaSelector* route = filterChooser(panel);
    const uint32_t routeId = o == 0 ? 67 : 68;
    route->onChange = [this, routeId](int i) { pushParam(routeId, float(i)); };
    zdpui::tagAutomatable(route, row(routeId));
    oscRoute[size_t(o)] = route;
    knobColumn->addWidget(route, 0, Qt::AlignHCenter);
    knobColumn->addStretch(1);
    inner->addLayout(knobColumn);

    auto* holder = new QWidget(panel);
    holder->setFixedWidth(247);
    QVBoxLayout* holderLayout = column(0, 0, 0);
    holder->setLayout(holderLayout);
    auto* view = new WavetableView(holder);
    holderLayout->addWidget(view, 1);
    auto* chooser = new SeaSelector(view);
    // A child of the wave view but in no layout, so it lies over the view's top 19 pixels. The
    // width repeats the holder's fixed 247 and has to change with it.
    chooser->setGeometry(0, 0, 247, 19);
    chooser->onChange = [this, b](int i) { pushParam(b + 1, float(i)); };
    zdpui::tagAutomatable(chooser, row(b + 1));
    // The view's position times 100 is the stored value, 0.25 becoming 25; syncOscViews scales it
    // back.
    view->onScrub = [this, b](float position) { pushParam(b + 2, position * 100.0f); };
    view->onImport = [this, o] { chooseWavetableFile(o); };
    view->onDropFile = [this, o](const QString& path) { importWavetable(o, path); };
    view->onRemove = [this, o] { removeWavetable(o); };
    view->onEdit = [this, o] { openWaveEditor(o); };
    waveViews[size_t(o)] = view;
    waveSelectors[size_t(o)] = chooser;
    inner->addWidget(holder, 1);

    auto* unison = new QGridLayout;
    unison->setContentsMargins(0, 0, 0, 0);
    unison->setHorizontalSpacing(6);
    unison->setVerticalSpacing(2);
    unison->addWidget(makeKnob(b + 6, QStringLiteral("UNISON")), 0, 0);
    unison->addWidget(makeKnob(b + 7, QStringLiteral("DETUNE")), 0, 1);
    unison->addWidget(makeKnob(b + 8, QStringLiteral("SPREAD")), 1, 0);
    if (o == 0)
        unison->addWidget(makeKnob(ysynth::kFmDepth, QStringLiteral("FM")), 1, 1);
    inner->addLayout(unison);
    return panel;
}

QWidget* OndSynthUI::buildSmpPanel()
{
    QHBoxLayout* outer = nullptr;
    Panel* panel = railPanel(this, outer);
    panel->setFixedHeight(106);
    auto* rail = new TitleRail(QStringLiteral("SMP"), panel);
    rail->setFixedWidth(31);
    outer->addWidget(rail);
    auto* inner = new QHBoxLayout;
    inner->setContentsMargins(0, 7, 0, 7);
    inner->setSpacing(6);
    outer->addLayout(inner, 1);

    // chooser points at the member that keeps the selector, so one loop body serves both sources
    // and syncFilterDisplay can reach them later.
    struct Source {
        uint32_t level;
        const char* label;
        uint32_t route;
        SeaSelector** chooser;
    };
    for (const Source s : {Source{63, "NOISE", 70, &noiseRoute}, Source{66, "SUB", 69, &subRoute}}) {
        QVBoxLayout* col = column();
        col->addWidget(makeKnob(s.level, QString::fromLatin1(s.label)), 0, Qt::AlignHCenter);
        SeaSelector* chooser = filterChooser(panel);
        const uint32_t route = s.route;
        chooser->onChange = [this, route](int i) { pushParam(route, float(i)); };
        zdpui::tagAutomatable(chooser, row(route));
        *s.chooser = chooser;
        col->addWidget(chooser, 0, Qt::AlignHCenter);
        col->addStretch(1);
        inner->addLayout(col);
    }
    noiseView = new NoiseView(panel);
    noiseView->colour = sea::kAccent;
    inner->addWidget(noiseView, 1);
    return panel;
}

QWidget* OndSynthUI::buildFilterPanel()
{
    QHBoxLayout* outer = nullptr;
    Panel* panel = railPanel(this, outer);
    panel->setMinimumHeight(176);
    filterTabs = new SeaVerticalTabs(panel);
    filterTabs->items = {QStringLiteral("F1"), QStringLiteral("F2")};
    filterTabs->onChange = [this](int) { syncFilterPanel(); };
    outer->addWidget(filterTabs);

    QVBoxLayout* viewColumn = column(7, 7, 0);
    filterView = new FilterView(panel);
    // The shown filter is looked up at each drag, not when the callback is made, so one handler
    // serves both tabs. Resonance goes from 0..1 to percent, 0.1 becoming 10.
    filterView->onDrag = [this](float cutoff, float resonance) {
        const bool f2 = filter2Shown();
        pushParam(f2 ? 73 : 20, cutoff);
        pushParam(f2 ? 74 : 21, resonance * 100.0f);
    };
    viewColumn->addWidget(filterView);
    outer->addLayout(viewColumn, 1);

    auto* side = new QWidget(panel);
    side->setFixedWidth(210);
    QVBoxLayout* sideLayout = column(7, 7, 4);
    side->setLayout(sideLayout);
    QHBoxLayout* segments = rowLayout();
    filterType = new SeaSegment(side);
    filterType->items = {QStringLiteral("LP"), QStringLiteral("BP"), QStringLiteral("HP")};
    // The segment's index is the stored type, which syncFilterDisplay passes to the view as its
    // mode.
    filterType->onChange = [this](int i) { pushParam(filter2Shown() ? 72 : 19, float(i)); };
    filterSlope = new SeaSegment(side);
    filterSlope->items = {QStringLiteral("12"), QStringLiteral("18"), QStringLiteral("24")};
    filterSlope->onChange = [this](int i) { pushParam(filter2Shown() ? 75 : 65, float(i)); };
    segments->addWidget(filterType, 1);
    segments->addWidget(filterSlope, 1);
    sideLayout->addLayout(segments);
    // Knobs 0..3 go into the first row and 4..6 into the second. They have no parameter, label or
    // callback until syncFilterPanel binds them.
    for (int r = 0; r < 2; ++r) {
        QHBoxLayout* knobRow = rowLayout();
        for (int k = r == 0 ? 0 : 4; k < (r == 0 ? 4 : 7); ++k) {
            filterKnobs[size_t(k)] = new SeaKnob(side);
            knobRow->addWidget(filterKnobs[size_t(k)]);
        }
        knobRow->addStretch(1);
        sideLayout->addLayout(knobRow);
    }
    routeToggles = new SeaToggleRow(side);
    routeToggles->setItems({QStringLiteral("OSC 1"), QStringLiteral("OSC 2"), QStringLiteral("SUB"),
                            QStringLiteral("SMP"), QStringLiteral("F2")});
    // Lighting a source cell sends that source to the shown filter, 0 on F1 and 1 on F2. To take
    // it away, light the cell on the other tab or use the source's own chooser.
    routeToggles->onToggle = [this](int cell, bool on) {
        if (cell >= 0 && cell < 4) {
            // Every source feeds one of the filters: a lit cell stays lit.
            if (on)
                pushParam(kRouteIds[cell], filter2Shown() ? 1.0f : 0.0f);
        } else if (cell == 4) {
            pushParam(kFilterRouting, on ? 1.0f : 0.0f);
        }
    };
    sideLayout->addWidget(routeToggles);
    sideLayout->addStretch(1);
    outer->addWidget(side);
    return panel;
}

QWidget* OndSynthUI::buildModPanel()
{
    QHBoxLayout* outer = nullptr;
    Panel* panel = railPanel(this, outer);
    panel->setMinimumHeight(275);
    panel->setMaximumHeight(420);
    modTabs = new SeaVerticalTabs(panel);
    modTabs->items = {QStringLiteral("ENV 1"), QStringLiteral("ENV 2"), QStringLiteral("AMP 2"),
                      QStringLiteral("LFO 1"), QStringLiteral("LFO 2")};
    modTabs->onChange = [this](int) { syncModPanel(); };
    outer->addWidget(modTabs);

    QVBoxLayout* content = column(7, 7, 6);
    modDisplay = new QWidget(panel);
    QVBoxLayout* displayLayout = column(0, 0, 0);
    modDisplay->setLayout(displayLayout);
    envelopeView = new EnvelopeView(modDisplay);
    lfoView = new LfoView(modDisplay);
    displayLayout->addWidget(envelopeView);
    displayLayout->addWidget(lfoView);
    content->addWidget(modDisplay, 1);
    envelopeView->onChange = [this](float attack, float decay, float sustain, float release) {
        // The tab decides which four parameters the curve edits. LFO tabs 3 and 4 return here,
        // since kEnvelopeIds has rows for 0..2 only.
        const int tab = modTabs->current;
        if (tab < 0 || tab > 2)
            return;
        // The handles reach far past the parameters' ranges (9e8 ms at the
        // right edge); the values stored stay inside them.
        const uint32_t* ids = kEnvelopeIds[tab];
        // Sustain is 0..1 in the view and percent in the parameter. One drag step sends all four
        // values, including those the handle left as they were.
        const float values[4] = {attack, decay, sustain * 100.0f, release};
        for (int i = 0; i < 4; ++i)
            pushParam(ids[i], std::clamp(values[i], row(ids[i]).minValue, row(ids[i]).maxValue));
    };

    // Nine knobs of 48 pixels do not fit the column: the six main knobs on
    // one row, the routing depths on a second (gone on the tabs without).
    QHBoxLayout* knobRow = rowLayout();
    // Bare knobs: parameter, label, readout and callback come from syncModPanel for the shown tab.
    for (auto& knob : modKnobs) {
        knob = new SeaKnob(panel);
        knobRow->addWidget(knob);
    }
    knobRow->addStretch(1);
    content->addLayout(knobRow);
    QHBoxLayout* depthRow = rowLayout();
    for (size_t j = 0; j < depthKnobs.size(); ++j) {
        auto* knob = new SeaKnob(panel);
        knob->setBipolar(true);
        // The callback keeps the knob's index instead of an id, so syncModPanel redirects it by
        // writing depthIds. An entry of 0 means no parameter on this tab; without the test a
        // change would go to parameter 0, the on/off of oscillator 1.
        knob->onChange = [this, j](float v) {
            if (depthIds[j] != 0)
                pushParam(depthIds[j], v);
        };
        depthKnobs[j] = knob;
        depthRow->addWidget(knob);
    }
    depthRow->addStretch(1);
    content->addLayout(depthRow);
    outer->addLayout(content, 1);
    return panel;
}

QWidget* OndSynthUI::buildAssignPanel()
{
    auto* panel = new Panel(this);
    panel->setMinimumHeight(112);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 7, 12, 7);
    layout->setSpacing(4);
    layout->addWidget(parts::label(QStringLiteral("ASSIGN"), sea::font(10, QFont::Medium, 0), sea::kInkFaint, panel));
    struct Source {
        const char* caption;
        uint32_t dest;
        uint32_t depth;
    };
    const Source sources[2] = {{"WHEEL", ysynth::kWheelDest, ysynth::kWheelDepth},
                               {"AFTER", ysynth::kAtDest, ysynth::kAtDepth}};
    for (size_t i = 0; i < 2; ++i) {
        QHBoxLayout* line = rowLayout();
        line->addWidget(parts::label(QString::fromLatin1(sources[i].caption), sea::font(8, QFont::Medium, 0),
                                     sea::kInkMuted, panel));
        auto* dest = new SeaSelector(panel);
        // The index is the stored destination, Off being 0 and LFO 2 being 8, so reordering the
        // names would change what a stored value shows.
        dest->items = {"Off", "Pitch", "Wave", "Cutoff", "Amp", "Pan", "Mix", "LFO 1", "LFO 2"};
        dest->setFixedWidth(120);
        const uint32_t destId = sources[i].dest;
        dest->onChange = [this, destId](int index) { pushParam(destId, float(index)); };
        zdpui::tagAutomatable(dest, row(destId));
        assignDest[i] = dest;
        line->addWidget(dest);
        line->addWidget(makeKnob(sources[i].depth, QStringLiteral("DEPTH")));
        line->addStretch(1);
        layout->addLayout(line);
    }
    layout->addStretch(1);
    return panel;
}

QWidget* OndSynthUI::buildVoicePanel()
{
    auto* panel = new Panel(this);
    panel->setFixedHeight(148);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 7, 12, 7);
    layout->setSpacing(8);

    QHBoxLayout* first = rowLayout();
    first->addWidget(makeKnob(ysynth::kPolyphony, QStringLiteral("VOICES")));
    first->addWidget(makeKnob(ysynth::kBendRange, QStringLiteral("BEND")));
    first->addWidget(makeKnob(59, QStringLiteral("GLIDE")));
    first->addWidget(makeKnob(ysynth::kOutput, QStringLiteral("OUT")));
    first->addSpacing(8);
    glideMode = new SeaSegment(panel);
    glideMode->items = {QStringLiteral("ALWAYS"), QStringLiteral("LEGATO")};
    glideMode->setFixedWidth(104);
    glideMode->onChange = [this](int i) { pushParam(60, float(i)); };
    zdpui::tagAutomatable(glideMode, row(60));
    first->addWidget(glideMode, 0, Qt::AlignVCenter);
    first->addStretch(1);
    layout->addLayout(first);

    QHBoxLayout* second = rowLayout();
    second->addWidget(parts::label(QStringLiteral("CHORUS"), sea::font(8, QFont::Medium, 0), sea::kInkMuted, panel), 0,
                      Qt::AlignVCenter);
    chorusMode = new SeaSegment(panel);
    chorusMode->items = {QStringLiteral("OFF"), QStringLiteral("I"), QStringLiteral("II"), QStringLiteral("I+II")};
    chorusMode->setFixedWidth(176);
    chorusMode->onChange = [this](int i) { pushParam(ysynth::kChorus, float(i)); };
    zdpui::tagAutomatable(chorusMode, row(ysynth::kChorus));
    second->addWidget(chorusMode, 0, Qt::AlignVCenter);
    second->addWidget(makeKnob(ysynth::kChorusMix, QStringLiteral("MIX")));
    second->addStretch(1);
    layout->addLayout(second);
    return panel;
}

// False until the filter tabs exist, so an early caller gets filter 1.
bool OndSynthUI::filter2Shown() const
{
    return filterTabs && filterTabs->current == 1;
}

// Brings both wave views in line with the plugin's tables and positions. It ends in
// syncFilterDisplay, where the route choosers of the oscillator panels are set.
void OndSynthUI::syncOscViews()
{
    if (!plugin)
        return;
    const auto& bank = plugin->engine.bank;
    for (int o = 0; o < 2; ++o) {
        WavetableView* view = waveViews[size_t(o)];
        if (!view)
            continue;
        const uint32_t base = uint32_t(9 * o);
        // What the engine plays, held by the view: a bank table keeps its
        // whole bank alive, a user table itself.
        const std::shared_ptr<const ysynth::Wavetable>& user = plugin->installed[o];
        if (bank) {
            // A negative index stands for the user table. Otherwise it selects a bank table,
            // passed as a pointer to that table which shares ownership of the bank. With neither
            // bank nor user table the view keeps what it had.
            const int index = ysynth::WavetableSynthEngine::tableIndexFor(ysynth::wholeOf(plugin->params[base + 1]),
                                                                          int(bank->tables.size()), user.get());
            if (index < 0)
                view->setTable(user, QStringLiteral("user"));
            else
                view->setTable(std::shared_ptr<const ysynth::Wavetable>(bank, &bank->tables[size_t(index)]),
                               QString::fromUtf8(bank->names[size_t(index)]));
        } else if (user) {
            view->setTable(user, QStringLiteral("user"));
        }
        view->hasUserTable = user != nullptr;
        view->setFramePosition(plugin->params[base + 2] * 0.01f);
    }
    syncFilterDisplay();
}

void OndSynthUI::syncModPanel()
{
    if (!plugin || !modTabs)
        return;
    const int tab = std::clamp(int(modTabs->current), 0, 4);
    envelopeView->setVisible(tab < 3);
    lfoView->setVisible(tab > 2);
    // True while the knobs are rebound and false again before the display is synced; a return
    // added in between would leave it set.
    refreshing = true;
    const ModBinding& binding = kModBindings[tab];
    for (size_t i = 0; i < modKnobs.size(); ++i) {
        SeaKnob* knob = modKnobs[i];
        const uint32_t id = binding.main[i];
        // A slot with id 0 is hidden and gives up its parameter id, so it does not go on standing
        // for the last tab's parameter.
        knob->setVisible(id != 0);
        if (id == 0) {
            knob->clearParamId();
            continue;
        }
        const QString text = QString::fromLatin1(binding.mainLabel[i]);
        bindKnob(knob, id, text);
        knob->setBipolar(false);
        // Set at each binding because a slot changes its kind with the tab: the second knob is
        // DECAY on ENV 1 and SHAPE on LFO 1, and a readout left over would print a decay time as a
        // shape name.
        knob->setFormatter(namedReadout(id));
        knob->onChange = [this, id](float v) { pushParam(id, v); };
    }
    for (size_t j = 0; j < depthKnobs.size(); ++j) {
        SeaKnob* knob = depthKnobs[j];
        const uint32_t id = binding.depth[j];
        depthIds[j] = id;
        knob->setVisible(id != 0);
        if (id == 0) {
            knob->clearParamId();
            continue;
        }
        bindKnob(knob, id, QString::fromLatin1(binding.depthLabel[j]));
        knob->setBipolar(row(id).minValue < 0.0f);
    }
    refreshing = false;
    syncModDisplay();
}

// Updates only the shown tab's picture from the stored values and leaves the knobs alone, so it
// also serves when values change but the tab does not.
void OndSynthUI::syncModDisplay()
{
    if (!plugin || !modTabs)
        return;
    const int tab = modTabs->current;
    if (tab >= 0 && tab < 3) {
        const uint32_t* ids = kEnvelopeIds[tab];
        envelopeView->setTimes(plugin->params[ids[0]], plugin->params[ids[1]], plugin->params[ids[2]] * 0.01f,
                               plugin->params[ids[3]]);
    } else if (tab == 3 || tab == 4) {
        // There are six shapes, 0..5. The clamp matters because LfoView casts the number to the
        // LFO's enum without a check.
        lfoView->setShape(std::clamp(ysynth::wholeOf(plugin->params[tab == 3 ? 34 : 40]), 0, 5));
    }
}

// Points the one set of filter controls at the filter of the shown tab: knobs by kFilterBindings,
// then the ids and positions of the two segments, and last the display.
void OndSynthUI::syncFilterPanel()
{
    if (!plugin || !filterTabs)
        return;
    const bool f2 = filter2Shown();
    refreshing = true;
    for (size_t k = 0; k < filterKnobs.size(); ++k) {
        SeaKnob* knob = filterKnobs[k];
        const uint32_t id = f2 ? kFilterBindings[k].f2 : kFilterBindings[k].f1;
        knob->setVisible(id != 0);
        if (id == 0) {
            knob->clearParamId();
            continue;
        }
        bindKnob(knob, id, QString::fromLatin1(kFilterBindings[k].label));
        // Replaces the callback of the last tab, whose captured id belongs to the other filter.
        knob->onChange = [this, id](float v) { pushParam(id, v); };
    }
    // The segments edit the shown filter; the host finds that one's ids.
    zdpui::tagAutomatable(filterType, row(f2 ? 72 : 19));
    zdpui::tagAutomatable(filterSlope, row(f2 ? 75 : 65));
    if (!filterType->items.empty())
        filterType->setCurrent(ysynth::wholeOf(plugin->params[f2 ? 72 : 19]));
    if (!filterSlope->items.empty())
        filterSlope->setCurrent(ysynth::wholeOf(plugin->params[f2 ? 75 : 65]));
    refreshing = false;
    syncFilterDisplay();
}

// Sets the response view, the routing cells, the four route choosers and the noise picture. Only
// plugin and filterTabs are tested, although it also reaches into the oscillator and SMP panels,
// so those have to be built before a call gets past the test.
void OndSynthUI::syncFilterDisplay()
{
    if (!plugin || !filterTabs)
        return;
    const bool f2 = filter2Shown();
    const auto value = [this](uint32_t id) { return float(plugin->params[id]); };
    // Type and slope are held to 0..2, the three items of each segment; resonance goes from
    // percent back to 0..1.
    filterView->setFilter(std::clamp(ysynth::wholeOf(value(f2 ? 72 : 19)), 0, 2), value(f2 ? 73 : 20),
                          value(f2 ? 74 : 21) * 0.01f, plugin->sampleRate,
                          std::clamp(ysynth::wholeOf(value(f2 ? 75 : 65)), 0, 2));
    std::vector<bool> cells(5, false);
    for (size_t k = 0; k < 4; ++k) {
        // A cell is lit when its source feeds the shown filter: with OSC 1 routed at 1, its cell
        // is dark on F1 and lit on F2.
        const bool toFilter2 = value(kRouteIds[k]) >= 0.5f;
        cells[k] = toFilter2 == f2;
    }
    // The fifth cell shows the filter routing on F1 only; on F2 it is dark and disabled whatever
    // the parameter holds.
    cells[4] = !f2 && value(kFilterRouting) >= 0.5f;
    routeToggles->setStates(cells);
    if (routeToggles->labels.size() >= 5)
        routeToggles->setDisabled(4, f2);
    // The FILTER 1 / FILTER 2 choosers clamp as the engine reads the routes.
    oscRoute[0]->setCurrent(ysynth::wholeOf(value(67)));
    oscRoute[1]->setCurrent(ysynth::wholeOf(value(68)));
    noiseRoute->setCurrent(ysynth::wholeOf(value(70)));
    subRoute->setCurrent(ysynth::wholeOf(value(69)));
    noiseView->setLevels(value(63) * 0.01f, value(66) * 0.01f);
}

} // namespace ondsynth
