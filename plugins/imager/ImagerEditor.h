// The imager's editor: a header with the logo, the presets and the overall
// correlation meter; the stereo scope beside a column of three band rows
// (width knob and band correlation); and the crossover, image and output
// knobs below. Every edit goes to the plug-in through pushParam; a timer
// paced by the host's frame pulse feeds the scope and the meters while the
// scope is visible.
#pragma once

#include "EffectEditor.h"
#include "ImagerParams.h"
#include "ParamFollow.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Dropdown;
class Knob;
class Logo;
} // namespace zdpui

namespace zdim {

class CorrelationMeter;
class ImagerPlugin;
class ImagerScope;

inline const QColor kAccent(83, 219, 101);

class ImagerEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    ImagerEditor(ImagerPlugin* plugin, QWidget* parent);
    ~ImagerEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    // The single path of edits to the plug-in.
    void pushParam(uint32_t id, float value);
    // Factory preset `index` (0 .. 8), every value reported to the host.
    void applyPreset(int index);
    void syncScopeParams();
    void onTick();
    void applyFramePacing();

    QSize sizeHint() const override { return {604, 540}; }

    ImagerPlugin* plugin = nullptr;
    zdpui::Logo* logo = nullptr;
    zdpui::Dropdown* presetBox = nullptr;
    CorrelationMeter* overallMeter = nullptr;
    CorrelationMeter* lowMeter = nullptr;
    CorrelationMeter* midMeter = nullptr;
    CorrelationMeter* highMeter = nullptr;
    ImagerScope* scope = nullptr;
    QTimer* frameTimer = nullptr;
    QList<zdpui::Knob*> knobs;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    zdpui::ParamFollow follow;
    void buildUi();
    zdpui::Knob* addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, int role);
};

// Value texts of the knobs with a text of their own.
QString rotationText(float degrees);
QString monoBelowText(float hz);

} // namespace zdim
