// The delay plug-in: the ABI face of DelayDsp on the effect frame. It owns
// the engine by value, keeps a non-owning pointer to its editor, stores the
// host tempo before every block and before a new editor's first picture
// (a tempo of 1 BPM or less keeps the last one), and saves its state as a
// "ZDDL" pair list of all 15 parameters.
#pragma once

#include "DelayDsp.h"
#include "DelayPresets.h"
#include "EffectFrame.h"

#include <span>

namespace zddl {

// High Quality and Filter came after the first blobs were written: those
// load with the duller reads they were made with and the loop filters on.
inline constexpr ondrel::zdp::ParamValue kFixedWhenMissingValues[] = {{kHighQuality, 0.0f}, {kFilter, 1.0f}};

struct DelayTraits {
    using Dsp = DelayDsp;
    static constexpr int kParamCount = zddl::kParamCount;
    static constexpr char kMagic[5] = "ZDDL";
    // Lines, filters and the echo clock run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{kFixedWhenMissingValues};
    static constexpr unsigned kTempoRefresh = ondrel::zdp::kTempoEveryBlock | ondrel::zdp::kTempoBeforeEditor;
    static constexpr double kTempoAbove = 1.0;
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zddl::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zddl::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeDelay(out); }
};

class DelayPlugin final : public ondrel::zdp::EffectFrame<DelayPlugin, DelayTraits> {
public:
    explicit DelayPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // The editor's tick: the host tempo, as before a block.
    void syncTransport() { refreshHostTempo(); }

    // The engine's stored values, tempo and echo clock, for the editor.
    const DelayDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<DelayPlugin, DelayTraits>;
    // Ends through destroy() only.
    ~DelayPlugin() = default;
};

} // namespace zddl
