/*
 * Builds the gate's window and keeps its controls in step with the plug-in's parameters. The
 * constructor builds the header, the parameter column and the output column, and only then loads
 * values and starts the meter timer, because refreshFromPlugin() and onTick() use the controls
 * without checking that they exist. Edits leave through each control's callback to pushParam();
 * values come back through refreshFromPlugin(), with refreshing_ set meanwhile. The side of the
 * A/B pair that is not on show waits in hidden_, which Copy overwrites and swapAB() exchanges.
 */
#include "OndrelGateEditor.h"

#include "CreditsButton.h"
#include "CreditsOverlay.h"
#include "FlatButton.h"
#include "FlatCheckBox.h"
#include "FlatDropdown.h"
#include "FlatRegion.h"
#include "FlatVFader.h"
#include "GatePresets.h"
#include "Knob.h"
#include "LegibleText.h"
#include "Material.h"
#include "OndrelGatePlugin.h"
#include "OutMeter.h"
#include "ParamBinding.h"
#include "RefLabel.h"
#include "ThresholdFader.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace zdg {
namespace {

using zdpui::scaledPx;

// Stored through uiScaleRef() in the constructor and also multiplied straight into the knob
// diameters, so both uses follow a change made here.
constexpr double kUiScale = 0.85;
// Meters fall by 24 dB per second whatever the tick.
constexpr double kFallDbPerMs = 0.024;

int px(double n)
{
    return scaledPx(n);
}

// There is no range check: id must be below kParamCount. The row belongs to a constant table that
// lives as long as the program, so a control may keep the reference.
const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return paramTable()[id];
}

QString millis(float v)
{
    return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(v), 1));
}

// -80 is the low end of the Range row and must change with it. The word is only a label: the
// engine still applies a floor of -80 dB there.
QString rangeText(float v)
{
    return v <= -80.0f ? QStringLiteral("Shut") : QStringLiteral("%1 dB").arg(zdpui::fixedText(double(v), 1));
}

// -60 is the low end of the Wet and Dry rows, where the engine sets the gain to exactly zero, so
// "-inf" is literal. Change it together with the table.
QString mixText(float v)
{
    return v <= -60.0f ? QStringLiteral("-inf") : zdpui::fixedText(double(v), 1);
}

// A plain widget holding one layout, for the rows and cells of the cards.
template <typename Layout> QWidget* plainBox(QWidget* parent, Layout*& layout)
{
    auto* w = new QWidget(parent);
    // Building the layout on the widget installs it there and hands it to the widget to own. The
    // caller gets the pointer back through the reference to add its items and, where needed, its
    // own margins.
    layout = new Layout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    return w;
}

QColor accentOf(const QWidget* w)
{
    return zdpui::materialFrom(w->palette(), QColor()).accent;
}

// The knob colour of the gain and timing cards: the accent lightened by 14 %.
QColor knobTintOf(const QWidget* w)
{
    return zdpui::lighten(accentOf(w), 0.14);
}

} // namespace

OndrelGateEditor::OndrelGateEditor(OndrelGatePlugin* plugin, QWidget* parent) : FlatEffectEditor(plugin, parent)
{
    setObjectName(QStringLiteral("GateRoot"));
    // The scale goes in before any builder runs, because the builders fix their sizes as they go
    // and nothing here sizes them again.
    zdpui::uiScaleRef() = kUiScale;
    zdpui::keepBrightTextLegible(this);

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    root_->addWidget(buildHeader(), 0);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(buildParamsColumn(), 1);
    columns->addWidget(buildOutputColumn(), 0);
    root_->addLayout(columns, 1);

    refreshFromPlugin();
    // Fills hidden_ at opening, so that the first A/B press already has a side to exchange with.
    if (plugin_)
        snapshotTo(hidden_);

    // Started last of the steps that touch the controls: a tick writes to meter_ and threshold_
    // unchecked.
    startMeterTimer([this] { onTick(); });

    // The hint is read from the finished layout, so this has to follow every builder.
    setMinimumSize(sizeHint());
    resize(sizeHint());
    zdpui::isolateFromHostStyle(this);
}

OndrelGateEditor::~OndrelGateEditor() = default;

QWidget* OndrelGateEditor::buildHeader()
{
    const QColor accent = accentOf(this);
    auto* header = new zdpui::FlatRegion(0, this);
    header->setFixedHeight(px(53));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(px(16), 0, px(16), 0);
    bar->setSpacing(px(8));

    presets_ = new zdpui::flat::Dropdown(accent, header, zdpui::flat::Dropdown::Normal);
    presets_->setObjectName(QStringLiteral("presetSelector"));
    for (const ondrel::zdp::Preset& preset : kPresets)
        presets_->addItem(QString::fromUtf8(preset.name));
    presets_->setFixedSize(px(246), px(24));
    // Only the item's index is passed on, so the items must stay in the order of kPresets for an
    // index to mean the same preset.
    presets_->onSelect = [this](int i) { applyPreset(i); };
    bar->addWidget(presets_, 0, Qt::AlignVCenter);

    ab_ = new zdpui::flat::Button(QStringLiteral("A/B"), accent, header);
    ab_->setObjectName(QStringLiteral("abButton"));
    ab_->setCheckable(true);
    ab_->setPreferredWidth(px(63));
    ab_->onToggle = [this](bool showB) { swapAB(showB); };
    bar->addWidget(ab_, 0, Qt::AlignVCenter);

    auto* copy = new zdpui::flat::Button(QStringLiteral("Copy"), accent, header);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setPreferredWidth(px(86));
    copy->setToolTip(QStringLiteral("Copy A to B"));
    // Overwrites the hidden side with the current state. Until the next edit, the two sides then
    // hold the same settings.
    copy->onClick = [this] {
        if (plugin_)
            snapshotTo(hidden_);
    };
    bar->addWidget(copy, 0, Qt::AlignVCenter);

    bar->addStretch(1);

    auto* overlay = zdpui::attachCredits(
        this, zdpui::creditsForUid(QStringLiteral("ondrel.gate"), QStringLiteral("Ondrel Gate")), accent, nullptr);
    bar->addWidget(new zdpui::CreditsButton(overlay, accent, header), 0, Qt::AlignVCenter);

    outputTrim_ = new zdpui::Knob(row(kOutput), zdpui::Knob::Small, accent, header);
    // 28 x 0.85 = 23.8, rounded to a diameter of 24 pixels.
    outputTrim_->setDiameter(int(std::lround(28 * kUiScale)));
    outputTrim_->setBare(true);
    outputTrim_->setToolTip(QStringLiteral("Output trim"));
    outputTrim_->onChange = [this](uint32_t id, float v) { pushParam(id, v); };
    bar->addWidget(outputTrim_, 0, Qt::AlignVCenter);

    bar->addSpacing(px(8));

    on_ = new zdpui::flat::Button(QStringLiteral("ON"), accent, header);
    on_->setObjectName(QStringLiteral("onSwitch"));
    on_->setIcon(2);
    on_->setCheckable(true);
    // Checked before onToggle is assigned, so this starting state cannot call switchOn(). The
    // constructor's refresh then replaces it with the plug-in's own state.
    on_->setChecked(true);
    on_->onToggle = [this](bool on) { switchOn(on); };
    bar->addWidget(on_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* OndrelGateEditor::buildParamsColumn()
{
    auto* column = new zdpui::FlatRegion(1, this);
    // The terms are the threshold card, the gap beside it, and then the top card: three gaps, four
    // knobs and two side margins, 636 pixels before scaling. Each term is scaled by itself, as the
    // children are, so that rounding adds up the same way. sizeHint() repeats this sum.
    column->setFixedWidth(px(108) + px(4) + 3 * px(24) + 4 * px(90) + 2 * px(46));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildDetectorRow(), 0);
    layout->addWidget(buildCardBlock(), 1);
    layout->addWidget(buildOptionsRow(), 0);
    return column;
}

QWidget* OndrelGateEditor::buildDetectorRow()
{
    QHBoxLayout* layout = nullptr;
    QWidget* rowWidget = plainBox(this, layout);
    rowWidget->setFixedHeight(px(50));
    layout->setContentsMargins(px(24), 0, px(24), 0);
    layout->setSpacing(px(8));

    auto* label = new zdpui::RefLabel(QStringLiteral("Detector input"), rowWidget);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(label, 0, Qt::AlignVCenter);

    detector_ = new zdpui::flat::Dropdown(accentOf(this), rowWidget, zdpui::flat::Dropdown::Normal);
    detector_->setObjectName(QStringLiteral("detectorSelector"));
    // Each item carries the parameter value as its data: -1 for the main input, then 0 to 127 for
    // "Channel 1" to "Channel 128". Together they cover every whole value in the Detector row's
    // range.
    detector_->addItem(QStringLiteral("Main input L+R"), -1);
    for (int n = 1; n <= 128; ++n)
        detector_->addItem(QStringLiteral("Channel %1").arg(n), n - 1);
    // Wider than its 131 px where the family would elide an item.
    detector_->setFixedSize(std::max(px(131), detector_->sizeHint().width()), px(24));
    zdpui::tagAutomatable(detector_, row(kDetector));
    // The value sent is the item's data, not its index: picking index 5, "Channel 5", sends 4.
    detector_->onSelect = [this](int i) {
        const bool inList = i >= 0 && i < detector_->items.size();
        pushParam(kDetector, inList ? float(detector_->items[i].data.toInt()) : 0.0f);
    };
    layout->addWidget(detector_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return rowWidget;
}

QWidget* OndrelGateEditor::buildCardBlock()
{
    QHBoxLayout* layout = nullptr;
    QWidget* block = plainBox(this, layout);
    layout->setSpacing(px(4));
    layout->addWidget(buildThresholdCard(), 0);
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(px(4));
    // The top card takes the height it needs; the stretch factor gives spare height to the cards
    // below.
    stack->addWidget(buildTopCard(), 0);
    stack->addWidget(buildBottomCards(), 1);
    layout->addLayout(stack, 1);
    return block;
}

QWidget* OndrelGateEditor::buildThresholdCard()
{
    auto* card = new zdpui::FlatRegion(2, this);
    card->setFixedWidth(px(108));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(px(22), px(24), px(22), px(24));
    layout->setSpacing(0);

    threshold_ = new zdpui::ThresholdFader(card);
    threshold_->setObjectName(QStringLiteral("thresholdFader"));
    threshold_->setFixedWidth(px(64));
    // The knobs get their limits from a table row, but this fader is given numbers. Range and
    // default must be kept equal to the Threshold row.
    threshold_->setRange(-60.0f, 0.0f);
    threshold_->defaultValue = -40.0f;
    // The fall is set per tick, so it has to be derived from the interval to keep the same speed:
    // a 50 ms tick would give 50 x 0.024 = 1.2 dB. onTick() uses it for the level and for the gain
    // reduction.
    threshold_->fallPerTick = float(interval_ * kFallDbPerMs);
    zdpui::tagAutomatable(threshold_, row(kThreshold));
    threshold_->onChange = [this](float v) { pushParam(kThreshold, v); };
    layout->addWidget(threshold_, 1, Qt::AlignHCenter);
    return card;
}

zdpui::Knob* OndrelGateEditor::makeKnob(uint32_t id, const QColor& colour, QWidget* parent)
{
    auto* knob = new zdpui::Knob(row(id), zdpui::Knob::Large, colour, parent);
    // 72 x 0.85 = 61.2, rounded to 61 pixels. The fixed width below is larger and is the one the
    // column's width counts on.
    knob->setDiameter(int(std::lround(72 * kUiScale)));
    knob->setFixedWidth(px(90));
    // The knob reports its own id, so one handler serves every knob made here.
    knob->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
    return knob;
}

zdpui::flat::CheckBox* OndrelGateEditor::makeCheckBox(uint32_t id, const QString& label, QWidget* parent)
{
    auto* box = new zdpui::flat::CheckBox(label, accentOf(this), parent);
    zdpui::tagAutomatable(box, row(id));
    // The box reports only its state, so the id is captured by value. It sends exactly 0 or 1, and
    // refreshFromPlugin() splits the two at 0.5.
    box->onToggle = [this, id](bool checked) { pushParam(id, checked ? 1.0f : 0.0f); };
    return box;
}

QWidget* OndrelGateEditor::buildTopCard()
{
    auto* card = new zdpui::FlatRegion(2, this);
    card->setMinimumHeight(px(199));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(px(46), px(26), px(46), px(26));
    layout->setSpacing(px(24));
    const QColor tint = knobTintOf(this);

    // One cell of the card: a knob and, if wanted, a check box below it. The knob is a reference
    // to the editor's member and the box a pointer to one, so the loop fills the members in and a
    // null box can mean there is none.
    struct Column {
        zdpui::Knob*& knob;
        uint32_t id;
        std::function<QString(float)> text;
        bool logarithmic;
        zdpui::flat::CheckBox** box;
        uint32_t boxId;
        const char* boxLabel;
    };
    // Listed from left to right as on screen. Attack and Release span several decades and get a
    // logarithmic scale; Hold starts at 0 and Range is negative, which such a scale cannot show.
    // Hold has no box, so its box id of 0 is never read.
    const Column columns[] = {
        {attack_, kAttack, millis, true, &soft_, kSoft, "Soft"},
        {hold_, kHold, millis, false, nullptr, 0, nullptr},
        {release_, kRelease, millis, true, &auto_, kAuto, "Auto"},
        {range_, kRange, rangeText, false, &duck_, kDuck, "Duck"},
    };
    for (const Column& c : columns) {
        QVBoxLayout* cellLayout = nullptr;
        QWidget* cell = plainBox(card, cellLayout);
        cellLayout->setSpacing(px(8));
        c.knob = makeKnob(c.id, tint, cell);
        c.knob->textFn = c.text;
        c.knob->setLogarithmic(c.logarithmic);
        cellLayout->addWidget(c.knob, 0, Qt::AlignHCenter);
        if (c.box) {
            *c.box = makeCheckBox(c.boxId, QString::fromUtf8(c.boxLabel), cell);
            cellLayout->addWidget(*c.box, 0, Qt::AlignHCenter);
        } else {
            cellLayout->addStretch(1);
        }
        layout->addWidget(cell, 0, Qt::AlignTop);
    }
    // An explicit minimum overrides the layout's: keep it no less than what
    // the knobs and check boxes need.
    card->setMinimumHeight(std::max(px(199), card->minimumSizeHint().height()));
    return card;
}

QWidget* OndrelGateEditor::buildBottomCards()
{
    QHBoxLayout* layout = nullptr;
    QWidget* pair = plainBox(this, layout);
    layout->setSpacing(px(4));

    // Builds a card with two knobs and writes them into the members passed by reference. Those
    // members may be used only after the call, which is why the text and scale settings follow it
    // below. Equal stretch lets both cards share the width.
    auto card = [&](zdpui::Knob*& first, uint32_t firstId, zdpui::Knob*& second, uint32_t secondId,
                    const QColor& colour) {
        auto* region = new zdpui::FlatRegion(2, pair);
        region->setMinimumHeight(px(171));
        auto* cardLayout = new QHBoxLayout(region);
        cardLayout->setContentsMargins(px(32), px(24), px(32), px(24));
        cardLayout->setSpacing(px(16));
        first = makeKnob(firstId, colour, region);
        second = makeKnob(secondId, colour, region);
        cardLayout->addWidget(first, 0, Qt::AlignTop);
        cardLayout->addWidget(second, 0, Qt::AlignTop);
        layout->addWidget(region, 1);
    };
    card(hysteresis_, kHysteresis, preOpen_, kPreOpen, knobTintOf(this));
    preOpen_->textFn = millis;
    card(lowpass_, kLowpass, highpass_, kHighpass, zdpui::velto::kBandBlue);
    // Both corners run from 20 to 24000 Hz, about three decades, so a linear knob would squeeze
    // the low frequencies into a sliver of its travel.
    lowpass_->setLogarithmic(true);
    highpass_->setLogarithmic(true);
    return pair;
}

QWidget* OndrelGateEditor::buildOptionsRow()
{
    QHBoxLayout* layout = nullptr;
    QWidget* rowWidget = plainBox(this, layout);
    rowWidget->setFixedHeight(px(50));
    layout->setContentsMargins(px(24), 0, px(24), 0);
    layout->setSpacing(px(40));
    // This stretch and its twin after the boxes share the spare width and keep the group centred.
    layout->addStretch(1);
    rmsDetect_ = makeCheckBox(kRmsDetect, QStringLiteral("RMS detect"), rowWidget);
    previewFilter_ = makeCheckBox(kPreviewFilter, QStringLiteral("Preview filter"), rowWidget);
    stereoLink_ = makeCheckBox(kStereoLink, QStringLiteral("Stereo link"), rowWidget);
    for (QWidget* box :
         {static_cast<QWidget*>(rmsDetect_), static_cast<QWidget*>(previewFilter_), static_cast<QWidget*>(stereoLink_)})
        layout->addWidget(box, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return rowWidget;
}

QWidget* OndrelGateEditor::buildOutputColumn()
{
    const QColor accent = accentOf(this);
    auto* column = new zdpui::FlatRegion(1, this);
    // Before scaling, the contents fill this exactly: margins 2 x 24, meter 44, gap 16, and two
    // faders of 44 with 2 between them make 198.
    column->setFixedWidth(px(198));
    auto* layout = new QHBoxLayout(column);
    layout->setContentsMargins(px(24), px(24), px(24), px(24));
    layout->setSpacing(px(16));

    meter_ = new zdpui::OutMeter(column);
    meter_->setObjectName(QStringLiteral("outMeter"));
    meter_->caption = QStringLiteral("Out");
    meter_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    meter_->setFixedWidth(px(44));
    meter_->fall = float(interval_ * kFallDbPerMs);
    layout->addWidget(meter_);

    auto* faders = new QHBoxLayout;
    faders->setContentsMargins(0, 0, 0, 0);
    faders->setSpacing(px(2));
    auto fader = [&](uint32_t id, const QString& caption) {
        auto* f = new zdpui::flat::VFader(row(id), accent, column);
        f->caption = caption;
        f->update();
        f->setFixedWidth(px(44));
        f->textFn = mixText;
        // Captures only this. The callback outlives the function, whose locals the enclosing
        // lambda holds by reference.
        f->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
        faders->addWidget(f);
        return f;
    };
    wet_ = fader(kWet, QStringLiteral("Wet"));
    dry_ = fader(kDry, QStringLiteral("Dry"));
    layout->addLayout(faders);
    layout->addStretch(1);
    return column;
}

// Loads all 19 parameters into their controls. A new parameter needs a line here too, or its
// control will keep a stale value after a preset or an A/B swap.
void OndrelGateEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    // Marks the setter calls below as a load rather than edits by the user. Do not return between
    // here and the reset at the end, or the flag would stay set.
    refreshing_ = true;
    const auto value = [this](uint32_t id) { return plugin_->getParameter(id); };
    threshold_->setValue(value(kThreshold));
    // Each knob carries its id in its row, so the list needs no ids beside it.
    for (zdpui::Knob* knob :
         {attack_, hold_, release_, range_, hysteresis_, preOpen_, lowpass_, highpass_, outputTrim_})
        knob->setValue(value(knob->info.id));
    wet_->setValue(value(kWet));
    dry_->setValue(value(kDry));
    const std::pair<zdpui::flat::CheckBox*, uint32_t> boxes[] = {{soft_, kSoft},
                                                                 {auto_, kAuto},
                                                                 {duck_, kDuck},
                                                                 {rmsDetect_, kRmsDetect},
                                                                 {previewFilter_, kPreviewFilter},
                                                                 {stereoLink_, kStereoLink}};
    for (const auto& [box, id] : boxes)
        box->setChecked(value(id) >= 0.5f);
    // Cut to a whole number in the same way as the engine's sidechainSource(), so the selector
    // names the channel that is in use. A value of 4 finds the item "Channel 5".
    const int source = int(std::trunc(value(kDetector)));
    // If no item matches, the selector shows the first one, the main input.
    int entry = 0;
    for (int i = 0; i < detector_->items.size(); ++i)
        if (detector_->items[i].data.toInt() == source) {
            entry = i;
            break;
        }
    detector_->setCurrentIndex(entry);
    // The on switch's state is the plug-in's: a load or a preset ends it.
    on_->setChecked(plugin_->switchedOn());
    refreshing_ = false;
}

// bShown_ follows the button only when the exchange reports success, so it keeps naming the side
// that is really loaded.
void OndrelGateEditor::swapAB(bool showB)
{
    if (exchangeSides(hidden_))
        bShown_ = showB;
}

void OndrelGateEditor::switchOn(bool on)
{
    if (!plugin_)
        return;
    plugin_->setSwitchedOn(on);
    // Reads everything back, so the button and the controls show what the plug-in holds after the
    // switch rather than what was clicked.
    refreshFromPlugin();
}

void OndrelGateEditor::onTick()
{
    if (!plugin_)
        return;
    const GateMeters m = plugin_->dsp().meters();
    // The peaks go over as linear values; this meter was given its own fall per tick when it was
    // built.
    meter_->setPeaks(m.outputPeakL, m.outputPeakR);
    const float fall = threshold_->fallPerTick;
    const float v = m.detectorDb;
    // Rises at once, then falls by at most one step per tick and never below the reading. With a
    // step of 1.2, a level of -20 goes to -21.2 if the reading is -50, but to -20.5 if it is
    // -20.5.
    threshold_->level = v > threshold_->level ? v : std::max(threshold_->level - fall, v);
    const float r = m.gainReductionDb;
    // The same rule for the reduction, which is a positive number of dB: from 12 with a reading of
    // 0 it goes to 10.8.
    threshold_->gainReduction = r > threshold_->gainReduction ? r : std::max(threshold_->gainReduction - fall, r);
    // Level and reduction are written as plain fields, which repaints nothing, so the redraw is
    // asked for once after both.
    threshold_->update();
}

QSize OndrelGateEditor::sizeHint() const
{
    // The layout's own minimum is preferred because it allows for contents that need more room
    // than the design, such as a widened detector list.
    const QSize laidOut = root_ ? root_->minimumSize() : QSize();
    if (laidOut.width() > 0 && laidOut.height() > 0)
        return laidOut;
    // Used while there is no layout or it is still empty. Before scaling it comes to 834 x 527:
    // both columns side by side, and the header, detector row, cards with their gap, and options
    // row stacked.
    return {px(108) + px(4) + px(198) + 3 * px(24) + 4 * px(90) + 2 * px(46), px(53 + 50 + 199 + 4 + 171 + 50)};
}

} // namespace zdg
