// The bass synthesizer as the host sees it: one monophonic voice with
// last-note priority over a sixteen-note stack, glide Always or Legato,
// pitch bend, mod wheel to cutoff, an output level and a soft ceiling, and
// the "ZDBS" state blob. Note, bend and mod-wheel calls are queued with their
// offsets and applied in order inside the next block, which renders the
// voice in pieces between them.
//
// Threads: process, the event calls and automation run on the audio thread;
// the editor reads and writes values and the preset index and polls the
// mod wheel and output peak on the UI thread. Those are relaxed atomics, so
// neither side sees a torn value; an edited value reaches the voice at the
// next block start.
#pragma once

#include "BassParams.h"
#include "BassVoice.h"
#include "OndrelAbi.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ondbass {

class OndBassEditor;

void describeBass(ondrel::zdp::ZdpDescriptor& out);

class OndBassPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr int kQueueSize = 128;
    static constexpr int kStackSize = 16;
    static constexpr int kStateSize = 100;
    static constexpr uint32_t kVersion = 2;

    struct Ev {
        enum Type : int32_t { kNoteOn = 0, kNoteOff = 1, kBend = 2, kModWheel = 3 };
        int32_t type;
        int32_t offset;
        int32_t note;
        float value;
    };
    static_assert(sizeof(Ev) == 16);

    struct Held {
        int32_t note;
        float velocity;
    };

    explicit OndBassPlugin(ondrel::zdp::IOndrelHost* host);

    void describe(ondrel::zdp::ZdpDescriptor& out) const override;
    bool paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const override;
    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void process(const float* const* in, float* const* out, int frames) override;
    void setParameter(uint32_t id, float value) override;
    float getParameter(uint32_t id) const override;
    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;
    QWidget* createEditor(QWidget* parent) override;
    void editorClosed() override;
    void destroy() override;
    void noteOn(int note, float velocity, int sampleOffset) override;
    void noteOff(int note, int sampleOffset) override;
    void allNotesOff() override;
    void pitchBend(float semitones, int sampleOffset) override;
    void controlChange(int controller, int value, int sampleOffset) override;

    // Editor side, UI thread.
    float value(uint32_t id) const { return values_[id].load(std::memory_order_relaxed); }
    // Stores the value clamped to its row (NaN as the default) and answers it.
    float storeValue(uint32_t id, float v);
    int32_t presetIndex() const { return presetIndex_.load(std::memory_order_relaxed); }
    void setPresetIndex(int32_t i) { presetIndex_.store(i, std::memory_order_relaxed); }
    float modWheel() const { return modWheel_.load(std::memory_order_relaxed); }
    float outputPeak() const { return outputPeak_.load(std::memory_order_relaxed); }
    double sampleRate() const { return sampleRate_; }
    ondrel::zdp::IOndrelHost* host() const { return host_; }
    // The voice parameters of the present values and mod wheel.
    VoiceParams voiceParams() const;
    // Called by a dying editor; forgets it only when it is the one registered.
    void editorDestroyed(const OndBassEditor* editor);

    // Audio side, for the tests that read the note logic.
    const Voice& voice() const { return voice_; }
    int heldCount() const { return stackCount_; }
    Held held(int i) const { return stack_[size_t(i)]; }

private:
    ~OndBassPlugin() = default;
    void queue(const Ev& e);
    void applyEvent(const Ev& e);
    void startNote(int note, float velocity);
    void releaseNote(int note);
    void outputStage(float* out, int frames);
    // The editor stops reaching into this plug-in: a closed editor may
    // outlive it under the host's widget.
    void detachEditor();

    ondrel::zdp::IOndrelHost* host_;
    OndBassEditor* editor_ = nullptr;
    double sampleRate_ = 48000.0;
    std::array<std::atomic<float>, kParamCount> values_;
    Voice voice_;
    std::atomic<float> modWheel_{0.0f};
    std::atomic<float> outputPeak_{0.0f};
    std::array<Ev, kQueueSize> events_{};
    int eventCount_ = 0;
    std::array<Held, kStackSize> stack_{};
    int stackCount_ = 0;
    std::atomic<int32_t> presetIndex_{-1};
};

} // namespace ondbass
