// The drawbar organ as the host sees it: descriptor and 25 parameters,
// sample-accurate note and controller events through a fixed queue, eight
// factory presets and the "ZDOR" state blob.
//
// Threads: process, the event calls, allNotesOff and automation run on the
// audio thread; applyPreset, loadState, saveState and the editor's writes on
// the UI thread. The values and the preset index are relaxed atomics, so the
// two sides never race on a word; the engine takes the values at the start of
// each block.
#pragma once

#include "OndrelAbi.h"
#include "OrganEngine.h"
#include "OrganParams.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace organ {

class OrganEditor;

void describeOrgan(ondrel::zdp::ZdpDescriptor& out);

class OrganPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr int kQueueSize = 256;
    static constexpr int kStateBytes = 216;
    static constexpr int kScratchFrames = 256;

    explicit OrganPlugin(ondrel::zdp::IOndrelHost* host);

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

    struct Ev {
        int32_t type; // 0 note on, 1 note off, 2 bend, 3 mod wheel, 4 expression, 5 sustain pedal
        int32_t sampleOffset;
        int32_t note;
        float value;
    };

    void applyPreset(int index);
    void applyEvent(const Ev& e);
    // The teardown destroy performs on an open editor.
    void destroyEditor();

    // UI-thread writes go through these: stored limited to the row's range.
    float value(int row) const { return values_[size_t(row)].load(std::memory_order_relaxed); }
    void setValue(int row, float v) { values_[size_t(row)].store(limitToRow(row, v), std::memory_order_relaxed); }
    int presetIndex() const { return presetIndex_.load(std::memory_order_relaxed); }

    ondrel::zdp::IOndrelHost* host;
    OrganEditor* editor = nullptr; // not owned: the host's window owns it
    Engine engine;

private:
    ~OrganPlugin() = default;
    void queue(const Ev& e);
    void copySettings();
    void renderSpan(float* left, float* right, int from, int to);
    void releaseSlot(KeySlot& slot);

    // Editors the host closed but may still show: destroy detaches those
    // still alive, so none reaches into a freed plug-in.
    std::vector<QPointer<OrganEditor>> closedEditors_;
    double sampleRate_ = 48000.0;
    std::array<std::atomic<float>, kParamCount> values_{};
    std::atomic<int32_t> presetIndex_{-1};
    std::array<Ev, kQueueSize> events_{};
    int32_t eventCount_ = 0;
    float scratch_[kScratchFrames] = {};
};

} // namespace organ
