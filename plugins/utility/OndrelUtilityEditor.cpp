#include "OndrelUtilityEditor.h"

#include "CreditsButton.h"
#include "CreditsOverlay.h"
#include "FlatButton.h"
#include "FlatDropdown.h"
#include "FlatRegion.h"
#include "Knob.h"
#include "LegibleText.h"
#include "Material.h"
#include "OndrelUtilityPlugin.h"
#include "ParamBinding.h"
#include "RefLabel.h"
#include "UtilityMeters.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zdu {
namespace {

using zdpui::scaledPx;

constexpr double kUiScale = 0.85;
// Meters fall by 24 dB per second whatever the tick.
constexpr double kFallDbPerMs = 0.024;
// The correlation bar repaints only for a visible move.
constexpr float kCorrelationStep = 0.002f;
constexpr const char* kModeNames[kModeCount] = {"Stereo", "Mono", "Swap L/R", "Left", "Right", "Side"};

int px(double n)
{
    return scaledPx(n);
}

int diameterPx(double n)
{
    return std::max(8, int(std::lround(n * kUiScale)));
}

const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return paramTable()[id];
}

QColor accentOf(const QWidget* w)
{
    return zdpui::materialFrom(w->palette(), QColor()).accent;
}

QString balanceText(float v)
{
    const long r = std::lround(v);
    if (r == 0)
        return QStringLiteral("C");
    return QStringLiteral("%1%2").arg(r < 0 ? QStringLiteral("L") : QStringLiteral("R")).arg(std::labs(r));
}

// The left card's inner width: the widest of the Gain knob's box, the
// switch rows and the two small dials side by side.
int innerWidth()
{
    return std::max({px(132), px(196), 2 * px(90) + px(16)});
}

} // namespace

int nearestMonoStep(float hz)
{
    int best = 0;
    for (int i = 1; i < int(std::size(kMonoFreqSteps)); ++i)
        if (std::fabs(hz - kMonoFreqSteps[i]) < std::fabs(hz - kMonoFreqSteps[best]))
            best = i;
    return best;
}

OndrelUtilityEditor::OndrelUtilityEditor(OndrelUtilityPlugin* plugin, QWidget* parent)
    : FlatEffectEditor(plugin, parent)
{
    setObjectName(QStringLiteral("UtilityRoot"));
    zdpui::uiScaleRef() = kUiScale;
    zdpui::keepBrightTextLegible(this);

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    root_->addWidget(buildHeader(), 0);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(buildLeftCard(), 1);
    columns->addWidget(buildMeterColumn(), 0);
    root_->addLayout(columns, 1);

    refreshFromPlugin();
    snapshotTo(stored_);

    startMeterTimer([this] { onTick(); });

    setMinimumSize(sizeHint());
    resize(sizeHint());
    zdpui::isolateFromHostStyle(this);
}

OndrelUtilityEditor::~OndrelUtilityEditor() = default;

QWidget* OndrelUtilityEditor::buildHeader()
{
    const QColor accent = accentOf(this);
    auto* header = new zdpui::FlatRegion(0, this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(px(53));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(px(16), 0, px(16), 0);
    bar->setSpacing(px(8));

    presets_ = new zdpui::flat::Dropdown(accent, header, zdpui::flat::Dropdown::Normal);
    presets_->setObjectName(QStringLiteral("presetSelector"));
    for (const ondrel::zdp::Preset& preset : kPresets)
        presets_->addItem(QString::fromUtf8(preset.name));
    presets_->showNone();
    presets_->setFixedSize(px(110), px(24));
    presets_->onSelect = [this](int i) { applyPreset(i); };
    bar->addWidget(presets_, 0, Qt::AlignVCenter);

    auto* copy = new zdpui::flat::Button(QString(), accent, header);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setIcon(1);
    copy->setPreferredWidth(px(28));
    copy->setToolTip(QStringLiteral("Copy A to B"));
    copy->onClick = [this] { snapshotTo(stored_); };
    bar->addWidget(copy, 0, Qt::AlignVCenter);

    ab_ = new zdpui::flat::Button(QStringLiteral("A/B"), accent, header);
    ab_->setObjectName(QStringLiteral("abButton"));
    ab_->setCheckable(true);
    ab_->setPreferredWidth(px(43));
    ab_->onToggle = [this](bool) { exchangeSides(stored_); };
    bar->addWidget(ab_, 0, Qt::AlignVCenter);

    bar->addStretch(1);

    auto* overlay = zdpui::attachCredits(
        this, zdpui::creditsForUid(QString::fromUtf8(kUtilityId), QString::fromUtf8(kUtilityName)), accent, nullptr);
    bar->addWidget(new zdpui::CreditsButton(overlay, accent, header), 0, Qt::AlignVCenter);

    inputTrim_ = new zdpui::Knob(row(kInput), zdpui::Knob::Small, accent, header);
    inputTrim_->setDiameter(diameterPx(28));
    inputTrim_->setBare(true);
    inputTrim_->setToolTip(QStringLiteral("Input trim"));
    inputTrim_->onChange = [this](uint32_t id, float v) { pushParam(id, v); };
    bar->addWidget(inputTrim_, 0, Qt::AlignVCenter);

    bar->addSpacing(px(8));

    on_ = new zdpui::flat::Button(QStringLiteral("ON"), accent, header);
    on_->setObjectName(QStringLiteral("onSwitch"));
    on_->setIcon(2);
    on_->setCheckable(true);
    on_->setChecked(true);
    on_->onToggle = [this](bool on) { switchOn(on); };
    bar->addWidget(on_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* OndrelUtilityEditor::buildLeftCard()
{
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("leftCard"));
    card->setFixedWidth(2 * px(34) + innerWidth());
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* upper = new zdpui::FlatRegion(2, card);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(px(34), px(29), px(34), px(29));
    upperLayout->setSpacing(0);
    upperLayout->addWidget(buildDialBlock(upper));
    upperLayout->addStretch(1);
    layout->addWidget(upper, 1);

    auto* lower = new zdpui::FlatRegion(1, card);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(px(34), px(24), px(34), px(18));
    lowerLayout->setSpacing(0);
    lowerLayout->addWidget(buildSwitchRows(lower));
    lowerLayout->addSpacing(px(22));
    lowerLayout->addWidget(buildFooter(lower));
    layout->addWidget(lower, 0);
    return card;
}

QWidget* OndrelUtilityEditor::buildDialBlock(QWidget* parent)
{
    const QColor tint = zdpui::lighten(accentOf(this), 0.14);
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    gain_ = new zdpui::Knob(row(kOutput), zdpui::Knob::Large, tint, block);
    gain_->setDiameter(diameterPx(116));
    gain_->setCaption(QStringLiteral("Gain"));
    gain_->setFixedWidth(px(132));
    gain_->textFn = [](float v) { return QStringLiteral("%1 dB").arg(zdpui::fixedText(double(v), 1)); };
    gain_->onChange = [this](uint32_t id, float v) { pushParam(id, v); };
    layout->addWidget(gain_, 0, Qt::AlignHCenter);
    layout->addSpacing(px(16));

    auto* pair = new QHBoxLayout;
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(px(16));
    const auto smallDial = [&](uint32_t id, const QString& caption) {
        auto* knob = new zdpui::Knob(row(id), zdpui::Knob::Large, tint, block);
        knob->setDiameter(diameterPx(72));
        knob->setCaption(caption);
        knob->setFixedWidth(px(90));
        knob->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
        pair->addWidget(knob, 0, Qt::AlignTop);
        return knob;
    };
    width_ = smallDial(kWidth, QStringLiteral("Width"));
    balance_ = smallDial(kPan, QStringLiteral("Balance"));
    balance_->textFn = balanceText;
    layout->addLayout(pair);
    return block;
}

zdpui::flat::Button* OndrelUtilityEditor::makeSwitch(uint32_t id, const QString& text, int width, QWidget* parent)
{
    auto* button = new zdpui::flat::Button(text, accentOf(this), parent);
    button->setCheckable(true);
    button->setPreferredWidth(width);
    zdpui::tagAutomatable(button, row(id));
    button->onToggle = [this, id](bool on) { pushParam(id, on ? 1.0f : 0.0f); };
    return button;
}

QWidget* OndrelUtilityEditor::buildSwitchRows(QWidget* parent)
{
    const int w = innerWidth();
    const int gap = px(8);
    auto* rows = new QWidget(parent);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(px(12));

    channel_ = new zdpui::flat::Dropdown(accentOf(this), rows, zdpui::flat::Dropdown::Normal);
    channel_->setObjectName(QStringLiteral("channelMode"));
    for (int mode = 0; mode < kModeCount; ++mode)
        channel_->addItem(QString::fromLatin1(kModeNames[mode]), mode);
    channel_->setFixedSize(w, px(24));
    zdpui::tagAutomatable(channel_, row(kChannel));
    channel_->onSelect = [this](int i) { pushParam(kChannel, float(i)); };
    layout->addWidget(channel_);

    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(gap);
    const int third = (w - 2 * gap) / 3;
    invertL_ = makeSwitch(kInvertL, QStringLiteral("INV L"), third, rows);
    invertR_ = makeSwitch(kInvertR, QStringLiteral("INV R"), third, rows);
    dc_ = makeSwitch(kDcFilter, QStringLiteral("DC"), w - 2 * (third + gap), rows);
    for (QWidget* b : {invertL_, invertR_, dc_})
        second->addWidget(b);
    layout->addLayout(second);

    auto* third_row = new QHBoxLayout;
    third_row->setContentsMargins(0, 0, 0, 0);
    third_row->setSpacing(gap);
    monoBass_ = makeSwitch(kMonoBass, QStringLiteral("Mono Bass"), px(110), rows);
    third_row->addWidget(monoBass_);
    monoFreq_ = new zdpui::flat::Dropdown(accentOf(this), rows, zdpui::flat::Dropdown::Normal);
    monoFreq_->setObjectName(QStringLiteral("monoFrequency"));
    for (float hz : kMonoFreqSteps)
        monoFreq_->addItem(QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(hz), 0)), hz);
    fitMonoRow();
    zdpui::tagAutomatable(monoFreq_, row(kMonoBelow));
    monoFreq_->onSelect = [this](int i) {
        const bool inList = i >= 0 && i < monoFreq_->items.size();
        pushParam(kMonoBelow, inList ? monoFreq_->items[i].data.toFloat() : 0.0f);
    };
    third_row->addWidget(monoFreq_);
    layout->addLayout(third_row);
    return rows;
}

void OndrelUtilityEditor::fitMonoRow()
{
    if (!monoBass_ || !monoFreq_)
        return;
    // Mono Bass 110 px and the menu the rest, unless the host's font needs
    // more for the menu's steps ("120 Hz" is wider in most families than in
    // Inter); then the switch gives the menu what it needs.
    const int w = innerWidth();
    const int gap = px(8);
    const int menu = std::max(w - px(110) - gap, monoFreq_->sizeHint().width());
    monoFreq_->setFixedSize(menu, px(24));
    monoBass_->setPreferredWidth(w - menu - gap);
}

void OndrelUtilityEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        fitMonoRow();
    FlatEffectEditor::changeEvent(event);
}

QWidget* OndrelUtilityEditor::buildFooter(QWidget* parent)
{
    auto* footer = new QWidget(parent);
    footer->setFixedHeight(px(24));
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(px(8));
    auto* reset = new zdpui::flat::Button(QStringLiteral("Reset"), accentOf(this), footer);
    reset->setObjectName(QStringLiteral("resetButton"));
    reset->setPreferredWidth(px(64));
    reset->onClick = [this] { applyPreset(0); };
    layout->addWidget(reset, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* tag = new zdpui::RefLabel(QStringLiteral("Utility"), footer);
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(tag, 0, Qt::AlignVCenter);
    return footer;
}

QWidget* OndrelUtilityEditor::buildMeterColumn()
{
    auto* column = new zdpui::FlatRegion(1, this);
    column->setObjectName(QStringLiteral("meterColumn"));
    column->setFixedWidth(px(128));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(px(24), px(24), px(24), px(24));
    layout->setSpacing(px(10));
    inOut_ = new InOutMeter(column);
    inOut_->setFixedWidth(px(80));
    inOut_->fallPerTick = float(interval_ * kFallDbPerMs);
    layout->addWidget(inOut_, 1, Qt::AlignHCenter);
    correlation_ = new CorrelationMeter(column);
    correlation_->setFixedWidth(px(80));
    layout->addWidget(correlation_, 0, Qt::AlignHCenter);
    return column;
}

void OndrelUtilityEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    refreshing_ = true;
    const auto value = [this](uint32_t id) { return plugin_->getParameter(id); };
    for (zdpui::Knob* knob : {inputTrim_, gain_, width_, balance_})
        knob->setValue(value(knob->info.id));
    channel_->setCurrentIndex(channelModeOf(value(kChannel)));
    const std::pair<zdpui::flat::Button*, uint32_t> switches[] = {
        {invertL_, kInvertL}, {invertR_, kInvertR}, {dc_, kDcFilter}, {monoBass_, kMonoBass}};
    for (const auto& [button, id] : switches)
        button->setChecked(ondrel::zdp::isOn(value(id)));
    monoFreq_->setCurrentIndex(nearestMonoStep(value(kMonoBelow)));
    // The bypass is the plug-in's: a new editor shows it as it is.
    on_->setChecked(!plugin_->bypassed());
    refreshing_ = false;
}

void OndrelUtilityEditor::switchOn(bool on)
{
    if (!plugin_)
        return;
    plugin_->setBypassed(!on);
    refreshFromPlugin();
}

void OndrelUtilityEditor::onTick()
{
    if (!plugin_)
        return;
    const UtilityDsp& dsp = plugin_->dsp();
    inOut_->setPeaks(InOutMeter::kIn, dsp.inputPeak(0), dsp.inputPeak(1));
    inOut_->setPeaks(InOutMeter::kOut, dsp.outputPeak(0), dsp.outputPeak(1));
    const float c = std::clamp(dsp.correlation(), -1.0f, 1.0f);
    if (std::fabs(c - correlation_->value) >= kCorrelationStep) {
        correlation_->value = c;
        correlation_->update();
    }
}

QSize OndrelUtilityEditor::sizeHint() const
{
    const QSize laidOut = root_ ? root_->sizeHint() : QSize();
    if (laidOut.isValid())
        return laidOut;
    return {px(128) + 2 * px(34) + innerWidth(), 560};
}

} // namespace zdu
