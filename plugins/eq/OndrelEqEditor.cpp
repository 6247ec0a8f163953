/*
 * Builds the equaliser's window and keeps its controls and the plugin's parameters in step in both
 * directions. Single edits go through pushParam(), which hands the value to the plugin and records
 * it in shown_; changes from elsewhere are found by the timer, which compares the plugin's values
 * with shown_ and calls refreshFromPlugin() on a difference. The builders must have created their
 * controls before the first refresh or band selection, since both reach into them. The plugin
 * pointer may be null from the start or become null in detachFromPlugin(), after which edits and
 * refreshes do nothing.
 */
#include "OndrelEqEditor.h"

#include "AnalyserInterval.h"
#include "Credits.h"
#include "CreditsOverlay.h"
#include "EqCurveView.h"
#include "FlatButton.h"
#include "FlatCheckBox.h"
#include "FlatDropdown.h"
#include "FlatIconButton.h"
#include "FlatRegion.h"
#include "FlatVFader.h"
#include "HostPalette.h"
#include "Knob.h"
#include "LegibleText.h"
#include "Logo.h"
#include "Material.h"
#include "OndrelEqPlugin.h"
#include "ParamBinding.h"
#include "ParamSnapshot.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <cmath>

namespace zdq {

using zdpui::scaledPx;

namespace {

// The same colour as band 3 in the band table, the band the constructor selects. It is a starting
// value: selectBand() gives the selector and the power button the selected band's colour.
const QColor kBandCardGreen(0x2D, 0xCC, 0x70);

const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return paramTable()[id];
}

// Passing w installs the box as that widget's layout, so call this once per widget.
QBoxLayout* boxOf(QWidget* w, QBoxLayout::Direction dir, int left, int top, int right, int bottom, int spacing)
{
    auto* box = new QBoxLayout(dir, w);
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(spacing);
    return box;
}

// Made without a parent: the result must be added to another layout, which then owns it and places
// its items.
QBoxLayout* bareBox(QBoxLayout::Direction dir, int spacing)
{
    auto* box = new QBoxLayout(dir);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

// The accent of the whole editor: the palette's highlight.
QColor accentOf(const QWidget* w)
{
    return zdpui::materialFrom(w->palette(), QColor()).accent;
}

} // namespace

OndrelEqEditor::OndrelEqEditor(OndrelEqPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName(QStringLiteral("EqRoot"));
    // Set before the builders run, because they work out their fixed sizes once, through
    // scaledPx().
    zdpui::uiScaleRef() = 0.85;
    zdpui::keepBrightTextLegible(this);

    view_ = new EqCurveView(plugin_ ? &plugin_->engine() : nullptr, this);
    view_->setObjectName(QStringLiteral("curve"));
    if (plugin_)
        view_->analyser = &plugin_->analyser();
    // Edits made on the curve take their own path, because the knob for the same value has to
    // follow them.
    connect(view_, &EqCurveView::bandEdited, this,
            [this](int band, uint32_t id, float value) { onNodeEdited(band, id, value); });
    connect(view_, &EqCurveView::bandSelected, this, [this](int band) { selectBand(band); });

    auto* root = boxOf(this, QBoxLayout::TopToBottom, 0, 0, 0, 0, 0);
    root->addWidget(buildHeader());
    // At the scale of 0.85 this rounds to 1; the lower bound keeps a one-pixel margin for scales
    // that would round to 0.
    const int side = std::max(1, int(std::lround(zdpui::uiScaleRef())));
    auto* body = bareBox(QBoxLayout::LeftToRight, 0);
    body->setContentsMargins(side, 0, side, 0);
    auto* main = bareBox(QBoxLayout::TopToBottom, 0);
    main->addWidget(view_, 1);
    main->addWidget(buildDetails());
    main->addWidget(buildOptions());
    body->addLayout(main, 1);
    body->addWidget(buildGainColumn(), 0);
    root->addLayout(body, 1);

    // The refresh fills shown_ and the controls, then band 3 is selected to set the page and the
    // switches. The snapshot comes last and gives the A/B slot the state the editor opened with,
    // so the first toggle has something to go back to.
    refreshFromPlugin();
    selectBand(3);
    if (plugin_)
        snapshotTo(abSlot_);

    timer_ = new QTimer(this);
    // Qt's default coarse timer may be off by about 5 % of the interval; the precise one aims at
    // millisecond accuracy, which keeps the redraws even.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { onTick(); });
    timer_->start(analyserIntervalMs());

    zdpui::isolateFromHostStyle(this);
    // Never below what the curve, the band card and the options need: a
    // squeezed layout slid the card over the curve's frequency axis.
    setMinimumSize(QSize(scaledPx(746), scaledPx(461)).expandedTo(layout()->totalMinimumSize()));
    resize(sizeHint());
}

OndrelEqEditor::~OndrelEqEditor()
{
    // An editor that was detached earlier has a null pointer here and must not call back into the
    // plugin.
    if (plugin_)
        plugin_->editorDestroyed(this);
}

QWidget* OndrelEqEditor::buildHeader()
{
    const QColor accent = accentOf(this);
    auto* header = new zdpui::FlatRegion(0, this);
    header->setFixedHeight(scaledPx(53));
    auto* box = boxOf(header, QBoxLayout::LeftToRight, scaledPx(16), 0, scaledPx(16), 0, scaledPx(8));

    presets_ = new zdpui::flat::Dropdown(accent, header, zdpui::flat::Dropdown::Normal);
    presets_->setObjectName(QStringLiteral("presets"));
    presets_->placeholder = QStringLiteral("Custom");
    presets_->setFixedSize(scaledPx(246), scaledPx(24));
    // Items are added in table order, so an item's index is the preset row that applyPreset() and
    // showMatchingPreset() use.
    for (const EqPreset& preset : presetTable())
        presets_->addItem(QString::fromUtf8(preset.name));
    presets_->onSelect = [this](int index) { applyPreset(index); };

    abButton_ = new zdpui::flat::Button(QStringLiteral("A/B"), accent, header);
    abButton_->setObjectName(QStringLiteral("ab"));
    abButton_->setCheckable(true);
    abButton_->setPreferredWidth(scaledPx(63));
    // The button's state is ignored: toggleAB() swaps the live values with the slot, which is the
    // same action in both directions.
    abButton_->onToggle = [this](bool) { toggleAB(); };

    auto* copy = new zdpui::flat::Button(QStringLiteral("Copy"), accent, header);
    copy->setObjectName(QStringLiteral("copy"));
    copy->setPreferredWidth(scaledPx(86));
    // Overwrites the slot with the live values, so the next A/B toggle changes nothing until a
    // parameter is edited again.
    copy->onClick = [this] {
        if (plugin_)
            snapshotTo(abSlot_);
    };

    logo_ = new zdpui::Logo(QStringLiteral(":/resources/ondrel-equalizer-lockup.svg"), header);
    logo_->setLogoHeight(scaledPx(41));
    logo_->setTintMode(2);
    zdpui::attachCredits(this, zdpui::creditsForUid(QStringLiteral("ondrel.eq"), QStringLiteral("Ondrel EQ")), accent,
                         logo_);

    outputKnob_ = new zdpui::Knob(row(kOutput), zdpui::Knob::Small, accent, header);
    outputKnob_->setObjectName(QStringLiteral("outputKnob"));
    outputKnob_->setDiameter(std::max(8, scaledPx(28)));
    outputKnob_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    outputKnob_->setBare(true);
    outputKnob_->setToolTip(QStringLiteral("Output trim"));
    outputKnob_->onChange = [this](uint32_t id, float v) { pushParam(id, v); };

    onButton_ = new zdpui::flat::Button(QStringLiteral("ON"), accent, header);
    onButton_->setObjectName(QStringLiteral("on"));
    onButton_->setIcon(2);
    onButton_->setCheckable(true);
    onButton_->setChecked(true);
    onButton_->setPreferredWidth(scaledPx(56));
    // Attached after setChecked(true) above, so the button's starting state cannot reach
    // switchAll() and write parameters.
    onButton_->onToggle = [this](bool on) { switchAll(on); };

    box->addWidget(presets_, 0, Qt::AlignVCenter);
    box->addWidget(abButton_, 0, Qt::AlignVCenter);
    box->addWidget(copy, 0, Qt::AlignVCenter);
    box->addStretch(1);
    box->addWidget(logo_, 0, Qt::AlignVCenter);
    box->addSpacing(scaledPx(8));
    box->addWidget(outputKnob_, 0, Qt::AlignVCenter);
    box->addSpacing(scaledPx(16));
    box->addWidget(onButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* OndrelEqEditor::buildDetails()
{
    // Lays out the band card: the selector on top, below it the stack of band pages and a column
    // of buttons shared by the pages. The buttons read selected_ when clicked, so they act on the
    // band shown at that moment.
    const zdpui::Material m = zdpui::materialFrom(palette(), QColor());
    auto* card = new zdpui::FlatRegion(2, this);
    card->setFixedHeight(scaledPx(178));
    auto* box = boxOf(card, QBoxLayout::TopToBottom, 0, 0, 0, 0, 0);

    bandSelector_ = new zdpui::SegmentedControl(kBandCardGreen, card);
    bandSelector_->setObjectName(QStringLiteral("bands"));
    for (int i = 0; i < kBandCount; ++i)
        bandSelector_->addItem(QString::number(i + 1), i);
    bandSelector_->onChange = [this](int i) {
        if (i >= 0 && i < kBandCount)
            selectBand(kTabOrder[i]);
    };
    auto* selectorRow = bareBox(QBoxLayout::LeftToRight, 0);
    selectorRow->addStretch(1);
    selectorRow->addWidget(bandSelector_);
    selectorRow->addStretch(1);
    box->addLayout(selectorRow);

    auto* lower = bareBox(QBoxLayout::LeftToRight, 0);
    lower->setContentsMargins(scaledPx(26), scaledPx(16), scaledPx(24), scaledPx(16));
    pages_ = new QStackedWidget(card);
    // Pages are added in band order because selectBand() uses the band number as the page index.
    // pages_ must exist by now, as buildBandPage() makes it the parent of the page.
    for (int b = 0; b < kBandCount; ++b)
        pages_->addWidget(buildBandPage(b));
    lower->addWidget(pages_, 1);

    enableButton_ = new zdpui::flat::IconButton(zdpui::flat::IconButton::Power, kBandCardGreen, card);
    enableButton_->setObjectName(QStringLiteral("enableBand"));
    enableButton_->checkable = true;
    enableButton_->setToolTip(QStringLiteral("Enable this band"));
    enableButton_->onToggle = [this](bool on) { pushParam(bandParam(selected_, kOn), on ? 1.0f : 0.0f); };

    auto* engage = new zdpui::flat::IconButton(zdpui::flat::IconButton::Plus, m.brightText, card);
    engage->setObjectName(QStringLiteral("engageBand"));
    engage->setToolTip(QStringLiteral("Engage the next unused band"));
    engage->onClick = [this] { engageNextBand(); };

    auto* disengage = new zdpui::flat::IconButton(zdpui::flat::IconButton::Cross, m.mutedText, card);
    disengageButton_ = disengage;
    disengage->setObjectName(QStringLiteral("disengageBand"));
    disengage->iconSize = 14;
    disengage->setToolTip(QStringLiteral("Disengage this band"));
    disengage->onClick = [this] {
        // pushParam() records the new value as shown, so no tick would refresh for it; the
        // explicit refresh brings the switches and the ON button up to date.
        pushParam(bandParam(selected_, kOn), 0.0f);
        refreshFromPlugin();
    };

    auto* buttons = bareBox(QBoxLayout::TopToBottom, 0);
    buttons->addWidget(enableButton_, 0, Qt::AlignHCenter);
    buttons->addStretch(1);
    buttons->addWidget(engage, 0, Qt::AlignHCenter);
    buttons->addStretch(1);
    buttons->addWidget(disengage, 0, Qt::AlignHCenter);
    lower->addLayout(buttons);
    box->addLayout(lower, 1);
    // The card's height, or what the band knobs need where it is more.
    card->setFixedHeight(std::max(scaledPx(178), box->minimumSize().height()));
    return card;
}

// Builds one band's page and stores its controls in bands_. A cut band gets Freq and Slope knobs,
// the others Freq, Gain and Q; code that walks the controls therefore tests a knob for null before
// using it.
QWidget* OndrelEqEditor::buildBandPage(int band)
{
    const BandSpec& spec = bandSpecs()[size_t(band)];
    const QColor colour = bandColour(band);
    auto* page = new QWidget(pages_);
    auto* box = boxOf(page, QBoxLayout::LeftToRight, 0, 0, 0, 0, 0);
    BandControls& controls = bands_[size_t(band)];

    auto* shape = new zdpui::flat::Dropdown(colour, page, zdpui::flat::Dropdown::Large);
    shape->showBell = true;
    shape->setFixedSize(scaledPx(142), scaledPx(32));
    // The item's data holds the Shape value, since the index alone does not: item 1 means shape 1
    // on band 1 but shape 2 on band 5. The other bands get a single item and no handler, so their
    // dropdown cannot change Shape.
    if (spec.mayBeShelf) {
        shape->addItem(QStringLiteral("Band"), int(kBell));
        shape->addItem(QStringLiteral("Shelf"), spec.defaultShape);
        zdpui::tagAutomatable(shape, row(bandParam(band, kShape)));
        shape->onSelect = [this, band, shape](int index) {
            if (index >= 0 && index < shape->items.size())
                pushParam(bandParam(band, kShape), float(shape->items.at(index).data.toInt()));
        };
    } else if (spec.isCut) {
        shape->addItem(spec.defaultShape == kHighPass ? QStringLiteral("High Pass") : QStringLiteral("Low Pass"),
                       spec.defaultShape);
    } else {
        shape->addItem(QStringLiteral("Band"), int(kBell));
    }
    controls.shape = shape;
    box->addWidget(shape, 0, Qt::AlignVCenter);
    box->addStretch(1);

    // The row passed in carries the id, and the knob reports it with the value, so one handler
    // fits them all. That handler captures this alone because it outlives the locals makeKnob
    // refers to.
    const auto makeKnob = [&](ParamOffset offset, const char* caption) {
        auto* knob = new zdpui::Knob(row(bandParam(band, offset)), zdpui::Knob::Large, colour, page);
        knob->setDiameter(std::max(8, scaledPx(72)));
        knob->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        knob->setCaption(QString::fromLatin1(caption));
        knob->onChange = [this](uint32_t id, float v) { pushParam(id, v); };
        return knob;
    };
    auto* knobs = bareBox(QBoxLayout::LeftToRight, scaledPx(16));
    controls.freq = makeKnob(kFreq, "Freq");
    controls.freq->setLogarithmic(true);
    knobs->addWidget(controls.freq, 0, Qt::AlignTop);
    if (spec.isCut) {
        // Slope is the number of sections less one: 0 reads 12 dB/oct and 3 reads 48 dB/oct. The
        // text rounds first, so 1.4 during a drag reads 24.
        controls.slope = makeKnob(kSlope, "Slope");
        // Each section adds 12 dB per octave.
        controls.slope->textFn = [](float v) { return QStringLiteral("%1 dB/oct").arg(12 * (std::lround(v) + 1)); };
        knobs->addWidget(controls.slope, 0, Qt::AlignTop);
    } else {
        controls.gain = makeKnob(kGain, "Gain");
        controls.q = makeKnob(kQ, "Q");
        knobs->addWidget(controls.gain, 0, Qt::AlignTop);
        knobs->addWidget(controls.q, 0, Qt::AlignTop);
    }
    box->addLayout(knobs);
    box->addStretch(1);
    box->addSpacing(scaledPx(116));
    return page;
}

QWidget* OndrelEqEditor::buildOptions()
{
    const QColor accent = accentOf(this);
    auto* strip = new zdpui::FlatRegion(0, this);
    strip->setFixedHeight(scaledPx(50));
    auto* box = boxOf(strip, QBoxLayout::LeftToRight, scaledPx(62), 0, scaledPx(62), 0, 0);

    // Ties a checkbox to one bool of the curve view through a member pointer. The checked argument
    // sets the box but not the view, so it must match the flag's initial value there: with a box
    // checked over a false flag, the first click would arrive as false, equal the flag and do
    // nothing.
    const auto makeCheck = [&](const char* text, bool checked, bool EqCurveView::*flag, bool dropsGrid) {
        auto* check = new zdpui::flat::CheckBox(QString::fromLatin1(text), accent, strip);
        check->setChecked(checked);
        check->onToggle = [this, flag, dropsGrid](bool on) {
            if (view_->*flag == on)
                return;
            view_->*flag = on;
            // Set for the grid option alone, the one that has to drop the view's layer before the
            // repaint.
            if (dropsGrid)
                view_->layer.drop();
            view_->update();
        };
        return check;
    };
    showGrid_ = makeCheck("Show grid", true, &EqCurveView::showGrid, true);
    showSpectrum_ = makeCheck("Show spectrum", true, &EqCurveView::showSpectrum, false);
    showFills_ = makeCheck("Show band fills", true, &EqCurveView::showBandFills, false);
    freeze_ = makeCheck("Freeze spectrum", false, &EqCurveView::freezeSpectrum, false);
    QWidget* const checks[] = {showGrid_, showSpectrum_, showFills_, freeze_};
    // Stretches go between the boxes and not before the first: four boxes, three equal gaps.
    for (size_t i = 0; i < std::size(checks); ++i) {
        if (i > 0)
            box->addStretch(1);
        box->addWidget(checks[i], 0, Qt::AlignVCenter);
    }
    return strip;
}

QWidget* OndrelEqEditor::buildGainColumn()
{
    auto* column = new zdpui::FlatRegion(1, this);
    column->setFixedWidth(scaledPx(67));
    auto* box = boxOf(column, QBoxLayout::TopToBottom, 0, scaledPx(24), 0, scaledPx(25), 0);
    // Edits the same parameter as the header's output knob; pushParam() sets both controls
    // whichever of them was moved.
    outputFader_ = new zdpui::flat::VFader(row(kOutput), accentOf(this), column);
    outputFader_->setObjectName(QStringLiteral("outputFader"));
    outputFader_->caption = QStringLiteral("Gain");
    outputFader_->textFn = [](float v) { return QStringLiteral("%1").arg(zdpui::fixedText(double(v), 1)); };
    outputFader_->onChange = [this](uint32_t id, float v) { pushParam(id, v); };
    box->addWidget(outputFader_, 1, Qt::AlignHCenter);
    return column;
}

// Reads 0 without a plugin, so callers such as showBandSwitches() can run in an editor that has
// none.
float OndrelEqEditor::value(uint32_t id) const
{
    return plugin_ ? plugin_->getParameter(id) : 0.0f;
}

void OndrelEqEditor::selectBand(int band)
{
    if (band < 0 || band >= kBandCount)
        return;
    // Set before the rest, because showBandSwitches() below reads selected_ to find the band whose
    // On value it shows. No parameter is written here, and a band outside the table leaves the
    // selection as it was.
    selected_ = band;
    pages_->setCurrentIndex(band);
    bandSelector_->setCurrentIndex(band);
    bandSelector_->accent = bandColour(band);
    bandSelector_->update();
    enableButton_->accent = bandColour(band);
    // The host finds the band's switches under the mouse by their tags.
    zdpui::tagAutomatable(enableButton_, row(bandParam(band, kOn)));
    zdpui::tagAutomatable(disengageButton_, row(bandParam(band, kOn)));
    showBandSwitches();
    view_->setSelectedBand(band);
}

// Copies the plugin's whole state into the controls: the knobs, the shelf dropdowns, the output
// pair, the switches, the preset name and the curve.
void OndrelEqEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    // Recorded before the controls are set: a value that moves while this runs differs from its
    // record, and the next tick shows it.
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        shown_[id] = std::bit_cast<uint32_t>(value(id));
    bool anyOn = false;
    for (int b = 0; b < kBandCount; ++b) {
        const BandControls& c = bands_[size_t(b)];
        const std::pair<zdpui::Knob*, ParamOffset> knobs[] = {
            {c.freq, kFreq}, {c.gain, kGain}, {c.q, kQ}, {c.slope, kSlope}};
        // Knobs this band does not have are null and are skipped.
        for (const auto& [knob, offset] : knobs)
            if (knob)
                knob->setValue(value(bandParam(b, offset)));
        if (bandSpecs()[size_t(b)].mayBeShelf) {
            const int shape = int(std::lroundf(value(bandParam(b, kShape))));
            // A Shape value that matches no item, such as 3 on a shelf band, shows item 0, the
            // bell.
            int index = 0;
            for (int i = 0; i < c.shape->items.size(); ++i)
                if (c.shape->items.at(i).data.toInt() == shape)
                    index = i;
            c.shape->setCurrentIndex(index);
        }
        anyOn = anyOn || ondrel::zdp::isOn(value(bandParam(b, kOn)));
    }
    outputKnob_->setValue(value(kOutput));
    outputFader_->setValue(value(kOutput));
    // The ON button stays checked while at least one band is on, and is unchecked when the last
    // one goes off.
    onButton_->setChecked(anyOn);
    showBandSwitches();
    showMatchingPreset();
    view_->refreshCurve();
}

// Asks the plugin which row its values match and selects it. A negative answer means no row fits,
// and the dropdown shows none.
void OndrelEqEditor::showMatchingPreset()
{
    if (!plugin_)
        return;
    const int match = plugin_->matchingPreset();
    if (match < 0)
        presets_->showNone();
    else
        presets_->setCurrentIndex(match);
}

// Cuts the editor loose from the plugin while the widget itself lives on. With plugin_ null the
// handlers return early, and stopping the timer ends the polling.
void OndrelEqEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    view_->detach();
    if (timer_)
        timer_->stop();
}

// The path for a single edit from a control. It also renames the preset and redraws the curve, as
// one changed value can affect both.
void OndrelEqEditor::pushParam(uint32_t id, float v)
{
    if (!plugin_)
        return;
    // What goes into shown_ below is read back and not taken from v: the engine clamps and rounds,
    // so a Shape sent as 1.4 is held as 1, and recording 1.4 would make the next tick see a
    // change.
    plugin_->setParameterFromEditor(id, v);
    // Our own edit: the control shows it already, so no tick refreshes for it.
    if (id < uint32_t(kParamCount))
        shown_[id] = std::bit_cast<uint32_t>(value(id));
    if (id == kOutput) {
        outputKnob_->setValue(value(kOutput));
        outputFader_->setValue(value(kOutput));
    }
    showMatchingPreset();
    view_->refreshCurve();
}

void OndrelEqEditor::onNodeEdited(int band, uint32_t id, float v)
{
    pushParam(id, v);
    // Output is kept out because its id 42 gives 42 % 6 = 0 below and would be taken for a band's
    // On.
    if (band < 0 || band >= kBandCount || !plugin_ || id >= kOutput)
        return;
    const BandControls& c = bands_[size_t(band)];
    zdpui::Knob* knob = nullptr;
    // The remainder recovers the offset from the id: 14 % 6 = 2 is Gain. A band without that knob
    // leaves the pointer null.
    switch (id % kParamsPerBand) {
    case kFreq:
        knob = c.freq;
        break;
    case kGain:
        knob = c.gain;
        break;
    case kQ:
        knob = c.q;
        break;
    case kOn:
        if (band == selected_)
            showBandSwitches();
        break;
    default:
        break;
    }
    // Shows the value the plugin holds, which may differ from the one the curve sent.
    if (knob)
        knob->setValue(value(id));
}

void OndrelEqEditor::applyPreset(int index)
{
    // A row the plugin refuses leaves the controls as they are.
    if (!plugin_ || !plugin_->applyPreset(index))
        return;
    refreshFromPlugin();
}

// Without a plugin, out keeps what it held.
void OndrelEqEditor::snapshotTo(QList<float>& out) const
{
    if (plugin_)
        out = zdpui::paramSnapshot(*plugin_, kParamCount);
}

void OndrelEqEditor::restoreFrom(const QList<float>& values)
{
    if (plugin_ && zdpui::restoreParams(*plugin_, values, kParamCount))
        refreshFromPlugin();
}

void OndrelEqEditor::toggleAB()
{
    if (!plugin_)
        return;
    // The live values must be saved before the restore overwrites them. With X in the slot and Y
    // live, one toggle leaves X live and Y in the slot, and the next one swaps them back.
    QList<float> live;
    snapshotTo(live);
    // A slot that does not hold a full set of 43 values is not restored; it just takes the live
    // ones.
    if (abSlot_.size() == kParamCount)
        restoreFrom(abSlot_);
    abSlot_ = live;
}

// Off remembers which bands were on and switches them off; on brings back those bands and no
// others. The calls go straight to the plugin, so the preset match and the curve are worked out
// after the loop and not once per band, and the final refresh brings shown_ up to date.
void OndrelEqEditor::switchAll(bool on)
{
    if (!plugin_)
        return;
    if (!on) {
        bandMask_ = 0;
        for (int b = 0; b < kBandCount; ++b) {
            if (!ondrel::zdp::isOn(value(bandParam(b, kOn))))
                continue;
            // One bit per band, seven in all, so eight bits suffice. With bands 1 to 5 on, the
            // mask becomes 2 + 4 + 8 + 16 + 32 = 62.
            bandMask_ |= uint8_t(1u << b);
            plugin_->setParameterFromEditor(bandParam(b, kOn), 0.0f);
        }
    } else {
        for (int b = 0; b < kBandCount; ++b)
            if (bandMask_ & (1u << b))
                plugin_->setParameterFromEditor(bandParam(b, kOn), 1.0f);
    }
    view_->refreshCurve();
    refreshFromPlugin();
}

// The cross only disengages a band that is on: on an off band it is dimmed
// and takes no click, which would report the value the band holds.
void OndrelEqEditor::showBandSwitches()
{
    const bool on = ondrel::zdp::isOn(value(bandParam(selected_, kOn)));
    enableButton_->checked = on;
    enableButton_->update();
    // Taken from the palette anew on each call, so the dimming does not build up and a band that
    // is on gets the full colour back.
    QColor cross = zdpui::materialFrom(palette(), QColor()).mutedText;
    if (!on)
        cross.setAlphaF(0.35f);
    disengageButton_->accent = cross;
    disengageButton_->setEnabled(on);
    disengageButton_->update();
}

// Switches on the lowest-numbered band that is off and selects it, with its other values
// unchanged. From the defaults the first call engages band 0 and the second band 6; with the seven
// bands on it does nothing.
void OndrelEqEditor::engageNextBand()
{
    for (int b = 0; b < kBandCount; ++b) {
        if (ondrel::zdp::isOn(value(bandParam(b, kOn))))
            continue;
        // Pushed before the selection, so that the switches selectBand() shows already read the
        // band as on.
        pushParam(bandParam(b, kOn), 1.0f);
        selectBand(b);
        refreshFromPlugin();
        return;
    }
}

// The first difference is enough, because the refresh that follows reads all 43 values again.
bool OndrelEqEditor::pluginMoved() const
{
    // Compared as bits, so a value that is not a number refreshes once, not
    // on every tick.
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        if (std::bit_cast<uint32_t>(value(id)) != shown_[id])
            return true;
    return false;
}

void OndrelEqEditor::onTick()
{
    if (!plugin_)
        return;
    // A hidden editor skips the refresh and leaves shown_ as it was, so the first tick after it is
    // shown again catches up with what moved meanwhile.
    if (isVisible() && pluginMoved())
        refreshFromPlugin();
    // Requested on each tick, parameter change or not, because the spectrum moves with the audio.
    view_->update();
}

QSize OndrelEqEditor::sizeHint() const
{
    return {scaledPx(802), scaledPx(625)};
}

void OndrelEqEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    // The colour is read from the palette at paint time, so a new palette takes effect with the
    // next repaint.
    QPainter(this).fillRect(rect(), zdpui::materialFrom(palette(), QColor()).base);
}

void OndrelEqEditor::changeEvent(QEvent* event)
{
    zdpui::followHostPalette(this, event->type());
    // The base class still gets the event, so that Qt's own handling of style, font and palette
    // changes runs.
    QWidget::changeEvent(event);
}

} // namespace zdq
