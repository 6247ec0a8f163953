// The delay's editor on the frame's skeleton: the echo-train view on top
// (drag a repeat to set the time or division and the feedback), then a Time
// panel (delay readout, Sync/Free switch, Division or Time in one place), a
// Feedback panel (Feedback, Ping Pong, Pairs), a Tone panel (Damping, Low
// Cut and the Filter, Every echo and 12 dB switches) and an Output panel
// (Mix, Width, Output, HQ). Each tick asks the host for its tempo and hands
// the view a new picture.
#pragma once

#include "DelayParams.h"
#include "FrameEditor.h"

#include <QString>

#include <utility>
#include <vector>

namespace zdpui {
class Button;
class Readout;
class SegmentedControl;
} // namespace zdpui

namespace zddl {

class DelayPlugin;
class EchoTrainCanvas;

inline const QColor kAccent{0xF0, 0x56, 0x8C};

// The Division knob's value text: the row's label.
QString divisionText(float v);
// The readout: synced, "Delay" and the time in ms; free, "Nearest" and the
// division nearest the time at the host tempo ("--" without one).
std::pair<QString, QString> readoutTexts(bool synced, float ms, double tempo);

class DelayEditor final : public zdpui::FrameEditor {
public:
    DelayEditor(DelayPlugin* plugin, QWidget* parent);

    void onTick() override;
    QSize sizeHint() const override;

    // Division shown and Time hidden while synced, the reverse when free; the
    // switch on the stored mode (no callback).
    void applySyncMode(bool synced);
    // A new picture for the view and the readout's texts.
    void refreshTrain();

    EchoTrainCanvas* canvas() const { return canvas_; }
    zdpui::SegmentedControl* syncSwitch() const { return sync_; }
    zdpui::Readout* readout() const { return readout_; }
    zdpui::Knob* timeKnob() const { return time_; }
    zdpui::Knob* divisionKnob() const { return division_; }
    // The switch bound to id, null for any other id.
    zdpui::Button* switchFor(uint32_t id) const;

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    DelayPlugin* plugin() const;
    float value(ParamId id) const;
    void addSwitch(QWidget* panel, QBoxLayout* layout, uint32_t id, const QString& text, const QString& tip);
    // A drag on the view: the parameter, then the knob bound to it.
    void takeCanvasEdit(uint32_t id, float v);

    EchoTrainCanvas* canvas_ = nullptr;
    zdpui::SegmentedControl* sync_ = nullptr;
    zdpui::Readout* readout_ = nullptr;
    zdpui::Knob* time_ = nullptr;
    zdpui::Knob* division_ = nullptr;
    std::vector<std::pair<uint32_t, zdpui::Button*>> switches_;
};

} // namespace zddl
