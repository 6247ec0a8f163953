// The vocoder plug-in: the ABI face of VocoderDsp on the effect frame. It
// owns the engine by value, keeps a non-owning pointer to its editor, asks
// the host for the carrier track while the carrier is "Track", hands the
// host's sidechain to the engine, and saves its state as a "ZDVC" pair list
// of all 52 parameters.
#pragma once

#include "VocoderDsp.h"
#include "VocoderPresets.h"

#include "EffectFrame.h"

#include <span>

namespace zdvc {

struct VocoderTraits {
    using Dsp = VocoderDsp;
    static constexpr int kParamCount = zdvc::kParamCount;
    static constexpr char kMagic[5] = "ZDVC";
    // Filters, followers and oscillators run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    // Presets keep the chosen track.
    static constexpr int kKeptByPresets = kCarrierTrack;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdvc::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdvc::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeVocoder(out); }
};

class VocoderPlugin final : public ondrel::zdp::EffectFrame<VocoderPlugin, VocoderTraits> {
public:
    explicit VocoderPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // The track index while "Carrier" is 2, else -1.
    int sidechainSourceChannel() const override;
    // The host's sidechain (may be null) becomes the carrier; without a
    // left channel the engine plays its synthesizer.
    void processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                          int frames) override;

    // The engine's values and live readings, for the editor.
    const VocoderDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<VocoderPlugin, VocoderTraits>;
    // Ends through destroy() only.
    ~VocoderPlugin() = default;
};

} // namespace zdvc
