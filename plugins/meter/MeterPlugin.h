// The meter plug-in: the ABI face of MeterDsp on the effect skeleton. Audio
// passes through untouched; the two parameters only choose what the editor
// shows. Beside them it keeps the window size the user gave each view in a
// windowless host window, and saves both in a "ZDMT" pair list of 20 pairs
// (176 bytes): View, Theme, then per view its width (id 1000 + 2 view) and
// height (id 1001 + 2 view), 0 while none is stored. Loading keeps the
// engine's measurement and the values a blob lacks.
#pragma once

#include "EffectSkeleton.h"
#include "MeterDsp.h"
#include "MeterParams.h"

#include <array>

namespace zdmt {

struct MeterTraits {
    using Dsp = MeterDsp;
    static constexpr int kParamCount = zdmt::kParamCount;
    static constexpr char kMagic[5] = "ZDMT";
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdmt::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeMeter(out); }
};

// Ids of the view sizes in the blob: width of view v at 1000 + 2v, height
// at 1001 + 2v.
constexpr uint32_t kFirstSizeId = 1000;
constexpr int kStatePairs = kParamCount + 2 * kViewCount;
constexpr int kStateBytes = ondrel::zdp::pairListSize(kStatePairs);
static_assert(kStateBytes == 176);
// Stored sizes are held to 0..kLargestViewSide; 0 means none stored.
constexpr int kLargestViewSide = 8192;

class MeterPlugin final : public ondrel::zdp::EffectSkeleton<MeterPlugin, MeterTraits> {
public:
    explicit MeterPlugin(ondrel::zdp::IOndrelHost* host);

    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;
    // One editor at a time: a second call answers the open one.
    QWidget* createEditor(QWidget* parent) override;

    // Editor side: the engine's readings, rings and reset request.
    MeterDsp& engine() { return dsp_; }

    // The window size stored for a view, {0, 0} while none is; the editor
    // stores one when the user resizes a windowless window.
    ViewSize storedViewSize(int view) const;
    void storeViewSize(int view, int width, int height);

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<MeterPlugin, MeterTraits>;
    friend Skeleton;
    // Ends through destroy() only.
    ~MeterPlugin() = default;

    std::array<int, kViewCount> viewWidth_{};
    std::array<int, kViewCount> viewHeight_{};
};

} // namespace zdmt
