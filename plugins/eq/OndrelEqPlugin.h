// The equaliser plug-in: the ABI face of EqDsp on the effect frame. It owns
// the engine and a spectrum analyser by value, keeps a non-owning pointer to
// its editor and saves its state as a "ZDEQ" pair list of all 43
// parameters. While an editor is attached, the analyser is fed with the
// input (the mean of the two channels) on the audio thread and read by the
// curve view on the UI thread, without a lock: a repaint may see samples of
// two consecutive blocks. With no editor nobody looks at it, so it is not
// fed.
// Presets and A/B live in the editor; the state blob holds neither.
#pragma once

#include "EffectFrame.h"
#include "EqDsp.h"
#include "EqPresets.h"
#include "spectrum_analyser.h"

#include <functional>
#include <span>

namespace zdq {

struct EqTraits {
    using Dsp = EqDsp;
    static constexpr int kParamCount = zdq::kParamCount;
    static constexpr char kMagic[5] = "ZDEQ";
    // Filter memories and gliding values carry on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdq::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeEq(out); }
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set)
    {
        return applyPresetValues(row, set);
    }
    static int presetCount() { return int(presetTable().size()); }
    static const char* presetName(int row) { return presetTable()[size_t(row)].name; }
    static bool presetValue(int row, uint32_t id, float& value) { return zdq::presetValue(row, id, value); }
};

class OndrelEqPlugin final : public ondrel::zdp::EffectFrame<OndrelEqPlugin, EqTraits> {
public:
    explicit OndrelEqPlugin(ondrel::zdp::IOndrelHost* host);

    void prepare(double sampleRate, int maxBlock) override;
    // Feeds the analyser with the input first (with an editor attached), also
    // when out is null.
    void process(const float* const* in, float* const* out, int frames) override;
    // The registered editor, else a new OndrelEqEditor under `parent`.
    QWidget* createEditor(QWidget* parent) override;

    EqDsp& engine() { return this->dsp_; }
    zdpdsp::SpectrumAnalyser& analyser() { return analyser_; }

private:
    using Frame = ondrel::zdp::EffectFrame<OndrelEqPlugin, EqTraits>;
    friend ondrel::zdp::EffectSkeleton<OndrelEqPlugin, EqTraits>;
    // Ends through destroy() only.
    ~OndrelEqPlugin() = default;

    // The mean of the two channels into the ring while an editor is
    // attached, a non-finite mean as silence so that the display's smoothed
    // spectrum never takes one in.
    void feedAnalyser(const float* left, const float* right, int frames);

    zdpdsp::SpectrumAnalyser analyser_;
};

} // namespace zdq
