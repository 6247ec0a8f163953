// The transient shaper plug-in: the ABI face of TransientDsp on the effect
// skeleton. It owns the engine by value, keeps a non-owning pointer to its
// editor and saves its state as a "ZDTR" pair list of all six parameters.
// It reports the engine's lookahead as its latency; it has no sidechain, no
// transport, no on switch and no A/B.
#pragma once

#include "EffectSkeleton.h"
#include "TransientDsp.h"
#include "TransientPresets.h"

#include <span>

namespace zdtr {

struct TransientTraits {
    using Dsp = TransientDsp;
    static constexpr int kParamCount = zdtr::kParamCount;
    static constexpr char kMagic[5] = "ZDTR";
    // Delay lines, followers and the capture run on through a load.
    static constexpr bool kResetOnLoad = false;
    // Every id a blob lacks keeps its current value.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdtr::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeTransient(out); }
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set)
    {
        return applyPresetValues(row, set);
    }
};

class TransientPlugin final : public ondrel::zdp::EffectSkeleton<TransientPlugin, TransientTraits> {
public:
    explicit TransientPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;
    // The lookahead in samples: 0 before the first prepare.
    int latencySamples() const override;

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<TransientPlugin, TransientTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~TransientPlugin() = default;
};

} // namespace zdtr
