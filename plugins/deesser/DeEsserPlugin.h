// The de-esser plug-in: the ABI face of DeEsserDsp on the effect skeleton,
// with a live spectrum analyser of the mono input for the editor's plot. It
// owns both by value, keeps a non-owning pointer to its editor and saves its
// state as a "ZDDE" pair list of all 8 parameters. No sidechain, no latency,
// no on switch and no A/B.
#pragma once

#include "DeEsserDsp.h"
#include "DeEsserPresets.h"
#include "EffectSkeleton.h"
#include "spectrum_analyser.h"

#include <span>

namespace zdde {

struct DeEsserTraits {
    using Dsp = DeEsserDsp;
    static constexpr int kParamCount = zdde::kParamCount;
    static constexpr char kMagic[5] = "ZDDE";
    // Filters and the gain glide run on through a load, so loading while
    // audio plays does not click.
    static constexpr bool kResetOnLoad = false;
    // Every id a blob lacks keeps its current value.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdde::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeDeEsser(out); }
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set)
    {
        return applyPresetValues(row, set);
    }
};

class DeEsserPlugin final : public ondrel::zdp::EffectSkeleton<DeEsserPlugin, DeEsserTraits> {
public:
    explicit DeEsserPlugin(ondrel::zdp::IOndrelHost* host);

    void prepare(double sampleRate, int maxBlockSize) override;
    // Feeds the analyser with the mono sum while an editor is attached, then
    // runs the engine.
    void process(const float* const* in, float* const* out, int frames) override;
    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // Written by process() on the audio thread, analysed by the editor's
    // plot on the UI thread.
    zdpdsp::SpectrumAnalyser* analyser() { return &analyser_; }

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<DeEsserPlugin, DeEsserTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~DeEsserPlugin() = default;

    zdpdsp::SpectrumAnalyser analyser_;
};

} // namespace zdde
