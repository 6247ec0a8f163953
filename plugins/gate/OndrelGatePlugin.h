// The gate plug-in: the ABI face of GateDsp on the effect skeleton. It owns
// the engine by value, keeps a non-owning pointer to its editor and saves its
// state as a "QGAT" pair list of all 19 parameters. A state saved while the on
// switch is off holds the user's values and the off state (bit 0 of the
// blob's fourth header word), so a reload comes back off over them.
#pragma once

#include "EffectSkeleton.h"
#include "GateDsp.h"
#include "GatePresets.h"

#include <span>

namespace zdg {

// The on switch turned off: the gate passes at unity (its floor is 0 dB)
// with no output trim.
inline constexpr ondrel::zdp::ParamValue kSwitchedOffValues[] = {{kRange, 0.0f}, {kOutput, 0.0f}};

struct GateTraits {
    using Dsp = GateDsp;
    static constexpr int kParamCount = zdg::kParamCount;
    static constexpr char kMagic[5] = "QGAT";
    // Loading starts the gate afresh, closed at Range, from the next block.
    static constexpr bool kResetOnLoad = true;
    // Every id an older blob lacks keeps its current value.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr std::span<const ondrel::zdp::ParamValue> kSwitchedOff{kSwitchedOffValues};
    static constexpr std::span<const ondrel::zdp::Preset> kPresets{zdg::kPresets};
    static constexpr uint32_t kKeptByPresets = kDetector;
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdg::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeGate(out); }
};

class OndrelGatePlugin final : public ondrel::zdp::EffectSkeleton<OndrelGatePlugin, GateTraits> {
public:
    explicit OndrelGatePlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // "Detector" names the host channel wanted as the key; "Pre-open" is the latency.
    int sidechainSourceChannel() const override;
    int latencySamples() const override;

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<OndrelGatePlugin, GateTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~OndrelGatePlugin() = default;
};

} // namespace zdg
