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

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace ysampler {

// The first object above `w` (parent, its parent, ...) whose meta-object has
// the host-window method `signature`, or null.
QObject* hostWindowWith(const QWidget* w, const char* signature);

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
    ui::Seg* chopBySeg = nullptr;
    ui::Seg* everySeg = nullptr;
    ui::ValueBox* slicesBox = nullptr;
    ui::ValueBox* sensitivityBox = nullptr;
    ui::ValueBox* tempoBox = nullptr;
    ui::Switch* snapSwitch = nullptr;
    ui::Caption* chopCountInfo = nullptr;
    QWidget* everyRow = nullptr;
    QWidget* slicesRow = nullptr;
    QWidget* sensitivityRow = nullptr;
    ui::Button* moreButton = nullptr;
    QWidget* moreRow = nullptr;
    ui::Switch* clickToPlaySwitch = nullptr;
    ui::Switch* hoverToLoopSwitch = nullptr;
    ui::Seg* chopPlaysSeg = nullptr;
    ui::ValueBox* edgeFadeBox = nullptr;
    ui::Knob* pitchKnob = nullptr;
    ui::Knob* pitchFineKnob = nullptr;
    ui::Button* matchTempoButton = nullptr;
    ui::Caption* speedLine = nullptr;
    ui::Caption* chopTitle = nullptr;
    ui::Knob* chopPitchKnob = nullptr;
    ui::Knob* chopGainKnob = nullptr;
    ui::Knob* chopPanKnob = nullptr;
    ui::ValueBox* chokeBox = nullptr;
    ui::Button* chopReverseButton = nullptr;
    ui::Button* chopLoopButton = nullptr;
    ui::Button* chopMuteButton = nullptr;
    ui::Button* quickTrackButton = nullptr;
    ui::Button* quickSplitButton = nullptr;
    ui::Button* quickPadsButton = nullptr;
    int selectedChop = 0;
    // Auditions reach the engine at most once per 40 ms: the last one's time
    // on `auditionClock` (milliseconds; a test moves its own), and the latest
    // request held back until the gate opens and `auditionTimer` fires.
    std::function<qint64()> auditionClock;
    std::optional<qint64> lastAudition;
    QTimer* auditionTimer = nullptr;
    int auditionZone = -1;
    bool auditionLoop = false;
    QTimer* tickTimer = nullptr;
    QTimer* headTimer = nullptr;
    ui::Button* closeButton = nullptr;
    ui::Button* toPatternButton = nullptr;
    ui::Button* toPadsButton = nullptr;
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

    // The chop-setup and chop columns, and the quick strip that borrows some
    // of their controls (SamplerChopControls.cpp).
    void buildChopSetup(QVBoxLayout* column);
    void buildChopColumn(QVBoxLayout* column);
    void buildQuickStrip(QVBoxLayout* main);
    // A chop-setting edit re-cuts the sample and counts as one edit.
    void editChop(const std::function<void(ChopSettings&)>& edit);
    void editSelectedChop(const std::function<void(Zone&)>& edit, bool final);
    void detectTempo();
    // `clock` is the low 32 bits of the time in milliseconds.
    void randomReverse(uint32_t clock);

    // Hand-over to the host window (ChopHandover.cpp).
    QVariantList chopNotes(QString* name, bool songTempo) const;
    void sendChops(bool toPattern);
    void quickToTrack();
    void quickSplitClip();

    // Drag-out files (ChopDrag.cpp).
    QString chopFileFor(int index, QString* label) const;
    void dragOut(int index);
    QPixmap dragPixmap(const QString& label) const;

    void refreshAll();
    void refreshModel();
    void refreshZoneControls();
    void refreshParams();
    void refreshDisplays();
    void showColumnsForMode();
    void refreshChopControls();
    void onTick();
    void onHeadTick();
    void applyWaveColor();
};

} // namespace ysampler
