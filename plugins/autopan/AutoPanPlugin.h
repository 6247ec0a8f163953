// The auto-pan plug-in: the ABI face of AutoPanDsp on the effect frame. Before
// every block it hands the engine the host's transport and, when the host
// publishes its musical-position function, the quarter-note position of that
// transport, so the wave locks to the host's beat grid while it plays. The
// state is a "ZDAP" pair list of all 31 parameters; the editor is its own.
#pragma once

#include "AutoPanDsp.h"
#include "AutoPanPresets.h"
#include "EffectFrame.h"
#include "MusicalPosition.h"

#include <cstdint>
#include <functional>
#include <span>

namespace zdap {

struct AutoPanTraits {
    using Dsp = AutoPanDsp;
    static constexpr int kParamCount = zdap::kParamCount;
    static constexpr char kMagic[5] = "ZDAP";
    // Phases and smoothing run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    // The editor's tick keeps any tempo above 0.
    static constexpr double kTempoAbove = 0.0;
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdap::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdap::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeAutoPan(out); }
    // Every id of the row in id order; nothing for a row outside the table.
    static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set);
};

class AutoPanPlugin final : public ondrel::zdp::EffectFrame<AutoPanPlugin, AutoPanTraits> {
public:
    explicit AutoPanPlugin(ondrel::zdp::IOndrelHost* host);

    void process(const float* const* in, float* const* out, int frames) override;
    QWidget* createEditor(QWidget* parent) override;

    // The engine's stored values and its values for the editor.
    const AutoPanDsp& engine() const { return dsp_; }
    bool hasMusicalPosition() const { return musicalPosition_ != nullptr; }

private:
    friend ondrel::zdp::EffectSkeleton<AutoPanPlugin, AutoPanTraits>;
    // Ends through destroy() only.
    ~AutoPanPlugin() = default;

    // Looked up once: a host that publishes the function later is not seen.
    ondrel::zdp::MusicalPositionFn musicalPosition_ = nullptr;
};

} // namespace zdap
