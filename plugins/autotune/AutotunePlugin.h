// The pitch corrector plug-in: the ABI face of AutotuneDsp on the effect
// skeleton. It owns the engine by value, reports the shifter's latency,
// hands the engine the host's project key and transport, and saves its
// state as a "ZDAT" pair list of all sixteen parameters.
#pragma once

#include "AutotuneDsp.h"
#include "EffectSkeleton.h"

#include <span>

namespace zdat {

struct AutotuneTraits {
    using Dsp = AutotuneDsp;
    static constexpr int kParamCount = zdat::kParamCount;
    static constexpr char kMagic[5] = "ZDAT";
    // Tracking, shifters and the key histogram run on through a load.
    static constexpr bool kResetOnLoad = false;
    // A blob without Auto Key restores manual key mode.
    static constexpr ondrel::zdp::ParamValue kFixed[] = {{kAutoKey, 0.0f}};
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{kFixed};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdat::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeAutotune(out); }
};

class AutotunePlugin final : public ondrel::zdp::EffectSkeleton<AutotunePlugin, AutotuneTraits> {
public:
    explicit AutotunePlugin(ondrel::zdp::IOndrelHost* host);

    void process(const float* const* in, float* const* out, int frames) override;
    bool loadState(const void* data, int size) override;
    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;
    int latencySamples() const override { return dsp_.latency(); }

    const AutotuneDsp& engine() const { return dsp_; }
    // Set by every successful load; the editor reads it when it is shown.
    bool stateRestored() const { return stateRestored_; }

private:
    friend ondrel::zdp::EffectSkeleton<AutotunePlugin, AutotuneTraits>;
    // Ends through destroy() only.
    ~AutotunePlugin() = default;

    bool stateRestored_ = false;
};

} // namespace zdat
