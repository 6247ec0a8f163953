// The convolution reverb plug-in: the ABI face of ConvolutionDsp on the
// effect frame. It owns the engine owner by value, loads response files
// through the host's decoder, and saves its state as "ZDCV": the frame's
// pair list of all ten parameters, a flags word of 1 when the path of the
// loaded (or missing) file follows as {u32 length, UTF-8 bytes}.
#pragma once

#include "ConvolutionDsp.h"
#include "ConvolutionPresets.h"
#include "EffectFrame.h"

#include <span>
#include <string>

namespace zdcv {

struct ConvolutionTraits {
    using Dsp = ConvolutionDsp;
    static constexpr int kParamCount = zdcv::kParamCount;
    static constexpr char kMagic[5] = "ZDCV";
    // Pre-delay, filters and the engines' tails run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdcv::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdcv::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeConvolution(out); }
};

class ConvolutionPlugin final : public ondrel::zdp::EffectFrame<ConvolutionPlugin, ConvolutionTraits> {
public:
    // Flags bit: a path follows the pairs.
    static constexpr std::uint32_t kPathFollows = 1u << 0;
    // Longest stored path that a load accepts, in bytes.
    static constexpr std::uint32_t kMaxPathBytes = 8191;

    explicit ConvolutionPlugin(ondrel::zdp::IOndrelHost* host);

    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // UI thread: decodes the file through the host, adopts it as the user's
    // response (Space 8, built at once) and remembers its path. False with
    // the reason in `errorText` (may be null); the previous response stays.
    bool loadIrFile(const std::string& utf8Path, std::string* errorText);

    // The file the state named or the user loaded last; empty when none.
    const std::string& irPath() const { return irPath_; }
    // The state named a file that could not be loaded.
    bool irMissing() const { return irMissing_; }

    const ConvolutionDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<ConvolutionPlugin, ConvolutionTraits>;
    // Ends through destroy() only.
    ~ConvolutionPlugin() = default;

    std::string irPath_;
    bool irMissing_ = false;
};

} // namespace zdcv
