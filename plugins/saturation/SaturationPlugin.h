// The saturation plug-in: the ABI face of SaturationDsp on the effect frame.
// It owns the engine by value, reports the oversampling latency as its
// parameter stands, keeps a non-owning pointer to its editor and saves its
// state as a "ZDSA" pair list of all seven parameters.
#pragma once

#include "EffectFrame.h"
#include "SaturationDsp.h"
#include "SaturationPresets.h"

#include <span>

namespace zdsa {

struct SaturationTraits {
    using Dsp = SaturationDsp;
    static constexpr int kParamCount = zdsa::kParamCount;
    static constexpr char kMagic[5] = "ZDSA";
    // Filters and oversamplers run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdsa::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdsa::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeSaturation(out); }
};

class SaturationPlugin final : public ondrel::zdp::EffectFrame<SaturationPlugin, SaturationTraits> {
public:
    explicit SaturationPlugin(ondrel::zdp::IOndrelHost* host);

    // Follows Oversample at once, before the engine's next block.
    int latencySamples() const override { return latencyForOversample(dsp_.getParameter(kOversample)); }
    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    const SaturationDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<SaturationPlugin, SaturationTraits>;
    // Ends through destroy() only.
    ~SaturationPlugin() = default;
};

} // namespace zdsa
