// The phaser's editor on the frame's skeleton: the phase view over three
// panels, "Phase" (stage count, Centre, Feedback, the notch count), "Sweep"
// (Sync, division, the rate in use, Rate, Depth, Spread) and "Output" (Mix,
// Output, the notch depth that Mix gives). The timer moves the view with the
// engine's sweep and, while synced, follows the host tempo into the rate
// readout.
#pragma once

#include "FrameEditor.h"
#include "PhaserParams.h"

#include <QString>

namespace zdpui {
class Button;
class Dropdown;
class Readout;
class SegmentedControl;
} // namespace zdpui

namespace zdph {

class PhaserPhaseCanvas;
class PhaserPlugin;

inline const QColor kAccent{0xE3, 0x6B, 0xEF};

// "%1 Hz": one decimal from 10 Hz up, two below (0.35 Hz, 10.0 Hz).
QString formatRate(float hz);
// The notch depth that a mix fraction leaves: "Full", "None" or "-6.0 dB".
QString formatNotchDepth(float mix);

class PhaserEditor final : public zdpui::FrameEditor {
public:
    PhaserEditor(PhaserPlugin* plugin, QWidget* parent);

    void onTick() override;
    QSize sizeHint() const override { return {840, 560}; }

    // The readouts and the division's enabled state from the stored values.
    void syncReadouts();
    // The view's settings from the stored values.
    void pushSettingsToCanvas();

    PhaserPhaseCanvas* canvas() const { return canvas_; }
    zdpui::SegmentedControl* stageControl() const { return stages_; }
    zdpui::Button* syncButton() const { return sync_; }
    zdpui::Dropdown* divisionDropdown() const { return division_; }
    zdpui::Readout* notchesReadout() const { return notches_; }
    zdpui::Readout* rateReadout() const { return rate_; }
    zdpui::Readout* depthReadout() const { return depth_; }

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    QWidget* buildPhasePanel();
    QWidget* buildSweepPanel();
    QWidget* buildOutputPanel();
    PhaserPlugin* plugin() const;
    float value(ParamId id) const;

    PhaserPhaseCanvas* canvas_ = nullptr;
    zdpui::SegmentedControl* stages_ = nullptr;
    zdpui::Button* sync_ = nullptr;
    zdpui::Dropdown* division_ = nullptr;
    zdpui::Readout* notches_ = nullptr;
    zdpui::Readout* rate_ = nullptr;
    zdpui::Readout* depth_ = nullptr;
};

} // namespace zdph
