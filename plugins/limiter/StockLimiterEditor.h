// The limiter's editor: a header with the logo (credits) and the Brickwall /
// Clip switch; a middle row with the Threshold knob over the input meter, the
// gain-reduction gauge and the Ceiling knob over the output meter; a bottom
// panel with Input | Release, Auto release, Lookahead | Key, Key HPF |
// Output. Every edit goes straight to the plug-in; a timer paced by the
// host's frame pulse copies the meters and feeds the gauge with the engine's
// scope frames. Its setters never call back, so it needs no guard flag.
#pragma once

#include "EffectEditor.h"
#include "Knob.h"
#include "LimiterParams.h"
#include "ParamFollow.h"

#include <QElapsedTimer>
#include <QList>
#include <QWidget>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Button;
class Dropdown;
class Logo;
class Meter;
class SegmentedControl;
} // namespace zdpui

namespace zdl {

class LimiterGauge;
class StockLimiterPlugin;

// A linear reading on the meters' -60..0 dBFS scale, 0..1.
float meterLevel(float linear);

class StockLimiterEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    StockLimiterEditor(StockLimiterPlugin* plugin, QWidget* parent);
    ~StockLimiterEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;
    void onTick();

    LimiterGauge* gauge() const { return gauge_; }
    QTimer* meterTimer() const { return timer_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    zdpui::ParamFollow follow_;
    void buildUi();
    void fitMinimum();
    QWidget* meterColumn(ParamId id, zdpui::Meter*& meter, const QString& caption, bool meterFirst);
    zdpui::Knob* addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, zdpui::Knob::Role role);
    void send(ParamId id, float value);

    StockLimiterPlugin* plugin_;
    zdpui::Logo* logo_ = nullptr;
    zdpui::Dropdown* sidechain_ = nullptr;
    zdpui::Button* autoRelease_ = nullptr;
    zdpui::SegmentedControl* style_ = nullptr;
    zdpui::Meter* inMeter_ = nullptr;
    zdpui::Meter* outMeter_ = nullptr;
    LimiterGauge* gauge_ = nullptr;
    QTimer* timer_ = nullptr;
    QElapsedTimer tickClock_;
    QList<zdpui::Knob*> knobs_;
};

} // namespace zdl
