/*
 * Builds an editor's header, preset list and knobs and keeps them in step with the plug-in behind
 * link_. Edits go out through pushParam, which stores a value and notes in shown_ what the plug-in
 * then reports. Changes from outside come in on the timer, where followPlugin compares the
 * plug-in's values with shown_ and refreshes the controls on a difference. start() has to run
 * first, since it creates the controls and the timer; once detachFromPlugin has cleared link_,
 * edits, preset choices and refreshes do nothing.
 */
#include "FrameEditor.h"

#include "CreditsOverlay.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "HostPalette.h"
#include "LegibleText.h"
#include "Logo.h"
#include "Material.h"
#include "ParamBinding.h"
#include "SectionPanel.h"
#include "Surface.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <bit>

namespace zdpui {

// A null plug-in gives a null table and a count of 0, so addKnob then returns null for every id.
FrameEditor::FrameEditor(ondrel::zdp::FrameLink* plugin, const Look& look, QWidget* parent)
    : QWidget(parent), link_(plugin), table_(plugin ? plugin->paramTable() : nullptr),
      paramCount_(plugin ? plugin->paramCount() : 0), look_(look)
{
    setObjectName(QString::fromLatin1(look.objectName));
}

FrameEditor::~FrameEditor()
{
    // Skipped after detachFromPlugin, when the link may no longer be used.
    if (link_)
        link_->editorDestroyed(this);
}

void FrameEditor::start()
{
    keepBrightTextLegible(this);
    // The controls must exist before the refresh, which sets the knobs and the preset display and
    // gives shown_ its size; the timer comes after both because its tick compares against shown_.
    buildUi();
    refreshFromPlugin();
    timer_ = startFrameTimer(this, [this] {
        followPlugin();
        onTick();
    });
    isolateFromHostStyle(this);
}

void FrameEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(3, 0, 3, 0);
    header->setSpacing(10);
    logo_ = new Logo(QString::fromLatin1(look_.lockup), this);
    logo_->setLogoHeight(26);
    logo_->setTintMode(2);
    attachCredits(this, creditsForUid(QString::fromLatin1(look_.pluginId), QString::fromUtf8(look_.displayName)),
                  look_.accent, logo_);
    header->addWidget(logo_, 0, Qt::AlignVCenter);
    header->addStretch(1);

    presets_ = new Dropdown(look_.accent, this);
    presets_->setObjectName(QStringLiteral("presetSelector"));
    presets_->setPlaceholderText(QStringLiteral("Preset"));
    const int rows = link_ ? link_->presetCount() : 0;
    // The preset's row travels as the item's data, and onSelect reads it back from there instead
    // of relying on the item's position.
    for (int row = 0; row < rows; ++row)
        presets_->addItem(QString::fromUtf8(link_->presetName(row)), row);
    presets_->setFixedWidth(look_.presetWidth);
    presets_->onSelect = [this](int i) {
        if (i >= 0 && i < presets_->items.size())
            applyPreset(presets_->items[i].data.toInt());
    };
    header->addWidget(presets_, 0, Qt::AlignVCenter);
    addHeaderControls(header);
    root->addLayout(header);

    buildBody(root);
}

Knob* FrameEditor::addKnob(QWidget* parent, QBoxLayout* layout, uint32_t id, Knob::Role role)
{
    if (!table_ || id >= uint32_t(paramCount_))
        return nullptr;
    auto* knob = new Knob(table_[id], role, look_.accent, parent);
    knob->onChange = [this](uint32_t changed, float value) { pushParam(changed, value); };
    configureKnob(*knob, id);
    knobs_.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

QBoxLayout* FrameEditor::addPanel(QBoxLayout* row, const QString& title, int stretch, QWidget*& panel)
{
    auto* section = new SectionPanel(title, this, Qt::Horizontal);
    section->inner->setSpacing(12);
    section->inner->addStretch(1);
    row->addWidget(section, stretch);
    panel = section;
    return section->inner;
}

void FrameEditor::pushParam(uint32_t id, float value)
{
    if (!link_)
        return;
    // The value is read back after the set, so shown_ holds what the plug-in kept even if that
    // differs from the value sent; otherwise the next tick would see a difference and refresh.
    link_->setParameterFromEditor(id, value);
    // Our own edit: the control shows it already, so no tick refreshes for it.
    if (id < shown_.size())
        shown_[id] = std::bit_cast<uint32_t>(link_->parameter(id));
    updateDependents();
    showMatchingPreset();
}

void FrameEditor::applyPreset(int index)
{
    if (!link_ || index < 0 || index >= link_->presetCount())
        return;
    for (uint32_t id = 0; id < uint32_t(paramCount_); ++id) {
        float value;
        // A parameter the preset does not set keeps its current value, and the uninitialised value
        // is never read for it.
        if (link_->presetValue(index, id, value))
            pushParam(id, value);
    }
    // pushParam leaves the knobs where they are, so this moves them to the preset's values.
    refreshFromPlugin();
}

void FrameEditor::refreshFromPlugin()
{
    if (!link_)
        return;
    shown_.resize(size_t(paramCount_));
    for (uint32_t id = 0; id < shown_.size(); ++id)
        shown_[id] = std::bit_cast<uint32_t>(link_->parameter(id));
    showMatchingPreset();
    for (Knob* knob : knobs_)
        knob->setValue(link_->parameter(knob->info.id));
    refreshControls();
    updateDependents();
}

void FrameEditor::followPlugin()
{
    // While hidden, shown_ keeps its old values, so the first tick after the editor is shown again
    // picks up whatever changed meanwhile.
    if (!link_ || !isVisible())
        return;
    // Compared as bits, so a value that is not a number refreshes once, not
    // on every tick.
    for (uint32_t id = 0; id < shown_.size(); ++id) {
        // One difference is enough, as the refresh reloads every value. 0.0 and -0.0 differ in
        // their sign bit and so count as a change.
        if (std::bit_cast<uint32_t>(link_->parameter(id)) != shown_[id]) {
            refreshFromPlugin();
            return;
        }
    }
}

void FrameEditor::showMatchingPreset()
{
    if (link_)
        showPreset(presets_, link_->matchingPreset());
}

void FrameEditor::detachFromPlugin()
{
    link_ = nullptr;
    // The timer is null until start() has created it.
    if (timer_)
        timer_->stop();
}

void FrameEditor::changeEvent(QEvent* event)
{
    followHostPalette(this, event->type());
    QWidget::changeEvent(event);
}

void FrameEditor::paintEvent(QPaintEvent* /*event*/)
{
    isolateFromHostStyle(this);
    QPainter p(this);
    ditherFill(&p, rect(), materialFrom(palette(), look_.accent).base, false);
}

} // namespace zdpui
