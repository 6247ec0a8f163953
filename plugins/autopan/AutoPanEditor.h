// The auto-pan's editor: a fixed 620 x 440 painted face with its own dials,
// switches, orbit and wave strip, and a menu under the logo for the presets
// and the settings that have no control of their own. It caches every
// parameter value, sends edits through the plug-in's editor-side setter and
// polls the plug-in and its engine on a frame-paced timer.
#pragma once

#include "AutoPanParams.h"
#include "AutoPanWave.h"
#include "EffectEditor.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>
#include <vector>

class QTimer;

namespace zdap {

class AutoPanPlugin;
class ApCtl;
class OrbitView;
class WaveStrip;

inline const QRect kSyncRect{62, 330, 60, 22};
inline const QRect kStripFrame{184, 390, 252, 36};
inline const QRect kModeRect{470, 14, 126, 24};
inline constexpr const char* kLockup = ":/autopan/ondrel-auto-pan-lockup.svg";

class AutoPanEditor final : public QWidget, public ondrel::zdp::EffectEditor {
public:
    AutoPanEditor(AutoPanPlugin* plugin, QWidget* parent);
    ~AutoPanEditor() override;

    // EffectEditor.
    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    // The cached value of a parameter; 0 for an id above 30.
    float value(uint32_t id) const { return id < uint32_t(kParamCount) ? values_[id] : 0.0f; }
    // Sends v to the plug-in, re-reads the stored value and syncs every control.
    void pushParam(uint32_t id, float v);
    // Mode with its phase rule (opposite-phase pan <-> pulsing tremolo).
    void setMode(int mode);
    // The engine's current settings, or the defaults without a plug-in.
    Settings engineSettings() const;

    void tick();
    // Runs the logo's menu modally at globalPos.
    void openMenu(const QPoint& globalPos);

    QSize sizeHint() const override { return {620, 440}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    bool attached() const { return plugin_ != nullptr; }
    QTimer* timer() const { return timer_; }
    const std::vector<ApCtl*>& controls() const { return controls_; }
    OrbitView* orbit() const { return orbit_; }
    WaveStrip* strip() const { return strip_; }
    QRect menuArea() const { return menuArea_; }
    const QPixmap& face() const { return face_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncAll();
    // Paints the static face at the current pixel ratio and sets the menu area.
    void buildFace();

    AutoPanPlugin* plugin_;
    QTimer* timer_ = nullptr;
    std::vector<ApCtl*> controls_;
    OrbitView* orbit_ = nullptr;
    WaveStrip* strip_ = nullptr;
    std::array<float, kParamCount> values_{};
    QPixmap face_;
    QRect menuArea_;
};

} // namespace zdap
