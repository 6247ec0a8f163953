// The pitch shifter's editor on the frame's skeleton: the pitch ladder (a
// display and a control), then a Shift panel (Pitch, Fine, Formant and the
// Keep formants switch) and an Output panel (Mix, Output). The ladder shows
// the detected input note while audio runs and drops it a quarter of a
// second after the engine's block counter stops.
#pragma once

#include "FrameEditor.h"
#include "PitchShifterParams.h"

#include <QString>

namespace zdpui {
class Button;
} // namespace zdpui

namespace zdps {

class PitchLadder;
class PitchShifterPlugin;

inline const QColor kAccent{179, 92, 246};

// "+7 st", "-50 ct", "0 st": the sign, |v| with `decimals`, the unit.
QString signedText(float v, int decimals, const char* unit);

class PitchShifterEditor final : public zdpui::FrameEditor {
public:
    PitchShifterEditor(PitchShifterPlugin* plugin, QWidget* parent);

    void onTick() override;
    QSize sizeHint() const override;

    PitchLadder* ladder() const { return ladder_; }
    zdpui::Button* keepButton() const { return keep_; }

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    PitchShifterPlugin* plugin() const;
    float value(ParamId id) const;

    zdpui::Button* keep_ = nullptr;
    PitchLadder* ladder_ = nullptr;
    uint32_t lastBlocks_ = 0;
    int idleTicks_ = 0;
};

} // namespace zdps
