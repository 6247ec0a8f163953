// The pitch corrector's rack-unit editor: a brushed faceplate with ears and
// screws, a top bar of selects and buttons, the ribbon and lens in a
// recessed bezel and three knob sections. It writes through the plug-in,
// polls the engine's display values and key state on a paced timer, offers
// the host's live microphone monitoring, hides or shows the detail controls
// and opens the preset start screen on the first show of a fresh instance.
#pragma once

#include "AutotuneParams.h"
#include "EffectEditor.h"
#include "ParamFollow.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QHBoxLayout;
class QTimer;

namespace zdat {

class BarLogo;

namespace rack {
class RackButton;
class RackKnob;
class RackLcd;
class RackSelect;
} // namespace rack

class AutotunePlugin;
class AutotuneRibbon;
class PitchLens;
class PresetChooser;

inline const QColor kAccent{92, 107, 255};

class AutotuneEditor final : public QWidget, public ondrel::zdp::EffectEditor {
    Q_OBJECT

public:
    AutotuneEditor(AutotunePlugin* plugin, QWidget* parent);
    ~AutotuneEditor() override;

    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    void pushParam(uint32_t id, float value);
    void onKeyChosen(int data);
    QString keyDisplayText() const;
    void refreshKeyState();
    void onScaleChosen(int index);
    void syncScaleToRibbon();
    void onLaneToggled(int pitchClass, bool bypassStrip);
    void toggleLiveInput(bool on);
    void refreshLiveInput();
    void setAdvancedVisible(bool show, bool remember);
    static bool advancedRemembered();
    void applyPreset(int index);
    void noteStateRestored();
    void applyFramePacing();

    QSize sizeHint() const override { return {1060, 500}; }
    QSize minimumSizeHint() const override;

    BarLogo* logo() const { return logo_; }
    rack::RackSelect* presetSelect() const { return preset_; }
    rack::RackSelect* keySelect() const { return key_; }
    rack::RackSelect* scaleSelect() const { return scale_; }
    rack::RackSelect* inputSelect() const { return input_; }
    rack::RackButton* moreButton() const { return more_; }
    rack::RackButton* micButton() const { return mic_; }
    rack::RackLcd* latencyDisplay() const { return latency_; }
    AutotuneRibbon* ribbon() const { return ribbon_; }
    PitchLens* lens() const { return lens_; }
    PresetChooser* startScreen() const { return chooser_; }
    QTimer* timer() const { return timer_; }
    const QList<rack::RackKnob*>& knobs() const { return knobs_; }
    const QList<rack::RackKnob*>& advancedKnobs() const { return advanced_; }
    int noSignalTickLimit() const { return noSignalLimit_; }
    int slowRefreshPeriod() const { return slowPeriod_; }

public slots:
    void onTick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildUi();
    rack::RackKnob* addKnob(QWidget* section, QBoxLayout* layout, ParamId id, bool large);
    void paintFaceplate(QPainter& p);
    void openStartScreen();
    void closeStartScreen();
    float value(ParamId id) const;
    int keyEntry() const;

    AutotunePlugin* plugin_;
    BarLogo* logo_ = nullptr;
    rack::RackSelect* preset_ = nullptr;
    rack::RackSelect* key_ = nullptr;
    rack::RackSelect* scale_ = nullptr;
    rack::RackSelect* input_ = nullptr;
    rack::RackButton* more_ = nullptr;
    rack::RackButton* mic_ = nullptr;
    rack::RackLcd* latency_ = nullptr;
    AutotuneRibbon* ribbon_ = nullptr;
    PitchLens* lens_ = nullptr;
    PresetChooser* chooser_ = nullptr;
    QTimer* timer_ = nullptr;
    zdpui::ParamFollow follow_;
    QList<rack::RackKnob*> knobs_;
    QList<rack::RackKnob*> advanced_;
    QHBoxLayout* bar_ = nullptr;
    QHBoxLayout* knobRow_ = nullptr;
    int32_t keySignature_ = -1;
    uint32_t lastWritten_ = 0;
    bool signalSeen_ = false;
    int silentTicks_ = 0;
    int noSignalLimit_ = 120;
    int lastLatency_ = -1;
    bool startDecided_ = false;
    int liveState_ = -1;
    int slowTicks_ = 0;
    int slowPeriod_ = 15;
};

} // namespace zdat
