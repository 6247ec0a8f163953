// The flanger's editor on the frame's skeleton: the comb view on top (drag
// it to set Manual and Feedback), then a Sweep panel (Free/Sync switch, Rate
// or Division in one place, Depth, Stereo), a Comb panel (Manual, Feedback,
// Invert) and an Output panel (Low Cut, Mix, Output). Each tick asks the
// host for its tempo and hands the view the combs at the sweep's current
// position.
#pragma once

#include "FlangerParams.h"
#include "FrameEditor.h"

#include <QString>

namespace zdpui {
class Button;
class SegmentedControl;
} // namespace zdpui

namespace zdfl {

class FlangerCombCanvas;
class FlangerPlugin;

inline const QColor kAccent{0x22, 0xD3, 0xEE};

// The knobs' value texts.
QString divisionText(float v);
QString manualText(float ms);
QString feedbackText(float percent);
QString stereoText(float degrees);

class FlangerEditor final : public zdpui::FrameEditor {
public:
    FlangerEditor(FlangerPlugin* plugin, QWidget* parent);

    void onTick() override;
    QSize sizeHint() const override { return {1000, 500}; }

    // Shows Division and hides Rate while synced, the reverse otherwise, and
    // puts the Free/Sync switch on the stored mode (no callback).
    void applySyncMode();

    FlangerCombCanvas* canvas() const { return canvas_; }
    zdpui::SegmentedControl* syncSwitch() const { return sync_; }
    zdpui::Button* invertButton() const { return invert_; }
    zdpui::Knob* rateKnob() const { return rate_; }
    zdpui::Knob* divisionKnob() const { return division_; }

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    FlangerPlugin* plugin() const;
    float value(ParamId id) const;
    // The comb view's drag: the parameter, then every knob bound to it.
    void takeCanvasEdit(uint32_t id, float v);

    zdpui::SegmentedControl* sync_ = nullptr;
    zdpui::Button* invert_ = nullptr;
    zdpui::Knob* rate_ = nullptr;
    zdpui::Knob* division_ = nullptr;
    FlangerCombCanvas* canvas_ = nullptr;
};

} // namespace zdfl
