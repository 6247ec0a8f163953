// The vocoder's editor on the frame's skeleton: the band canvas under the
// header, then a Carrier panel (source, pitch mode, chord, the synthesizer
// knobs, Snap to notes, the carrier track and the note playing) beside an
// Output panel, and a Bands panel beside an Envelope panel (with Freeze).
// Each tick hands the canvas the engine's live band levels, or silence once
// audio has stopped for more than 250 ms, and names what the carrier plays.
#pragma once

#include "VocoderParams.h"

#include "FrameEditor.h"

#include <QString>

#include <cstdint>

namespace zdpui {
class Button;
class Dropdown;
class Readout;
class SegmentedControl;
} // namespace zdpui

namespace zdvc {

class BandCanvas;
class VocoderPlugin;

inline const QColor kAccent{20, 220, 220};

// "A4" for 69, "A2" for 45: the nearest note, clamped to 0..127.
QString noteName(float midi);
// The knobs' value texts.
QString transposeText(float v);
QString shapeText(float v);
QString formantText(float v);
QString frequencyText(float hz);
QString timeText(float ms);

class VocoderEditor final : public zdpui::FrameEditor {
public:
    VocoderEditor(VocoderPlugin* plugin, QWidget* parent);

    void onTick() override;
    QSize sizeHint() const override;

    BandCanvas* canvas() const { return canvas_; }
    zdpui::SegmentedControl* carrierControl() const { return carrier_; }
    zdpui::SegmentedControl* pitchModeControl() const { return pitchMode_; }
    zdpui::Dropdown* chordDropdown() const { return chord_; }
    zdpui::Dropdown* trackDropdown() const { return track_; }
    zdpui::Button* snapButton() const { return snap_; }
    zdpui::Button* freezeButton() const { return freeze_; }
    zdpui::Readout* playingReadout() const { return playing_; }
    // The knob bound to id, null when there is none.
    zdpui::Knob* knobFor(uint32_t id) const;

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    VocoderPlugin* plugin() const;
    float value(ParamId id) const;
    int rounded(ParamId id) const;
    void buildCarrierPanel(QBoxLayout* row);
    zdpui::Button* addToggle(QWidget* panel, QBoxLayout* layout, uint32_t id, const QString& text, int width);

    BandCanvas* canvas_ = nullptr;
    zdpui::SegmentedControl* carrier_ = nullptr;
    zdpui::SegmentedControl* pitchMode_ = nullptr;
    zdpui::Dropdown* chord_ = nullptr;
    zdpui::Dropdown* track_ = nullptr;
    zdpui::Button* snap_ = nullptr;
    zdpui::Button* freeze_ = nullptr;
    zdpui::Readout* playing_ = nullptr;
    uint32_t lastBlock_ = 0;
    int idleTicks_ = 0;
};

} // namespace zdvc
