// Clavora, the keys instrument: plays the SFZ instruments of its content
// folders through the two-slot SFZ engine wrapper and then through its own
// tone, chorus, tremolo and delay chain. Thirty parameters: ten move the
// wrapper's macro controllers, four voicing values and the voice count take
// effect at the next load, the rest drive the chain, the velocity curve and
// the output level. 44 factory programs name a file under a content root and
// the values that go with it; the state blob is "ZDM1".
//
// Threads: process, the note, bend and controller calls and automation run on
// the audio thread; program selection, state and everything the editor calls
// on the UI thread. Values are relaxed atomics; the chain takes its targets
// from them at the start of each block, so the UI thread never writes into
// the audio thread's filters. The editor's keyboard reaches the audio thread
// only through a 64-entry single-producer single-consumer ring.
#pragma once

#include "BlockGuard.h"
#include "OndrelAbi.h"
#include "Qm1FxChain.h"
#include "Qm1Tables.h"
#include "SfzEngine.h"

#include <QMetaObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace qm1 {

class QM1Editor;

void describeQm1(ondrel::zdp::ZdpDescriptor& out);

// The content roots, built once per process: $ONDREL_QM1_CONTENT, the folder
// beside the bundle's file, then the user's application support folder.
// Each ends in "/".
const std::vector<std::string>& contentRoots();

class QM1Plugin final : public ondrel::zdp::IOndrelPlugin {
public:
    enum LoadStatus : int32_t { kLoaded = 0, kNoSuchRow = 1, kNotFound = 2, kNotLoadable = 3 };
    enum UiEventType : uint8_t { kUiNoteOn = 0, kUiNoteOff = 1, kUiResendBend = 2 };
    struct UiEvent {
        uint8_t type = 0;
        uint8_t note = 0;
        float velocity = 0.0f;
    };
    static constexpr uint32_t kRingSize = 64;
    static constexpr int kPathCapacity = 1024;
    static constexpr int kStateHeader = 140;

    explicit QM1Plugin(ondrel::zdp::IOndrelHost* host);

    void describe(ondrel::zdp::ZdpDescriptor& out) const override;
    bool paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const override;
    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    void process(const float* const* in, float* const* out, int frames) override;
    void setParameter(uint32_t id, float value) override;
    float getParameter(uint32_t id) const override;
    int saveState(void* out, int capacity) const override;
    bool loadState(const void* data, int size) override;
    QWidget* createEditor(QWidget* parent) override;
    void editorClosed() override;
    void destroy() override;
    void noteOn(int note, float velocity, int offset) override;
    void noteOff(int note, int offset) override;
    void allNotesOff() override;
    void pitchBend(float semitones, int offset) override;
    void controlChange(int controller, int value, int offset) override;
    int latencySamples() const override { return 0; }

    // The first content root holding `relativePath` as a regular file decides:
    // true when root + path fits `capacity` with its terminator.
    static bool resolveInstrument(const char* relativePath, char* out, int capacity);

    // UI thread. Loads the row's file with the row's values (every value the
    // row does not override takes its default); false leaves everything as it
    // was and says why in loadStatus.
    bool selectPreset(int row);
    // Stores one value limited to its row's range (a value that is not a
    // number is ignored) and hands it on; either thread.
    void storeParam(uint32_t id, float value);
    // Hands one value to the wrapper or the chain, without storing it.
    void applyParam(uint32_t id, float value);
    void pushAllParams();
    // UI thread: false when the ring is full and the event was dropped.
    bool postUiEvent(UiEventType type, int note, float velocity);

    float param(uint32_t id) const { return params[id].load(std::memory_order_relaxed); }

    ondrel::zdp::IOndrelHost* host;
    ondrel::sfzengine::SfzEngine engine;
    Qm1FxChain fx;
    // The newest editor, null when none; every editor ever built is kept in
    // editors_ so that destroy can detach the ones a host still holds.
    QM1Editor* editor = nullptr;
    // A restore whose program could not load: why (kLoaded when none) and
    // the path the blob named. saveState writes the blob's row and that path
    // back, and the editor words the failure, until another program loads.
    // UI thread.
    int32_t restoreFailure = kLoaded;
    std::string restorePath;
    // The engine's sentence for the last program it refused (kNotLoadable),
    // which the editor shows whole. UI thread.
    std::string refusal;
    std::array<std::atomic<float>, kParamCount> params;
    std::atomic<float> outputGain{1.0f};
    std::atomic<float> velocityExponent{1.0f};
    std::atomic<int32_t> currentRow{-1};
    std::atomic<int32_t> loadStatus{kLoaded};
    std::atomic<float> bendSemitones{0.0f};
    std::atomic<uint32_t> revision{0};
    std::array<std::atomic<uint64_t>, 2> heldNotes;
    std::array<UiEvent, kRingSize> uiEvents{};
    std::atomic<uint32_t> uiWrite{0};
    std::atomic<uint32_t> uiRead{0};

private:
    // The chain's settings as applyParam leaves them; the audio thread copies
    // them into the chain at the start of each block.
    struct ChainTargets {
        std::atomic<float> chorusRate{0.6f};
        std::atomic<float> chorusDepthMs{0.0f};
        std::atomic<float> chorusMix{0.0f};
        std::atomic<float> tremRate{5.0f};
        std::atomic<float> tremDepth{0.0f};
        std::atomic<int32_t> tremMode{0};
        std::atomic<float> tone{0.0f};
        std::atomic<float> drive{0.0f};
        std::atomic<float> delayMs{320.0f};
        std::atomic<float> feedback{0.35f};
        std::atomic<float> delayMix{0.0f};
        std::atomic<bool> pingPong{false};
    };

    ~QM1Plugin() = default;
    void syncChain();
    void drainUiEvents();
    void startNote(int note, float velocity, int offset);
    void stopNote(int note, int offset);
    void sendBend(float semitones, int offset);
    void updateVoicing();
    bool loadRestored(const std::string& path, int32_t row);

    // An editor and this plug-in's own slot on its destroyed signal, which
    // destroy cuts before the plug-in goes (a host's slots stay).
    struct EditorLink {
        QPointer<QM1Editor> editor;
        QMetaObject::Connection onDestroyed;
    };

    ChainTargets targets_;
    std::vector<EditorLink> editors_;
    ondrel::zdp::BlockGuard guard_;
    // Set by an accepted loadState: prepare then leaves the restored values.
    std::atomic<bool> restored_{false};
    // Set by the first prepare: the instance has started.
    std::atomic<bool> prepared_{false};
};

} // namespace qm1
