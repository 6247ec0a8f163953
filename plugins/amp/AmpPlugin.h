// The amp plug-in: the ABI face of AmpDsp on the effect frame. Its "ZDGA"
// state is the pair list of all eleven parameters with bit 0 of the fourth
// header word set when a cabinet file's path follows the pairs (a 32-bit
// length, then the UTF-8 bytes); the file is decoded again on every load.
#pragma once

#include "AmpDsp.h"
#include "AmpPresets.h"
#include "EffectFrame.h"

#include <string>

namespace zdga {

struct AmpTraits {
    using Dsp = AmpDsp;
    static constexpr int kParamCount = zdga::kParamCount;
    static constexpr char kMagic[5] = "ZDGA";
    // Filters, gate and cabinets run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdga::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdga::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeAmp(out); }
};

class AmpPlugin final : public ondrel::zdp::EffectFrame<AmpPlugin, AmpTraits> {
    using Frame = ondrel::zdp::EffectFrame<AmpPlugin, AmpTraits>;

public:
    // Longest cabinet path a state carries, in bytes.
    static constexpr uint32_t kMaxPathBytes = 8191;
    // Frames of a cabinet file handed to the engine; the engine keeps half a
    // second of them.
    static constexpr std::int64_t kMaxCabinetFrames = 384000;

    explicit AmpPlugin(ondrel::zdp::IOndrelHost* host);

    int latencySamples() const override { return dsp_.latencySamples(); }
    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;
    QWidget* createEditor(QWidget* parent) override;

    // Decodes the file through the host and hands it to the engine; the
    // Cabinet parameter is left as it is. On failure the previous cabinet
    // stays and `errorText`, when given, says why.
    bool loadCabFile(const std::string& utf8Path, std::string* errorText = nullptr);

    const std::string& cabPath() const { return path_; }
    // A restored state named a file that could not be loaded again.
    bool cabMissing() const { return cabMissing_; }

    // The effect skeleton's hooks for the fourth header word.
    uint32_t stateHeaderWord() const { return path_.empty() ? 0u : 1u; }
    void loadHeaderWord(uint32_t word);

private:
    friend ondrel::zdp::EffectSkeleton<AmpPlugin, AmpTraits>;
    // Ends through destroy() only.
    ~AmpPlugin() = default;

    std::string path_;
    bool cabMissing_ = false;
    // What loadState read beside the values, for loadHeaderWord.
    std::string loadingPath_;
    float loadingCabinet_ = 3.0f;
};

} // namespace zdga
