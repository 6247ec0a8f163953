// The phaser plug-in: the ABI face of PhaserDsp on the effect frame. It owns
// the engine by value, keeps a non-owning pointer to its editor, follows the
// host tempo (before every block, in prepare, before a new editor is built
// and on the editor's tick while synced; a tempo of 1 or less keeps the last
// one) and saves its state as a "ZDPH" pair list of all 10 parameters.
#pragma once

#include "EffectFrame.h"
#include "PhaserDsp.h"
#include "PhaserPresets.h"

#include <span>

namespace zdph {

struct PhaserTraits {
    using Dsp = PhaserDsp;
    static constexpr int kParamCount = zdph::kParamCount;
    static constexpr char kMagic[5] = "ZDPH";
    // The chains and the sweep run on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr unsigned kTempoRefresh =
        ondrel::zdp::kTempoOnPrepare | ondrel::zdp::kTempoEveryBlock | ondrel::zdp::kTempoBeforeEditor;
    static constexpr double kTempoAbove = 1.0;
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdph::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdph::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describePhaser(out); }
};

class PhaserPlugin final : public ondrel::zdp::EffectFrame<PhaserPlugin, PhaserTraits> {
public:
    explicit PhaserPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    void refreshTransport() { refreshHostTempo(); }

    // The engine's stored values, resolved rate and published phase.
    const PhaserDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<PhaserPlugin, PhaserTraits>;
    // Ends through destroy() only.
    ~PhaserPlugin() = default;
};

} // namespace zdph
