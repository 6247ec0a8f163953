// The amp's editor: a fixed 1060 x 548 face with pointer knobs over the
// bitmap's knob bodies, a preset header, a clip lamp that glows with the first
// preamp stage's clipping, and a bottom bar with the cabinet box and the Mic
// and Output sliders. Its look is fixed; only the host's style is kept out.
#pragma once

#include "AmpWidgets.h"
#include "EffectEditor.h"
#include "ParamFollow.h"

#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <array>

namespace zdga {

class AmpPlugin;

class AmpEditor final : public QWidget, public ondrel::zdp::EffectEditor, public AmpControlHost {
public:
    static constexpr int kWidth = 1060, kHeight = 548;
    static constexpr int kPresetCount = 9;

    AmpEditor(AmpPlugin* plugin, QWidget* parent);
    ~AmpEditor() override;

    // EffectEditor.
    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    // Rows 0 to 8; anything else, or a detached editor, changes nothing.
    void applyPreset(int index);
    void chooseCabFile();
    void openCabMenu(QPoint globalPos) override;
    void stepCabinet(int notches) override;
    // Where a control's value tag shows; empty for ids without one.
    QRect tagRect(int id) const;

    int presetIndex() const { return presetIndex_; }
    QTimer* timer() { return timer_; }
    float clipLevel() const { return clip_; }

    // AmpControlHost.
    void controlChanged(uint32_t id, float value) override;
    void setHot(int id) override;
    int hotId() const override { return hot_; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void tick();
    void ensureArt();
    void matchPreset();
    void openPresetMenu();
    BarSlider* sliderFor(uint32_t id) const;

    AmpPlugin* plugin_;
    QTimer* timer_ = nullptr;
    zdpui::ParamFollow follow_;
    std::array<AmpKnob*, 8> knobs_{};
    BarSlider* mic_ = nullptr;
    BarSlider* output_ = nullptr;
    CabBox* cabBox_ = nullptr;
    QPixmap body_, lamp_;
    double artRatio_ = 0.0;
    int hot_ = -1;
    float clip_ = 0.0f;
    int presetIndex_ = 0;
};

} // namespace zdga
