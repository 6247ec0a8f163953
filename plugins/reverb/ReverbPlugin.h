// The reverb plug-in: the ABI face of ReverbDsp on the effect skeleton. It
// owns the engine by value, keeps the preset bank's last applied row and
// saves its state as "ZDVR": a header and the 21 values in id order,
// without ids.
#pragma once

#include "EffectSkeleton.h"
#include "ReverbDsp.h"
#include "ReverbPresets.h"

#include <span>
#include <vector>

namespace zdr {

struct ReverbTraits {
    using Dsp = ReverbDsp;
    static constexpr int kParamCount = zdr::kParamCount;
    static constexpr char kMagic[5] = "ZDVR";
    // The lines ring on through a load.
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdr::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeReverb(out); }
};

class StockReverbPlugin final : public ondrel::zdp::EffectSkeleton<StockReverbPlugin, ReverbTraits> {
public:
    static constexpr int kStateSize = 100;
    static constexpr uint32_t kStateVersion = 2;

    explicit StockReverbPlugin(ondrel::zdp::IOndrelHost* host);

    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;

    // A new editor on every call. The plug-in keeps each one it built, so
    // that none outlives it still pointing here: destroy() detaches and
    // deletes them all, and a loaded state refreshes them all.
    QWidget* createEditor(QWidget* parent) override;
    // The host closed the newest editor: it is detached and forgotten. Once
    // that one is closed or deleted, a close touches no other editor.
    void editorClosed() override;
    void destroy() override;
    // Called by a dying editor.
    void editorDestroyed(ondrel::zdp::EffectEditor* editor);
    int editorCount() const { return int(editors_.size()); }

    // Editor side, UI thread: an edit leaves any preset ("Custom") and the
    // host hears the stored, clamped value.
    void setParameterFromEditor(uint32_t id, float value);
    // Every value of bank row `index` in id order, each reported to the
    // host; rows outside the bank change nothing.
    void applyPreset(int index);
    // The bank row last applied or loaded, or -1.
    int presetIndex() const { return presetIndex_; }

    const ReverbDsp& engine() const { return dsp_; }

private:
    friend ondrel::zdp::EffectSkeleton<StockReverbPlugin, ReverbTraits>;
    // Ends through destroy() only.
    ~StockReverbPlugin() = default;

    int presetIndex_ = -1;
    std::vector<ondrel::zdp::EffectEditor*> editors_;
    ondrel::zdp::EffectEditor* newest_ = nullptr;
};

} // namespace zdr
