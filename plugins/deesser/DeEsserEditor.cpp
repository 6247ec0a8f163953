/*
 * Keeps parameter values in the plug-in: an edit is sent there first, and the plot and the preset
 * selector are then updated from values read back. Knobs, the mode switch and the Listen button
 * send through pushParam, a drag in the plot sends its two parameters itself, and a preset goes
 * through applyPreset. The frame timer calls onTick, which picks up values changed elsewhere and
 * feeds the meters. The plug-in pointer may be null from the start or become null in
 * detachFromPlugin; edits, refreshes and ticks then return early.
 */
#include "DeEsserEditor.h"

#include "Button.h"
#include "CreditsOverlay.h"
#include "DeEsserPlugin.h"
#include "DeEsserPresets.h"
#include "DeEsserSpectrumView.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "LegibleText.h"
#include "Logo.h"
#include "Material.h"
#include "Meter.h"
#include "ParamBinding.h"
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

namespace zdde {

namespace {

// A full meter: 24 dB of reduction, the Range knob's maximum.
constexpr float kMeterFullDb = 24.0f;

// Indexes without a check, so `id` must be below kParamCount.
const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return paramTable()[id];
}

// These are the five parameters syncDisplayParams passes to the plot. The two lists must change
// together, or an edit through pushParam would leave the plot stale.
bool drawnByView(uint32_t id)
{
    return id == kFrequency || id == kThreshold || id == kRange || id == kMode || id == kListen;
}

QString frequencyText(float v)
{
    // 7000 reads "7.00 kHz"; a value below 1000 would read in whole hertz.
    return v >= 1000.0f ? QStringLiteral("%1 kHz").arg(zdpui::fixedText(double(v) / 1000.0, 2))
                        : QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(v), 0));
}

} // namespace

DeEsserEditor::DeEsserEditor(DeEsserPlugin* plugin, QWidget* parent) : QWidget(parent), plugin(plugin)
{
    setObjectName(QStringLiteral("DeEsserRoot"));
    // The lockup is tinted with BrightText, which light palettes make white.
    zdpui::keepBrightTextLegible(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);
    root->addWidget(buildHeader(), 0);

    spectrumView = new DeEsserSpectrumView(kAccent, this);
    spectrumView->setObjectName(QStringLiteral("spectrumView"));
    if (plugin)
        spectrumView->analyser = plugin->analyser();
    // `this->` is needed because the constructor's parameter has the same name as the member and
    // is not captured. The member also becomes null on detach, which the lambda has to see.
    spectrumView->onDrag = [this](float freq, float db) {
        if (!this->plugin)
            return;
        // Frequency goes first, then Threshold, with the plot synced after each one.
        for (const auto& [id, v] : {std::pair{kFrequency, freq}, std::pair{kThreshold, db}}) {
            this->plugin->setParameterFromEditor(id, v);
            syncDisplayParams();
        }
        // The drag bypasses the knobs, so both are set from the values the plug-in now holds.
        refreshKnob(kFrequency);
        refreshKnob(kThreshold);
        showMatchingPreset();
    };
    root->addWidget(spectrumView, 1);
    root->addWidget(buildBottomRow(), 0);

    // Must follow both build functions: it uses the preset selector, the mode switch and the
    // Listen button without null checks.
    refreshFromPlugin();

    timer = zdpui::startFrameTimer(this, [this] { onTick(); });
    resize(sizeHint());
}

// A detached editor has a null pointer here and so makes no call into a plug-in that may be gone.
DeEsserEditor::~DeEsserEditor()
{
    if (plugin)
        plugin->editorDestroyed(this);
}

QWidget* DeEsserEditor::buildHeader()
{
    auto* header = new QWidget(this);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(3, 0, 3, 0);
    bar->setSpacing(10);

    logo = new zdpui::Logo(QStringLiteral(":/resources/ondrel-de-esser-lockup.svg"), header);
    logo->setLogoHeight(26);
    logo->setTintMode(2);
    bar->addWidget(logo, 0, Qt::AlignVCenter);
    zdpui::attachCredits(
        this, zdpui::creditsForUid(QStringLiteral("ondrel.deesser"), QStringLiteral("Ondrel De-Esser")), kAccent, logo);
    bar->addStretch(1);

    presetBox = new zdpui::Dropdown(kAccent, header);
    presetBox->setObjectName(QStringLiteral("presetSelector"));
    presetBox->setPlaceholderText(QStringLiteral("Preset"));
    const auto table = presetTable();
    for (size_t r = 0; r < table.size(); ++r)
        presetBox->addItem(QString::fromUtf8(table[r].name), int(r));
    presetBox->setFixedWidth(168);
    // The selector reports an item index; the preset row is taken from the data stored with that
    // item.
    presetBox->onSelect = [this](int i) { applyPreset(presetBox->items[i].data.toInt()); };
    bar->addWidget(presetBox, 0, Qt::AlignVCenter);

    modeControl = new zdpui::SegmentedControl(kAccent, header);
    modeControl->setObjectName(QStringLiteral("modeControl"));
    // Item order is the parameter's encoding: the index is pushed as the value of kMode, and
    // refreshFromPlugin turns the value back into an index.
    modeControl->addItem(QStringLiteral("Wideband"), 0);
    modeControl->addItem(QStringLiteral("Split"), 1);
    zdpui::tagAutomatable(modeControl, row(kMode));
    modeControl->onChange = [this](int i) { pushParam(kMode, float(i)); };
    bar->addWidget(modeControl, 0, Qt::AlignVCenter);
    return header;
}

QWidget* DeEsserEditor::buildBottomRow()
{
    auto* bottom = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(bottom);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(16);

    auto* detector = new zdpui::SectionPanel(QStringLiteral("Detector"), bottom, Qt::Horizontal);
    detector->inner->addStretch(1);
    addKnob(detector, detector->inner, kFrequency, zdpui::Knob::Large);
    addKnob(detector, detector->inner, kThreshold, zdpui::Knob::Large);
    listenButton = new zdpui::Button(QStringLiteral("Listen"), kAccent, detector);
    listenButton->setObjectName(QStringLiteral("listenButton"));
    listenButton->setCheckable(true);
    zdpui::tagAutomatable(listenButton, row(kListen));
    listenButton->onToggle = [this](bool on) { pushParam(kListen, on ? 1.0f : 0.0f); };
    detector->inner->addWidget(listenButton, 0, Qt::AlignVCenter);
    detector->inner->addStretch(1);
    rowLayout->addWidget(detector, 1);

    auto* reduction = new zdpui::SectionPanel(QStringLiteral("Reduction"), bottom, Qt::Horizontal);
    reductionMeter = new zdpui::Meter(1, Qt::Vertical, reduction);
    reductionMeter->setObjectName(QStringLiteral("reductionMeter"));
    reductionMeter->setLabel(QStringLiteral("GR"));
    reductionMeter->setFixedWidth(24);
    reductionMeter->setInverted(true);
    reductionMeter->setColors(kAccent, kAccent, kAccent);
    reduction->inner->addWidget(reductionMeter);
    reduction->addSeam();
    reduction->inner->addStretch(1);
    addKnob(reduction, reduction->inner, kRange, zdpui::Knob::Large);
    addKnob(reduction, reduction->inner, kAttack, zdpui::Knob::Small);
    addKnob(reduction, reduction->inner, kRelease, zdpui::Knob::Small);
    reduction->inner->addStretch(1);
    rowLayout->addWidget(reduction, 1);

    auto* output = new zdpui::SectionPanel(QStringLiteral("Output"), bottom, Qt::Horizontal);
    output->inner->addStretch(1);
    addKnob(output, output->inner, kOutput, zdpui::Knob::Small);
    output->inner->addStretch(1);
    rowLayout->addWidget(output, 0);
    return bottom;
}

// Each knob takes its range and default from the parameter's table row and is added to `knobs`,
// the list refreshFromPlugin and refreshKnob walk; a knob left out of it would not follow the
// plug-in.
zdpui::Knob* DeEsserEditor::addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, zdpui::Knob::Role role)
{
    auto* knob = new zdpui::Knob(row(id), role, kAccent, parent);
    knob->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
    if (id == kFrequency)
        knob->textFn = frequencyText;
    // A logarithmic scale needs a range above zero. These three start at 2000 Hz, 0.1 ms and 10
    // ms, while the ranges of Threshold, Range and Output include zero.
    if (id == kFrequency || id == kAttack || id == kRelease)
        knob->setLogarithmic(true);
    knobs.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

// The value is set before the plot and the selector are updated, since both read it back from the
// plug-in.
void DeEsserEditor::pushParam(uint32_t id, float value)
{
    if (!plugin)
        return;
    plugin->setParameterFromEditor(id, value);
    if (drawnByView(id))
        syncDisplayParams();
    showMatchingPreset();
}

void DeEsserEditor::syncDisplayParams()
{
    if (!plugin || !spectrumView)
        return;
    spectrumView->setParams(plugin->getParameter(kFrequency), plugin->getParameter(kThreshold),
                            plugin->getParameter(kRange), plugin->getParameter(kMode) >= 0.5f,
                            plugin->getParameter(kListen) >= 0.5f);
}

// The plug-in must not be null; callers check it first. All values are gathered in id order,
// because a preset is matched on the whole set.
void DeEsserEditor::showMatchingPreset()
{
    std::array<float, kParamCount> current;
    for (uint32_t id = 0; id < kParamCount; ++id)
        current[id] = plugin->getParameter(id);
    zdpui::showPreset(presetBox, matchingPreset(current));
}

// An id without a knob, such as kMode or kListen, changes nothing. The plug-in must not be null.
void DeEsserEditor::refreshKnob(uint32_t id)
{
    for (zdpui::Knob* knob : knobs)
        if (knob->info.id == id)
            knob->setValue(plugin->getParameter(id));
}

void DeEsserEditor::refreshFromPlugin()
{
    if (!plugin)
        return;
    showMatchingPreset();
    for (zdpui::Knob* knob : knobs)
        knob->setValue(plugin->getParameter(knob->info.id));
    // The stored float is rounded to the nearest item index, 0 or 1.
    modeControl->setCurrentIndex(int(std::lround(plugin->getParameter(kMode))));
    listenButton->setChecked(plugin->getParameter(kListen) >= 0.5f);
    syncDisplayParams();
}

void DeEsserEditor::applyPreset(int row)
{
    if (!plugin)
        return;
    // The controls are reread only when the plug-in reports that it applied the row.
    if (plugin->applyPreset(row))
        refreshFromPlugin();
}

void DeEsserEditor::onTick()
{
    // Host automation first: the controls show what the plug-in holds.
    if (plugin && follow.moved(kParamCount, [this](uint32_t id) { return plugin->getParameter(id); }))
        refreshFromPlugin();
    // Tested after the parameter check above, so the controls keep following the plug-in while the
    // plot is hidden; only the meters pause.
    if (!plugin || !spectrumView || !spectrumView->isVisible())
        return;
    const DeEsserMeters m = plugin->dsp().meters();
    spectrumView->setLive(m.reductionDb, m.bandLevelDb, m.inputPeak);
    // The meter takes a fraction of full scale: 6 dB of reduction gives 6 / 24 = 0.25, and
    // anything past 24 dB stays at 1.
    reductionMeter->setLevels(std::clamp(m.reductionDb / kMeterFullDb, 0.0f, 1.0f), -1.0f);
}

// Clearing the pointer turns later edits, refreshes and ticks into no-ops and keeps the destructor
// from calling back. The widgets themselves stay alive.
void DeEsserEditor::detachFromPlugin()
{
    plugin = nullptr;
    // The analyser lives in the plug-in: a detached editor may outlive it.
    if (spectrumView)
        spectrumView->analyser = nullptr;
    if (timer)
        timer->stop();
}

// A palette or style change reapplies the isolation before the base class handles the event; other
// events pass straight through.
void DeEsserEditor::changeEvent(QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::ApplicationPaletteChange || t == QEvent::PaletteChange || t == QEvent::StyleChange)
        zdpui::isolateFromHostStyle(this);
    QWidget::changeEvent(event);
}

void DeEsserEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    // The palette is read after the isolation call, so the background colour comes from the
    // palette as that call leaves it.
    zdpui::ditherFill(&p, rect(), zdpui::materialFrom(palette(), kAccent).base, true);
}

} // namespace zdde
