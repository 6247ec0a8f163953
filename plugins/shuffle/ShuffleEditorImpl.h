// The editor window's state and operations, apart so that the tests can
// reach its widgets.
#pragma once

#include "EnvCanvas.h"
#include "Platter.h"
#include "ShuffleControls.h"
#include "ShuffleEditor.h"
#include "ShufflePads.h"
#include "ShufflePattern.h"

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QTimer;

namespace zdshuffle {

namespace ui {

// The copy clipboard, one pattern per lane, shared by the bundle's windows.
extern std::array<std::optional<Pattern>, 2> g_clip;

// A line or two of small dim text at its own fixed size.
class SmallLabel : public QWidget {
public:
    SmallLabel(QWidget* parent, const QString& text);
    QString text;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace ui

struct ShuffleEditor::Impl {
    static constexpr double kSnapDivs[6] = {1.0, 0.5, 0.25, 0.125, 1.0 / 6.0, 1.0 / 12.0};
    static constexpr double kLens[4] = {2.0, 4.0, 8.0, 16.0};

    Impl(ShuffleEditor* root, ShufflePlugin* plugin);

    void build();
    void onTick();
    QWidget* padGrid(QWidget* parent, Lane lane);
    ui::SmallLabel* smallLabel(QWidget* parent, const QString& text);
    void padPress(Lane lane, int slot);
    void padRelease(Lane lane);
    void padMenu(Lane lane, int slot, QPoint globalPos);
    void patternsMenu();
    void rename(Lane lane, int slot);
    void setLocked(bool locked);
    void setExpanded(bool expanded);
    void setLength(Lane lane, int choice);
    void edited(Lane lane, const Pattern& pattern, bool commit);
    void refreshEditors();
    void refreshPads();

    // The Volume readout's number: decibels with a true minus sign, or −∞.
    static QString volumeText(double gain);

    // The parameter through the engine's clamp, reported to the host.
    void setParam(uint32_t id, double value);
    float param(uint32_t id) const;
    // One slot's pattern replaced through the plug-in's edit protocol.
    void replacePattern(Lane lane, int slot, const Pattern& pattern, bool commit);
    void replaceBank(const Bank& bank, bool commit);

    ShuffleEditor* root;
    ShufflePlugin* plugin;

    ui::Seg* switchOnSeg = nullptr;
    ui::Seg* padModeSeg = nullptr;
    ui::TextButton* patternsButton = nullptr;
    ui::TextButton* lockButton = nullptr;
    ui::Knob* mixKnob = nullptr;
    ui::Knob* outputKnob = nullptr;
    std::array<ui::Pad*, kSlots> timePads{};
    std::array<ui::Pad*, kSlots> volumePads{};
    ui::Platter* platter = nullptr;
    ui::Readout* speedReadout = nullptr;
    ui::Readout* readingReadout = nullptr;
    ui::Readout* volumeReadout = nullptr;
    QWidget* liveView = nullptr;
    ui::Seg* snapSeg = nullptr;
    ui::ValueBox* timeSmoothBox = nullptr;
    ui::ValueBox* jumpFadeBox = nullptr;
    ui::ValueBox* volumeSmoothBox = nullptr;
    ui::ValueBox* depthBox = nullptr;
    ui::TextButton* editButton = nullptr;
    ui::LaneHead* timeHead = nullptr;
    ui::LaneHead* volumeHead = nullptr;
    ui::EnvCanvas* timeCanvas = nullptr;
    ui::EnvCanvas* volumeCanvas = nullptr;
    ui::TextButton* holdButton = nullptr;
    ui::KeyStrip* keyStrip = nullptr;
    QTimer* timer = nullptr;
    ui::SmallLabel* keysHint = nullptr;
    ui::SmallLabel* trackHint = nullptr;

    QPixmap background;
    std::array<int, 2> editedSlot{0, 0};
    std::array<int, 2> padRestoreSlot{-1, -1};
    bool expanded = false;
    bool locked = false;
    uint64_t lastRevision = 0;
    uint64_t lastBlockCount = 0;
    int stallTicks = 0;
    bool stalled = false;
    std::unique_ptr<CompiledBank> thumbs;
    ui::TapSnap snap;
    ui::LiveView live;
};

} // namespace zdshuffle
