// The compressor plug-in: the ABI face of CompDsp on the effect skeleton. It
// owns the engine by value, keeps a non-owning pointer to its editor and
// saves its state as a "QCMP" pair list of all 20 parameters. A state saved
// while the on switch is off holds the user's values and the off state (bit
// 0 of the blob's fourth header word), so a reload comes back off over them.
#pragma once

#include "CompDsp.h"
#include "CompPresets.h"
#include "EffectSkeleton.h"

#include <span>

namespace zdc {

// Blobs from before the louder-side detector lack it; they mean "off".
inline constexpr ondrel::zdp::ParamValue kMissingFromOldBlobs[] = {{kLouderSide, 0.0f}};
// The on switch turned off: no compression and no make-up.
inline constexpr ondrel::zdp::ParamValue kSwitchedOffValues[] = {{kRatio, 1.0f}, {kMakeup, 0.0f}, {kAutoMakeup, 0.0f}};

struct CompTraits {
    using Dsp = CompDsp;
    static constexpr int kParamCount = zdc::kParamCount;
    static constexpr char kMagic[5] = "QCMP";
    static constexpr bool kResetOnLoad = true;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{kMissingFromOldBlobs};
    static constexpr std::span<const ondrel::zdp::ParamValue> kSwitchedOff{kSwitchedOffValues};
    static constexpr std::span<const ondrel::zdp::Preset> kPresets{zdc::kPresets};
    static constexpr uint32_t kKeptByPresets = kDetector;
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdc::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeComp(out); }
};

class OndrelCompPlugin final : public ondrel::zdp::EffectSkeleton<OndrelCompPlugin, CompTraits> {
public:
    explicit OndrelCompPlugin(ondrel::zdp::IOndrelHost* host);

    int sidechainSourceChannel() const override;
    int latencySamples() const override;
    // The registered editor, else a new OndrelCompEditor under `parent`.
    QWidget* createEditor(QWidget* parent) override;

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<OndrelCompPlugin, CompTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~OndrelCompPlugin() = default;
};

} // namespace zdc
