// The imager plug-in: the ABI face of ImagerDsp on the effect skeleton. It
// owns the engine by value, keeps a non-owning pointer to its editor, meters
// only while that editor is attached and saves its state as a "ZDIM" pair
// list of all 9 parameters. A load keeps the engine running (the new values
// glide in) and keeps the values a blob lacks. No sidechain, no latency, no
// on switch.
#pragma once

#include "EffectSkeleton.h"
#include "ImagerDsp.h"
#include "ImagerPresets.h"

#include <span>

namespace zdim {

struct ImagerTraits {
    using Dsp = ImagerDsp;
    static constexpr int kParamCount = zdim::kParamCount;
    static constexpr char kMagic[5] = "ZDIM";
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdim::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeImager(out); }
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set)
    {
        return applyPresetValues(row, set);
    }
};

class ImagerPlugin final : public ondrel::zdp::EffectSkeleton<ImagerPlugin, ImagerTraits> {
public:
    explicit ImagerPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    const ImagerDsp& engine() const { return dsp(); }

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<ImagerPlugin, ImagerTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~ImagerPlugin() = default;
};

} // namespace zdim
