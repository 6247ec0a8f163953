// "Sound Match" as the host sees it: 46 parameters (44 normalised knobs and
// two output gains), twenty voices of a patch mixed to mono and copied to
// the right channel, note and pedal events applied at their sample offsets,
// an audition note the editor can ask for, and the "ZDAE" blob with the
// source record a match left.
//
// Threads: process, the event calls and automation on the audio thread;
// saveState, loadState and the editor on the UI thread. Parameter values,
// the two revision counters and the audition words are relaxed atomics; the
// audio thread rebuilds the engine parameters at a block start when the
// parameter revision moved, so voices keep the parameters they started
// with. prepare fetches the wavetable bank for the rate, so process never
// takes the bank's lock.
#pragma once

#include "A2ieKnobs.h"
#include "A2ieParams.h"
#include "A2ieSource.h"
#include "A2ieVoice.h"
#include "OndrelAbi.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace a2iei {

class A2IEEditor;

void describeA2ie(ondrel::zdp::ZdpDescriptor& out);

class Plugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr int kVoices = 20;
    static constexpr int kQueueSize = 256;
    // Sounding, not fading voices before a new note fades the oldest.
    static constexpr int kPolyphony = 16;
    static constexpr int kChunk = 256;
    static constexpr int kPairsBytes = 12 + 8 * kParamCount;

    explicit Plugin(ondrel::zdp::IOndrelHost* host);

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
    void controlChange(int controller, int value, int sampleOffset) override;

    // As setParameter, then tells the host the value stored.
    void setParameterFromEditor(uint32_t id, float value);
    // The default patch with every knob's current value.
    a2ie::Patch patch() const;
    double sampleRate() const { return sampleRate_; }

    enum EventType : int32_t { kNoteOn = 0, kNoteOff = 1, kPedal = 2 };
    struct Ev {
        int32_t type;
        int32_t sampleOffset;
        int32_t note;
        float value;
    };

    struct Slot {
        uint8_t active = 0, held = 0, fading = 0, sustained = 0;
        int32_t note = 0;
        float gain = 0.0f;
        float fadeStep = 0.0f;
        uint64_t stamp = 0;
        a2ie::Voice voice;
    };

    // Audio-thread state, readable by tests between blocks.
    const Slot& slot(int i) const { return slots_[size_t(i)]; }
    const a2ie::Params& params() const { return params_; }
    int32_t auditionNote() const { return auditionNote_; }

    std::atomic<uint32_t> paramRevision{1};
    std::atomic<uint32_t> sourceRevision{1};
    // UI thread only: written by loadState, read by the editor.
    SourceInfo source;
    // 0 none, else note + 1; the editor stores, the audio thread exchanges.
    std::atomic<int32_t> auditionRequest{0};
    std::atomic<int32_t> auditionRemaining{0};
    // Length of an audition note, ms; played clamped to 50..3000.
    std::atomic<float> auditionMs{1000.0f};
    // UI thread only: the open editor, cleared when it goes.
    A2IEEditor* editor = nullptr;

private:
    ~Plugin() = default;
    float value(int slot) const { return values_[size_t(slot)].load(std::memory_order_relaxed); }
    bool store(int slot, float v);
    void rebuildParams();
    void queue(const Ev& e);
    void applyEvent(const Ev& e);
    void start(int note, float velocity);
    void noteReleased(int note);
    void fadeOut(Slot& s);
    void releaseSlot(Slot& s);
    void renderInto(float* out, int start, int count);
    void runAudition(int frames);

    ondrel::zdp::IOndrelHost* host_;
    double sampleRate_ = 48000.0;
    std::array<std::atomic<float>, kParamCount> values_;
    uint32_t appliedRevision_ = 0;
    a2ie::Params params_;
    std::array<Slot, kVoices> slots_;
    std::array<Ev, kQueueSize> events_{};
    int32_t eventCount_ = 0;
    bool pedal_ = false;
    uint64_t noteCounter_ = 0;
    int32_t auditionNote_ = -1;
    int64_t auditionLeft_ = 0;
};

} // namespace a2iei
