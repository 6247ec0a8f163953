// The limiter plug-in: the ABI face of LimiterDsp on the effect skeleton. It
// owns the engine by value, keeps a non-owning pointer to its editor and
// saves its state as a "QTML" pair list of all 10 parameters. No presets, no
// A/B, no on switch.
#pragma once

#include "EffectSkeleton.h"
#include "LimiterDsp.h"

#include <span>

namespace zdl {

struct LimiterTraits {
    using Dsp = LimiterDsp;
    static constexpr int kParamCount = zdl::kParamCount;
    static constexpr char kMagic[5] = "QTML";
    // The running gain, window and delay lines carry on through a load; a
    // changed Lookahead or Style takes effect at the next block.
    static constexpr bool kResetOnLoad = false;
    // Every id a blob lacks keeps its current value.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdl::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeLimiter(out); }
};

class StockLimiterPlugin final : public ondrel::zdp::EffectSkeleton<StockLimiterPlugin, LimiterTraits> {
public:
    explicit StockLimiterPlugin(ondrel::zdp::IOndrelHost* host);

    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // "Sidechain" names the host channel wanted as the key; "Lookahead" and
    // "Style" give the latency.
    int sidechainSourceChannel() const override;
    int latencySamples() const override;

    // The engine for the editor's timer: meters and the scope ring, whose
    // reading side belongs to the UI thread.
    LimiterDsp& engine() { return dsp_; }

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<StockLimiterPlugin, LimiterTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~StockLimiterPlugin() = default;
};

} // namespace zdl
