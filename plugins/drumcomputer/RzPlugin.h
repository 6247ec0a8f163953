// The drum computer "RZ-40" as the host sees it: fifteen sampled voices from
// General MIDI notes or the editor's pads, three factory kits and kits built
// from a folder of the user's files, swing of odd sixteenths from the host's
// transport or musical position, and the "ZDRZ" state blob.
//
// Threads: process, the note calls and automation run on the audio thread;
// kits, state and the editor on the UI thread. Parameter values are relaxed
// atomics; the folder kit is published through one atomic pointer
// (sequentially consistent with the block count). A replaced folder kit is
// freed once two blocks have completed since and no slot still plays one of
// its sounds, as a whole snapshot of the slots shows: the audio thread frames
// its writes with a sequence word, and a read that the word shows torn is
// read again.
#pragma once

#include "OndrelAbi.h"
#include "PadSampleDecode.h"
#include "RzEngine.h"
#include "RzTables.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rzcomp {

class RzEditor;

void describeDrumComputer(ondrel::zdp::ZdpDescriptor& out);

// The bytes of a recording: a ":/" resource, or a regular file of at most
// 256 MiB. False with a reason in `error`.
bool rzReadSoundBytes(const std::string& path, std::vector<uint8_t>& out, std::string* error);
// Absolute UTF-8 paths of the folder's audio files (regular files only).
std::vector<std::string> rzListFolder(const std::string& folder);
std::string rzDefaultKitFolder();
void rzSetDefaultKitFolder(const std::string& path);
using MusicalPositionFn = int (*)(double*, double, double, double);

// A recording decoded, with the gain that levels it.
struct Recording {
    drumsynth::SampleData data;
    float gain = 1.0f;
};

class RzPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr uint32_t kMagic = uint32_t('Z') | uint32_t('D') << 8 | uint32_t('R') << 16 | uint32_t('Z') << 24;
    static constexpr uint32_t kVersion = 2;
    static constexpr int kStateHeader = 16;
    static constexpr size_t kMaxFolderBytes = 65535;
    static constexpr int kQueueSize = 256;

    explicit RzPlugin(ondrel::zdp::IOndrelHost* host);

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
    void allNotesOff() override;
    bool noteInfo(int note, ondrel::zdp::ZdpNoteInfo& out) const override;

    // UI thread. Builds a kit from the folder's files matched by name and
    // makes it the folder kit; true when any voice received a recording.
    // Restores keep a folder that matches nothing, so a project names it still.
    bool setKitFolder(const std::string& folder, std::string* error);
    // A user's choice of folder: it becomes the folder kit only when a voice
    // received a recording; a refused one leaves kit and state as they were.
    bool loadKitFolder(const std::string& folder, std::string* error);
    // Points `sound` at a recording the plug-in keeps. A compiled-in one is
    // decoded once and shared by every plug-in of the process that holds it.
    bool addRecording(const std::string& path, Sound& sound, float tune, std::string* error);
    const std::string& kitFolder() const { return kitFolder_; }
    int loadedCount() const { return loadedCount_; }
    int hitCount(int voice) const { return hits_[size_t(voice)].load(std::memory_order_relaxed); }
    void padHit(int voice) { padFlags_[size_t(voice)].store(1, std::memory_order_relaxed); }
    // Called by an editor being deleted while still attached.
    void forgetEditor(const RzEditor* e)
    {
        if (editor_ == e)
            editor_ = nullptr;
    }
    // Frees replaced folder kits that no block can still read.
    void reclaim();
    size_t retiredKits() const { return retired_.size(); }

    // The sounds Kit selects now.
    const Kit& currentKit() const;
    // The delay in samples that swings a note at `offset` of a `frames` block;
    // false when the note is not swung.
    bool scheduleOffset(int offset, int frames, const ondrel::zdp::ZdpTransport& transport, double& delay) const;

    float value(uint32_t id) const { return values_[id].load(std::memory_order_relaxed); }

private:
    struct UserKit {
        Kit sounds{};
        std::vector<std::unique_ptr<drumsynth::SampleData>> buffers;
    };
    struct Retired {
        std::unique_ptr<UserKit> kit;
        uint64_t block; // blocks completed when it was replaced
    };
    using SlotSnapshot = std::array<const Sound*, 2 * kVoiceCount>;
    struct Queued {
        int32_t voice;
        float velocity;
        int32_t offset;
    };
    struct Carried {
        int32_t voice;
        float velocity;
        int64_t wait;
    };

    ~RzPlugin() = default;
    // The parameter rule: NaN to the default, stepped rows rounded, clamped.
    void storeParameter(uint32_t id, float value);
    void configureEngine();
    void destroyEditor();
    void installUserKit(std::unique_ptr<UserKit> kit);
    // The kit of the folder's files matched by name, with the voices that
    // received a recording counted in `loaded`; the reason when none did.
    std::unique_ptr<UserKit> buildKit(const std::string& folder, int& loaded, std::string* error);
    // A snapshot of the slots that no block wrote while it was read, and the
    // blocks completed when it was taken; false when every try was torn.
    bool readSnapshot(SlotSnapshot& seen, uint64_t& blocks) const;
    bool loadSound(const std::string& path, Sound& sound, float tune, std::string* error,
                   std::vector<std::unique_ptr<drumsynth::SampleData>>& owner);

    ondrel::zdp::IOndrelHost* host_;
    RzEditor* editor_ = nullptr;
    MusicalPositionFn position_ = nullptr;
    double sampleRate_ = 48000.0;
    Engine engine_;
    std::array<std::atomic<float>, kValueCount> values_{};
    std::vector<std::shared_ptr<const Recording>> recordings_;
    std::array<Kit, kFactoryKitCount> factory_{};
    std::unique_ptr<UserKit> userKit_;
    std::atomic<const UserKit*> published_{nullptr};
    std::vector<Retired> retired_;
    // The slots as the last completed block left them. The sequence word is
    // odd while the audio thread writes them, else twice the blocks completed.
    std::array<std::atomic<const Sound*>, 2 * kVoiceCount> slotSnapshot_{};
    std::atomic<uint64_t> snapshotSeq_{0};
    std::string kitFolder_;
    int loadedCount_ = 0;
    Kit emptyKit_{};
    std::array<Queued, kQueueSize> queue_{};
    int queueCount_ = 0;
    std::array<Carried, kQueueSize> carried_{};
    int carriedCount_ = 0;
    std::array<std::atomic<int32_t>, kVoiceCount> padFlags_{};
    std::array<std::atomic<int32_t>, kVoiceCount> hits_{};

    friend class RzEditor;
};

} // namespace rzcomp
