// The multiband compressor plug-in: the ABI face of MultibandDsp on the
// effect skeleton. It owns the engine by value, keeps a non-owning pointer to
// its editor and saves its state as a "ZDMB" pair list of all 30 parameters.
// It has no sidechain, no on switch and no A/B.
#pragma once

#include "EffectSkeleton.h"
#include "MultibandDsp.h"
#include "MultibandPresets.h"

#include <span>

namespace zdmb {

struct MultibandTraits {
    using Dsp = MultibandDsp;
    static constexpr int kParamCount = zdmb::kParamCount;
    static constexpr char kMagic[5] = "ZDMB";
    // Envelopes, delay lines and crossovers run on through a load; Mix and
    // Output glide to their new values.
    static constexpr bool kResetOnLoad = false;
    // Every id a blob lacks keeps its current value.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdmb::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeMultiband(out); }
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set)
    {
        return applyPresetValues(row, set);
    }
};

class MultibandPlugin final : public ondrel::zdp::EffectSkeleton<MultibandPlugin, MultibandTraits> {
public:
    explicit MultibandPlugin(ondrel::zdp::IOndrelHost* host);

    QWidget* createEditor(QWidget* parent) override;

    // Lookahead in samples.
    int latencySamples() const override;

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<MultibandPlugin, MultibandTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~MultibandPlugin() = default;
};

} // namespace zdmb
