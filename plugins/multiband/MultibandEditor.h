// The multiband compressor's editor: a header with the logo (credits), the
// presets and the Peak/RMS detector; the band view; one panel per band with
// six knobs, Bypass and Solo and a gain-reduction meter; a Global panel with
// the crossovers, Mix, Output, Lookahead and the latency readout. Every edit
// goes through pushParam to the plug-in and back into the band view, the
// readout and the preset selector; controls are re-read from the plug-in
// only on refreshFromPlugin (creation, a load, a preset). A timer paced by the host's frame pulse
// copies the engine's gain reductions into the view and the meters.
#pragma once

#include "EffectEditor.h"
#include "Knob.h"
#include "MultibandParams.h"
#include "ParamFollow.h"

#include <QList>
#include <QWidget>

#include <array>
#include <cstdint>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Button;
class Dropdown;
class Logo;
class Meter;
class Readout;
class SegmentedControl;
} // namespace zdpui

namespace zdmb {

class MultibandBandView;
class MultibandPlugin;

class MultibandEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    MultibandEditor(MultibandPlugin* plugin, QWidget* parent);
    ~MultibandEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    void pushBandsToDisplay();
    void syncLatencyReadout();
    void onTick();
    // The single path of every control edit: store, report, redraw the view.
    void pushParam(uint32_t id, float value);
    // Factory preset `index`; an index outside the table does nothing.
    void applyPreset(int index);

    // The band's colour, the index held to 0..2.
    static QColor bandColor(int band);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    zdpui::ParamFollow follow_;
    std::array<float, kParamCount> pluginValues() const;
    void buildUi();
    QWidget* buildBandPanel(int band);
    QWidget* buildGlobalPanel();
    zdpui::Knob* addKnob(QWidget* parent, QBoxLayout* layout, uint32_t id, zdpui::Knob::Role role,
                         const QColor& colour);

    MultibandPlugin* plugin_;
    zdpui::Logo* logo_ = nullptr;
    zdpui::Dropdown* presets_ = nullptr;
    zdpui::SegmentedControl* detector_ = nullptr;
    zdpui::Readout* latency_ = nullptr;
    MultibandBandView* view_ = nullptr;
    QTimer* timer_ = nullptr;
    zdpui::Button* bypass_[kBandCount] = {};
    zdpui::Button* solo_[kBandCount] = {};
    zdpui::Meter* meters_[kBandCount] = {};
    QList<zdpui::Knob*> knobs_;
};

} // namespace zdmb
