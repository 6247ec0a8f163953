// "Ondrel FM" as the host sees it: seven parameters, sixteen voices on one
// 156-byte patch (a factory program or the editor's edit), mono output copied
// to the right channel, and a 192-byte state blob (magic, version, the
// values, the current patch).
//
// Threads: process, note and controller calls and automation on the audio
// thread; loadState, saveState and the editor on the UI thread. Only process
// (and prepare while no block runs) writes the current patch, the engine's
// patch, tuning and the snapshot: program changes, Bend Range, Fine Tune,
// loaded state and editor edits arrive as requests applied at the next block
// start, in the order they were made. Notes, bends and controllers wait in a
// queue and reach the engine at their frame inside the block. Sequence words
// and ring counters publish with release and are read with acquire.
#pragma once

#include "FmEventQueue.h"
#include "FmParams.h"
#include "OndrelAbi.h"
#include "ParamStore.h"
#include "engine/FmEngine.h"
#include "engine/FmPatch.h"

#include <atomic>
#include <cstdint>

namespace ondrelfm {

class FmEditor;

class FmPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr uint32_t kMagic = uint32_t('Z') | uint32_t('D') << 8 | uint32_t('F') << 16 | uint32_t('M') << 24;
    static constexpr uint32_t kVersion = 1;
    static constexpr int kStateSize = 192;
    static constexpr int kRingSize = 64;

    explicit FmPlugin(ondrel::zdp::IOndrelHost* host);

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

    // UI thread: the current patch as last published by the audio side;
    // false when out is null or no consistent copy came in 16 tries.
    bool readPatchSnapshot(uint8_t* out) const;
    // UI thread: the edit buffer becomes the patch new notes start from, at
    // the next block.
    void publishEditBuffer();
    // UI thread: a key of the editor's keyboard (velocity 1..127, 0 = up).
    // A press is dropped (false) unless the ring keeps room for the release
    // of every key the editor holds, so no release is ever lost.
    bool pushEditorNote(int key, int velocity);
    // Audio thread, from process: plays the editor's queued keys.
    void drainEditorNotes();
    // Keys held from the host and the editor, as received (before
    // transposition): bit k of word 0 for keys 0..63, of word 1 for 64..127.
    uint64_t heldKeys(int word) const { return heldMask_[word & 1].load(std::memory_order_relaxed); }

    // The editor's working copy of the patch (UI thread only).
    uint8_t editBuffer[kPatchSize] = {};

    const FmEngine& engine() const { return engine_; }
    // The rate the engine runs its tables at.
    double sampleRate() const { return engine_.sampleRate(); }

    // UI thread: the patch the state saves: the newest request (program
    // change, load, edit) even before the audio thread applied it, else the
    // snapshot.
    void requestedPatch(uint8_t* out) const;
    // Counts program changes through setParameter and state loads: patch
    // changes from outside the editor, which it follows.
    uint32_t outsideChanges() const { return outsideChanges_.load(std::memory_order_acquire); }
    // UI thread: the Program value alone, for the editor, which publishes the
    // patch itself.
    void storeProgramValue(float program);
    // Tells the host the value now stored for id.
    void reportParameter(uint32_t id);
    // Asks a registered editor to reload itself.
    void refreshEditor();
    // Called by an editor that goes away.
    void forgetEditor(const FmEditor* editor);

private:
    ~FmPlugin() = default;
    // Audio side: applies queued requests at a block start.
    void applyRequests();
    // Renders frames from the engine's blocks, scaled to the output.
    void renderFrames(float* out, int frames, float gain);
    void applyEvent(const FmEvent& e);
    void applyTuning();
    void applyPatch(const uint8_t* patch);
    void publishSnapshot();
    // UI side: a patch for the audio thread, stamped in request order.
    void publishPending(const uint8_t* patch);
    void keyDown(int key, int velocity);
    void keyUp(int key);

    ondrel::zdp::IOndrelHost* host_;
    FmEditor* editor_ = nullptr;
    std::atomic<uint32_t> outsideChanges_{0};
    FmEngine engine_;
    FmEventQueue events_;
    ondrel::zdp::ParamStore<kParamCount> params_;

    struct RingEntry {
        uint8_t key;
        uint8_t velocity;
    };
    RingEntry ring_[kRingSize] = {};
    std::atomic<uint32_t> ringWrite_{0};
    std::atomic<uint32_t> ringRead_{0};
    uint64_t editorHeld_[2] = {}; // UI side: editor keys whose release is still to come
    std::atomic<uint64_t> heldMask_[2] = {};

    // Engine key each incoming key started, so its release finds it after
    // Transpose changed (-1: none). Audio thread.
    int8_t engineKey_[128];

    std::atomic<uint32_t> requestClock_{0};
    // Program request: stamp << 8 | (program + 1); 0 when none.
    std::atomic<uint64_t> programRequest_{0};
    std::atomic<bool> tuningDirty_{false};
    uint8_t pending_[kPatchSize] = {};
    std::atomic<uint32_t> pendingSeq_{0};
    std::atomic<uint32_t> pendingStamp_{0};
    std::atomic<uint32_t> appliedPendingSeq_{0};
    uint8_t snapshot_[kPatchSize] = {};
    std::atomic<uint32_t> snapshotSeq_{0};

    uint8_t current_[kPatchSize] = {};
};

} // namespace ondrelfm
