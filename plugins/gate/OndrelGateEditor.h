// The gate's editor: flat cards of the UI kit. A header with the presets,
// A/B compare, credits, the output trim and the on switch; a parameter column
// with the detector input, the threshold fader, the timing, range and filter
// knobs and the option switches; an output column with the output meter and
// the Wet and Dry faders. Every edit goes to the plug-in through pushParam;
// a timer paced by the screen's refresh copies the engine's meters.
#pragma once

#include "FlatEffectEditor.h"

#include <QList>

#include <cstdint>

class QBoxLayout;

namespace zdpui {
class Knob;
class OutMeter;
class ThresholdFader;
namespace flat {
class Button;
class CheckBox;
class Dropdown;
class VFader;
} // namespace flat
} // namespace zdpui

namespace zdg {

class OndrelGatePlugin;

using zdpui::meterIntervalMs;

class OndrelGateEditor final : public zdpui::FlatEffectEditor<OndrelGatePlugin> {
    Q_OBJECT

public:
    OndrelGateEditor(OndrelGatePlugin* plugin, QWidget* parent);
    ~OndrelGateEditor() override;

    void refreshFromPlugin() override;
    void onTick();

    bool showsB() const { return bShown_; }

    QSize sizeHint() const override;

private:
    QWidget* buildHeader();
    QWidget* buildParamsColumn();
    QWidget* buildDetectorRow();
    QWidget* buildCardBlock();
    QWidget* buildThresholdCard();
    QWidget* buildTopCard();
    QWidget* buildBottomCards();
    QWidget* buildOptionsRow();
    QWidget* buildOutputColumn();

    zdpui::Knob* makeKnob(uint32_t id, const QColor& colour, QWidget* parent);
    zdpui::flat::CheckBox* makeCheckBox(uint32_t id, const QString& label, QWidget* parent);
    void swapAB(bool showB);
    void switchOn(bool on);

    QBoxLayout* root_ = nullptr;

    zdpui::ThresholdFader* threshold_ = nullptr;
    zdpui::Knob* attack_ = nullptr;
    zdpui::Knob* hold_ = nullptr;
    zdpui::Knob* release_ = nullptr;
    zdpui::Knob* range_ = nullptr;
    zdpui::Knob* hysteresis_ = nullptr;
    zdpui::Knob* preOpen_ = nullptr;
    zdpui::Knob* lowpass_ = nullptr;
    zdpui::Knob* highpass_ = nullptr;
    zdpui::Knob* outputTrim_ = nullptr;
    zdpui::flat::CheckBox* soft_ = nullptr;
    zdpui::flat::CheckBox* auto_ = nullptr;
    zdpui::flat::CheckBox* duck_ = nullptr;
    zdpui::flat::CheckBox* rmsDetect_ = nullptr;
    zdpui::flat::CheckBox* previewFilter_ = nullptr;
    zdpui::flat::CheckBox* stereoLink_ = nullptr;
    zdpui::flat::Dropdown* detector_ = nullptr;
    zdpui::flat::Dropdown* presets_ = nullptr;
    zdpui::flat::Button* ab_ = nullptr;
    zdpui::flat::Button* on_ = nullptr;
    zdpui::flat::VFader* wet_ = nullptr;
    zdpui::flat::VFader* dry_ = nullptr;
    zdpui::OutMeter* meter_ = nullptr;

    // The side of the A/B compare that is not shown.
    QList<float> hidden_;
    bool bShown_ = false;
};

} // namespace zdg
