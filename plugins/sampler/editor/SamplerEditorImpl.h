// The sampler editor's parts and operations, shared by its construction,
// refresh and event files. Widgets belong to the Qt tree; the record only
// points at them.
#pragma once

#include "SamplerEditor.h"
#include "SamplerGraphs.h"
#include "SamplerModel.h"
#include "SamplerParams.h"
#include "SamplerWidgets.h"
#include "WaveCanvas.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

namespace ysampler {

struct SamplerEditor::Impl {
    SamplerEditor* editor = nullptr;
    SamplerPlugin* plugin = nullptr;
    ui::Caption* fileTitle = nullptr;
    ui::Caption* fileDetail = nullptr;
    ui::Caption* status = nullptr;
    ui::Seg* modeSeg = nullptr;
    ui::ValueBox* rootBox = nullptr;
    ui::Knob* transposeKnob = nullptr;
    ui::Knob* zoneFineKnob = nullptr;
    ui::Knob* zoneGainKnob = nullptr;
    ui::Knob* zonePanKnob = nullptr;
    ui::Switch* loopSwitch = nullptr;
    ui::Seg* loopDirSeg = nullptr;
    ui::ValueBox* crossfadeBox = nullptr;
    ui::Button* reverseButton = nullptr;
    ui::Seg* voiceSeg = nullptr;
    ui::ValueBox* glideBox = nullptr;
    ui::ValueBox* polyphonyBox = nullptr;
    ui::ValueBox* outputBox = nullptr;
    ui::WaveCanvas* wave = nullptr;
    ui::Seg* envTabSeg = nullptr;
    ui::EnvGraph* envGraph = nullptr;
    std::array<ui::Knob*, 5> envKnobs{};
    ui::Switch* filterSwitch = nullptr;
    ui::Seg* filterTypeSeg = nullptr;
    ui::Seg* filterSlopeSeg = nullptr;
    ui::FilterGraph* filterGraph = nullptr;
    ui::Knob* cutoffKnob = nullptr;
    ui::Knob* resonanceKnob = nullptr;
    ui::Knob* keyTrackKnob = nullptr;
    ui::Knob* driveKnob = nullptr;
    ui::Column* sampleColumn = nullptr;
    ui::Column* soundColumn = nullptr;
    ui::Column* chopSetupColumn = nullptr;
    ui::Column* chopColumn = nullptr;
    bool quick = false;
    ui::Switch* clickToPlaySwitch = nullptr;
    ui::Switch* hoverToLoopSwitch = nullptr;
    int selectedChop = 0;
    QElapsedTimer auditionClock;
    int auditionZone = -2;
    bool auditionLoop = false;
    QTimer* tickTimer = nullptr;
    QTimer* headTimer = nullptr;
    ui::Button* closeButton = nullptr;
    ui::IconToggle* clickToPlayToggle = nullptr;
    ui::IconToggle* hoverToLoopToggle = nullptr;
    uint64_t seenModelSerial = 0;
    std::array<float, kParamCount> paramCache{};
    int statusTicks = 0;

    float param(uint32_t id) const;
    bool chopMode() const;
    // Stores a parameter as the plug-in's setter would, reports it to the
    // host on every call and redraws the graphs.
    void writeParam(uint32_t id, double value);
    void editZones(const std::function<void(Zone&)>& edit, bool final);
    void selectMode(int index);
    void detectRoot();
    void bindEnvTab();
    void audition(int zone, bool loop);
    void browse();
    void loadFile(const QString& path);
    void showStatus(const QString& text, ui::Caption::Kind kind);

    void refreshAll();
    void refreshModel();
    void refreshZoneControls();
    void refreshParams();
    void refreshDisplays();
    void showColumnsForMode();
    void onTick();
    void onHeadTick();
    void applyWaveColor();
};

} // namespace ysampler
