// The bass synthesizer's editor: a brushed-metal panel with screws, the
// word mark and a level LED, the Program knob, the preset list and the note
// view behind one glass bezel, and six sections of metal knobs for the 22
// parameters. Edits are stored into the plug-in (clamped) and reported to
// the host; the frame timer lights the LED from the plug-in's output peak.
#pragma once

#include "BassParams.h"

#include <QRect>
#include <QWidget>

#include <array>

class QBoxLayout;
class QTimer;

namespace zdpui {
class Logo;
}

namespace ondbass {

class MetalKnob;
class MetalSection;
class NoteView;
class OndBassPlugin;
class PresetList;

class OndBassEditor : public QWidget {
    Q_OBJECT
public:
    OndBassEditor(OndBassPlugin* plugin, QWidget* parent);
    ~OndBassEditor() override;

    void refreshFromPlugin();
    void syncDisplay();
    void pushParam(uint32_t id, float v);
    void applyPreset(int i);
    // The plug-in lets go: no entry point reaches it afterwards.
    void detachFromPlugin();

    QSize sizeHint() const override { return {960, 516}; }

    MetalKnob* knob(uint32_t id) const { return id < kParamCount ? knobs_[id] : nullptr; }
    MetalKnob* programKnob() const { return program_; }
    PresetList* presetList() const { return list_; }
    NoteView* noteView() const { return noteView_; }
    QTimer* timer() const { return timer_; }
    float ledLevel() const { return ledLevel_; }
    QRect ledRect() const { return ledRect_; }
    void onTick();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void buildUi();
    // Loaded state, host automation and the mod wheel reach the controls
    // and the note view here, so a drag never starts from a stale value.
    void followPlugin();
    MetalKnob* addKnob(MetalSection* section, QBoxLayout* row, ParamId id, const char* caption,
                       QString (*formatter)(float));

    OndBassPlugin* plugin_;
    zdpui::Logo* logo_ = nullptr;
    MetalKnob* program_ = nullptr;
    PresetList* list_ = nullptr;
    NoteView* noteView_ = nullptr;
    QTimer* timer_ = nullptr;
    std::array<MetalKnob*, kParamCount> knobs_{};
    // What the controls and the note view last showed.
    std::array<float, kParamCount> shown_{};
    int32_t shownPreset_ = -1;
    float shownWheel_ = 0.0f;
    QRect ledRect_;
    float ledLevel_ = 0.0f;
};

// The knobs' value texts.
QString pctFmt(float v);
QString stFmt(float v);
QString msFmt(float v);
QString hzFmt(float v);
QString biFmt(float v);
QString dbFmt(float v);

} // namespace ondbass
