// The chorus plug-in: the ABI face of ChorusDsp on the effect frame. It owns
// the engine by value, keeps a non-owning pointer to its editor and saves its
// state as a "ZDCH" pair list of all eleven parameters. The editor's flag
// (a bit that belongs to the editor and only travels with the state) lives
// here while no editor is open and in bit 0 of the blob's fourth header word.
#pragma once

#include "ChorusDsp.h"
#include "ChorusPresets.h"
#include "EffectFrame.h"

#include <span>

namespace zdch {

class ChorusEditor;

struct ChorusTraits {
    using Dsp = ChorusDsp;
    static constexpr int kParamCount = zdch::kParamCount;
    static constexpr char kMagic[5] = "ZDCH";
    // A load keeps the line and the sweep running.
    static constexpr bool kResetOnLoad = false;
    // Every build wrote all eleven ids.
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{};
    static constexpr int kKeptByPresets = -1;
    static std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable() { return zdch::presetTable(); }
    static const ondrel::zdp::ZdpParamInfo* paramTable() { return zdch::paramTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out) { describeChorus(out); }
};

class ChorusPlugin final : public ondrel::zdp::EffectFrame<ChorusPlugin, ChorusTraits> {
public:
    explicit ChorusPlugin(ondrel::zdp::IOndrelHost* host);

    // The registered editor, else a new ChorusEditor under `parent` that
    // takes the plug-in's editor flag.
    QWidget* createEditor(QWidget* parent) override;
    // Both take the flag back from the editor before forgetting it.
    void editorClosed() override;
    void editorDestroyed(ondrel::zdp::EffectEditor* editor) override;

    // The open editor's flag, else the plug-in's own.
    bool editorFlag() const;
    // The state blob's fourth header word: bit 0 carries the editor flag.
    uint32_t stateHeaderWord() const;
    void loadHeaderWord(uint32_t word);

    // The engine's effective voicing and published phase, for the editor.
    const ChorusDsp& engine() const { return dsp_; }

private:
    using Frame = ondrel::zdp::EffectFrame<ChorusPlugin, ChorusTraits>;
    friend ondrel::zdp::EffectSkeleton<ChorusPlugin, ChorusTraits>;
    // Ends through destroy() only.
    ~ChorusPlugin() = default;

    ChorusEditor* openChorusEditor() const;

    bool editorFlag_ = false;
};

} // namespace zdch
