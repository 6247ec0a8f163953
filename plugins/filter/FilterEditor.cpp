/*
 * Builds the filter's editor window from a response canvas and four panels, and keeps it in step
 * with the plug-in. User moves go out through pushParam, and values come back through
 * refreshControls, updateDependents and onTick, which read the plug-in's parameters and the
 * engine's live figures. The selectors push their item index as the parameter value, except the
 * envelope source, which pushes the data stored with the item. buildBody must have run before the
 * refresh methods, as they use the controls it creates.
 */
#include "FilterEditor.h"

#include "Button.h"
#include "Caption.h"
#include "Dropdown.h"
#include "FilterCanvas.h"
#include "FilterPlugin.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zdfl {
namespace {

// Shared by the selectors in the LFO and Envelope columns, so that each column has one even width.
constexpr int kControlWidth = 92;
const zdpui::FrameEditor::Look kLook{
    "FilterRoot", ":/resources/ondrel-filter-lockup.svg", kFilterId, kFilterName, kAccent, 170};
// Beyond this long without a processed block the canvas shows the set
// cut-off instead of the last live one.
constexpr int kStallMs = 250;

// Precision drops as the value grows, which keeps the text short: 440 reads "440 Hz", 1234 reads
// "1.23 kHz" and 12345 reads "12.3 kHz".
QString cutoffText(float v)
{
    if (v >= 10000.0f)
        return QStringLiteral("%1 kHz").arg(zdpui::fixedText(double(v) / 1000.0, 1));
    if (v >= 1000.0f)
        return QStringLiteral("%1 kHz").arg(zdpui::fixedText(double(v) / 1000.0, 2));
    return QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(v), 0));
}

QString rateText(float v)
{
    return QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(v), v >= 10.0f ? 1 : 2));
}

// Takes milliseconds. One decimal is kept only below 10 ms, where it matters: 5 reads "5.0 ms",
// 250 reads "250 ms" and 1500 reads "1.50 s".
QString timeText(float v)
{
    if (v >= 1000.0f)
        return QStringLiteral("%1 s").arg(zdpui::fixedText(double(v) / 1000.0, 2));
    return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(v), v < 10.0f ? 1 : 0));
}

QString levelText(float position)
{
    return QStringLiteral("%1%").arg(std::lround(double(position) * 100.0));
}

// A column of selectors to the left of a panel's knobs, then the knob row
// centred in the space that is left.
struct PanelBody {
    QVBoxLayout* column;
    QHBoxLayout* knobs;
};

// The equal stretches on either side of the knob row centre it in the width the column leaves.
// Both layouts belong to the panel once added, so the returned pointers are only for filling them;
// callers end the column with a stretch to keep its controls at the top.
PanelBody layOut(zdpui::SectionPanel* panel)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    panel->inner->addLayout(column);
    panel->inner->addSpacing(10);
    panel->inner->addStretch(1);
    auto* knobs = new QHBoxLayout;
    knobs->setSpacing(3);
    panel->inner->addLayout(knobs);
    panel->inner->addStretch(1);
    return {column, knobs};
}

} // namespace

// With span 4, percent 50 gives 2 and reads "+2.0 oct"; with span 5, percent 0.05 gives 0.0025 and
// reads "Off".
QString formatOctaves(float percent, float span)
{
    const double x = double(span) * double(percent) * 0.01;
    if (std::fabs(x) < 0.005)
        return QStringLiteral("Off");
    return zdpui::signedFixedText(x, 1) + QStringLiteral(" oct");
}

FilterEditor::FilterEditor(FilterPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    // Called from this constructor's body and not the base's, because virtual calls made while
    // FrameEditor is still being constructed would not reach this class's overrides.
    start();
}

// The cast is unchecked and relies on the constructor accepting only a FilterPlugin. The result
// can be null, so callers test it before use.
FilterPlugin* FilterEditor::plugin() const
{
    return static_cast<FilterPlugin*>(link());
}

// Without a plug-in the parameter's default stands in. The table is indexed by id, so its order
// must match ParamId.
float FilterEditor::value(ParamId id) const
{
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

QSize FilterEditor::sizeHint() const
{
    // Calls QWidget's version directly, then raises width and height separately to at least 764 by
    // 640.
    return QWidget::sizeHint().expandedTo(QSize(764, 640));
}

void FilterEditor::buildBody(QVBoxLayout* root)
{
    canvas_ = new FilterCanvas(kAccent, this);
    canvas_->cutoffChanged = [this](float hz) {
        // The push comes before the refresh, so that the controls are reread after the drag has
        // been sent.
        pushParam(kCutoff, hz);
        refreshFromPlugin();
    };
    canvas_->resonanceChanged = [this](float percent) {
        pushParam(kResonance, percent);
        refreshFromPlugin();
    };
    // The canvas has the only stretch in the column, so extra window height goes to it and not to
    // the panel rows.
    root->addWidget(canvas_, 1);

    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(16);
    first->addWidget(buildFilterPanel(), 1);
    first->addWidget(buildOutputPanel(), 0);
    root->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(16);
    second->addWidget(buildLfoPanel(), 1);
    second->addWidget(buildEnvelopePanel(), 1);
    root->addLayout(second);
}

QWidget* FilterEditor::buildFilterPanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Filter"), this, Qt::Horizontal);
    const PanelBody body = layOut(panel);

    type_ = new zdpui::SegmentedControl(kAccent, panel);
    // The order is the parameter's value: "Band" is item 2 and pushes 2. refreshControls selects
    // by the same number, so reordering the names would change which filter each one picks.
    for (const char* name : {"Low", "High", "Band", "Notch"})
        type_->addItem(QString::fromLatin1(name));
    zdpui::tagAutomatable(type_, paramTable()[kType]);
    type_->onChange = [this](int i) { pushParam(kType, float(i)); };
    body.column->addWidget(type_);

    slope_ = new zdpui::SegmentedControl(kAccent, panel);
    slope_->addItem(QStringLiteral("12 dB"));
    slope_->addItem(QStringLiteral("24 dB"));
    zdpui::tagAutomatable(slope_, paramTable()[kSlope]);
    slope_->onChange = [this](int i) { pushParam(kSlope, float(i)); };
    body.column->addWidget(slope_);
    body.column->addStretch(1);

    addKnob(panel, body.knobs, kCutoff, zdpui::Knob::Large, "Cutoff");
    addKnob(panel, body.knobs, kResonance, zdpui::Knob::Small, "Resonance");
    addKnob(panel, body.knobs, kDrive, zdpui::Knob::Small, "Drive");
    return panel;
}

QWidget* FilterEditor::buildOutputPanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Output"), this, Qt::Horizontal);
    // The Part's width, or what the two knobs need where the host's font
    // widens their value text.
    panel->setMinimumWidth(150);
    // A fixed horizontal policy leaves the row's spare width to the Filter panel; the vertical
    // policy stays as the panel set it.
    panel->setSizePolicy(QSizePolicy::Fixed, panel->sizePolicy().verticalPolicy());
    panel->inner->addStretch(1);
    auto* knobs = new QHBoxLayout;
    knobs->setSpacing(3);
    panel->inner->addLayout(knobs);
    panel->inner->addStretch(1);
    addKnob(panel, knobs, kMix, zdpui::Knob::Large, "Mix");
    addKnob(panel, knobs, kOutput, zdpui::Knob::Small, "Output");
    return panel;
}

QWidget* FilterEditor::buildLfoPanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("LFO"), this, Qt::Horizontal);
    const PanelBody body = layOut(panel);

    shape_ = new zdpui::Dropdown(kAccent, panel);
    // Item order is again the parameter value. The first four are the engine's stateless shapes 0
    // to 3; "Stepped" and "Random" are 4 and 5, which it takes from the LFO record.
    for (const char* name : {"Sine", "Triangle", "Saw", "Square", "Stepped", "Random"})
        shape_->addItem(QString::fromLatin1(name));
    shape_->setFixedWidth(kControlWidth);
    zdpui::tagAutomatable(shape_, paramTable()[kLfoShape]);
    shape_->onSelect = [this](int i) { pushParam(kLfoShape, float(i)); };
    body.column->addWidget(shape_);

    sync_ = new zdpui::Button(QStringLiteral("Sync"), kAccent, panel);
    sync_->setCheckable(true);
    sync_->setFixedWidth(kControlWidth);
    zdpui::tagAutomatable(sync_, paramTable()[kLfoSync]);
    sync_->onToggle = [this](bool on) { pushParam(kLfoSync, on ? 1.0f : 0.0f); };
    body.column->addWidget(sync_);

    division_ = new zdpui::Dropdown(kAccent, panel);
    for (int i = 0; i < kDivisionCount; ++i)
        division_->addItem(QString::fromLatin1(divisionTable()[size_t(i)].label), i);
    division_->setFixedWidth(kControlWidth);
    zdpui::tagAutomatable(division_, paramTable()[kLfoDivision]);
    division_->onSelect = [this](int i) { pushParam(kLfoDivision, float(i)); };
    body.column->addWidget(division_);
    body.column->addStretch(1);

    addKnob(panel, body.knobs, kLfoAmount, zdpui::Knob::Large, "Amount");
    // Kept in a member because syncDependents enables and disables it.
    rate_ = addKnob(panel, body.knobs, kLfoRate, zdpui::Knob::Small, "Rate");
    addKnob(panel, body.knobs, kLfoStereo, zdpui::Knob::Small, "Stereo");
    return panel;
}

QWidget* FilterEditor::buildEnvelopePanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Envelope"), this, Qt::Horizontal);
    const PanelBody body = layOut(panel);

    auto* follows = new zdpui::Caption(QStringLiteral("Follows"), zdpui::Caption::Label, panel);
    follows->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    follows->setFixedWidth(kControlWidth);
    body.column->addWidget(follows);

    source_ = new zdpui::Dropdown(kAccent, panel);
    // Index and value differ by one here: "Input" is item 0 with data -1, and "Track 5" is item 5
    // with data 4. The data is what gets pushed, and refreshControls searches by it.
    source_->addItem(QStringLiteral("Input"), -1);
    for (int track = 0; track < 128; ++track)
        source_->addItem(QStringLiteral("Track %1").arg(track + 1), track);
    source_->setFixedWidth(kControlWidth);
    zdpui::tagAutomatable(source_, paramTable()[kEnvSource]);
    source_->onSelect = [this](int i) {
        // The index is checked before it is used to look up the item's data, so a selection of
        // none pushes nothing.
        if (i >= 0 && i < source_->items.size())
            pushParam(kEnvSource, float(source_->items[i].data.toInt()));
    };
    body.column->addWidget(source_);

    linear_ = new zdpui::Button(QStringLiteral("Linear"), kAccent, panel);
    linear_->setCheckable(true);
    linear_->setFixedWidth(kControlWidth);
    linear_->setToolTip(QStringLiteral(
        "The cutoff moves in proportion to the level itself (Amount 100% = 8 octaves at full scale). Off: it moves "
        "with the level in decibels over the bottom 36 dB."));
    zdpui::tagAutomatable(linear_, paramTable()[kEnvLinear]);
    linear_->onToggle = [this](bool on) {
        pushParam(kEnvLinear, on ? 1.0f : 0.0f);
        refreshFromPlugin();
    };
    body.column->addWidget(linear_);

    level_ = new zdpui::Readout(kAccent, panel);
    level_->setCaption(QStringLiteral("Level"));
    level_->setFixedSize(kControlWidth, 34);
    body.column->addWidget(level_);
    body.column->addStretch(1);

    envAmount_ = addKnob(panel, body.knobs, kEnvAmount, zdpui::Knob::Large, "Amount");
    addKnob(panel, body.knobs, kEnvAttack, zdpui::Knob::Small, "Attack");
    addKnob(panel, body.knobs, kEnvRelease, zdpui::Knob::Small, "Release");
    addKnob(panel, body.knobs, kEnvSensitivity, zdpui::Knob::Small, "Sens");
    return panel;
}

// Hides the base version of the same name and adds the caption. A null caption clears the text,
// and a null knob from the base is passed on to the caller.
zdpui::Knob* FilterEditor::addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, zdpui::Knob::Role role,
                                   const char* caption)
{
    zdpui::Knob* knob = FrameEditor::addKnob(parent, layout, id, role);
    if (knob)
        knob->setCaption(caption ? QString::fromLatin1(caption) : QString());
    return knob;
}

// Logarithmic travel gives equal turns equal ratios, which suits frequencies and times. Ids not
// listed keep the knob's own scale and text.
void FilterEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    switch (id) {
    case kCutoff:
        knob.setLogarithmic(true);
        knob.textFn = cutoffText;
        break;
    case kLfoRate:
        knob.setLogarithmic(true);
        knob.textFn = rateText;
        break;
    case kLfoAmount:
        // Full LFO amount is 4 octaves, so 50% reads "+2.0 oct".
        knob.textFn = [](float v) { return formatOctaves(v, 4.0f); };
        break;
    case kLfoStereo:
        knob.textFn = [](float v) {
            return QStringLiteral("%1%2").arg(zdpui::fixedText(double(v), 0)).arg(QChar(0x00B0));
        };
        break;
    case kEnvAmount:
        // Env Linear is read each time the text is made, so the same 50% reads "+4.0 oct" with it
        // on and "+2.5 oct" with it off.
        knob.textFn = [this](float v) {
            return formatOctaves(v, plugin() && ondrel::zdp::isOn(plugin()->getParameter(kEnvLinear)) ? 8.0f : 5.0f);
        };
        break;
    case kEnvAttack:
    case kEnvRelease:
        knob.setLogarithmic(true);
        knob.textFn = timeText;
        break;
    default:
        break;
    }
}

void FilterEditor::refreshControls()
{
    const long type = std::lround(value(kType));
    if (type >= 0 && type < type_->items.size())
        type_->setCurrentIndex(int(type));
    const long slope = std::lround(value(kSlope));
    if (slope >= 0 && slope < slope_->items.size())
        slope_->setCurrentIndex(int(slope));
    shape_->setCurrentIndex(int(std::lround(value(kLfoShape))));
    division_->setCurrentIndex(int(std::lround(value(kLfoDivision))));
    sync_->setChecked(value(kLfoSync) > 0.5f);
    linear_->setChecked(value(kEnvLinear) > 0.5f);
    // envSource gives -1 when no host track is named, which matches "Input". Item 0 is also the
    // fallback if no data matches.
    const int track = plugin() ? plugin()->engine().envSource() : -1;
    int item = 0;
    for (int i = 0; i < source_->items.size(); ++i)
        if (source_->items[i].data.toInt() == track) {
            item = i;
            break;
        }
    source_->setCurrentIndex(item);
}

void FilterEditor::updateDependents()
{
    syncDependents();
    pushSettingsToCanvas();
    // Its text follows Env Linear, which does not move the knob itself.
    if (envAmount_)
        envAmount_->update();
}

// Exactly one of division and rate is enabled, since the LFO takes its speed from one or the
// other.
void FilterEditor::syncDependents()
{
    if (!plugin())
        return;
    const bool synced = value(kLfoSync) > 0.5f;
    division_->setEnabled(synced);
    rate_->setEnabled(!synced);
    level_->setText(levelText(plugin()->engine().liveEnvelope()));
}

void FilterEditor::pushSettingsToCanvas()
{
    if (!plugin() || !canvas_)
        return;
    FilterCanvas::Settings s;
    s.type = int(std::lround(value(kType)));
    s.slope24 = value(kSlope) > 0.5f;
    // Percentages become fractions here: a resonance of 25 is passed as 0.25.
    s.resonance = value(kResonance) * 0.01f;
    s.cutoffHz = value(kCutoff);
    s.lfoAmount = value(kLfoAmount) * 0.01f;
    s.envAmount = value(kEnvAmount) * 0.01f;
    s.sampleRate = plugin()->engine().sampleRate();
    canvas_->setSettings(s);
}

void FilterEditor::onTick()
{
    // While the canvas is hidden the stall count stands still and nothing is updated.
    if (!plugin() || !canvas_ || !canvas_->isVisible())
        return;
    const FilterDsp& dsp = plugin()->engine();
    const uint32_t block = dsp.blockCounter();
    // Only a change in the counter matters, not its size, so wrapping round to 0 still counts as a
    // new block. The cap keeps a long stop from growing the count without end.
    if (block == lastBlock_) {
        stallTicks_ = std::min(stallTicks_ + 1, 1000);
    } else {
        lastBlock_ = block;
        stallTicks_ = 0;
    }
    // Ticks are turned into time by the timer's interval: at 30 ms, 8 idle ticks make 240 ms and
    // stay live, while the ninth makes 270 ms and falls back. The floor of 1 lets the count still
    // reach the limit with a zero interval.
    if (stallTicks_ * std::max(timer()->interval(), 1) <= kStallMs) {
        canvas_->setLive(dsp.liveCutoff(0), dsp.liveCutoff(1));
        level_->setText(levelText(dsp.liveEnvelope()));
    } else {
        // Both channels get the set value, as the stereo offset comes only from modulation that is
        // no longer running.
        const float cutoff = value(kCutoff);
        canvas_->setLive(cutoff, cutoff);
        level_->setText(QStringLiteral("0%"));
    }
}

} // namespace zdfl
