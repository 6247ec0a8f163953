// The tape plug-in: the ABI face of TapeDsp on the effect frame. It owns the
// engine by value, reports the engine's latency, applies the ten factory
// presets (ids 0 to 9) and keeps the index of the last one chosen in its
// "ZDTP" state: the pair list of all 13 parameters followed by a "PRET" tag
// and that index. Its editor is the tape machine face (TapeEditor).
#pragma once

#include "EffectFrame.h"
#include "TapeDsp.h"
#include "TapePresets.h"

#include <functional>

namespace zdtp {

struct TapeTraits {
    using Dsp = TapeDsp;
    static constexpr int kParamCount = zdtp::kParamCount;
    static constexpr char kMagic[5] = "ZDTP";
    // Delay lines, filters and phases run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static int presetCount() { return int(presetTable().size()); }
    static const char* presetName(int row) { return presetTable()[size_t(row)].name; }
    // Presets leave Mix, Output and Amount alone.
    static bool presetValue(int row, uint32_t id, float& value);
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set);
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdtp::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeTape(out); }
};

class TapePlugin final : public ondrel::zdp::EffectFrame<TapePlugin, TapeTraits> {
    using Frame = ondrel::zdp::EffectFrame<TapePlugin, TapeTraits>;

public:
    // The pair list, then the tag and the preset index.
    static constexpr int kStateBytes = ondrel::zdp::pairListSize(kParamCount) + 8;

    explicit TapePlugin(ondrel::zdp::IOndrelHost* host);

    int latencySamples() const override { return dsp_.latency(); }
    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;
    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;

    // Rows 0 to 9 set ids 0 to 9, each reported to the host, and become the
    // last applied preset; any other row changes nothing.
    bool applyPreset(int row);
    // The last applied preset, or -1 when a loaded state named none.
    int lastPreset() const { return lastPreset_; }

    const TapeDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<TapePlugin, TapeTraits>;
    // Ends through destroy() only.
    ~TapePlugin() = default;

    int lastPreset_ = 0;
};

} // namespace zdtp
