/*
 * Builds the pump's window and keeps its controls in step with the values the plug-in holds. An
 * edit runs from a control's callback through pushParam to the plug-in, and the preset name, curve
 * and readout are then read back from there. Changes made by the host come the other way: the
 * frame timer's tick notices them and refreshFromPlugin resets the controls. The two directions
 * share the plugin pointer, which detachFromPlugin clears when the plug-in goes before its window.
 */
#include "PumpEditor.h"

#include "Caption.h"
#include "CreditsOverlay.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "HSlider.h"
#include "Knob.h"
#include "LegibleText.h"
#include "Logo.h"
#include "Material.h"
#include "ParamBinding.h"
#include "ParamTable.h"
#include "PumpCurveCanvas.h"
#include "PumpPlugin.h"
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

namespace zdpump {

namespace {

const QColor kAccent(120, 217, 82);

// The id doubles as the row index, so it must be below kParamCount; nothing here checks it.
const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return paramTable()[id];
}

// Shows the depth with the gain left at the bottom of the dip: 75% leaves 0.25 of the level, and
// 20 log10(0.25) gives -12.0 dB.
QString depthText(float v)
{
    const double depth = std::clamp(double(v), 0.0, 100.0);
    const double remaining = 1.0 - depth / 100.0;
    // At full depth the logarithm would be minus infinity, so words replace the figure. A depth of
    // 99.6 still takes the line below, where it rounds to 100% but keeps its -48.0 dB.
    if (remaining <= 0.0)
        return QStringLiteral("100% (mute)");
    return QStringLiteral("%1% (%2 dB)").arg(std::lround(depth)).arg(zdpui::fixedText(20.0 * std::log10(remaining), 1));
}

QString attackText(float v)
{
    // Short attacks get the finer figure: 3 ms asks for two decimals, 20 ms for one.
    return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(v), v < 10.0f ? 2 : 1));
}

QString percentText(float v)
{
    return QStringLiteral("%1%").arg(std::lround(v));
}

// The box has no parent yet; the caller's addLayout hands it to the root layout, which then owns
// it.
QHBoxLayout* rowBox(int left, int right, int spacing)
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(left, 0, right, 0);
    box->setSpacing(spacing);
    return box;
}

} // namespace

PumpEditor::PumpEditor(PumpPlugin* owner, QWidget* parent) : QWidget(parent), plugin(owner)
{
    setObjectName(QStringLiteral("PumpRoot"));
    zdpui::keepBrightTextLegible(this);
    buildUi();
    // Must follow buildUi, since it uses the controls created there.
    refreshFromPlugin();

    // Started last, so a tick finds the controls built and filled.
    frameTimer = zdpui::startFrameTimer(this, [this] { onTick(); });
}

PumpEditor::~PumpEditor()
{
    // The plug-in holds a plain pointer to its editor and must drop it now. After detachFromPlugin
    // there is nobody left to tell, and the null pointer skips the call.
    if (plugin)
        plugin->editorDestroyed(this);
}

// Uses the pointer unchecked, so call it only while a plug-in is attached.
float PumpEditor::value(uint32_t id) const
{
    return plugin->getParameter(id);
}

// Creates the controls as children of this widget, so Qt deletes them with it, and wires each
// callback to pushParam or applyPreset. The values come later, from refreshFromPlugin.
void PumpEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    // Header: logo, cycle readout, presets.
    auto* header = rowBox(3, 3, 10);
    logo = new zdpui::Logo(QStringLiteral(":/resources/ondrel-pump-lockup.svg"), this);
    logo->setLogoHeight(26);
    logo->setTintMode(2);
    cycleReadout = new zdpui::Readout(kAccent, this);
    cycleReadout->setObjectName(QStringLiteral("cycleReadout"));
    cycleReadout->setCaption(QStringLiteral("Cycle"));
    cycleReadout->setAccentText(true);
    cycleReadout->setFixedWidth(150);
    presetBox = new zdpui::Dropdown(kAccent, this);
    presetBox->setObjectName(QStringLiteral("presetBox"));
    presetBox->setPlaceholderText(QStringLiteral("Preset"));
    const auto presets = presetTable();
    // Each item carries its preset row as data. The selection callback and refreshPresetShown read
    // the row from there, not from the item's place in the list.
    for (int i = 0; i < int(presets.size()); ++i)
        presetBox->addItem(QString::fromUtf8(presets[size_t(i)].name), i);
    presetBox->setFixedWidth(170);
    presetBox->onSelect = [this](int index) {
        if (index >= 0 && index < presetBox->items.size())
            applyPreset(presetBox->items.at(index).data.toInt());
    };
    header->addWidget(logo, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(cycleReadout, 0, Qt::AlignVCenter);
    header->addWidget(presetBox, 0, Qt::AlignVCenter);
    root->addLayout(header);
    zdpui::attachCredits(this, zdpui::creditsForUid(QStringLiteral("ondrel.pump"), QStringLiteral("Ondrel Pump")),
                         kAccent, logo);

    // The curve; a handle drag moves its knob too.
    canvas = new PumpCurveCanvas(kAccent, this);
    // The knob is set from the value read back, not from v, so it shows what the plug-in stored.
    canvas->onChange = [this](uint32_t id, float v) {
        pushParam(id, v);
        for (zdpui::Knob* knob : knobs)
            if (knob->info.id == id)
                knob->setValue(value(id));
    };
    root->addWidget(canvas, 1);

    // Speed: Free / Sync, then the division or the rate.
    auto* speed = rowBox(3, 3, 16);
    auto* speedCaption = new zdpui::Caption(QStringLiteral("Speed"), zdpui::Caption::Label, this);
    speedCaption->setAlignment(Qt::AlignLeft);
    speedCaption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    syncSwitch = new zdpui::SegmentedControl(kAccent, this);
    syncSwitch->addItem(QStringLiteral("Free"), 0);
    syncSwitch->addItem(QStringLiteral("Sync"), 1);
    zdpui::tagAutomatable(syncSwitch, row(kSync));
    syncSwitch->onChange = [this](int index) { pushParam(kSync, index == 1 ? 1.0f : 0.0f); };
    divisionSlider = new zdpui::HSlider(row(kDivision), kAccent, this);
    // Labels go in table order, because the slider's value is an index into that table: step 6
    // shows "1/4".
    QList<QString> labels;
    for (const Division& division : divisionTable())
        labels << QString::fromUtf8(division.label);
    divisionSlider->setStepLabels(labels);
    rateSlider = new zdpui::HSlider(row(kRate), kAccent, this);
    const auto push = [this](uint32_t id, float v) { pushParam(id, v); };
    divisionSlider->onChange = push;
    rateSlider->onChange = push;
    speed->addWidget(speedCaption, 0, Qt::AlignVCenter);
    speed->addWidget(syncSwitch, 0, Qt::AlignVCenter);
    // Both sliders get the same stretch in the same row. applySyncMode hides one of them and the
    // other takes the free width.
    speed->addWidget(divisionSlider, 1, Qt::AlignVCenter);
    speed->addWidget(rateSlider, 1, Qt::AlignVCenter);
    root->addLayout(speed);

    // Knobs in three panels.
    auto* knobRow = new QHBoxLayout;
    knobRow->setContentsMargins(0, 0, 0, 0);
    knobRow->setSpacing(16);
    struct Panel {
        const char* title;
        ParamId first;
        int firstRole;
        ParamId second;
        int secondRole;
    };
    // Rate, Sync and Division are missing here because the speed row holds them; the other six
    // parameters get a knob.
    const Panel panels[] = {
        {"Duck", kDepth, zdpui::Knob::Large, kAttack, zdpui::Knob::Small},
        {"Shape", kRelease, zdpui::Knob::Large, kCurve, zdpui::Knob::Large},
        {"Output", kMix, zdpui::Knob::Large, kOutput, zdpui::Knob::Small},
    };
    for (const Panel& spec : panels) {
        auto* panel = new zdpui::SectionPanel(QString::fromLatin1(spec.title), this, Qt::Horizontal);
        // Equal stretches before and after the pair keep the knobs centred in the panel.
        panel->inner->addStretch(1);
        addKnob(panel, panel->inner, spec.first, spec.firstRole);
        addKnob(panel, panel->inner, spec.second, spec.secondRole);
        panel->inner->addStretch(1);
        knobRow->addWidget(panel, 2);
    }
    root->addLayout(knobRow);
}

// Makes one knob, wires it and enters it in the knobs list. refreshFromPlugin and the canvas
// callback reach knobs through that list, so a knob left out of it would stop following the
// plug-in.
zdpui::Knob* PumpEditor::addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, int role)
{
    auto* knob = new zdpui::Knob(row(id), zdpui::Knob::Role(role), kAccent, parent);
    knob->onChange = [this, id](uint32_t, float v) { pushParam(id, v); };
    switch (id) {
    case kDepth:
        knob->textFn = depthText;
        break;
    case kAttack:
        // The range runs from 0.1 to 80 ms. On a linear scale the default of 3 ms would sit within
        // the first 4% of the travel.
        knob->setLogarithmic(true);
        knob->textFn = attackText;
        break;
    case kRelease:
    case kCurve:
    case kMix:
        knob->textFn = percentText;
        break;
    // Output has no text function of its own and keeps the knob's standard text.
    default:
        break;
    }
    knobs.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

// The plug-in takes the value first, because each refresh below reads the parameters back from it;
// refreshing earlier would show the state before the edit.
void PumpEditor::pushParam(uint32_t id, float v)
{
    if (!plugin)
        return;
    plugin->setParameterFromEditor(id, v);
    if (id == kSync)
        applySyncMode();
    refreshPresetShown();
    refreshCanvas();
    refreshReadout();
}

void PumpEditor::applyPreset(int index)
{
    if (!plugin || index < 0 || index >= int(presetTable().size()))
        return;
    plugin->applyPreset(index);
    // The chosen row stays shown while it matches, even where an earlier
    // row holds the same values.
    zdpui::showPreset(presetBox, index);
    // Runs after the row is shown, because refreshPresetShown starts from the row in the box.
    // Choosing "Classic Sidechain" thus stays on row 1, although "Init" in row 0 has equal values.
    refreshFromPlugin();
}

void PumpEditor::applySyncMode()
{
    if (!plugin)
        return;
    const bool sync = ondrel::zdp::isOn(value(kSync));
    // The switch is set from the stored value too, so a preset or host automation moves it as well
    // as a click.
    syncSwitch->setCurrentIndex(sync ? 1 : 0);
    divisionSlider->setVisible(sync);
    rateSlider->setVisible(!sync);
}

void PumpEditor::refreshCanvas()
{
    if (!plugin)
        return;
    // The canvas gets the engine's cycle length, not the Rate value. Attack is in milliseconds, so
    // its share of the cycle depends on that length: 20 ms is 4% of 0.5 s but 8% of 0.25 s.
    canvas->setParams(value(kDepth), value(kAttack), value(kRelease), value(kCurve), value(kMix),
                      plugin->dsp().effectivePeriodSeconds());
}

void PumpEditor::refreshReadout()
{
    if (!plugin)
        return;
    const PumpDsp& dsp = plugin->dsp();
    QString left;
    if (ondrel::zdp::isOn(value(kSync))) {
        const auto divisions = divisionTable();
        // Rounding and clamping turn the float parameter into a valid index, 0 to 12, before the
        // table is read.
        const long index = std::clamp(std::lround(value(kDivision)), 0L, long(divisions.size()) - 1);
        left = QString::fromUtf8(divisions[size_t(index)].label);
    } else {
        left = QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(dsp.effectiveRateHz()), 2));
    }
    // With Division at 6 and a period of half a second this reads "1/4  0.500 s"; in Free mode the
    // rate stands in place of the label.
    cycleReadout->setText(QStringLiteral("%1  %2 s").arg(left).arg(zdpui::fixedText(dsp.effectivePeriodSeconds(), 3)));
}

void PumpEditor::refreshPresetShown()
{
    // Filled in id order, the order in which the presets store their values.
    std::array<float, kParamCount> current;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        current[id] = value(id);
    // A box that shows no preset gives -1, which matches no row, so recognisedPreset goes straight
    // to its search.
    const int shown = presetBox->current >= 0 ? presetBox->items.at(presetBox->current).data.toInt() : -1;
    zdpui::showPreset(presetBox, recognisedPreset(current, shown));
}

// Reads everything back from the plug-in. It runs at construction, after a preset and when the
// tick sees a parameter move.
void PumpEditor::refreshFromPlugin()
{
    if (!plugin)
        return;
    refreshPresetShown();
    for (zdpui::Knob* knob : knobs)
        knob->setValue(value(knob->info.id));
    // Both sliders are set, the hidden one too, so it is already right when Sync changes over.
    divisionSlider->setValue(value(kDivision));
    rateSlider->setValue(value(kRate));
    applySyncMode();
    refreshCanvas();
    refreshReadout();
}

void PumpEditor::onTick()
{
    // Host automation first: the controls show what the plug-in holds.
    if (plugin && follow.moved(kParamCount, [this](uint32_t id) { return plugin->getParameter(id); }))
        refreshFromPlugin();
    if (!plugin)
        return;
    // The tempo goes in before the readout and curve are refreshed, since both read the cycle
    // length it can change. They are redrawn on each tick because a new tempo moves no parameter
    // that follow could notice.
    plugin->refreshHostTempo();
    refreshReadout();
    refreshCanvas();
    canvas->setPhase(plugin->dsp().displayPhase());
}

// Called when the plug-in goes first. With the pointer null, pushParam, the refreshes and onTick
// return early, and the destructor no longer calls into the plug-in.
void PumpEditor::detachFromPlugin()
{
    plugin = nullptr;
    if (frameTimer)
        frameTimer->stop();
}

void PumpEditor::changeEvent(QEvent* event)
{
    // A new palette calls for the text colours to be settled again as well as the style; a new
    // style calls for the style alone. The base class still gets every event.
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        zdpui::keepBrightTextLegible(this);
        zdpui::isolateFromHostStyle(this);
        break;
    case QEvent::StyleChange:
        zdpui::isolateFromHostStyle(this);
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void PumpEditor::paintEvent(QPaintEvent* /*event*/)
{
    // Done before the palette is read for the fill below.
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    zdpui::ditherFill(&p, rect(), zdpui::materialFrom(palette(), kAccent).base, false);
}

} // namespace zdpump
