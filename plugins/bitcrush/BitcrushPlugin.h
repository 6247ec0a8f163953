// The bitcrusher plug-in: the ABI face of BitcrushDsp on the effect frame.
// It owns the engine by value, keeps a non-owning pointer to its editor and
// saves its state as a "ZDBC" pair list of all nine parameters.
#pragma once

#include "BitcrushDsp.h"
#include "BitcrushPresets.h"
#include "EffectFrame.h"

#include <span>

namespace zdbc {

struct BitcrushTraits {
    using Dsp = BitcrushDsp;
    static constexpr int kParamCount = zdbc::kParamCount;
    static constexpr char kMagic[5] = "ZDBC";
    // Filters, the hold and the scope run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdbc::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdbc::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeBitcrush(out); }
};

class BitcrushPlugin final : public ondrel::zdp::EffectFrame<BitcrushPlugin, BitcrushTraits> {
public:
    explicit BitcrushPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // The engine's stored values, scope ring and preview, for the editor.
    const BitcrushDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<BitcrushPlugin, BitcrushTraits>;
    // Ends through destroy() only.
    ~BitcrushPlugin() = default;
};

} // namespace zdbc
