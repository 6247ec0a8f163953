// The frame of the EQ, filter and modulation effects (equaliser, filter,
// phaser, flanger, chorus, auto-pan): the effect skeleton plus what these six
// share beyond the dynamics effects.
//
//  - Engines take split channels: process(inL, inR, outL, outR, frames), or
//    with a sidechain process(inL, inR, outL, outR, sidechain, frames). They
//    get their blocks through the skeleton's guard: all four channels
//    present and finite, whatever the host passed (BlockGuard.h).
//  - The host tempo, read through the transport, is stored in the engine
//    (`setHostTempo(double)`) when it is above the effect's threshold;
//    otherwise the engine keeps the tempo it had.
//  - loadState keeps the running state: delay lines, filters and LFO phases
//    carry on through a load (kResetOnLoad = false).
//  - The editor skeleton (zdpui::FrameEditor) reaches the plug-in only
//    through FrameLink below: values, the editor-side setter, presets and
//    their match.
//
// An effect declares its traits, its plug-in class and its editor:
//
//   struct FilterTraits {
//       using Dsp = FilterDsp;
//       static constexpr int kParamCount = 19;
//       static constexpr char kMagic[5] = "ZDFL";
//       static constexpr bool kResetOnLoad = false;
//       static constexpr ParamValue kFixed[] = {{18, 0.0f}};
//       static constexpr std::span<const ParamValue> kFixedWhenMissing{kFixed};
//       static constexpr unsigned kTempoRefresh = kTempoOnPrepare | kTempoEveryBlock | kTempoBeforeEditor;
//       static constexpr double kTempoAbove = 1.0;  // kept when the host says 1 or less
//       static constexpr int kKeptByPresets = 15;   // -1: presets set every id
//       static std::span<const FullPreset<19>> presetTable();
//       static const ZdpParamInfo* paramTable();
//       static void describe(ZdpDescriptor&);
//   };
//   class FilterPlugin final : public EffectFrame<FilterPlugin, FilterTraits> {
//       QWidget* createEditor(QWidget* parent) override
//       { return openFrameEditor([&] { return new FilterEditor(this, parent); }); }
//       ...
//   };
//
// Presets given otherwise than one value per id (the equaliser lists only
// what a row changes) replace presetTable() with static presetCount(),
// presetName(row) and presetValue(row, id, float&) in the traits. Without
// kTempoRefresh the frame never asks for the tempo. The chorus keeps its
// editor flag in the blob's fourth header word through the skeleton's
// stateHeaderWord()/loadHeaderWord() hooks.
#pragma once

#include "EffectSkeleton.h"
#include "PresetMatch.h"

#include <span>
#include <utility>

namespace ondrel::zdp {

// When the frame refreshes the host tempo (bits of Traits::kTempoRefresh).
// Editors that also refresh on their tick call refreshHostTempo() themselves.
enum TempoRefresh : unsigned {
    kTempoOnPrepare = 1u << 0,
    kTempoEveryBlock = 1u << 1,
    kTempoBeforeEditor = 1u << 2, // only when a new editor is built
};

// What the frame's editor needs of its plug-in, on the UI thread. Qt-free,
// so the plug-in side never sees the editor's widgets.
class FrameLink {
public:
    virtual const ZdpParamInfo* paramTable() const = 0;
    virtual int paramCount() const = 0;
    // The stored value; 0 for an unknown id.
    virtual float parameter(uint32_t id) const = 0;
    // Stores the value (clamped) and reports the stored value to the host.
    virtual void setParameterFromEditor(uint32_t id, float value) = 0;
    // Called by a dying editor; forgets it only when it is the one registered.
    virtual void editorDestroyed(EffectEditor* editor) = 0;

    virtual int presetCount() const = 0;
    virtual const char* presetName(int row) const = 0;
    // The row's value for id; false for a row outside the table and for the
    // id presets leave alone (the filter's envelope source).
    virtual bool presetValue(int row, uint32_t id, float& value) const = 0;
    // The first preset the current values match, or -1 ("Custom").
    virtual int matchingPreset() const = 0;

protected:
    ~FrameLink() = default;
};

template <typename Plugin, typename Traits>
class EffectFrame : public EffectSkeleton<Plugin, Traits>, public FrameLink {
    using Skeleton = EffectSkeleton<Plugin, Traits>;
    // The frame's block never runs the skeleton's pending reset.
    static_assert(!Traits::kResetOnLoad, "a load keeps the running state on the frame");

    static constexpr unsigned tempoRefresh()
    {
        if constexpr (requires { Traits::kTempoRefresh; })
            return Traits::kTempoRefresh;
        else
            return 0;
    }

public:
    static constexpr int kParamCount = Skeleton::kParamCount;

    void prepare(double sampleRate, int maxBlockSize) override
    {
        Skeleton::prepare(sampleRate, maxBlockSize);
        if constexpr ((tempoRefresh() & kTempoOnPrepare) != 0)
            refreshHostTempo();
    }

    void process(const float* const* in, float* const* out, int frames) override { runBlock(in, out, nullptr, frames); }

    // Asks the host for its transport and keeps the tempo when it is above
    // the effect's threshold (a stopped or tempo-less host reports 0). One
    // aligned double store, so the audio and UI threads may both call it.
    void refreshHostTempo()
    {
        if (!this->host_)
            return;
        ZdpTransport transport{};
        this->host_->transport(transport);
        if (transport.tempo > Traits::kTempoAbove)
            this->dsp_.setHostTempo(transport.tempo);
    }

    // FrameLink.
    const ZdpParamInfo* paramTable() const override { return Traits::paramTable(); }
    int paramCount() const override { return kParamCount; }
    float parameter(uint32_t id) const override { return this->dsp_.getParameter(id); }
    void setParameterFromEditor(uint32_t id, float value) override { Skeleton::setParameterFromEditor(id, value); }
    void editorDestroyed(EffectEditor* editor) override { Skeleton::editorDestroyed(editor); }

    int presetCount() const override
    {
        if constexpr (requires { Traits::presetTable(); })
            return int(Traits::presetTable().size());
        else
            return Traits::presetCount();
    }
    const char* presetName(int row) const override
    {
        if (row < 0 || row >= presetCount())
            return "";
        if constexpr (requires { Traits::presetTable(); })
            return Traits::presetTable()[size_t(row)].name;
        else
            return Traits::presetName(row);
    }
    bool presetValue(int row, uint32_t id, float& value) const override
    {
        if (row < 0 || row >= presetCount() || id >= uint32_t(kParamCount))
            return false;
        if constexpr (requires { Traits::presetTable(); }) {
            if (int64_t(id) == int64_t(Traits::kKeptByPresets))
                return false;
            value = Traits::presetTable()[size_t(row)].values[id];
            return true;
        } else {
            return Traits::presetValue(row, id, value);
        }
    }
    int matchingPreset() const override
    {
        return ondrel::zdp::matchingPreset(
            presetCount(), kParamCount, Traits::paramTable(), [this](uint32_t id) { return parameter(id); },
            [this](int row, uint32_t id, float& p) { return presetValue(row, id, p); });
    }

protected:
    explicit EffectFrame(IOndrelHost* host) : Skeleton(host) {}
    ~EffectFrame() = default;

    // The frame's block: nothing without an output to write, else the tempo
    // when the effect follows it per block, then the engine through the
    // guard (`tap` as in guardedBlock). `sidechain` reaches only an engine
    // that takes one.
    template <typename Tap = typename Skeleton::NoTap>
    void runBlock(const float* const* in, float* const* out, const float* const* sidechain, int frames, Tap&& tap = {})
    {
        if (!BlockGuard::hasWork(out, frames))
            return;
        if constexpr ((tempoRefresh() & kTempoEveryBlock) != 0)
            refreshHostTempo();
        this->guardedBlock(in, out, sidechain, frames, std::forward<Tap>(tap));
    }

    // The skeleton's openEditor, refreshing the tempo first when the effect
    // asks for it and a new editor is about to be built.
    template <typename Make> QWidget* openFrameEditor(Make&& make)
    {
        return this->openEditor([&] {
            if constexpr ((tempoRefresh() & kTempoBeforeEditor) != 0)
                refreshHostTempo();
            return make();
        });
    }
};

} // namespace ondrel::zdp
