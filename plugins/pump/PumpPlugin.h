// The pump plug-in: the ABI face of PumpDsp on the effect skeleton. It owns
// the engine by value, asks the host for tempo, position and play state
// before every block, keeps a non-owning pointer to its editor and saves its
// state as a "ZDPM" pair list of all 9 parameters. No sidechain, no latency,
// no on switch and no A/B.
#pragma once

#include "EffectSkeleton.h"
#include "PumpDsp.h"
#include "PumpPresets.h"

#include <span>

namespace zdpump {

struct PumpTraits {
    using Dsp = PumpDsp;
    static constexpr int kParamCount = zdpump::kParamCount;
    static constexpr char kMagic[5] = "ZDPM";
    // The cycle and the glides run on through a load.
    static constexpr bool kResetOnLoad = false;
    // Every id a blob lacks keeps its current value.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdpump::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describePump(out); }
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set)
    {
        return applyPresetValues(row, set);
    }
};

class PumpPlugin final : public ondrel::zdp::EffectSkeleton<PumpPlugin, PumpTraits> {
public:
    explicit PumpPlugin(ondrel::zdp::IOndrelHost* host);

    // Takes the host transport, then runs the engine; nothing at all without
    // an output to write.
    void process(const float* const* in, float* const* out, int frames) override;

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // UI thread: takes the host's tempo into the engine, so the editor's
    // cycle readout and curve follow the tempo while no block runs.
    void refreshHostTempo();

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<PumpPlugin, PumpTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~PumpPlugin() = default;
};

} // namespace zdpump
