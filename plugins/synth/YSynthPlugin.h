// The wavetable synthesizer as the host sees it: descriptor and parameter
// table, sample-accurate note and controller events through a fixed queue,
// the engine followed by the chorus, the output gain and the meter, the
// state blob with two user wavetables. Values are stored as given; the
// engine limits each where it uses it.
//
// Threads: process, the event calls and automation run on the audio thread;
// loadState, saveState and the user-table calls on the UI thread. Values both
// sides touch are relaxed atomics. A user table is built on the UI thread and
// swapped into the engine; the one it replaces is freed only once no block
// can still read it (two blocks later, or while no block is running).
#pragma once

#include "ChorusDsp.h"
#include "OndrelAbi.h"
#include "SynthParams.h"
#include "UserTables.h"
#include "engine/Relaxed.h"
#include "engine/SynthEngine.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ondsynth {
class OndSynthUI;
}

namespace ysynth {

void describeSynth(ondrel::zdp::ZdpDescriptor& out);

class YSynthPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr int kQueueSize = 256;
    static constexpr uint32_t kMagic = uint32_t('Y') | uint32_t('S') << 8 | uint32_t('Y') << 16 | uint32_t('2') << 24;
    static constexpr uint32_t kVersion = 3;

    explicit YSynthPlugin(ondrel::zdp::IOndrelHost* host);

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

    // Maps Chorus and Chorus Mix onto the chorus engine's Mode and Mix.
    void applyChorusRule();

    // User wavetable slots (slot & 1); UI thread.
    bool setUserWavetable(int slot, UserTableData data);
    void clearUserWavetable(int slot);
    void installUserTable(int slot, std::shared_ptr<const Wavetable> table);
    void sweepRetired();
    // Refreshes every attached editor from the stored values.
    void refreshEditors();

    struct Retired {
        std::shared_ptr<const Wavetable> table;
        int32_t counter; // blockCounter when it was replaced
    };

    enum EventType : uint32_t { kNoteOn = 0, kNoteOff = 1, kBend = 2, kWheel = 3, kPedal = 4, kAftertouch = 5 };
    struct Event {
        uint32_t type;
        int32_t sampleOffset;
        int32_t note;
        int32_t velocity;
        float value;
    };

    ondrel::zdp::IOndrelHost* host;
    WavetableSynthEngine engine;
    // The editor createEditor built last, null once it is gone or closed.
    QPointer<ondsynth::OndSynthUI> editor;
    // Every editor built and still attached: a host may keep showing an
    // older one, which must be detached before the plug-in goes.
    std::vector<QPointer<ondsynth::OndSynthUI>> editors;
    double sampleRate = 48000.0;
    Relaxed<float> params[kParamCount];
    PatchShell shell;
    UserTableData userData[2];
    std::shared_ptr<const Wavetable> installed[2];
    std::vector<Retired> retired;
    std::atomic<int32_t> blockCounter{0};
    // Set for the span of each process call, so a sweep knows whether a block
    // that may have read a replaced table pointer is still running.
    std::atomic<bool> insideProcess{false};
    zdch::ChorusDsp chorus;
    int32_t chorusTail = 0;
    Relaxed<float> peak[2] = {0.0f, 0.0f};
    std::array<Event, kQueueSize> events{};
    int32_t eventCount = 0;

private:
    ~YSynthPlugin() = default;
    void queue(const Event& e);
    void apply(const Event& e);
    void applyQueuedNow();
    // One stretch of the host's block: the queued events that fall inside it
    // (offsets relative to the whole block), the engine, chorus and gain.
    void renderStretch(float* left, float* right, int frames, int base, int total, bool last, int& next);

    bool prepared_ = false;
    // The channel a host leaves out, rendered and dropped.
    std::vector<float> spare_;
};

} // namespace ysynth
