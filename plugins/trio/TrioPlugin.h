// The three-oscillator synthesizer "TernSynth" as the host sees it: the
// descriptor, the parameter table, a fixed queue of note and controller
// events split at their offsets, the fourteen presets and the "ZDTR" blob.
//
// Threads: process, the event calls and automation run on the audio thread;
// the editor, applyPreset, saveState and loadState on the UI thread. The
// value array and the preset index are shared by both and are relaxed
// atomics; the audio thread copies the values into the engine at the start
// of every block.
#pragma once

#include "OndrelAbi.h"
#include "TrioEngine.h"
#include "TrioParams.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace trio {

class TrioEditor;

void describeTrio(ondrel::zdp::ZdpDescriptor& out);

class TrioPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr int kQueueSize = 256;
    static constexpr int kBlobSize = 16 + 8 * kRowCount;
    // The pieces a one-channel host's block is rendered in.
    static constexpr int kScratchFrames = 256;

    explicit TrioPlugin(ondrel::zdp::IOndrelHost* host);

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
    void pitchBend(float bend, int sampleOffset) override;
    void controlChange(int controller, int value, int sampleOffset) override;

    // UI thread: stores the preset's values (Bend Range kept), reports each
    // to the host and makes it the current preset. Indices past 13 do nothing.
    void applyPreset(int index);
    // What destroy() does to an open editor, without ending the plug-in.
    void destroyEditor();

    // The row's value; the editor reads and writes rows through these.
    float value(int row) const { return values_[size_t(row)].load(std::memory_order_relaxed); }
    // Stores the row's rule applied to v and answers what was stored.
    float store(int row, float v);
    int32_t presetIndex() const { return presetIndex_.load(std::memory_order_relaxed); }

    enum EventType : int32_t { kNoteOn = 0, kNoteOff = 1, kBend = 2, kWheel = 3, kPedal = 4 };
    struct Ev {
        int32_t type;
        int32_t sampleOffset;
        int32_t note;
        float value;
    };

    ondrel::zdp::IOndrelHost* host;
    TrioEditor* editor = nullptr;
    double sampleRate = 48000.0;
    Engine engine;
    std::array<Ev, kQueueSize> events{};
    int32_t eventCount = 0;

private:
    ~TrioPlugin() = default;
    void pushSettings();
    void queue(const Ev& e);
    void applyEvent(const Ev& e);
    void renderSpan(float* left, float* right, int from, int to);

    std::array<std::atomic<float>, kRowCount> values_;
    std::atomic<int32_t> presetIndex_{0};
};

} // namespace trio
