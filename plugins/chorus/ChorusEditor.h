// The chorus's editor on the effect frame: the mode switch beside the voice
// lanes, one panel of controls below (modulation, voices, colour, output), a
// segmented Voices selector, and Rate and Depth knobs that read out the
// effective rate in Hz and depth in ms of the current mode rather than their
// multipliers. Each tick hands the lanes the engine's current voicing.
#pragma once

#include "FrameEditor.h"

#include <QColor>

namespace zdpui {
class SegmentedControl;
}

namespace zdch {

class ChorusPlugin;
class ChorusModeSwitch;
class ChorusVoiceLanes;

inline const QColor kAccent{0xA7, 0x8B, 0xFA};

class ChorusEditor final : public zdpui::FrameEditor {
public:
    ChorusEditor(ChorusPlugin* plugin, QWidget* parent);
    ~ChorusEditor() override;

    // A bit the plug-in hands over and takes back; no control reads it.
    bool editorFlag() const { return editorFlag_; }
    void setEditorFlag(bool on) { editorFlag_ = on; }

    // Repaints the Rate and Depth knobs, whose texts follow the mode.
    void syncVoicingReadouts();
    void onTick() override;

    QSize sizeHint() const override;

    ChorusModeSwitch* modeSwitch() const { return modes_; }
    ChorusVoiceLanes* voiceLanes() const { return lanes_; }
    zdpui::SegmentedControl* voicesSelector() const { return voices_; }

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    // The stored Mode as a voicing row; mode 0 while detached.
    int currentMode() const;

    ChorusPlugin* plugin_;
    zdpui::SegmentedControl* voices_ = nullptr;
    ChorusModeSwitch* modes_ = nullptr;
    ChorusVoiceLanes* lanes_ = nullptr;
    bool editorFlag_ = false;
};

} // namespace zdch
