/*
 * Builds the editor's widgets once and then carries values both ways between them and the plug-in.
 * An edit on a knob or the scope goes out through pushParam, while refreshFromPlugin brings the
 * plug-in's values back to the controls, after a preset or when the timer's tick finds that a
 * parameter has moved. The same tick copies the engine's scope ring and correlation readings to
 * the display. The plug-in pointer becomes null on detach, so the paths that use it test it first.
 */
#include "ImagerEditor.h"

#include "CorrelationMeter.h"
#include "CreditsOverlay.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "HostPalette.h"
#include "ImagerPlugin.h"
#include "ImagerScope.h"
#include "Knob.h"
#include "LegibleText.h"
#include "Logo.h"
#include "Material.h"
#include "ParamBinding.h"
#include "SectionPanel.h"
#include "Surface.h"

#include <QBoxLayout>
#include <QPainter>
#include <QTimer>

#include <array>
#include <cmath>

namespace zdim {

namespace {

// Half of the engine's 2048-sample ring, so the stride of two in onTick covers it exactly once.
constexpr int kScopePoints = 1024;

QHBoxLayout* rowBox(int left, int right, int spacing)
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(left, 0, right, 0);
    box->setSpacing(spacing);
    return box;
}

} // namespace

// The sign is chosen after rounding, so 0.4 gives "0 deg" and not "+0 deg", while 0.6 gives "+1
// deg".
QString rotationText(float degrees)
{
    const long whole = std::lround(degrees);
    return (whole > 0 ? QStringLiteral("+%1 deg") : QStringLiteral("%1 deg")).arg(whole);
}

// The test uses the unrounded value: 20 reads "Off", but 20.3 is above the 20.01 limit and reads
// "20 Hz".
QString monoBelowText(float hz)
{
    if (hz <= kMonoBelowOff)
        return QStringLiteral("Off");
    return QStringLiteral("%1 Hz").arg(std::lround(hz));
}

ImagerEditor::ImagerEditor(ImagerPlugin* owner, QWidget* parent) : QWidget(parent), plugin(owner)
{
    setObjectName(QStringLiteral("ImagerRoot"));
    zdpui::keepBrightTextLegible(this);
    buildUi();
    // Has to follow buildUi, which fills the knob list; before that the values would reach no
    // knob.
    refreshFromPlugin();
    frameTimer = zdpui::startFrameTimer(this, [this] { onTick(); });
    scope->setFrameMs(zdpui::frameIntervalMs(this));
}

ImagerEditor::~ImagerEditor()
{
    // After detachFromPlugin the pointer is null, so a plug-in that let go of the editor first is
    // not called back here.
    if (plugin)
        plugin->editorDestroyed(this);
}

void ImagerEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    auto* header = rowBox(3, 3, 10);
    logo = new zdpui::Logo(QStringLiteral(":/resources/ondrel-imager-lockup.svg"), this);
    logo->setLogoHeight(26);
    logo->setTintMode(2);
    header->addWidget(logo, 0, Qt::AlignVCenter);
    zdpui::attachCredits(this, zdpui::creditsForUid(QStringLiteral("ondrel.imager"), QStringLiteral("Ondrel Imager")),
                         kAccent, logo);
    header->addStretch(1);
    presetBox = new zdpui::Dropdown(kAccent, this);
    presetBox->setObjectName(QStringLiteral("presetBox"));
    presetBox->setPlaceholderText(QStringLiteral("Preset"));
    const auto presets = presetTable();
    for (int i = 0; i < int(presets.size()); ++i)
        presetBox->addItem(QString::fromUtf8(presets[size_t(i)].name), i);
    presetBox->setFixedWidth(148);
    presetBox->onSelect = [this](int index) { applyPreset(index); };
    header->addWidget(presetBox, 0, Qt::AlignVCenter);
    overallMeter = new CorrelationMeter(kAccent, this);
    overallMeter->setCaption(QStringLiteral("Correlation"));
    overallMeter->setFixedWidth(172);
    header->addWidget(overallMeter, 0, Qt::AlignVCenter);
    root->addLayout(header, 0);

    auto* middle = rowBox(0, 0, 16);
    scope = new ImagerScope(kAccent, this);
    // The scope counts bands from the lowest, 0 to 2; another index is ignored rather than read
    // past the table.
    scope->onWidthEdit = [this](int band, float width) {
        static constexpr ParamId kBandIds[3] = {kLowWidth, kMidWidth, kHighWidth};
        if (band >= 0 && band < 3)
            pushParam(kBandIds[band], width);
    };
    middle->addWidget(scope, 1);
    auto* column = new QWidget(this);
    column->setFixedWidth(218);
    auto* columnBox = new QVBoxLayout(column);
    columnBox->setContentsMargins(0, 0, 0, 0);
    columnBox->setSpacing(10);
    auto* bands = new zdpui::SectionPanel(QStringLiteral("Bands"), column, Qt::Vertical);
    // Listed from high to low, the order from top to bottom on screen. Each row holds the address
    // of a meter field, so the loop can store the new meter straight into the member that onTick
    // feeds.
    const struct {
        ParamId id;
        CorrelationMeter** meter;
    } rows[] = {{kHighWidth, &highMeter}, {kMidWidth, &midMeter}, {kLowWidth, &lowMeter}};
    for (const auto& row : rows) {
        auto* line = rowBox(0, 0, 5);
        addKnob(bands, line, row.id, zdpui::Knob::Small);
        *row.meter = new CorrelationMeter(kAccent, bands);
        (*row.meter)->setCaption(QStringLiteral("Phase"));
        line->addWidget(*row.meter, 1);
        bands->inner->addLayout(line);
    }
    columnBox->addWidget(bands);
    columnBox->addStretch(1);
    middle->addWidget(column, 0);
    root->addLayout(middle, 1);

    auto* bottom = rowBox(0, 0, 16);
    const struct {
        const char* title;
        ParamId first;
        int firstRole;
        ParamId second;
    } panels[] = {
        {"Crossover", kLowX, zdpui::Knob::Small, kHighX},
        {"Image", kRotation, zdpui::Knob::Large, kMonoBelow},
        {"Output", kBalance, zdpui::Knob::Small, kOutput},
    };
    for (const auto& spec : panels) {
        auto* panel = new zdpui::SectionPanel(QString::fromLatin1(spec.title), this, Qt::Horizontal);
        panel->inner->addStretch(1);
        addKnob(panel, panel->inner, spec.first, spec.firstRole);
        addKnob(panel, panel->inner, spec.second, zdpui::Knob::Small);
        panel->inner->addStretch(1);
        bottom->addWidget(panel, 1);
    }
    root->addLayout(bottom, 0);
}

// Puts a knob in the layout and in the knobs list, through which pushParam and refreshFromPlugin
// later find it by its info.id. A knob left out of that list would not follow automation or
// presets.
zdpui::Knob* ImagerEditor::addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, int role)
{
    auto* knob = new zdpui::Knob(paramTable()[id], zdpui::Knob::Role(role), kAccent, parent);
    knob->onChange = [this, id](uint32_t, float v) { pushParam(id, v); };
    switch (id) {
    case kLowX:
    case kHighX:
        knob->setLogarithmic(true);
        break;
    case kMonoBelow:
        knob->setLogarithmic(true);
        knob->textFn = monoBelowText;
        break;
    case kRotation:
        knob->textFn = rotationText;
        break;
    default:
        break;
    }
    knobs.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

// Width knobs are set from the value read back from the plug-in, not from the argument, so a scope
// drag leaves the knob showing what the plug-in actually holds.
void ImagerEditor::pushParam(uint32_t id, float value)
{
    if (!plugin)
        return;
    plugin->setParameterFromEditor(id, value);
    // Widths are edited from the scope as well as from their knobs.
    if (id == kLowWidth || id == kMidWidth || id == kHighWidth)
        for (zdpui::Knob* knob : knobs)
            if (knob->info.id == id)
                knob->setValue(plugin->getParameter(id));
    syncScopeParams();
}

void ImagerEditor::applyPreset(int index)
{
    if (!plugin || index < 0 || index >= int(presetTable().size()))
        return;
    plugin->applyPreset(index);
    refreshFromPlugin();
}

// Reads all the values into one snapshot first, because matchingPreset compares the complete set;
// the preset box and the knobs then agree on the same values.
void ImagerEditor::refreshFromPlugin()
{
    if (!plugin)
        return;
    std::array<float, kParamCount> current;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        current[id] = plugin->getParameter(id);
    zdpui::showPreset(presetBox, matchingPreset(current));
    for (zdpui::Knob* knob : knobs)
        knob->setValue(current[knob->info.id]);
    syncScopeParams();
}

void ImagerEditor::syncScopeParams()
{
    if (!plugin || !scope)
        return;
    const float widths[3] = {plugin->getParameter(kLowWidth), plugin->getParameter(kMidWidth),
                             plugin->getParameter(kHighWidth)};
    scope->setWidths(widths);
    scope->setRotation(plugin->getParameter(kRotation));
    // The edges come from the engine and not from the parameters, whose ranges overlap: Low X
    // reaches 1000 Hz while High X starts at 500 Hz.
    scope->setBandFrequencies(plugin->engine().effectiveLowX(), plugin->engine().effectiveHighX());
}

void ImagerEditor::onTick()
{
    // Host automation first: the controls show what the plug-in holds.
    if (plugin && follow.moved(kParamCount, [this](uint32_t id) { return plugin->getParameter(id); }))
        refreshFromPlugin();
    // Parameter following above runs even while the scope is hidden; only the copying and the
    // meters are skipped.
    if (!plugin || !scope || !scope->isVisible())
        return;
    const ImagerDsp& engine = plugin->engine();
    // The whole history, oldest first, every second sample.
    std::array<float, kScopePoints> left;
    std::array<float, kScopePoints> right;
    // The write count modulo the ring size is the next slot to be overwritten, hence the oldest
    // sample. With w = 5000 the copy starts at 904, wraps past 2047 to 0 and ends at 902. The
    // count's own wrap at 2^32 does no harm, since that is a multiple of 2048.
    const uint32_t w = engine.scopeWriteCount();
    for (int k = 0; k < kScopePoints; ++k) {
        const int at = int((w + uint32_t(2 * k)) % ImagerDsp::kScopeSize);
        left[size_t(k)] = engine.scopeLeft(at);
        right[size_t(k)] = engine.scopeRight(at);
    }
    scope->setSamples(left.data(), right.data(), kScopePoints, engine.scopeWriteCount());
    // The reading is smoothed by a quarter per block, so the threshold sits just under 1. From a
    // reading of 0, fully correlated input needs 25 blocks to pass it, as 0.75^25 is about
    // 0.00075.
    scope->setMonoSource(engine.inputCorrelation() >= 0.999f);
    overallMeter->setValue(engine.outputCorrelation());
    lowMeter->setValue(engine.bandCorrelation(0));
    midMeter->setValue(engine.bandCorrelation(1));
    highMeter->setValue(engine.bandCorrelation(2));
}

// The timer and the scope take the interval together, so the scope's idea of a frame matches the
// ticks that feed it.
void ImagerEditor::applyFramePacing()
{
    zdpui::applyFrameInterval(frameTimer, this);
    scope->setFrameMs(zdpui::frameIntervalMs(this));
}

// Clearing the pointer turns later edits and refreshes into no-ops and keeps the destructor from
// calling the plug-in; stopping the timer ends the ticks.
void ImagerEditor::detachFromPlugin()
{
    plugin = nullptr;
    if (frameTimer)
        frameTimer->stop();
}

void ImagerEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor set the pace before the widget was shown, so the interval is worked out
    // again here.
    applyFramePacing();
}

void ImagerEditor::changeEvent(QEvent* event)
{
    zdpui::followHostPalette(this, event->type());
    QWidget::changeEvent(event);
}

void ImagerEditor::paintEvent(QPaintEvent* /*event*/)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    // The base colour is taken from the current palette at each paint, so nothing cached has to be
    // renewed when the palette changes.
    zdpui::ditherFill(&p, rect(), zdpui::materialFrom(palette(), kAccent).base, true);
}

} // namespace zdim
