// The equaliser's editor, built in code from flat cards: a header (presets,
// A/B, credits logo, output trim, global on switch), the curve view, a band
// card (band selector, one page of controls per band, enable / engage /
// disengage buttons), an options strip of display switches and the output
// fader column.
//
// Every edit goes through pushParam to the plug-in, which stores and
// reports it. Controls are refreshed after loads, presets, A/B swaps, the
// band buttons and the on switch; a single edit updates only its control,
// the output controls and the curve. The A/B side and the on switch's band
// mask live and die with the editor. A timer at the screen's frame interval
// repaints the curve view, which advances the spectrum, and follows host
// automation: a value the host moved refreshes every control and the curve,
// with no report back to the host.
#pragma once

#include "EffectEditor.h"
#include "EqParams.h"

#include <QList>
#include <QWidget>

#include <array>
#include <cstdint>

class QStackedWidget;
class QTimer;

namespace zdpui {
class Knob;
class Logo;
class SegmentedControl;
namespace flat {
class Button;
class CheckBox;
class Dropdown;
class IconButton;
class VFader;
} // namespace flat
} // namespace zdpui

namespace zdq {

class EqCurveView;
class OndrelEqPlugin;

// Band selector segment i shows band kTabOrder[i].
inline constexpr int kTabOrder[kBandCount] = {0, 1, 2, 3, 4, 5, 6};

class OndrelEqEditor : public QWidget, public ondrel::zdp::EffectEditor {
public:
    OndrelEqEditor(OndrelEqPlugin* plugin, QWidget* parent);
    ~OndrelEqEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    void selectBand(int band);
    // The single path of control edits to the plug-in; nothing without one.
    void pushParam(uint32_t id, float value);
    // A node gesture of the curve view.
    void onNodeEdited(int band, uint32_t id, float value);
    // Every row to its default, then the preset's entries; all reported.
    void applyPreset(int index);
    // Every parameter value in id order; `out` is left alone without a plug-in.
    void snapshotTo(QList<float>& out) const;
    // Applies exactly kParamCount values in id order; other lists are ignored.
    void restoreFrom(const QList<float>& values);
    void onTick();

    int selectedBand() const { return selected_; }
    EqCurveView* curveView() const { return view_; }
    QTimer* timer() const { return timer_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct BandControls {
        zdpui::Knob* freq = nullptr;
        zdpui::Knob* gain = nullptr;
        zdpui::Knob* q = nullptr;
        zdpui::Knob* slope = nullptr;
        zdpui::flat::Dropdown* shape = nullptr;
    };

    QWidget* buildHeader();
    QWidget* buildDetails();
    QWidget* buildOptions();
    QWidget* buildGainColumn();
    QWidget* buildBandPage(int band);
    void toggleAB();
    void switchAll(bool on);
    void engageNextBand();
    // The selected band's power button and disengage cross as its on value.
    void showBandSwitches();
    void showMatchingPreset();
    float value(uint32_t id) const;
    // Whether a value differs from what the controls last took from the plug-in.
    bool pluginMoved() const;

    OndrelEqPlugin* plugin_;
    QTimer* timer_ = nullptr;
    std::array<BandControls, kBandCount> bands_{};
    EqCurveView* view_ = nullptr;
    zdpui::SegmentedControl* bandSelector_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    zdpui::flat::VFader* outputFader_ = nullptr;
    zdpui::Logo* logo_ = nullptr;
    zdpui::Knob* outputKnob_ = nullptr;
    zdpui::flat::Button* onButton_ = nullptr;
    zdpui::flat::Button* abButton_ = nullptr;
    zdpui::flat::Dropdown* presets_ = nullptr;
    zdpui::flat::IconButton* enableButton_ = nullptr;
    zdpui::flat::IconButton* disengageButton_ = nullptr;
    zdpui::flat::CheckBox* showGrid_ = nullptr;
    zdpui::flat::CheckBox* showSpectrum_ = nullptr;
    zdpui::flat::CheckBox* showFills_ = nullptr;
    zdpui::flat::CheckBox* freeze_ = nullptr;
    int selected_ = 3;
    QList<float> abSlot_;
    uint8_t bandMask_ = 0;
    // The plug-in's values as the controls last showed them, bit for bit.
    std::array<uint32_t, kParamCount> shown_{};
};

} // namespace zdq
