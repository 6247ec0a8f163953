#pragma once

// The wrapper both SFZ-based instruments drive their sound through. It owns
// two engine slots: a load fills the slot the audio thread is not rendering
// and publishes it with one pointer store, so a new instrument loads while the
// old one keeps sounding. It injects the eleven macro controllers (and up to
// four voicing values) into every text it loads, sends the macro values to the
// engine on the audio thread, forces effect-bus returns every block and keeps
// a mono copy of its output for activity displays.
//
// Threads: loads, voicing and the current path belong to the loading (UI)
// thread; processAudio and the event operations to the audio thread;
// setMacroParam, setEffectReturn and setNumVoices may come from either and
// never wait. The audio thread publishes the slot it is inside, so a load
// never writes into a slot a late block still renders.

#include "SampleStore.h"
#include "SfzSynth.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ondrel::sfzengine {

inline constexpr int kMacroCount = 11;
inline constexpr uint32_t kAllMacros = (1u << kMacroCount) - 1;
// Controller of each macro index.
inline constexpr std::array<int, kMacroCount> kMacroOrder{7, 74, 73, 72, 71, 75, 102, 103, 104, 105, 106};

struct MacroOpcodeGroup {
    int cc;
    const char* text;
};
// The lines injected for a controller the text does not use itself.
extern const std::array<MacroOpcodeGroup, kMacroCount> kMacroOpcodeGroups;

inline constexpr int kScopeSize = 2048;
inline constexpr const char* kPlaceholderText = "<region>\nsample=*silence\nlokey=0 hikey=127\n";
inline constexpr const char* kPlaceholderPathA = "<ondrel:empty:a>";
inline constexpr const char* kPlaceholderPathB = "<ondrel:empty:b>";
// How long a load waits for the audio thread to start two blocks; a block
// that is still inside the slot the load targets is then waited out.
inline constexpr int kHandOverMs = 120;
// What the hand-over wait reads the time from: the steady clock in the
// bundles, a clock the test moves in tests.
using HandOverClock = std::function<std::chrono::steady_clock::time_point()>;

// Macro index of a controller number, -1 for a controller without a macro.
int macroIndexFor(int cc);

struct Voicing {
    float filVeltrack = 0.0f; // cents, injected when above 0
    float stringsWet = 0.0f;  // percent, a strings effect on the main bus when above 0
    float reverbWet = 0.0f;   // percent, a chamber reverb on the main bus when above 0
    float filegDepth = 0.0f;  // cents, injected when not 0
};

// Bit i set when `text` itself names the controller of macro index i as an
// opcode suffix ("amplitude_oncc7", "locc74", even inside a comment).
uint32_t nativeCcMask(std::string_view text);

// `text` with the macro opcodes of the controllers `nativeMask` leaves clear
// and the voicing opcodes after every <global> header outside a comment (a
// leading one when it has none), on that header's line, and the voicing's
// effect sections at the end. Numbers are written the same way under every
// locale.
std::string injectMacros(std::string_view text, uint32_t nativeMask, const Voicing& voicing);
// The same opcodes after every <global> header of an included file, nothing else.
std::string injectMacrosAfterGlobals(std::string_view text, uint32_t nativeMask, const Voicing& voicing);

class SfzEngine {
public:
    struct Slot {
        SfzSynth engine;
        std::string path;
        int32_t regionCount = 0;
        int32_t ignoredOpcodes = 0;    // distinct opcodes and headers of the text the engine does not play
        std::vector<Diagnostic> notes; // what the load skipped, with file and line
        std::atomic<int32_t> generation{0};
        int32_t appliedGeneration = 0; // audio thread
        uint32_t nativeCcMask = 0;
    };

    SfzEngine();
    ~SfzEngine();
    SfzEngine(const SfzEngine&) = delete;
    SfzEngine& operator=(const SfzEngine&) = delete;

    // Host, while no block runs.
    void prepare(double sampleRate, int maxBlock);
    void reset();

    // UI thread. Each answers whether the new content is active. A load fails
    // at once while another load of the bundle runs. An SFZ file plays by
    // SFZ laws; text with its samples in memory is a SoundFont 2 or DLS
    // program's translation and plays by its bank's laws.
    bool loadPreset(const char* path);
    bool loadPresetTextWithSamples(const char* path, const char* text, MemorySamples samples);
    bool loadInternal(const char* path, const char* text, const MemorySamples& samples, Laws laws = Laws::Sfz);
    // Both slots get the silent placeholder; the audio thread then silences
    // the slot it plays at its next block.
    void unload();
    bool reloadCurrent();
    int currentPreset(char* out, int capacity) const;
    int numRegions() const;
    // Why the last load was refused; empty after one that succeeded.
    const std::string& lastLoadError() const { return lastError_; }
    Voicing voicing() const;
    int readScope(float* out, int count) const;
    // UI thread, while no load runs.
    void setHandOverClock(HandOverClock clock) { clock_ = std::move(clock); }

    // Either thread, never waiting. A voice count and the voicing take effect
    // at the next load.
    void setNumVoices(int n);
    void setVoicing(const Voicing& v);
    void setMacroParam(int cc, float value);
    void setEffectReturn(int bus, float gain);

    // Audio thread. A controller of a macro reaches the engine only when the
    // loaded text binds it itself; otherwise the macro's parameter owns it.
    void observeHostSampleRate(double rate);
    void processAudio(float* const* out, int numChannels, int frames);
    void handleMidiEvent(int status, int data1, int data2, int sampleOffset);
    void allNotesOff(int sampleOffset);

    int numVoices() const { return numVoices_.load(std::memory_order_relaxed); }
    float macroValue(int index) const { return macroValues_[size_t(index)].load(std::memory_order_relaxed); }
    float effectReturn(int bus) const { return busReturns_[size_t(bus)].load(std::memory_order_relaxed); }
    uint64_t blocksStarted() const { return blocksStarted_.load(); }
    // The slot the audio thread plays, null before the first load. Tests and
    // the UI thread read it to inspect what is loaded.
    const Slot* activeSlot() const { return active_.load(std::memory_order_acquire); }
    const Slot& slotA() const { return *slotA_; }
    const Slot& slotB() const { return *slotB_; }

private:
    // Audio thread: publishes the slot it is about to use, checked against
    // the active pointer so that a slot switched away meanwhile is never used.
    Slot* enter();
    void leave() { inUse_.store(nullptr, std::memory_order_release); }
    void applyStagedMacros(Slot& slot);
    void sendMacros(Slot& slot, uint32_t mask, int delay);
    void waitForHandOver(const Slot& target) const;

    std::unique_ptr<Slot> slotA_, slotB_;
    std::atomic<Slot*> active_{nullptr};
    std::atomic<Slot*> inUse_{nullptr};
    std::atomic<uint64_t> blocksStarted_{0};
    std::array<std::atomic<float>, kMacroCount> macroValues_;
    std::atomic<uint32_t> dirtyMacros_{kAllMacros};
    std::atomic<bool> silenceRequested_{false};
    std::array<std::atomic<float>, 5> busReturns_;
    std::array<float, kScopeSize> scopeRing_{};
    std::atomic<uint32_t> scopeWrite_{0};
    double sampleRate_ = 48000.0;
    std::atomic<double> hostRate_{0.0};
    int blockSize_ = 1024;
    std::atomic<int> numVoices_{64};
    std::array<std::atomic<float>, 4> voicing_;
    std::string currentPath_; // guarded by the bundle's load mutex
    std::string lastError_;   // loading thread
    HandOverClock clock_ = [] { return std::chrono::steady_clock::now(); };
};

} // namespace ondrel::sfzengine
