// A minimal effect on the frame: four parameters, an engine that records what
// the frame asks of it (and the floating-point mode it runs in), two presets and a small editor on the frame's
// skeleton. Small enough to see every frame rule at work without an effect's
// own behaviour in the way.
#pragma once

#include "EffectFrame.h"
#include "FrameEditor.h"

#include <QVBoxLayout>

#include <xmmintrin.h>

#include <array>
#include <span>

namespace framecheck {

using ondrel::zdp::ZdpParamInfo;

// These ids double as indexes into probeTable(), ProbeDsp::values and the preset rows, so they
// must run from 0 without gaps and in row order.
enum : uint32_t { kGain = 0, kMode = 1, kRoute = 2, kLate = 3, kCount = 4 };

inline const ZdpParamInfo* probeTable()
{
    static const ZdpParamInfo rows[kCount] = {
        {kGain, "Gain", "dB", -20.0f, 20.0f, 0.0f, 0},
        {kMode, "Mode", "", 0.0f, 3.0f, 0.0f, ondrel::zdp::kParamStepped},
        {kRoute, "Route", "", -1.0f, 127.0f, -1.0f, ondrel::zdp::kParamStepped},
        {kLate, "Late", "", 0.0f, 1.0f, 0.0f, ondrel::zdp::kParamStepped},
    };
    return rows;
}

struct ProbeDsp {
    void prepare(double rate, int) { sampleRate = rate; }
    void reset() { ++resets; }
    // Acts as a wire on the left: only outL is written, while the right-hand pointers are merely
    // recorded so a test can see whether the frame supplied them.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames)
    {
        ++blocks;
        // Read inside the call, because the host's own mode is back in place once the frame
        // returns.
        modeInBlock = _mm_getcsr();
        lastInR = inR;
        lastOutR = outR;
        for (int i = 0; i < frames; ++i)
            outL[i] = inL[i];
    }
    void setParameter(uint32_t id, float v)
    {
        float stored;
        // The id test comes first so the table is not indexed past its end. When clampToRow
        // refuses a value, stored is not used and the old value stays, which is how a NaN leaves
        // the parameter as it was.
        if (id < kCount && ondrel::zdp::clampToRow(probeTable()[id], v, stored))
            values[id] = stored;
    }
    float getParameter(uint32_t id) const { return id < kCount ? values[id] : 0.0f; }
    void setHostTempo(double bpm) { hostTempo = bpm; }

    // Same numbers as the default column of probeTable(); change both together.
    std::array<float, kCount> values{0.0f, 0.0f, -1.0f, 0.0f};
    double sampleRate = 48000.0;
    double hostTempo = 120.0;
    int resets = 0;
    int blocks = 0;
    unsigned modeInBlock = 0; // MXCSR as the engine saw it
    const float* lastInR = nullptr;
    float* lastOutR = nullptr;
};

// A blob without kLate sets it to 0 on load, even if it was 1 before.
inline constexpr ondrel::zdp::ParamValue kFixed[] = {{kLate, 0.0f}};
// Values stand in id order: "Loud" is Gain 12, Mode 2, Route -1, Late 1.
inline constexpr ondrel::zdp::FullPreset<kCount> kProbePresets[] = {
    {"Init", {0.0f, 0.0f, -1.0f, 0.0f}},
    {"Loud", {12.0f, 2.0f, -1.0f, 1.0f}},
};

struct ProbeTraits {
    using Dsp = ProbeDsp;
    static constexpr int kParamCount = kCount;
    static constexpr char kMagic[5] = "ZDPR";
    static constexpr bool kResetOnLoad = false;
    static constexpr std::span<const ondrel::zdp::ParamValue> kFixedWhenMissing{kFixed};
    static constexpr unsigned kTempoRefresh =
        ondrel::zdp::kTempoOnPrepare | ondrel::zdp::kTempoEveryBlock | ondrel::zdp::kTempoBeforeEditor;
    // The comparison is strict: a reported 1.0 is dropped and the last tempo stays, while 1.5 is
    // taken.
    static constexpr double kTempoAbove = 1.0;
    // Route is left out when presets are matched, so "Loud" still matches with Route at 40.
    static constexpr int kKeptByPresets = kRoute;
    static std::span<const ondrel::zdp::FullPreset<kCount>> presetTable() { return kProbePresets; }
    static const ZdpParamInfo* paramTable() { return probeTable(); }
    static void describe(ondrel::zdp::ZdpDescriptor& out)
    {
        ondrel::zdp::fillDescriptor(out, "ondrel.probe", "Probe", ondrel::zdp::kKindEffect, 100, kCount);
    }
};

class ProbePlugin;

class ProbeEditor final : public zdpui::FrameEditor {
public:
    ProbeEditor(ProbePlugin* plugin, QWidget* parent);
    int refreshes = 0;
    int dependentUpdates = 0;

protected:
    void buildBody(QVBoxLayout* root) override
    {
        auto* row = new QHBoxLayout;
        addKnob(this, row, kGain, zdpui::Knob::Large);
        addKnob(this, row, kMode, zdpui::Knob::Small);
        root->addLayout(row);
    }
    void refreshControls() override { ++refreshes; }
    void updateDependents() override { ++dependentUpdates; }
};

class ProbePlugin final : public ondrel::zdp::EffectFrame<ProbePlugin, ProbeTraits> {
public:
    explicit ProbePlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}
    QWidget* createEditor(QWidget* parent) override
    {
        // The editor is passed as a factory, so a call made while one is open can answer that one
        // without building a second.
        return openFrameEditor([&] { return new ProbeEditor(this, parent); });
    }
    const ProbeDsp& engine() const { return dsp_; }

    // The fourth header word, kept the way the chorus keeps its flag.
    uint32_t stateHeaderWord() const { return flag; }
    // Keeps bit 0 only: a header word of 3 gives a flag of 1.
    void loadHeaderWord(uint32_t word) { flag = word & 1u; }
    uint32_t flag = 0;

private:
    // The destructor is private, so the skeleton needs this friendship to delete the plug-in;
    // users go through destroy().
    friend ondrel::zdp::EffectSkeleton<ProbePlugin, ProbeTraits>;
    ~ProbePlugin() = default;
};

// Defined down here because ProbePlugin must be a complete type before its pointer can be handed
// on to FrameEditor.
inline ProbeEditor::ProbeEditor(ProbePlugin* plugin, QWidget* parent)
    : FrameEditor(plugin, {"ProbeRoot", ":/none.svg", "ondrel.probe", "Probe", QColor(0xF2CC3A), 170}, parent)
{
    // Called from this constructor because virtual calls made during FrameEditor's own would not
    // yet reach ProbeEditor's overrides.
    start();
}

} // namespace framecheck
