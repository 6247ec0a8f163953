// The flanger plug-in: the ABI face of FlangerDsp on the effect frame. It
// owns the engine by value, keeps a non-owning pointer to its editor, asks
// the host for its tempo before every block (and on the editor's tick; any
// positive tempo is kept, the engine decides whether it can sync to it) and
// saves its state as a "ZDFL" pair list of all 11 parameters. The filter
// writes the same magic: a filter blob given to the flanger loads ids 0..10
// from it and skips the rest, which older projects rely on.
#pragma once

#include "EffectFrame.h"
#include "FlangerDsp.h"
#include "FlangerPresets.h"

#include <span>

namespace zdfl {

// Invert came after the first blobs were written; those load without it.
inline constexpr ondrel::zdp::ParamValue kFixedWhenMissingValues[] = {{kInvert, 0.0f}};

struct FlangerTraits {
    using Dsp = FlangerDsp;
    static constexpr int kParamCount = zdfl::kParamCount;
    static constexpr char kMagic[5] = "ZDFL";
    // Lines, filters and the sweep run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{kFixedWhenMissingValues};
    static constexpr unsigned kTempoRefresh = ondrel::zdp::kTempoEveryBlock;
    static constexpr double kTempoAbove = 0.0;
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdfl::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdfl::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeFlanger(out); }
};

class FlangerPlugin final : public ondrel::zdp::EffectFrame<FlangerPlugin, FlangerTraits> {
public:
    explicit FlangerPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // The engine's stored values and live sweep phase, for the editor.
    const FlangerDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<FlangerPlugin, FlangerTraits>;
    // Ends through destroy() only.
    ~FlangerPlugin() = default;
};

} // namespace zdfl
