// The sixteen-pad drum machine as the host sees it: 162 parameters, notes
// queued with their offsets and played as sample-exact pad hits, eight
// factory kits, named and coloured piano-roll rows, pad samples handed to the
// audio thread through atomic slots, and the "ZDDM" state blob.
//
// Threads: process, the note calls and automation run on the audio thread;
// kits, pad samples, state and names on the UI thread. Values both sides
// touch (parameter values, output peak, kit index) are relaxed atomics; the
// audition ring and the block counter publish with release and read with
// acquire. A replaced sample is freed only once two blocks have completed
// since and no voice still plays it.
#pragma once

#include "DrumEngine.h"
#include "DrumParams.h"
#include "OndrelAbi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drummachine {

class DrumMachineEditor;

void describeDrumMachine(ondrel::zdp::ZdpDescriptor& out);

// The 0xRRGGBB colour of a pad family (a model number): kicks, snares and
// claps, hats and cymbals, toms and congas, everything else.
uint32_t familyColour(int family);

// The raw bytes of a pad reference: "lib:" and a library identifier, or a
// file path (regular files up to 256 MiB). False with a reason in `error`.
bool readSampleBytes(const std::string& ref, std::vector<uint8_t>& out, std::string* error);

class DrumMachinePlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr uint32_t kMagic = uint32_t('Z') | uint32_t('D') << 8 | uint32_t('D') << 16 | uint32_t('M') << 24;
    static constexpr uint32_t kVersion = 2;
    static constexpr int kStateHeader = 16;
    static constexpr int kQueueSize = 256;
    static constexpr int kAuditionSize = 64;
    static constexpr size_t kMaxRefBytes = 65535;

    explicit DrumMachinePlugin(ondrel::zdp::IOndrelHost* host);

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
    bool noteInfo(int note, ondrel::zdp::ZdpNoteInfo& out) const override;

    // UI thread.
    // Forgets, detaches and deletes the editor.
    void destroyEditor();
    void applyKit(int kit, bool notifyHost);
    std::string padDisplayName(int pad) const;
    std::string padBaseName(int pad) const;
    int padFamily(int pad) const;
    // Restores and clears: the pad takes `ref` whether or not it loads, and
    // one that does not is kept and marked missing.
    bool setPadSample(int pad, const std::string& ref, std::string* error);
    // A user's load of a file or library sound: the pad takes it only when
    // it decodes; a refused one leaves pad, kit and state as they were.
    bool loadPadSample(int pad, const std::string& ref, std::string* error);
    void publish(int pad, std::unique_ptr<drumsynth::SampleData> sample);
    void reclaim();
    // An edit from the editor: stored with the parameter rule, the kit marked
    // modified, the host told the stored value.
    void editParameter(uint32_t id, float value);
    // An editor's pad press, played at the start of the next block; false
    // when 64 are already waiting.
    bool audition(int pad, float velocity);

    float value(uint32_t id) const { return paramValues[id].load(std::memory_order_relaxed); }

    struct NoteEvent {
        int32_t offset;
        int32_t note;
        float velocity;
    };
    struct AuditionEntry {
        int32_t pad;
        float velocity;
    };
    struct Retired {
        std::unique_ptr<drumsynth::SampleData> sample;
        uint64_t block;
    };

    ondrel::zdp::IOndrelHost* host;
    DrumMachineEditor* editor = nullptr;
    double sampleRate = 48000.0;
    std::array<std::atomic<float>, kValueCount> paramValues{};
    drumsynth::Engine engine;
    std::atomic<float> outputPeak{0.0f};
    std::atomic<int32_t> kitIndex{0};
    std::array<NoteEvent, kQueueSize> notes{};
    int32_t noteCount = 0;
    std::array<AuditionEntry, kAuditionSize> auditionQueue{};
    std::atomic<uint32_t> auditionWrite{0};
    std::atomic<uint32_t> auditionRead{0};

    std::array<std::string, drumsynth::kPadCount> padSampleRefs;
    std::array<bool, drumsynth::kPadCount> padSampleMissing{};
    std::array<std::unique_ptr<drumsynth::SampleData>, drumsynth::kPadCount> ownedSamples;
    std::vector<Retired> retired;
    std::array<std::atomic<const drumsynth::SampleData*>, drumsynth::kPadCount> published{};
    std::array<std::atomic<const drumsynth::SampleData*>, drumsynth::kVoiceCount> voiceSnapshot{};
    std::atomic<uint64_t> blockCounter{0};

private:
    ~DrumMachinePlugin() = default;
    void storeParameter(uint32_t id, float value);
    void copyParamsToEngine();
};

} // namespace drummachine
