// The utility's editor: flat cards of the UI kit at scale 0.85. A header
// with the presets, A/B compare, credits, the input trim and the on switch;
// a left card with the Gain, Width and Balance dials over the channel menu,
// the polarity, DC and mono-bass switches and a Reset footer; a meter column
// with the input/output meters and the correlation bar. Every edit goes to
// the plug-in through pushParam; values come back by refreshFromPlugin; a
// timer at the screen's refresh interval copies the engine's readings.
#pragma once

#include "EffectEditor.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Knob;
namespace flat {
class Button;
class Dropdown;
} // namespace flat
} // namespace zdpui

namespace zdu {

class CorrelationMeter;
class InOutMeter;
class OndrelUtilityPlugin;

// The Mono Below steps the frequency menu offers, in Hz.
inline constexpr float kMonoFreqSteps[] = {50, 60, 80, 100, 120, 150, 200, 250, 300};

// The meter tick for a screen refreshing at `refreshRate` Hz (60 when the rate
// is unknown, that is not above 1): one frame, kept within 12 .. 24 ms.
int meterIntervalMs(double refreshRate);
// The index of the step nearest to `hz`, the lower one on a tie.
int nearestMonoStep(float hz);

class OndrelUtilityEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    OndrelUtilityEditor(OndrelUtilityPlugin* plugin, QWidget* parent);
    ~OndrelUtilityEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    void applyPreset(int row);
    // Every parameter value in id order; left alone without a plug-in.
    void snapshotTo(QList<float>& list) const;
    // Applies one value per parameter, each reported to the host, then
    // refreshes; a list of another length is ignored.
    void restoreFrom(const QList<float>& list);
    void pushParam(uint32_t id, float value);
    void onTick();

    int meterInterval() const { return interval_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildLeftCard();
    QWidget* buildDialBlock(QWidget* parent);
    QWidget* buildSwitchRows(QWidget* parent);
    QWidget* buildFooter(QWidget* parent);
    QWidget* buildMeterColumn();

    zdpui::flat::Button* makeSwitch(uint32_t id, const QString& text, int width, QWidget* parent);
    void swapAB();
    void switchOn(bool on);

    OndrelUtilityPlugin* plugin_;
    QTimer* timer_ = nullptr;
    int interval_ = 16;
    QBoxLayout* root_ = nullptr;

    zdpui::Knob* gain_ = nullptr;
    zdpui::Knob* width_ = nullptr;
    zdpui::Knob* balance_ = nullptr;
    zdpui::Knob* inputTrim_ = nullptr;
    zdpui::flat::Dropdown* channel_ = nullptr;
    zdpui::flat::Dropdown* monoFreq_ = nullptr;
    zdpui::flat::Dropdown* presets_ = nullptr;
    zdpui::flat::Button* invertL_ = nullptr;
    zdpui::flat::Button* invertR_ = nullptr;
    zdpui::flat::Button* dc_ = nullptr;
    zdpui::flat::Button* monoBass_ = nullptr;
    zdpui::flat::Button* ab_ = nullptr;
    zdpui::flat::Button* on_ = nullptr;
    InOutMeter* inOut_ = nullptr;
    CorrelationMeter* correlation_ = nullptr;

    // The values A/B swaps in: equal to the live ones until the first edit.
    QList<float> stored_;
    bool refreshing_ = false;
};

} // namespace zdu
