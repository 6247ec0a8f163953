// The transient shaper's editor: a header with the lockup (opening the
// credits), the development badge, the presets and the Listen switch; the
// hit display; and three panels: Detector (attack length, Speed), Shape
// (attack and sustain gain changes, Attack and Sustain) and Output (peak,
// Mix and Output). A timer paced by the host's frame pulse copies each newly
// completed capture out of the engine; Attack and Sustain edits reshape the
// display at once.
#pragma once

#include "EffectEditor.h"
#include "ParamFollow.h"
#include "TransientParams.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Button;
class Dropdown;
class Knob;
class Logo;
class Readout;
} // namespace zdpui

namespace zdtr {

class TransientHitDisplay;
class TransientPlugin;

class TransientEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    TransientEditor(TransientPlugin* plugin, QWidget* parent);
    ~TransientEditor() override;

    QWidget* widget() override { return this; }
    // Shows the recognised preset (or "Custom"), every knob, Listen and the
    // display's shape, without reporting anything to the host.
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    // Stores ids 0..5 of preset `index` (0..8), each reported, then refreshes.
    void applyPreset(int index);
    // The editor's single path for knob edits.
    void pushParam(uint32_t id, float value);
    void pushShapeToDisplay();
    void syncReadouts();
    void onTick();

    TransientPlugin* plugin;
    zdpui::Logo* logo = nullptr;
    zdpui::Dropdown* presetBox = nullptr;
    zdpui::Button* listenButton = nullptr;
    zdpui::Readout* attackLenReadout = nullptr;
    zdpui::Readout* attackReadout = nullptr;
    zdpui::Readout* sustainReadout = nullptr;
    zdpui::Readout* peakReadout = nullptr;
    TransientHitDisplay* display = nullptr;
    QTimer* frameTimer = nullptr;
    QList<zdpui::Knob*> knobs;
    int32_t lastGeneration = 0;

    QSize sizeHint() const override { return {620, 580}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    zdpui::ParamFollow follow;
    void buildUi();
    QWidget* buildHeader();
    QWidget* buildBottomRow();
    zdpui::Knob* addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, int role);
    void showRecognisedPreset();
};

} // namespace zdtr
