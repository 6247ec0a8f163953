// The utility plug-in: the ABI face of UtilityDsp on the effect skeleton. It
// owns the engine by value, keeps a non-owning pointer to its editor and
// saves its state as a "ZDTL" pair list of all ten parameters. A load keeps
// the values a blob lacks and restarts the engine's running state at the
// next block. The soft bypass lives in the engine and writes no parameter,
// so the host's automation and the saved state keep the user's values; a
// state saved while bypassed also carries the off state (the on switch's
// bit of the blob's fourth header word), so a reload comes back off.
#pragma once

#include "EffectSkeleton.h"
#include "UtilityDsp.h"
#include "UtilityPresets.h"

#include <cstdint>
#include <span>

namespace zdu {

struct UtilityTraits {
    using Dsp = UtilityDsp;
    static constexpr int kParamCount = zdu::kParamCount;
    static constexpr char kMagic[5] = "ZDTL";
    // A load snaps the smoothers to the loaded values and clears filters and meters.
    static constexpr bool kResetOnLoad = true;
    // Every id an older blob lacks keeps its current value.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr std::span<const ondrel::zdp::Preset> kPresets{zdu::kPresets};
    // Presets give every parameter its default first: none is kept.
    static constexpr int kKeptByPresets = -1;
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdu::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeUtility(out); }
};

class OndrelUtilityPlugin final : public ondrel::zdp::EffectSkeleton<OndrelUtilityPlugin, UtilityTraits> {
public:
    explicit OndrelUtilityPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // The soft bypass (UI thread): the engine plays the defaults meanwhile.
    void setBypassed(bool bypassed) { dsp_.setBypassed(bypassed); }
    bool bypassed() const { return dsp_.bypassed(); }

    // The bypass across a save and a load; a blob without the bit, as every
    // older one, loads on.
    uint32_t stateHeaderWord() const { return bypassed() ? ondrel::zdp::kSwitchedOffBit : 0u; }
    void loadHeaderWord(uint32_t word) { setBypassed((word & ondrel::zdp::kSwitchedOffBit) != 0); }

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<OndrelUtilityPlugin, UtilityTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~OndrelUtilityPlugin() = default;
};

} // namespace zdu
