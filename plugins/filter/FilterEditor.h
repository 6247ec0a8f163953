// The filter's editor on the frame's skeleton: the response canvas, a Filter
// panel (type, slope, cut-off, resonance, drive), an Output panel (mix,
// output), an LFO panel (shape, sync, division, amount, rate, stereo) and an
// Envelope panel (source track, linear mode, level, amount, attack, release,
// sensitivity). The timer feeds the canvas the engine's live cut-offs and
// falls back to the Cutoff value once no block has been processed for
// 250 ms, so a stopped host shows the set cut-off, not a stale sweep.
#pragma once

#include "FilterParams.h"
#include "FrameEditor.h"

#include <QString>

namespace zdpui {
class Button;
class Dropdown;
class Readout;
class SegmentedControl;
} // namespace zdpui

namespace zdfl {

class FilterCanvas;
class FilterPlugin;

inline const QColor kAccent{0xF2, 0xCC, 0x3A};

// span x percent / 100 octaves with a sign and one decimal ("+2.0 oct"),
// "Off" below 0.005 octaves either way.
QString formatOctaves(float percent, float span);

class FilterEditor final : public zdpui::FrameEditor {
public:
    FilterEditor(FilterPlugin* plugin, QWidget* parent);

    void onTick() override;
    QSize sizeHint() const override;

    // Division or rate enabled by Sync, the Level readout.
    void syncDependents();
    // The canvas's settings from the plug-in's values.
    void pushSettingsToCanvas();

    FilterCanvas* canvas() const { return canvas_; }
    zdpui::SegmentedControl* typeControl() const { return type_; }
    zdpui::SegmentedControl* slopeControl() const { return slope_; }
    zdpui::Dropdown* shapeDropdown() const { return shape_; }
    zdpui::Button* syncButton() const { return sync_; }
    zdpui::Dropdown* divisionDropdown() const { return division_; }
    zdpui::Dropdown* sourceDropdown() const { return source_; }
    zdpui::Button* linearButton() const { return linear_; }
    zdpui::Readout* levelReadout() const { return level_; }
    zdpui::Knob* rateKnob() const { return rate_; }
    int stallTicks() const { return stallTicks_; }

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    zdpui::Knob* addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, zdpui::Knob::Role role, const char* caption);
    QWidget* buildFilterPanel();
    QWidget* buildOutputPanel();
    QWidget* buildLfoPanel();
    QWidget* buildEnvelopePanel();
    FilterPlugin* plugin() const;
    float value(ParamId id) const;

    FilterCanvas* canvas_ = nullptr;
    zdpui::SegmentedControl* type_ = nullptr;
    zdpui::SegmentedControl* slope_ = nullptr;
    zdpui::Dropdown* shape_ = nullptr;
    zdpui::Button* sync_ = nullptr;
    zdpui::Dropdown* division_ = nullptr;
    zdpui::Dropdown* source_ = nullptr;
    zdpui::Button* linear_ = nullptr;
    zdpui::Readout* level_ = nullptr;
    zdpui::Knob* rate_ = nullptr;
    zdpui::Knob* envAmount_ = nullptr;
    uint32_t lastBlock_ = 0;
    int stallTicks_ = 0;
};

} // namespace zdfl
