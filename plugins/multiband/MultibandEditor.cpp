/*
 * Builds the widget tree once, in the constructor, and from then on moves values in two directions
 * between it and the plug-in. A control edit goes out through pushParam, which then recomputes the
 * preset name, the band view and the latency text from what the plug-in holds. Changes made
 * elsewhere come in through the frame timer: onTick calls refreshFromPlugin when a followed value
 * has moved, then copies the gain reductions to the view and the meters. Both directions depend on
 * plugin_, which detachFromPlugin sets to null, after which edits and ticks do nothing.
 */
#include "MultibandEditor.h"

#include "Button.h"
#include "CreditsOverlay.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "HostPalette.h"
#include "LegibleText.h"
#include "Logo.h"
#include "Material.h"
#include "Meter.h"
#include "MultibandBandView.h"
#include "MultibandPlugin.h"
#include "MultibandPresets.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "Surface.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace zdmb {
namespace {

// The same value as the Mid band's colour in bandSpecs(), but not tied to it: changing one leaves
// the other as it was.
const QColor kAccent = QColor::fromRgba(0xFF7B5CD6);
// A full gain-reduction bar.
constexpr float kMeterRangeDb = 24.0f;

// Indexed by BandParam, so the order must stay that of the enum. Bypass and Solo have no word here
// because they are buttons; addKnob must not be given their ids, or it would read past the end.
const char* const kKindWords[] = {"Threshold", "Ratio", "Attack", "Release", "Makeup", "Knee"};

QString makeupText(float v)
{
    return zdpui::plusOrMinusText(v, 1) + QStringLiteral(" dB");
}

// One decimal below 10 and none from 10 up, so 2.5 reads "2.5 : 1" and 12 reads "12 : 1".
QString ratioText(float v)
{
    return QStringLiteral("%1 : 1").arg(zdpui::fixedText(double(v), v < 10.0f ? 1 : 0));
}

// The layout has no parent yet. The caller has to add it to another layout, which then owns it.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// buildUi has to run before refreshFromPlugin, which writes into the widgets without testing their
// pointers.
MultibandEditor::MultibandEditor(MultibandPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName(QStringLiteral("MultibandRoot"));
    zdpui::keepBrightTextLegible(this);
    buildUi();
    refreshFromPlugin();

    timer_ = zdpui::startFrameTimer(this, [this] { onTick(); });
    resize(sizeHint());
}

MultibandEditor::~MultibandEditor()
{
    // The plug-in holds a plain pointer to this editor and has to hear that it is going away.
    // After detachFromPlugin there is nobody left to tell.
    if (plugin_)
        plugin_->editorDestroyed(this);
}

// The clamp comes before the cast to size_t, since a negative index would turn into a huge one.
// Band -1 gives the Low colour and band 7 the High one.
QColor MultibandEditor::bandColor(int band)
{
    return QColor::fromRgba(bandSpecs()[size_t(std::clamp(band, 0, kBandCount - 1))].color);
}

// Qt's parent chain owns the widgets; the members are plain pointers for later updates. Only the
// band view has a stretch factor in the root layout, so extra window height goes to it first.
void MultibandEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    auto* header = row(10);
    header->setContentsMargins(3, 0, 3, 0);
    logo_ = new zdpui::Logo(QStringLiteral(":/resources/ondrel-multiband-lockup.svg"), this);
    logo_->setLogoHeight(26);
    logo_->setTintMode(2);
    header->addWidget(logo_, 0, Qt::AlignVCenter);
    zdpui::attachCredits(this,
                         zdpui::creditsForUid(QStringLiteral("ondrel.multiband"), QStringLiteral("Ondrel Multiband")),
                         kAccent, logo_);
    header->addStretch(1);

    presets_ = new zdpui::Dropdown(kAccent, this);
    presets_->setObjectName(QStringLiteral("presetSelector"));
    presets_->setPlaceholderText(QStringLiteral("Preset"));
    const auto table = presetTable();
    // Each entry carries its preset row as data, and onSelect applies that row rather than the
    // position in the list.
    for (size_t i = 0; i < table.size(); ++i)
        presets_->addItem(QString::fromUtf8(table[i].name), int(i));
    presets_->setFixedWidth(170);
    presets_->onSelect = [this](int i) {
        if (i >= 0 && i < presets_->items.size())
            applyPreset(presets_->items[i].data.toInt());
    };
    header->addWidget(presets_, 0, Qt::AlignVCenter);

    detector_ = new zdpui::SegmentedControl(kAccent, this);
    detector_->setObjectName(QStringLiteral("detectorSelector"));
    // The order of the segments is the parameter's value: onChange sends the index itself, 0 for
    // Peak and 1 for RMS, and refreshFromPlugin maps it back the same way.
    detector_->addItem(QStringLiteral("Peak"), 0);
    detector_->addItem(QStringLiteral("RMS"), 1);
    zdpui::tagAutomatable(detector_, paramTable()[kDetector]);
    detector_->onChange = [this](int index) { pushParam(kDetector, float(index)); };
    header->addWidget(detector_, 0, Qt::AlignVCenter);
    root->addLayout(header, 0);

    view_ = new MultibandBandView(kAccent, this);
    view_->setObjectName(QStringLiteral("bandView"));
    const QColor colours[kBandCount] = {bandColor(0), bandColor(1), bandColor(2)};
    view_->setBandColors(colours);
    // Crossover 1 is the upper corner; any other number is taken as the lower one.
    view_->onCrossoverChanged = [this](int crossover, float hz) {
        pushParam(crossover == 1 ? kCrossHigh : kCrossLow, hz);
    };
    view_->onMakeupChanged = [this](int band, float db) { pushParam(bandParam(band, kMakeup), db); };
    root->addWidget(view_, 1);

    auto* panels = row(16);
    // Stretch factors of 3 for each band and 2 for the global panel share the spare width as
    // 3:3:3:2.
    for (int b = 0; b < kBandCount; ++b)
        panels->addWidget(buildBandPanel(b), 3);
    panels->addWidget(buildGlobalPanel(), 2);
    root->addLayout(panels, 0);
}

QWidget* MultibandEditor::buildBandPanel(int b)
{
    const QColor c = bandColor(b);
    auto* panel = new zdpui::SectionPanel(QString::fromUtf8(bandSpecs()[size_t(b)].title), this, Qt::Vertical);
    panel->setTag(c);

    // A stretch at both ends keeps the knobs centred in the panel. Capturing by reference is fine
    // here, because the lambda runs only while this function does.
    const auto knobRow = [&](std::initializer_list<std::pair<BandParam, zdpui::Knob::Role>> knobs) {
        auto* layout = row(3);
        layout->addStretch(1);
        for (const auto& [kind, role] : knobs)
            addKnob(panel, layout, bandParam(b, kind), role, c);
        layout->addStretch(1);
        panel->inner->addLayout(layout);
    };
    knobRow({{kThreshold, zdpui::Knob::Large}, {kRatio, zdpui::Knob::Small}, {kMakeup, zdpui::Knob::Small}});
    knobRow({{kAttack, zdpui::Knob::Small}, {kRelease, zdpui::Knob::Small}, {kKnee, zdpui::Knob::Small}});

    auto* switches = row(5);
    const auto makeSwitch = [&](const QString& text, BandParam kind) {
        auto* button = new zdpui::Button(text, c, panel);
        // Gives names such as "bypass0" and "solo2", unique across the three panels.
        button->setObjectName(QStringLiteral("%1%2").arg(text.toLower()).arg(b));
        button->setCheckable(true);
        const uint32_t id = bandParam(b, kind);
        zdpui::tagAutomatable(button, paramTable()[id]);
        // This callback outlives the function, so id is captured by value.
        button->onToggle = [this, id](bool on) { pushParam(id, on ? 1.0f : 0.0f); };
        switches->addWidget(button, 1);
        return button;
    };
    bypass_[b] = makeSwitch(QStringLiteral("Bypass"), kBypass);
    solo_[b] = makeSwitch(QStringLiteral("Solo"), kSolo);
    panel->inner->addLayout(switches);

    auto* meter = new zdpui::Meter(1, Qt::Horizontal, panel);
    meter->setObjectName(QStringLiteral("reduction%1").arg(b));
    meter->setLabel(QStringLiteral("GR"));
    meter->setColors(c, c, c);
    meter->setFixedHeight(12);
    meters_[b] = meter;
    panel->inner->addWidget(meter);
    return panel;
}

QWidget* MultibandEditor::buildGlobalPanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Global"), this, Qt::Vertical);
    const auto knobRow = [&](std::initializer_list<uint32_t> ids) {
        auto* layout = row(3);
        layout->addStretch(1);
        for (uint32_t id : ids)
            addKnob(panel, layout, id, zdpui::Knob::Small, kAccent);
        layout->addStretch(1);
        panel->inner->addLayout(layout);
    };
    knobRow({kCrossLow, kCrossHigh});
    knobRow({kMix, kOutput});
    knobRow({kLookahead});

    latency_ = new zdpui::Readout(kAccent, panel);
    latency_->setObjectName(QStringLiteral("latencyReadout"));
    latency_->setCaption(QStringLiteral("Latency"));
    latency_->setMinimumHeight(34);
    panel->inner->addWidget(latency_);
    panel->inner->addStretch(1);
    return panel;
}

// Makes one knob, wires its edits to pushParam and sets its text and scale from the parameter's
// id. The id must be a valid row of paramTable().
zdpui::Knob* MultibandEditor::addKnob(QWidget* parent, QBoxLayout* layout, uint32_t id, zdpui::Knob::Role role,
                                      const QColor& colour)
{
    auto* knob = new zdpui::Knob(paramTable()[id], role, colour, parent);
    knob->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
    // Meaningful for band ids only: id 12 gives 4, the Makeup of band 1. Mix is id 28 and also
    // gives 4, so each test of kind below needs id < kCrossLow beside it.
    const uint32_t kind = id % kBandStride;
    if (id < kCrossLow)
        knob->setCaption(QString::fromLatin1(kKindWords[kind]));
    if (id < kCrossLow && kind == kMakeup)
        knob->textFn = makeupText;
    else if (id < kCrossLow && kind == kRatio)
        knob->textFn = ratioText;
    const bool band = id < kCrossLow;
    // A logarithmic scale needs a minimum above zero, which these four kinds have. On a linear
    // scale, Attack's span from 0.1 to 3 ms would get about one percent of a travel that ends at
    // 300 ms.
    if ((band && (kind == kAttack || kind == kRelease)) || id == kCrossLow || id == kCrossHigh)
        knob->setLogarithmic(true);
    if ((band && kind == kMakeup) || id == kOutput)
        knob->bipolar = true;
    // refreshFromPlugin reaches the knobs through this list; a knob left out would not follow
    // loads, presets or automation.
    knobs_.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

// The store comes first because the three updates after it read the plug-in back, and so show what
// it holds rather than the value passed in. No knob is written here: a corner or makeup dragged in
// the band view reaches its knob through refreshFromPlugin.
void MultibandEditor::pushParam(uint32_t id, float value)
{
    if (!plugin_)
        return;
    plugin_->setParameterFromEditor(id, value);
    // "Custom" at once: a selector still naming the preset could not apply
    // that preset again, since picking the shown entry does nothing.
    zdpui::showPreset(presets_, matchingPreset(pluginValues()));
    pushBandsToDisplay();
    syncLatencyReadout();
}

void MultibandEditor::pushBandsToDisplay()
{
    if (!plugin_)
        return;
    const MultibandDsp& dsp = plugin_->dsp();
    float lo = 0.0f;
    float hi = 0.0f;
    // The ranges of the two corners overlap, with Cross Low reaching 1000 Hz and Cross High going
    // down to 400 Hz. Drawing the raw values could give the mid band a negative width.
    MultibandDsp::effectiveCorners(dsp.getParameter(kCrossLow), dsp.getParameter(kCrossHigh), dsp.sampleRate(), lo, hi);
    const float edges[kBandCount + 1] = {float(kLowestHz), lo, hi, float(kHighestHz)};
    // Whether a band is heard depends on the other bands' Solo too, so this pass has to finish
    // before the bands are filled in. With only Mid soloed, Low and High are marked silent; with
    // no Solo on, all three are heard.
    bool anySolo = false;
    for (int b = 0; b < kBandCount; ++b)
        anySolo = anySolo || dsp.getParameter(bandParam(b, kSolo)) >= 0.5f;
    BandView bands[kBandCount];
    for (int b = 0; b < kBandCount; ++b) {
        const bool soloed = dsp.getParameter(bandParam(b, kSolo)) >= 0.5f;
        bands[b] = {edges[b],
                    edges[b + 1],
                    dsp.getParameter(bandParam(b, kMakeup)),
                    0.0f,
                    dsp.getParameter(bandParam(b, kBypass)) >= 0.5f,
                    !anySolo || soloed};
    }
    view_->setBands(bands);
}

// Zero latency shows a bare "0". Otherwise 480 samples at 48000 Hz become 480 * 1000 / 48000 = 10
// ms, shown after the sample count with two decimals.
void MultibandEditor::syncLatencyReadout()
{
    if (!plugin_)
        return;
    const int samples = plugin_->dsp().latencySamples();
    if (samples == 0) {
        latency_->setText(QStringLiteral("0"));
        return;
    }
    const double rate = plugin_->dsp().sampleRate();
    const double ms = rate > 0.0 ? samples * 1000.0 / rate : 0.0;
    latency_->setText(QStringLiteral("%1 \u00b7 %2 ms").arg(samples).arg(zdpui::fixedText(ms, 2)));
}

// Uses plugin_ without a test, so callers check it first. The array starts uninitialised and the
// loop fills every element.
std::array<float, kParamCount> MultibandEditor::pluginValues() const
{
    std::array<float, kParamCount> values;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        values[id] = plugin_->getParameter(id);
    return values;
}

void MultibandEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    // One snapshot feeds both the preset match and the controls, so they agree even if a parameter
    // changes meanwhile.
    const std::array<float, kParamCount> values = pluginValues();
    zdpui::showPreset(presets_, matchingPreset(values));
    for (zdpui::Knob* knob : knobs_)
        knob->setValue(values[knob->info.id]);
    for (int b = 0; b < kBandCount; ++b) {
        bypass_[b]->setChecked(values[bandParam(b, kBypass)] >= 0.5f);
        solo_[b]->setChecked(values[bandParam(b, kSolo)] >= 0.5f);
    }
    // Rounds halves up, so 0.5 selects RMS, in line with the 0.5 threshold of the switches.
    detector_->setCurrentIndex(std::lroundf(values[kDetector]) > 0 ? 1 : 0);
    pushBandsToDisplay();
    syncLatencyReadout();
}

// The editor may outlive the plug-in's interest in it: with the pointer cleared, later edits,
// ticks and the destructor skip the plug-in.
void MultibandEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    if (timer_)
        timer_->stop();
}

void MultibandEditor::onTick()
{
    // Host automation first: the controls show what the plug-in holds.
    if (plugin_ && follow_.moved(kParamCount, [this](uint32_t id) { return plugin_->getParameter(id); }))
        refreshFromPlugin();
    // A hidden view skips only the metering; the parameter check above has already run.
    if (!plugin_ || !view_->isVisible())
        return;
    float reductions[kBandCount];
    for (int b = 0; b < kBandCount; ++b)
        reductions[b] = plugin_->dsp().gainReductionDb(b);
    view_->setReductions(reductions);
    // 6 dB of reduction fills 6 / 24 = 0.25 of the bar, and 24 dB or more fills it. The view gets
    // the unclamped dB values.
    for (int b = 0; b < kBandCount; ++b)
        meters_[b]->setLevels(std::clamp(reductions[b] / kMeterRangeDb, 0.0f, 1.0f), -1.0f);
}

void MultibandEditor::applyPreset(int index)
{
    // The plug-in sends every value of the row to the host in id order and
    // refuses rows outside the table, negative ones included.
    if (!plugin_ || !plugin_->applyPreset(index))
        return;
    // A preset bypasses pushParam, so the controls, the view and the readout all need reading
    // again.
    refreshFromPlugin();
}

QSize MultibandEditor::sizeHint() const
{
    return {960, 690};
}

void MultibandEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    // Taken from the current palette at each paint, so no cached colours need renewing when the
    // palette changes.
    const zdpui::Material m = zdpui::materialFrom(palette(), kAccent);
    QPainter p(this);
    zdpui::ditherFill(&p, rect(), m.base, true);
}

void MultibandEditor::changeEvent(QEvent* event)
{
    zdpui::followHostPalette(this, event->type());
    QWidget::changeEvent(event);
}

} // namespace zdmb
