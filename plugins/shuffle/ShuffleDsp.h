// The beat-repeat engine. It records the stereo input into a History ring and
// plays it back through a read head whose distance behind live follows the
// active time pattern, applies the active volume pattern as a gain, mixes wet
// and dry and applies the output gain. Pattern slots and the hold change only
// on the Switch On grid; jumps of the read head are hidden by an equal-power
// cross-fade; a hold loops the last bar (at most) of recorded audio.
//
// Drive it with prepare() (UI thread), setTransport() before every block and
// process() on the audio thread; setBank() and collectGarbage() on the UI
// thread hand over compiled banks: a replaced bank is freed only once no
// block can still read it. Transport positions are the block's first sample.
// Blocks of any length run sample by sample; nothing in process() allocates,
// locks or calls the system. Until a prepare succeeds the input passes
// through. Standard library only.
#pragma once

#include "ShuffleHistory.h"
#include "ShuffleParams.h"
#include "ShufflePattern.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zdshuffle {

// The peaks of every 128 output samples, for the editor's scrolling view.
struct DisplayTap {
    static constexpr int kEntries = 4096;
    static constexpr int kChunk = 128;
    std::atomic<uint32_t> count{0};
    std::array<std::atomic<float>, kEntries> inPeak{};
    std::array<std::atomic<float>, kEntries> outPeak{};
    std::array<std::atomic<double>, kEntries> beat{};
};

// What the editor polls; each value on its own, from the end of some block.
struct DisplayValues {
    std::atomic<int> timeSlot{0}, volumeSlot{0};
    std::atomic<int> pendingTime{-1}, pendingVolume{-1}, pendingHold{-1};
    std::atomic<double> beat{0.0};
    std::atomic<double> beatsToSwitch{0.0};
    std::atomic<double> behind{0.0};
    std::atomic<double> rate{1.0};
    std::atomic<float> gain{1.0f};
    std::atomic<bool> holding{false}, playing{false};
};

// The tempo the engine counts at: the host's, or 120 per minute when the
// host reports none that is usable.
double usableTempo(double tempo);

class ShuffleDsp {
public:
    struct Head {
        double pos = 0.0;
        double rate = 1.0;
    };

    ShuffleDsp();
    ~ShuffleDsp();
    ShuffleDsp(const ShuffleDsp&) = delete;
    ShuffleDsp& operator=(const ShuffleDsp&) = delete;

    // May throw when the ring cannot be allocated; the engine then passes its
    // input through until a prepare succeeds.
    void prepare(double sampleRate, int maxBlock);
    void reset();
    bool prepared() const { return prepared_; }

    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    // Written by the plug-in before each block; the position is the block's
    // first sample.
    void setTransport(double tempo, double samplePosition, bool playing, bool hasMusicalPosition,
                      double musicalPosition);

    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // UI thread: compiles `bank` into a new compiled bank and swaps it in.
    void setBank(const Bank& bank);
    // UI thread: frees the replaced banks no block can still read.
    void collectGarbage();
    size_t retiredCount() const { return retired_.size(); }

    double gridQuarters() const;
    double nextGrid(double beat) const;

    double sampleRate() const { return sampleRate_; }
    const History& history() const { return history_; }
    const DisplayValues& display() const { return display_; }
    const DisplayTap& tap() const { return tap_; }
    uint64_t blockCounter() const { return blockCounter_.load(std::memory_order_relaxed); }

private:
    struct Retired {
        std::unique_ptr<CompiledBank> bank;
        uint64_t stamp;
    };
    // One lane's slots: active, last requested, pending (-1 none) and when.
    struct SlotState {
        int active = 0;
        int requested = 0;
        int pending = -1;
        double switchBeat = 0.0;
        int cursor = 0;
    };

    int slotParam(uint32_t id) const;
    // Both lanes on their slots, Mix and Output on their values, at once.
    void startOnValues();
    void request(SlotState& lane, int slot, double startBeat);
    void passThrough(const float* inL, const float* inR, float* outL, float* outR, int frames);
    void publish(double endBeat);
    void pushTap();
    template <typename BeatAt>
    void quietBlock(const float* inL, const float* inR, float* outL, float* outR, int frames, BeatAt&& beatAt);

    std::array<std::atomic<float>, kParamCount> params_;
    double sampleRate_ = 48000.0;
    bool prepared_ = false;

    // Transport snapshot.
    double tempo_ = 120.0;
    double samplePosition_ = 0.0;
    bool playing_ = false;
    bool hasMusicalPosition_ = false;
    double musicalPosition_ = 0.0;

    History history_;

    std::atomic<CompiledBank*> current_{nullptr};
    std::vector<Retired> retired_;
    std::atomic<uint64_t> blockCounter_{0};
    std::atomic<bool> inProcess_{false};

    // Beat clock.
    bool wasPlaying_ = false;
    double nextHostPosition_ = -1.0; // where the next block should start
    double beatClock_ = 0.0;
    int64_t jumpFloor_ = 0;

    SlotState time_, volume_;
    bool holdRequested_ = false;
    int pendingHold_ = -1;
    double holdSwitchBeat_ = 0.0;
    // Set by reset: the next block starts on the values it finds.
    bool settleNext_ = true;

    Head main_, old_;
    bool rateValid_ = false;
    bool havePrevious_ = false;
    bool fading_ = false;
    int fadeCount_ = 0;
    int fadeLength_ = 1;
    double smoothedDelay_ = 0.0;

    bool holding_ = false;
    int64_t holdStart_ = 0;
    double holdLength_ = 0.0;
    double holdPhase_ = 0.0;

    double gain1_ = 1.0, gain2_ = 1.0;
    float mix_ = 1.0f, output_ = 1.0f;

    // The running display chunk.
    int chunkFill_ = 0;
    float chunkIn_ = 0.0f, chunkOut_ = 0.0f;
    double chunkBeat_ = 0.0;
    double lastBehind_ = 0.0;
    float lastGain_ = 1.0f;

    DisplayValues display_;
    DisplayTap tap_;
};

} // namespace zdshuffle
