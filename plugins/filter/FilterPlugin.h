// The filter plug-in: the ABI face of FilterDsp on the effect frame. It owns
// the engine by value, keeps a non-owning pointer to its editor, follows the
// host tempo (before every block, in prepare and before a new editor is
// built; a tempo of 1 or less keeps the last one), feeds a sidechain track
// to the envelope follower and saves its state as a "ZDFL" pair list of all
// 19 parameters.
#pragma once

#include "EffectFrame.h"
#include "FilterDsp.h"
#include "FilterPresets.h"

#include <span>

namespace zdfl {

// Env Linear came after the first blobs were written; those load with the
// cut-off moving in decibels.
inline constexpr ondrel::zdp::ParamValue kFixedWhenMissingValues[] = {{kEnvLinear, 0.0f}};

struct FilterTraits {
    using Dsp = FilterDsp;
    static constexpr int kParamCount = zdfl::kParamCount;
    static constexpr char kMagic[5] = "ZDFL";
    // Filters, follower and LFO run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{kFixedWhenMissingValues};
    static constexpr unsigned kTempoRefresh =
        ondrel::zdp::kTempoOnPrepare | ondrel::zdp::kTempoEveryBlock | ondrel::zdp::kTempoBeforeEditor;
    static constexpr double kTempoAbove = 1.0;
    // Presets keep the envelope's sidechain track.
    static constexpr int kKeptByPresets = kEnvSource;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdfl::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdfl::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeFilter(out); }
};

class FilterPlugin final : public ondrel::zdp::EffectFrame<FilterPlugin, FilterTraits> {
public:
    explicit FilterPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // "Env Source" names the host track whose audio drives the follower.
    int sidechainSourceChannel() const override;
    void processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                          int frames) override;

    void refreshTransport() { refreshHostTempo(); }

    // The engine's stored values and live readings, for the editor.
    const FilterDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<FilterPlugin, FilterTraits>;
    // Ends through destroy() only.
    ~FilterPlugin() = default;
};

} // namespace zdfl
