/*
 * Builds the compressor's window from nested box layouts and keeps its controls in step with the
 * plug-in. The builders run first, because they fill the widget pointers that refreshFromPlugin
 * and onTick use without checking. A parameter edit goes from a widget's callback to pushParam;
 * the other way, refreshFromPlugin reads the plug-in's values into the widgets while refreshing_
 * is set. Meter readings take a third path, fetched from the engine on a timer. Fixed widths and
 * heights in the builders are meant to add up, so changing one usually means changing its
 * neighbours or paramsColumnWidth.
 */
#include "OndrelCompEditor.h"

#include "CompParams.h"
#include "CompPresets.h"
#include "CreditsButton.h"
#include "CreditsOverlay.h"
#include "FlatButton.h"
#include "FlatCheckBox.h"
#include "FlatDropdown.h"
#include "FlatRegion.h"
#include "FlatVFader.h"
#include "Knob.h"
#include "LegibleText.h"
#include "Material.h"
#include "OndrelCompPlugin.h"
#include "OutMeter.h"
#include "ParamBinding.h"
#include "RefLabel.h"
#include "ThresholdFader.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

namespace zdc {

using zdpui::scaledPx;

namespace {

// Shown as channels 1 to 128 but stored as 0 to 127, the upper limit in Detector's table row.
constexpr int kDetectorChannels = 128;
// The meters fall 24 dB per second whatever the tick interval.
constexpr double kFallDbPerMs = 24 * 0.001;

// Indexes the table directly, so it relies on row i holding id i and on id being below
// kParamCount.
const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return paramTable()[id];
}

// Switches travel as floats, so the halfway point decides: 0.5 counts as on, 0.49 as off.
bool isOn(float v)
{
    return v >= 0.5f;
}

QString ratioText(float v)
{
    const int decimals = std::abs(v - std::round(v)) < 0.05f ? 0 : 1;
    return QStringLiteral("%1:1").arg(zdpui::fixedText(double(v), decimals));
}

QString msText(float v)
{
    return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(v), 1));
}

// Zero, the bottom of the RMS size range, reads Peak instead of 0.0 ms.
QString rmsText(float v)
{
    return v <= 0 ? QStringLiteral("Peak") : msText(v);
}

// -60 is the bottom of the Wet and Dry ranges, so a fader pulled right down reads -inf, while
// -59.9 still shows as a number.
QString mixText(float v)
{
    return v <= -60 ? QStringLiteral("-inf") : QStringLiteral("%1").arg(zdpui::fixedText(double(v), 1));
}

// The knobs' second colour: the accent a little lighter, so knob arcs read
// softer than the accent-filled buttons beside them.
QColor tintOf(const QColor& accent)
{
    return zdpui::lighten(accent, 0.14);
}

// A gap of n unscaled pixels. No gap stays none: the kit's one-pixel floor
// would turn every flush edge into a seam and push the editor past its size.
int gapPx(int n)
{
    return n > 0 ? scaledPx(n) : 0;
}

// Constructing the layout with w installs it on w, so w must not have a layout yet. Margins and
// spacing are passed unscaled; gapPx scales them one by one.
QBoxLayout* boxOf(QWidget* w, QBoxLayout::Direction dir, int left, int top, int right, int bottom, int spacing)
{
    auto* box = new QBoxLayout(dir, w);
    box->setContentsMargins(gapPx(left), gapPx(top), gapPx(right), gapPx(bottom));
    box->setSpacing(gapPx(spacing));
    return box;
}

// Has no parent yet: the caller must pass it to addLayout, which takes ownership. Setting the
// spacing explicitly, even to 0, keeps it from inheriting the parent layout's.
QBoxLayout* bareBox(QBoxLayout::Direction dir, int spacing)
{
    auto* box = new QBoxLayout(dir);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(gapPx(spacing));
    return box;
}

// The threshold card, the gap beside it, then the top card: three gaps of 24 between four knob
// cells of 90, and two side margins of 46. Unscaled that is 108 + 4 + 72 + 360 + 92 = 636. Terms
// are scaled separately, as the layouts scale them, because rounding the total once could differ
// by a pixel or more from the sum of the rounded parts.
int paramsColumnWidth()
{
    return scaledPx(108) + scaledPx(4) + 3 * scaledPx(24) + 4 * scaledPx(90) + 2 * scaledPx(46);
}

} // namespace

OndrelCompEditor::OndrelCompEditor(OndrelCompPlugin* plugin, QWidget* parent) : FlatEffectEditor(plugin, parent)
{
    setObjectName(QStringLiteral("CompRoot"));
    // Has to come before the builders, which size their widgets through scaledPx.
    zdpui::uiScaleRef() = 0.85;
    zdpui::keepBrightTextLegible(this);

    auto* root = boxOf(this, QBoxLayout::TopToBottom, 0, 0, 0, 0, 0);
    root->addWidget(buildHeader());
    auto* body = bareBox(QBoxLayout::LeftToRight, 0);
    body->addWidget(buildParamsColumn(), 1);
    body->addWidget(buildOutputColumn(), 0);
    root->addLayout(body, 1);

    refreshFromPlugin();
    // Gives the hidden side a full set of values from the start, so the first A/B press has
    // something to exchange and both sides are equal until an edit is made. Without a plug-in the
    // list stays empty.
    if (plugin_)
        snapshotTo(hiddenSide_);

    startMeterTimer([this] { onTick(); });

    // sizeHint reads the finished layout, so these calls must follow its construction. The same
    // size serves as the minimum and as the opening size.
    setMinimumSize(sizeHint());
    resize(sizeHint());
    zdpui::isolateFromHostStyle(this);
}

// The child widgets are deleted by their Qt parents, so the raw pointers need no cleanup here.
OndrelCompEditor::~OndrelCompEditor() = default;

// Turns the fall rate into a step for one timer interval: at 16 ms it is 16 * 0.024 = 0.384 dB. A
// longer interval takes larger steps and falls at the same speed.
float OndrelCompEditor::fallPerTick() const
{
    return float(interval_ * kFallDbPerMs);
}

QWidget* OndrelCompEditor::buildHeader()
{
    const zdpui::Material m = zdpui::materialFrom(palette(), QColor());
    auto* header = new zdpui::FlatRegion(0, this);
    header->setFixedHeight(scaledPx(53));
    auto* box = boxOf(header, QBoxLayout::LeftToRight, 16, 0, 16, 0, 8);

    presets_ = new zdpui::flat::Dropdown(m.accent, header, zdpui::flat::Dropdown::Normal);
    presets_->setObjectName(QStringLiteral("presets"));
    presets_->setFixedSize(scaledPx(246), scaledPx(24));
    // Items are added in table order, so the index handed to onSelect is also the row in kPresets.
    for (const auto& preset : kPresets)
        presets_->addItem(QString::fromUtf8(preset.name));
    presets_->onSelect = [this](int index) { applyPreset(index); };

    abButton_ = new zdpui::flat::Button(QStringLiteral("A/B"), m.accent, header);
    abButton_->setObjectName(QStringLiteral("ab"));
    abButton_->setCheckable(true);
    abButton_->setPreferredWidth(scaledPx(63));
    // The new state is ignored, because pressing the button in and releasing it both mean the same
    // thing: exchange the live values with the hidden side.
    abButton_->onToggle = [this](bool) { exchangeSides(hiddenSide_); };

    auto* copy = new zdpui::flat::Button(QStringLiteral("Copy"), m.accent, header);
    copy->setObjectName(QStringLiteral("copy"));
    copy->setPreferredWidth(scaledPx(86));
    copy->setToolTip(QStringLiteral("Copy A to B"));
    // Overwrites the hidden side with the live values, whichever of the two is showing.
    copy->onClick = [this] {
        if (plugin_)
            snapshotTo(hiddenSide_);
    };

    // Attached to the editor itself, not to the header, and made before the credits button, which
    // takes it as an argument.
    auto* overlay = zdpui::attachCredits(
        this, zdpui::creditsForUid(QStringLiteral("ondrel.compressor"), QStringLiteral("Ondrel Compressor")), m.accent,
        nullptr);
    auto* credits = new zdpui::CreditsButton(overlay, m.accent, header);

    makeup_ = new zdpui::Knob(row(kMakeup), zdpui::Knob::Small, m.accent, header);
    makeup_->setDiameter(scaledPx(28));
    makeup_->setBare(true);
    makeup_->setToolTip(QStringLiteral("Make-up gain"));
    makeup_->onChange = [this](uint32_t id, float v) { pushParam(id, v); };

    onButton_ = new zdpui::flat::Button(QStringLiteral("ON"), m.accent, header);
    onButton_->setObjectName(QStringLiteral("on"));
    onButton_->setIcon(2);
    onButton_->setCheckable(true);
    // A starting state; with a plug-in present, refreshFromPlugin replaces it with the real one.
    // It is set before onToggle is assigned, so this call cannot reach switchOn.
    onButton_->setChecked(true);
    onButton_->onToggle = [this](bool on) { switchOn(on); };

    box->addWidget(presets_, 0, Qt::AlignVCenter);
    box->addWidget(abButton_, 0, Qt::AlignVCenter);
    box->addWidget(copy, 0, Qt::AlignVCenter);
    // Keeps presets, A/B and Copy at the left edge and pushes what follows to the right.
    box->addStretch(1);
    box->addWidget(credits, 0, Qt::AlignVCenter);
    box->addWidget(makeup_, 0, Qt::AlignVCenter);
    box->addSpacing(scaledPx(8));
    box->addWidget(onButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* OndrelCompEditor::buildParamsColumn()
{
    auto* column = new zdpui::FlatRegion(1, this);
    column->setFixedWidth(paramsColumnWidth());
    auto* box = boxOf(column, QBoxLayout::TopToBottom, 0, 0, 0, 0, 0);
    box->addWidget(buildDetectorRow());
    // The card block alone has a stretch factor, so it takes up extra height; the rows above and
    // below it have fixed heights.
    box->addWidget(buildCardBlock(), 1);
    box->addWidget(buildOptionsRow());
    return column;
}

QWidget* OndrelCompEditor::buildDetectorRow()
{
    const zdpui::Material m = zdpui::materialFrom(palette(), QColor());
    auto* rowWidget = new QWidget(this);
    rowWidget->setFixedHeight(scaledPx(50));
    auto* box = boxOf(rowWidget, QBoxLayout::LeftToRight, 24, 0, 24, 0, 8);

    auto* label = new zdpui::RefLabel(QStringLiteral("Detector input"), rowWidget);
    detector_ = new zdpui::flat::Dropdown(m.accent, rowWidget, zdpui::flat::Dropdown::Normal);
    // An item's position and its stored value differ: Main input is item 0 with data -1, Channel 1
    // is item 1 with data 0, and Channel 128 is item 128 with data 127.
    detector_->addItem(QStringLiteral("Main input L+R"), -1);
    for (int n = 1; n <= kDetectorChannels; ++n)
        detector_->addItem(QStringLiteral("Channel %1").arg(n), n - 1);
    // Wider than its 131 px only where the base family would clip an item.
    detector_->setFixedSize(std::max(scaledPx(131), detector_->sizeHint().width()), scaledPx(24));
    zdpui::tagAutomatable(detector_, row(kDetector));
    // Sends the item's data and not its index: picking Channel 3, which is item 3, pushes 2. The
    // range check keeps at() from being called with an index such as -1, which QList does not
    // allow.
    detector_->onSelect = [this](int index) {
        if (index >= 0 && index < detector_->items.size())
            pushParam(kDetector, float(detector_->items.at(index).data.toInt()));
    };

    box->addWidget(label, 0, Qt::AlignVCenter);
    box->addWidget(detector_, 0, Qt::AlignVCenter);
    box->addStretch(1);
    return rowWidget;
}

QWidget* OndrelCompEditor::buildCardBlock()
{
    auto* block = new QWidget(this);
    auto* box = boxOf(block, QBoxLayout::LeftToRight, 0, 0, 0, 0, 4);

    auto* thresholdCard = new zdpui::FlatRegion(2, block);
    // The fader's 64 and the two margins of 22 make up the 108, which is also the first term of
    // paramsColumnWidth.
    thresholdCard->setFixedWidth(scaledPx(108));
    auto* thresholdBox = boxOf(thresholdCard, QBoxLayout::TopToBottom, 22, 24, 22, 24, 0);
    threshold_ = new zdpui::ThresholdFader(thresholdCard);
    threshold_->setFixedWidth(scaledPx(64));
    threshold_->fallPerTick = fallPerTick();
    zdpui::tagAutomatable(threshold_, row(kThreshold));
    threshold_->onChange = [this](float v) { pushParam(kThreshold, v); };
    thresholdBox->addWidget(threshold_, 1, Qt::AlignHCenter);

    auto* cards = bareBox(QBoxLayout::TopToBottom, 4);
    cards->addWidget(buildTopCard());
    auto* bottom = new QWidget(block);
    auto* bottomBox = boxOf(bottom, QBoxLayout::LeftToRight, 0, 0, 0, 0, 4);
    const QColor tint = tintOf(zdpui::materialFrom(palette(), QColor()).accent);
    // These calls fill the four knob pointers by reference, so the lines below that set their text
    // and scale must stay after them.
    bottomBox->addWidget(buildBottomCard(preComp_, kPreComp, rmsSize_, kRmsSize, tint), 1);
    bottomBox->addWidget(buildBottomCard(lowpass_, kLowpass, highpass_, kHighpass, zdpui::velto::kBandBlue), 1);
    preComp_->textFn = msText;
    rmsSize_->textFn = rmsText;
    // Both filters span 20 to 24000 Hz. Logarithmic travel gives the low octaves as much room as
    // the high ones.
    lowpass_->setLogarithmic(true);
    highpass_->setLogarithmic(true);
    cards->addWidget(bottom, 1);

    box->addWidget(thresholdCard);
    box->addLayout(cards, 1);
    return block;
}

// The 90 px width leaves room around the 72 px dial and is the cell width that paramsColumnWidth
// counts four times, so change the two together. The knob passes its own id to onChange, which
// lets one handler serve every knob made here.
zdpui::Knob* OndrelCompEditor::makeLargeKnob(uint32_t id, const QColor& colour, QWidget* parent)
{
    auto* knob = new zdpui::Knob(row(id), zdpui::Knob::Large, colour, parent);
    knob->setDiameter(scaledPx(72));
    knob->setFixedWidth(scaledPx(90));
    knob->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
    return knob;
}

// onToggle carries no id, so the lambda captures it by value; the handler outlives this call. It
// sends exactly 1 or 0, which isOn reads back when the editor refreshes.
zdpui::flat::CheckBox* OndrelCompEditor::makeCheckBox(uint32_t id, const QColor& accent, QWidget* parent)
{
    auto* box = new zdpui::flat::CheckBox(zdpui::paramName(row(id)), accent, parent);
    zdpui::tagAutomatable(box, row(id));
    box->onToggle = [this, id](bool on) { pushParam(id, on ? 1.0f : 0.0f); };
    return box;
}

QWidget* OndrelCompEditor::buildTopCard()
{
    const zdpui::Material m = zdpui::materialFrom(palette(), QColor());
    const QColor tint = tintOf(m.accent);
    auto* card = new zdpui::FlatRegion(2, this);
    card->setMinimumHeight(scaledPx(199));
    // 25 below rather than 26: a knob, its switch and the gap between them
    // take 148, so the cell fits the card's 199 at any scale.
    auto* box = boxOf(card, QBoxLayout::LeftToRight, 46, 26, 46, 25, 24);

    // Each cell: a knob with the switch that changes its curve or law below it.
    const auto addCell = [&](uint32_t knobId, zdpui::Knob*& knob, uint32_t checkId, zdpui::flat::CheckBox** check) {
        auto* cell = new QWidget(card);
        auto* cellBox = boxOf(cell, QBoxLayout::TopToBottom, 0, 0, 0, 0, 8);
        // knob is a reference to the member pointer, so ratio_, knee_, attack_ and release_ are
        // set once their addCell call returns.
        knob = makeLargeKnob(knobId, tint, cell);
        cellBox->addWidget(knob, 0, Qt::AlignHCenter);
        if (check) {
            *check = makeCheckBox(checkId, m.accent, cell);
            cellBox->addWidget(*check, 0, Qt::AlignHCenter);
        } else {
            cellBox->addStretch(1);
        }
        box->addWidget(cell, 0, Qt::AlignTop);
    };
    // Ratio has no switch. The null pointer selects the stretch instead, and the 0, which would
    // otherwise mean Threshold, is not used.
    addCell(kRatio, ratio_, 0, nullptr);
    addCell(kKnee, knee_, kSoft, &soft_);
    addCell(kAttack, attack_, kClassic, &classic_);
    addCell(kRelease, release_, kAuto, &auto_);

    ratio_->textFn = ratioText;
    // Attack runs from 0.1 to 500 ms and Release from 1 to 5000 ms, a 5000-fold range each. On
    // linear travel Attack's default of 3 ms would sit within the first hundredth of the turn.
    attack_->setLogarithmic(true);
    attack_->textFn = msText;
    release_->setLogarithmic(true);
    release_->textFn = msText;
    return card;
}

// Serves both lower cards; the caller sets text and scale on the knobs afterwards. Unscaled, a
// card needs 32 + 90 + 15 + 90 + 32 = 259, so two cards and the gap of 4 between them take 522 of
// the top card's 524.
QWidget* OndrelCompEditor::buildBottomCard(zdpui::Knob*& left, uint32_t leftId, zdpui::Knob*& right, uint32_t rightId,
                                           const QColor& colour)
{
    auto* card = new zdpui::FlatRegion(2, this);
    card->setMinimumHeight(scaledPx(171));
    // 15 between the knobs rather than 16: scaled term by term, two cards of
    // 16 come out a pixel wider than the top card they sit under.
    auto* box = boxOf(card, QBoxLayout::LeftToRight, 32, 24, 32, 24, 15);
    left = makeLargeKnob(leftId, colour, card);
    right = makeLargeKnob(rightId, colour, card);
    box->addWidget(left, 0, Qt::AlignTop);
    box->addWidget(right, 0, Qt::AlignTop);
    return card;
}

QWidget* OndrelCompEditor::buildOptionsRow()
{
    const zdpui::Material m = zdpui::materialFrom(palette(), QColor());
    auto* rowWidget = new QWidget(this);
    rowWidget->setFixedHeight(scaledPx(50));
    auto* box = boxOf(rowWidget, QBoxLayout::LeftToRight, 24, 0, 24, 0, 40);
    autoMakeup_ = makeCheckBox(kAutoMakeup, m.accent, rowWidget);
    previewFilter_ = makeCheckBox(kPreviewFilter, m.accent, rowWidget);
    limitOutput_ = makeCheckBox(kLimitOutput, m.accent, rowWidget);
    louderSide_ = makeCheckBox(kLouderSide, m.accent, rowWidget);
    louderSide_->setToolTip(QStringLiteral("The detector listens to each side and reacts to the louder one.\n"
                                           "Off: it listens to the mono sum of the two (a wide stereo signal "
                                           "reads quieter)."));
    // Equal stretches at both ends keep the switches centred in the row.
    box->addStretch(1);
    for (QWidget* w : {autoMakeup_, previewFilter_, limitOutput_, louderSide_})
        box->addWidget(w, 0, Qt::AlignVCenter);
    box->addStretch(1);
    return rowWidget;
}

QWidget* OndrelCompEditor::buildOutputColumn()
{
    const zdpui::Material m = zdpui::materialFrom(palette(), QColor());
    auto* column = new zdpui::FlatRegion(1, this);
    // The contents add up to this width: 24 margin, 44 meter, 16 gap, 44 Wet, 2 gap, 44 Dry, 24
    // margin. sizeHint repeats the figure in its fallback.
    column->setFixedWidth(scaledPx(198));
    auto* box = boxOf(column, QBoxLayout::LeftToRight, 24, 24, 24, 24, 16);

    meter_ = new zdpui::OutMeter(column);
    meter_->caption = QStringLiteral("Out");
    meter_->setFixedWidth(scaledPx(44));
    meter_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    meter_->fall = fallPerTick();

    // The helper can capture locals by reference because it is called only within this method. The
    // handler it stores in the fader lives on, so that one captures nothing but this.
    const auto makeFader = [&](uint32_t id, const QString& caption) {
        auto* fader = new zdpui::flat::VFader(row(id), m.accent, column);
        fader->caption = caption;
        fader->textFn = mixText;
        fader->setFixedWidth(scaledPx(44));
        fader->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
        return fader;
    };
    wet_ = makeFader(kWet, QStringLiteral("Wet"));
    dry_ = makeFader(kDry, QStringLiteral("Dry"));

    box->addWidget(meter_);
    auto* faders = bareBox(QBoxLayout::LeftToRight, 2);
    faders->addWidget(wet_);
    faders->addWidget(dry_);
    box->addLayout(faders);
    box->addStretch(1);
    return column;
}

void OndrelCompEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    // Marks the stretch in which widget values come from the plug-in and not from the user. It
    // must be cleared again at the end, so do not add a return in between.
    refreshing_ = true;
    const auto value = [this](uint32_t id) { return plugin_->getParameter(id); };

    threshold_->setValue(value(kThreshold));
    // A knob added to the editor must be listed here, and a switch in checks below, or it keeps
    // showing its old value after a load, a preset or an A/B exchange.
    const std::pair<zdpui::Knob*, uint32_t> knobs[] = {
        {ratio_, kRatio},     {knee_, kKnee},       {attack_, kAttack},     {release_, kRelease}, {preComp_, kPreComp},
        {rmsSize_, kRmsSize}, {lowpass_, kLowpass}, {highpass_, kHighpass}, {makeup_, kMakeup},
    };
    for (const auto& [knob, id] : knobs)
        knob->setValue(value(id));
    wet_->setValue(value(kWet));
    dry_->setValue(value(kDry));

    const std::pair<zdpui::flat::CheckBox*, uint32_t> checks[] = {
        {soft_, kSoft},
        {classic_, kClassic},
        {auto_, kAuto},
        {autoMakeup_, kAutoMakeup},
        {previewFilter_, kPreviewFilter},
        {limitOutput_, kLimitOutput},
        {louderSide_, kLouderSide},
    };
    for (const auto& [check, id] : checks)
        check->setChecked(isOn(value(id)));

    const int channel = int(value(kDetector));
    // Finds the item by its data: a stored 4 selects item 5, Channel 5. If nothing matches, the
    // index stays 0 and Main input is shown.
    int index = 0;
    for (int i = 0; i < detector_->items.size(); ++i) {
        if (detector_->items.at(i).data.toInt() == channel) {
            index = i;
            break;
        }
    }
    detector_->setCurrentIndex(index);

    // The switch is the plug-in's: a load or a preset may have ended it.
    onButton_->setChecked(plugin_->switchedOn());
    refreshing_ = false;
}

void OndrelCompEditor::switchOn(bool on)
{
    if (!plugin_)
        return;
    plugin_->setSwitchedOn(on);
    // Switching can change parameters as well as the button: the off state has Ratio at 1, Make-up
    // at 0 and Auto make-up off. Reading everything back shows the values now in force.
    refreshFromPlugin();
}

void OndrelCompEditor::onTick()
{
    if (!plugin_)
        return;
    // Taken once per tick, so the peaks, detector level and gain reduction below all come from the
    // same call.
    const CompMeters meters = plugin_->dsp().meters();
    meter_->setPeaks(meters.outputPeakL, meters.outputPeakR);

    const float fall = fallPerTick();
    // Rises at once and falls by at most one step. With a step of 0.384, a shown -10 goes to -4
    // for a reading of -4, but to -10.384 for a reading of -20. The max stops the fall at the
    // reading itself: for -10.2 the result is -10.2. The output meter is not passed through this;
    // it gets the raw peaks and was given its own fall step when built.
    const auto follow = [fall](float shown, float reading) {
        return reading > shown ? reading : std::max(shown - fall, reading);
    };
    threshold_->level = follow(threshold_->level, meters.detectorDb);
    threshold_->gainReduction = follow(threshold_->gainReduction, meters.gainReductionDb);
    // The two values are assigned as plain fields, so the repaint has to be requested here.
    threshold_->update();
}

QSize OndrelCompEditor::sizeHint() const
{
    // Prefers the minimum the layout works out from its widgets. A missing layout, or one whose
    // minimum is empty, falls through to the fixed figures.
    if (const QLayout* root = layout()) {
        const QSize min = root->minimumSize();
        if (min.width() > 0 && min.height() > 0)
            return min;
    }
    // The height is the sum of the stacked parts: header 53, detector row 50, cards 199 + 4 + 171,
    // options row 50. Changing one of those heights means changing 527 too.
    return {paramsColumnWidth() + scaledPx(198), scaledPx(527)};
}

} // namespace zdc
