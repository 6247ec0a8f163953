// The de-esser's editor: a panel editor of the UI kit around one plot. A
// header with the logo (credits), the preset selector and the mode switch;
// the spectrum view, whose node sets Frequency and Threshold at once; and
// three section panels: Detector (Frequency, Threshold, Listen), Reduction
// (a gain-reduction meter, Range, Attack, Release) and Output. Every edit
// goes to the plug-in through pushParam; a timer paced by the host's frame
// pulse copies the engine's meters into the plot and the meter.
#pragma once

#include "DeEsserParams.h"
#include "EffectEditor.h"
#include "Knob.h"
#include "ParamFollow.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Button;
class Dropdown;
class Logo;
class Meter;
class SegmentedControl;
} // namespace zdpui

namespace zdde {

class DeEsserPlugin;
class DeEsserSpectrumView;

inline const QColor kAccent{232, 69, 60};

class DeEsserEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    DeEsserEditor(DeEsserPlugin* plugin, QWidget* parent);
    ~DeEsserEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    // Sets every value of preset `row`, each reported to the host, then
    // refreshes; a row outside the table does nothing.
    void applyPreset(int row);
    void pushParam(uint32_t id, float value);
    // Hands the plot the parameters it draws.
    void syncDisplayParams();
    void onTick();

    zdpui::Dropdown* presets() const { return presetBox; }
    zdpui::SegmentedControl* mode() const { return modeControl; }
    zdpui::Button* listen() const { return listenButton; }
    zdpui::Meter* meter() const { return reductionMeter; }
    DeEsserSpectrumView* view() const { return spectrumView; }
    QTimer* meterTimer() const { return timer; }
    const QList<zdpui::Knob*>& allKnobs() const { return knobs; }

    QSize sizeHint() const override { return {900, 474}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    zdpui::ParamFollow follow;
    QWidget* buildHeader();
    QWidget* buildBottomRow();
    zdpui::Knob* addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, zdpui::Knob::Role role);
    // The selector names the preset the current values match, else "Custom".
    void showMatchingPreset();
    void refreshKnob(uint32_t id);

    DeEsserPlugin* plugin;
    zdpui::Logo* logo = nullptr;
    zdpui::Dropdown* presetBox = nullptr;
    zdpui::SegmentedControl* modeControl = nullptr;
    zdpui::Button* listenButton = nullptr;
    zdpui::Meter* reductionMeter = nullptr;
    DeEsserSpectrumView* spectrumView = nullptr;
    QTimer* timer = nullptr;
    QList<zdpui::Knob*> knobs;
};

} // namespace zdde
