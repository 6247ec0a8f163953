#include "BitcrushEditor.h"

#include "BitcrushPlugin.h"
#include "BitcrushScope.h"
#include "Button.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

namespace zdbc {
namespace {

const zdpui::FrameEditor::Look kLook{
    "BitcrushRoot", ":/resources/ondrel-bitcrush-lockup.svg", kBitcrushId, kBitcrushName, kAccent, 150};

constexpr int kMostScopeSamples = 2048;

} // namespace

QString formatRate(float hz)
{
    if (hz >= 1000.0f)
        return QStringLiteral("%1 kHz").arg(zdpui::fixedText(double(hz) / 1000.0, 2));
    return QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(hz), 0));
}

BitcrushEditor::BitcrushEditor(BitcrushPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    start();
}

BitcrushPlugin* BitcrushEditor::plugin() const
{
    return static_cast<BitcrushPlugin*>(link());
}

float BitcrushEditor::value(ParamId id) const
{
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

void BitcrushEditor::addHeaderControls(QHBoxLayout* header)
{
    sine_ = new zdpui::Button(QStringLiteral("Sine"), kAccent, this);
    sine_->setCheckable(true);
    sine_->setChecked(true);
    sine_->onToggle = [this](bool on) {
        if (scope_)
            scope_->setSineMode(on);
        stale_ = true;
    };
    header->addWidget(sine_, 0, Qt::AlignVCenter);
}

QSize BitcrushEditor::sizeHint() const
{
    return QSize(780, 456).expandedTo(minimumSizeHint());
}

void BitcrushEditor::buildBody(QVBoxLayout* root)
{
    auto* middle = new QHBoxLayout;
    middle->setSpacing(16);
    auto* rate = new zdpui::SectionPanel(QStringLiteral("Sample Rate"), this, Qt::Vertical);
    rate->setFixedWidth(232);
    QFont smaller = font();
    smaller.setPointSizeF(std::max(1.0, smaller.pointSizeF() - 0.5));
    rate->setFont(smaller);
    readout_ = new zdpui::Readout(kAccent, rate);
    readout_->setAccentText(true);
    readout_->setFixedHeight(58);
    QFont large = font();
    large.setPointSizeF(21);
    readout_->setFont(large);
    readout_->setText(formatRate(6000.0f));
    rate->inner->addWidget(readout_);
    if (zdpui::Knob* knob = addKnob(rate, rate->inner, kRate, zdpui::Knob::Large)) {
        knob->setFont(font());
        rate->inner->setAlignment(knob, Qt::AlignHCenter);
    }
    rate->addSeam();
    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    for (ParamId id : {kAdcQ, kDacQ})
        if (zdpui::Knob* knob = addKnob(rate, filters, id, zdpui::Knob::Small))
            knob->setFont(font());
    rate->inner->addLayout(filters);
    middle->addWidget(rate);
    scope_ = new BitcrushScope(kAccent, this);
    middle->addWidget(scope_, 1);
    root->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    auto* drive = new zdpui::SectionPanel(QStringLiteral("Drive"), this, Qt::Vertical);
    if (zdpui::Knob* knob = addKnob(drive, drive->inner, kDrive, zdpui::Knob::Small))
        drive->inner->setAlignment(knob, Qt::AlignHCenter);
    clip_ = new zdpui::SegmentedControl(kAccent, drive);
    clip_->addItem(QStringLiteral("Digital"), 0);
    clip_->addItem(QStringLiteral("Overflow"), 1);
    clip_->addItem(QStringLiteral("Fold"), 2);
    zdpui::tagAutomatable(clip_, paramTable()[kClip]);
    clip_->onChange = [this](int i) {
        if (plugin() && i >= 0 && i < clip_->items.size())
            plugin()->setParameterFromEditor(kClip, float(clip_->items[i].data.toInt()));
        stale_ = true;
    };
    drive->inner->addWidget(clip_, 0, Qt::AlignHCenter);
    bottom->addWidget(drive, 1);
    auto* crush = new zdpui::SectionPanel(QStringLiteral("Crush"), this, Qt::Horizontal);
    addKnob(crush, crush->inner, kBits, zdpui::Knob::Large);
    addKnob(crush, crush->inner, kDither, zdpui::Knob::Small);
    bottom->addWidget(crush, 1);
    auto* output = new zdpui::SectionPanel(QStringLiteral("Output"), this, Qt::Horizontal);
    addKnob(output, output->inner, kMix, zdpui::Knob::Small);
    addKnob(output, output->inner, kOutput, zdpui::Knob::Small);
    bottom->addWidget(output, 1);
    root->addLayout(bottom);
}

void BitcrushEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    if (id != kRate)
        return;
    knob.setLogarithmic(true);
    knob.textFn = formatRate;
}

void BitcrushEditor::refreshControls()
{
    const long mode = std::lround(value(kClip));
    int index = 0;
    for (int i = 0; i < clip_->items.size(); ++i)
        if (clip_->items[i].data.toInt() == mode)
            index = i;
    clip_->setCurrentIndex(index);
}

void BitcrushEditor::updateDependents()
{
    readout_->setText(formatRate(value(kRate)));
    scope_->setQuantLevels(levelsForBits(value(kBits)));
    stale_ = true;
}

void BitcrushEditor::onTick()
{
    if (!plugin() || !scope_ || !scope_->isVisible())
        return;
    const bool sine = scope_->sineMode();
    if (sine && !stale_)
        return;
    stale_ = false;
    const int n = std::min(scope_->width() <= 64 ? 64 : scope_->width(), kMostScopeSamples);
    buffer_.resize(size_t(n));
    if (sine)
        plugin()->engine().renderPreview(buffer_.data(), n, 2.0f);
    else
        plugin()->engine().readScope(buffer_.data(), n);
    scope_->setSamples(buffer_.data(), n);
}

} // namespace zdbc
