// The pump's editor: a header with the logo, the cycle readout and the
// presets; the curve canvas with its handles and playhead; the speed row
// (Free / Sync with the division or the rate); and the knobs in three panels.
// Every edit goes to the plug-in through pushParam; a timer paced by the
// host's frame pulse pulls the host tempo and moves the playhead.
#pragma once

#include "EffectEditor.h"
#include "ParamFollow.h"
#include "PumpParams.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Dropdown;
class HSlider;
class Knob;
class Logo;
class Readout;
class SegmentedControl;
} // namespace zdpui

namespace zdpump {

class PumpCurveCanvas;
class PumpPlugin;

class PumpEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    PumpEditor(PumpPlugin* plugin, QWidget* parent);
    ~PumpEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    // The single path of control edits to the plug-in.
    void pushParam(uint32_t id, float value);
    // Factory preset `index` (0 .. 8), every value reported to the host.
    void applyPreset(int index);
    // Shows the division slider while Sync is on, the rate slider otherwise.
    void applySyncMode();
    void refreshCanvas();
    void refreshReadout();
    void onTick();

    QSize sizeHint() const override { return {1200, 460}; }

    PumpPlugin* plugin = nullptr;
    zdpui::Logo* logo = nullptr;
    zdpui::Readout* cycleReadout = nullptr;
    zdpui::Dropdown* presetBox = nullptr;
    zdpui::SegmentedControl* syncSwitch = nullptr;
    zdpui::HSlider* divisionSlider = nullptr;
    zdpui::HSlider* rateSlider = nullptr;
    PumpCurveCanvas* canvas = nullptr;
    QTimer* frameTimer = nullptr;
    QList<zdpui::Knob*> knobs;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    zdpui::ParamFollow follow;
    void buildUi();
    zdpui::Knob* addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, int role);
    // Shows the preset the current values hold, "Custom" for none.
    void refreshPresetShown();
    float value(uint32_t id) const;
};

} // namespace zdpump
