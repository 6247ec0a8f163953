// The convolution reverb's editor on the frame's skeleton: the presets in
// the header; the response picture (IrCanvas), whose drag sets the
// pre-delay; then a Space panel (the space menu, "Load IR...", Reverse and
// the Size, Decay and Pre-Delay knobs), a Tone panel (Low Cut, High Cut,
// Width) and an Output panel (Mix, Output). The tick shows a new picture
// once the engine owner has stored one, so a rebuild reaches the canvas
// within a frame or two of its end.
#pragma once

#include "ConvolutionParams.h"
#include "FrameEditor.h"

#include <QString>

#include <cstdint>

namespace zdpui {
class Button;
class Dropdown;
} // namespace zdpui

namespace zdcv {

class ConvolutionPlugin;
class IrCanvas;

inline const QColor kAccent{0x3E, 0xE0, 0xA1};

// Low Cut and High Cut: "Off" at their bypassing end stops, else Hz or kHz.
QString formatCut(uint32_t id, float hz);

class ConvolutionEditor final : public zdpui::FrameEditor {
public:
    ConvolutionEditor(ConvolutionPlugin* plugin, QWidget* parent);

    void onTick() override;
    QSize sizeHint() const override;

    // The file chooser, run as a modal dialog; the editor or the plug-in may
    // be gone when it returns, and then nothing else happens.
    void chooseFile();
    // Loads a chosen file as the chooser does: Space 8 reported to the host
    // on success, the failure's reason on the canvas otherwise.
    void loadChosen(const QString& path);
    // The built-in space's name, the loaded file's base name at Space 8, or
    // "Hall" in its place while no file is held.
    QString spaceName() const;

    IrCanvas* canvas() const { return canvas_; }
    zdpui::Dropdown* spaceBox() const { return spaceBox_; }
    zdpui::Button* loadButton() const { return load_; }
    zdpui::Button* reverseButton() const { return reverse_; }

protected:
    void buildBody(QVBoxLayout* root) override;
    void configureKnob(zdpui::Knob& knob, uint32_t id) override;
    void refreshControls() override;
    void updateDependents() override;

private:
    ConvolutionPlugin* plugin() const;
    void rebuildSpaceList();
    QString fileBaseName() const;

    IrCanvas* canvas_ = nullptr;
    zdpui::Dropdown* spaceBox_ = nullptr;
    zdpui::Button* load_ = nullptr;
    zdpui::Button* reverse_ = nullptr;
    int32_t shownGeneration_ = 0;
    bool hasShown_ = false;
};

} // namespace zdcv
