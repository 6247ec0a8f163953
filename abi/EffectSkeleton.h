// The skeleton every dynamics effect stands on: the plug-in owns its engine by
// value and keeps a non-owning pointer to its editor; the host-side calls go
// to the engine; the state is a pair-list blob of every parameter; the
// editor-side calls report stored values to the host. A plug-in class derives
// from EffectSkeleton<ItsClass, ItsTraits> and overrides what its effect adds
// (sidechain, latency, its own editor through openEditor).
//
// Traits supplies:
//   using Dsp;                          the engine: setParameter, getParameter,
//                                       prepare, reset, process(in, out, sidechain, frames)
//                                       or, without a sidechain, process(in, out, frames)
//                                       (the frame's engines take split channels)
//   static constexpr int kParamCount;   ids 0 .. kParamCount - 1, row i holding id i
//   static constexpr char kMagic[5];    the blob's magic
//   static constexpr bool kResetOnLoad; a load clears the running state
//   static constexpr std::span<const ParamValue> kFixedWhenMissing;
//                                       ids older blobs may lack, with the value they then get
//   static const ZdpParamInfo* paramTable();
//   static void describe(ZdpDescriptor&);
// and, for the on switch and the presets (only a plug-in that uses them):
//   static constexpr std::span<const ParamValue> kSwitchedOff;
//                                       what the on switch sets while it is off
//   static constexpr std::span<const Preset> kPresets;
//   static constexpr uint32_t kKeptByPresets;   the sidechain source id
// or, for presets that give every parameter its value themselves,
//   static bool applyPreset(int row, const std::function<void(uint32_t, float)>& set);
//
// A plug-in that keeps flags of its own in the blob's fourth header word
// declares, publicly, `uint32_t stateHeaderWord() const` (written by
// saveState) and `void loadHeaderWord(uint32_t)` (called by loadState after
// the values, before the editor refresh). A plug-in with the on switch
// leaves that word to the skeleton.
//
// Audio reaches the engine through the BlockGuard: prepare hands it a held
// rate, and every block arrives with both channels on both sides and finite
// samples, whatever the host passed, and runs with flush-to-zero and
// denormals-are-zero set (FloatModeGuard), so engines keep no per-sample
// denormal flush of their own. A plug-in that does work of its own per
// block (transport, analysers) overrides process and ends in guardedBlock,
// whose `tap` sees each piece's clean input before the engine runs.
//
// Work only an editor shows (analysers, hit captures, scopes) runs only
// while one is attached: the plug-in asks editorAttached() on the audio
// thread, and an engine that does such work itself declares
// `void setEditorAttached(bool)`, which the skeleton calls (false at
// construction, then on every attach and detach, UI thread).
//
// The on switch's snapshot lives here rather than in the editor, so closing
// the editor while switched off loses nothing and a new editor can show the
// true state. A state saved while off holds the snapshot (the values the
// switch gives back) and sets kSwitchedOffBit in the fourth header word;
// loading it takes those values as the snapshot and switches off again.
// Loading any other state or a preset ends a pending snapshot: the values it
// would restore no longer belong to what the user now has.
//
// loadState runs on the UI thread while blocks may run, so it never touches
// the engine's running state: with Traits::kResetOnLoad it asks for the
// reset, and the audio thread runs it at the start of its next block, in
// guardedBlock.
#pragma once

#include "BlockGuard.h"
#include "EffectEditor.h"
#include "FactoryPresets.h"
#include "FloatModeGuard.h"
#include "OndrelAbi.h"
#include "PairListBlob.h"
#include "ParamTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace ondrel::zdp {

// Bit of the fourth header word: the state was saved with the on switch off.
inline constexpr uint32_t kSwitchedOffBit = 1u << 0;

template <typename Plugin, typename Traits> class EffectSkeleton : public IOndrelPlugin {
    static constexpr bool kHasOnSwitch = requires { Traits::kSwitchedOff; };
    // The audio thread must never wait on the reset hand-over.
    static_assert(std::atomic<bool>::is_always_lock_free);

public:
    using Dsp = typename Traits::Dsp;
    static constexpr int kParamCount = Traits::kParamCount;

    void describe(ZdpDescriptor& out) const override { Traits::describe(out); }
    bool paramInfo(int index, ZdpParamInfo& out) const override
    {
        return copyParamRow(Traits::paramTable(), kParamCount, index, out);
    }
    void prepare(double sampleRate, int maxBlockSize) override
    {
        guard_.prepare(maxBlockSize);
        dsp_.prepare(heldRate(sampleRate), maxBlockSize);
    }
    void reset() override { dsp_.reset(); }
    void process(const float* const* in, float* const* out, int frames) override
    {
        guardedBlock(in, out, nullptr, frames);
    }
    // An engine that keys from a sidechain gets the host's; any other plug-in
    // processes as it does without one.
    void processSidechain(const float* const* in, float* const* out, const float* const* sidechain, int frames) override
    {
        if constexpr (requires(const float* const* i, float* const* o) { dsp_.process(i, o, i, frames); })
            guardedBlock(in, out, sidechain, frames);
        else
            process(in, out, frames);
    }
    void setParameter(uint32_t id, float value) override { dsp_.setParameter(id, value); }
    float getParameter(uint32_t id) const override { return dsp_.getParameter(id); }

    int saveState(void* buffer, int capacity) const override
    {
        uint32_t headerWord = 0;
        if constexpr (requires(const Plugin& p) { p.stateHeaderWord(); }) {
            static_assert(!kHasOnSwitch, "the on switch owns the fourth header word");
            headerWord = static_cast<const Plugin*>(this)->stateHeaderWord();
        }
        if (switchedOff_)
            headerWord |= kSwitchedOffBit;
        // Switched off, the user's values are the snapshot, not the neutral
        // ones the engine holds meanwhile.
        return writePairList(
            Traits::kMagic, kParamCount,
            [this](uint32_t id) { return switchedOff_ ? offSnapshot_[id] : dsp_.getParameter(id); }, buffer, capacity,
            headerWord);
    }

    bool loadState(const void* data, int size) override
    {
        const PairListReader reader(data, size, Traits::kMagic);
        if (!reader.valid())
            return false;
        reader.apply([this](uint32_t id, float value) { dsp_.setParameter(id, value); });
        for (const ParamValue& fixed : Traits::kFixedWhenMissing)
            if (!reader.carries(fixed.id))
                dsp_.setParameter(fixed.id, fixed.value);
        switchedOff_ = false;
        if constexpr (kHasOnSwitch)
            if ((reader.headerWord() & kSwitchedOffBit) != 0)
                switchOff([this](uint32_t id, float value) { dsp_.setParameter(id, value); });
        if constexpr (Traits::kResetOnLoad)
            resetPending_.store(true, std::memory_order_release);
        if constexpr (requires(Plugin & p) { p.loadHeaderWord(reader.headerWord()); })
            static_cast<Plugin*>(this)->loadHeaderWord(reader.headerWord());
        if (editor_)
            editor_->refreshFromPlugin();
        return true;
    }

    // The registered editor; a plug-in with an editor overrides this and
    // builds it through openEditor().
    QWidget* createEditor(QWidget* /*parent*/) override { return editor_ ? editor_->widget() : nullptr; }

    void editorClosed() override { releaseEditor(); }

    void destroy() override
    {
        delete releaseEditor();
        delete static_cast<Plugin*>(this);
    }

    // Editor side, UI thread: stores the value (clamped) and reports the
    // stored value to the host. Only ids of the table are reported: the host
    // knows no others.
    void setParameterFromEditor(uint32_t id, float value)
    {
        dsp_.setParameter(id, value);
        if (host_ && id < uint32_t(kParamCount))
            host_->parameterChanged(id, dsp_.getParameter(id));
    }

    // Called by a dying editor; forgets it only when it is the one registered.
    void editorDestroyed(EffectEditor* editor)
    {
        if (editor_ == editor) {
            editor_ = nullptr;
            noteEditor(false);
        }
    }

    // Audio thread: whether an editor is attached, so that work only an
    // editor shows can be skipped.
    bool editorAttached() const { return editorAttached_.load(std::memory_order_relaxed); }

    // The engine's meter readings and values, for the editor's timer.
    const Dsp& dsp() const { return dsp_; }

    // The on switch. Off: remembers every value, then sets the neutral
    // values, each reported to the host. On again: restores every
    // remembered value in id order (edits made meanwhile are undone).
    // Setting the state it already has does nothing.
    bool switchedOn() const { return !switchedOff_; }
    void setSwitchedOn(bool on)
    {
        if (on == !switchedOff_)
            return;
        if (on) {
            switchedOff_ = false;
            for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
                setParameterFromEditor(id, offSnapshot_[id]);
            return;
        }
        switchOff([this](uint32_t id, float value) { setParameterFromEditor(id, value); });
    }

    // Applies factory preset `row` through the editor-side setter, so the
    // host hears every value; false and nothing sent for a row outside the
    // list.
    bool applyPreset(int row)
    {
        const auto set = [this](uint32_t id, float value) { setParameterFromEditor(id, value); };
        bool applied;
        if constexpr (requires { Traits::applyPreset(row, set); })
            applied = Traits::applyPreset(row, set);
        else
            applied = applyPresetValues(Traits::kPresets, row, Traits::paramTable(), kParamCount,
                                        Traits::kKeptByPresets, set);
        if (applied)
            switchedOff_ = false;
        return applied;
    }

protected:
    explicit EffectSkeleton(IOndrelHost* host) : host_(host) { noteEditor(false); }
    ~EffectSkeleton() = default;

    // Audio thread, before the engine runs a block: the reset a load asked for.
    void runPendingReset()
    {
        if constexpr (Traits::kResetOnLoad)
            if (resetPending_.exchange(false, std::memory_order_acquire))
                dsp_.reset();
    }

    struct NoTap {
        void operator()(const float* const* /*in*/, int /*frames*/) const {}
    };

    // One host block through the guard into the engine, in the engines'
    // floating-point mode; an engine state that went non-finite is cleared
    // after the block.
    template <typename Tap = NoTap>
    void guardedBlock(const float* const* in, float* const* out, const float* const* sidechain, int frames,
                      Tap&& tap = {})
    {
        const FloatModeGuard floatMode;
        runPendingReset();
        const bool poisoned = guard_.run(
            in, out, sidechain, frames,
            [&](const float* const* cleanIn, float* const* cleanOut, const float* const* cleanSidechain, int n) {
                tap(cleanIn, n);
                runEngine(cleanIn, cleanOut, cleanSidechain, n);
            });
        if (poisoned)
            dsp_.reset();
    }

    // Answers the registered editor, else one that `make` builds (returning
    // the editor, already a Qt child of the host's widget), which is then
    // registered. Null when building fails: no exception leaves createEditor.
    template <typename Make> QWidget* openEditor(Make&& make)
    {
        if (!editor_) {
            try {
                editor_ = make();
            } catch (...) {
                editor_ = nullptr;
            }
            noteEditor(editor_ != nullptr);
        }
        return editor_ ? editor_->widget() : nullptr;
    }

    IOndrelHost* host_;
    EffectEditor* editor_ = nullptr;
    Dsp dsp_;

private:
    // Engines take the channel arrays, with or without a sidechain, or split
    // channels (the frame's), with or without one.
    void runEngine(const float* const* in, float* const* out, const float* const* sidechain, int frames)
    {
        if constexpr (requires { dsp_.process(in, out, sidechain, frames); })
            dsp_.process(in, out, sidechain, frames);
        else if constexpr (requires { dsp_.process(in, out, frames); })
            dsp_.process(in, out, frames);
        else if constexpr (requires { dsp_.process(in[0], in[1], out[0], out[1], sidechain, frames); })
            dsp_.process(in[0], in[1], out[0], out[1], sidechain, frames);
        else
            dsp_.process(in[0], in[1], out[0], out[1], frames);
    }

    // The single place the plug-in lets go of its editor. The editor is
    // detached first: it may outlive the plug-in under the host's widget, and
    // its destruction must then not call back into freed memory.
    EffectEditor* releaseEditor()
    {
        EffectEditor* editor = editor_;
        editor_ = nullptr;
        noteEditor(false);
        if (editor)
            editor->detachFromPlugin();
        return editor;
    }

    void noteEditor(bool attached)
    {
        editorAttached_.store(attached, std::memory_order_relaxed);
        if constexpr (requires { dsp_.setEditorAttached(attached); })
            dsp_.setEditorAttached(attached);
    }

    // Remembers every value, then gives the neutral ones through `set`.
    template <typename Set> void switchOff(Set&& set)
    {
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            offSnapshot_[id] = dsp_.getParameter(id);
        for (const ParamValue& neutral : Traits::kSwitchedOff)
            set(neutral.id, neutral.value);
        switchedOff_ = true;
    }

    BlockGuard guard_;
    std::array<float, kParamCount> offSnapshot_{};
    bool switchedOff_ = false;
    std::atomic<bool> resetPending_{false};
    std::atomic<bool> editorAttached_{false};
};

} // namespace ondrel::zdp
