// The pitch shifter plug-in: the ABI face of PitchShifterDsp on the effect
// frame. It owns the engine by value, keeps a non-owning pointer to its
// editor, reports the engine's fixed latency and saves its state as a
// "ZDPS" pair list of all six parameters.
#pragma once

#include "EffectFrame.h"
#include "PitchShifterDsp.h"
#include "PitchShifterPresets.h"

#include <span>

namespace zdps {

struct PitchShifterTraits {
    using Dsp = PitchShifterDsp;
    static constexpr int kParamCount = zdps::kParamCount;
    static constexpr char kMagic[5] = "ZDPS";
    // The stretch engine and the delay lines run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdps::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdps::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describePitchShifter(out); }
};

class PitchShifterPlugin final : public ondrel::zdp::EffectFrame<PitchShifterPlugin, PitchShifterTraits> {
public:
    explicit PitchShifterPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;
    int latencySamples() const override { return dsp_.latencySamples(); }

    // The engine's block counter and detected input, for the editor.
    const PitchShifterDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<PitchShifterPlugin, PitchShifterTraits>;
    // Ends through destroy() only.
    ~PitchShifterPlugin() = default;
};

} // namespace zdps
