// The compressor's editor: a flat-card layout with a header (presets, A/B,
// credits, make-up, on switch), a parameter column (detector input, threshold
// fader, ballistics and detector cards, options) and an output column (meter,
// wet and dry). Built from the UI kit only.
//
// Every control edit goes through pushParam to the plug-in, which stores and
// reports it; values come back through refreshFromPlugin (after a load, a
// preset, A/B or the on switch) and the meters through a precise timer at
// the screen's refresh interval. The on switch's snapshot lives in the
// plug-in, so a reopened editor shows the switch as the user left it; the
// A/B hidden side and the shown preset name live and die with the editor.
#pragma once

#include "FlatEffectEditor.h"

#include <QList>

#include <cstdint>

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

namespace zdc {

class OndrelCompPlugin;

class OndrelCompEditor : public zdpui::FlatEffectEditor<OndrelCompPlugin> {
    Q_OBJECT

public:
    OndrelCompEditor(OndrelCompPlugin* plugin, QWidget* parent);
    ~OndrelCompEditor() override;

    void refreshFromPlugin() override;
    // Copies the engine's meter readings into the meter widgets.
    void onTick();

    QSize sizeHint() const override;

private:
    QWidget* buildHeader();
    QWidget* buildParamsColumn();
    QWidget* buildDetectorRow();
    QWidget* buildCardBlock();
    QWidget* buildTopCard();
    QWidget* buildBottomCard(zdpui::Knob*& left, uint32_t leftId, zdpui::Knob*& right, uint32_t rightId,
                             const QColor& colour);
    QWidget* buildOptionsRow();
    QWidget* buildOutputColumn();
    zdpui::Knob* makeLargeKnob(uint32_t id, const QColor& colour, QWidget* parent);
    zdpui::flat::CheckBox* makeCheckBox(uint32_t id, const QColor& accent, QWidget* parent);
    void switchOn(bool on);
    float fallPerTick() const;

    zdpui::ThresholdFader* threshold_ = nullptr;
    zdpui::Knob* ratio_ = nullptr;
    zdpui::Knob* knee_ = nullptr;
    zdpui::Knob* attack_ = nullptr;
    zdpui::Knob* release_ = nullptr;
    zdpui::Knob* preComp_ = nullptr;
    zdpui::Knob* rmsSize_ = nullptr;
    zdpui::Knob* lowpass_ = nullptr;
    zdpui::Knob* highpass_ = nullptr;
    zdpui::Knob* makeup_ = nullptr;
    zdpui::flat::CheckBox* soft_ = nullptr;
    zdpui::flat::CheckBox* classic_ = nullptr;
    zdpui::flat::CheckBox* auto_ = nullptr;
    zdpui::flat::CheckBox* autoMakeup_ = nullptr;
    zdpui::flat::CheckBox* previewFilter_ = nullptr;
    zdpui::flat::CheckBox* limitOutput_ = nullptr;
    zdpui::flat::CheckBox* louderSide_ = nullptr;
    zdpui::flat::Dropdown* detector_ = nullptr;
    zdpui::flat::Dropdown* presets_ = nullptr;
    zdpui::flat::Button* abButton_ = nullptr;
    zdpui::flat::Button* onButton_ = nullptr;
    zdpui::OutMeter* meter_ = nullptr;
    zdpui::flat::VFader* wet_ = nullptr;
    zdpui::flat::VFader* dry_ = nullptr;

    QList<float> hiddenSide_;
};

} // namespace zdc
