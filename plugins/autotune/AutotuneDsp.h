// The pitch corrector's engine. The mono sum feeds a YIN detector; on each
// estimate (every 5 ms) the engine gates voicing, folds octave errors back,
// picks the nearest note the key, scale and bypass masks allow, and glides
// the output pitch there at the retune time, keeping a share of the sung
// vibrato; one PSOLA shifter per channel then moves the voice by the
// smoothed ratio. It also finds the sung key (or follows the host's project
// key) by rewriting its own Key, Scale, masks and Auto Key.
//
// Drive: prepare(rate, maxBlock) (allocates), process() per block,
// setParameter from either thread between blocks. reset() clears the
// running state but keeps the key histogram and the octave guard. Mix and
// Output glide to a new value with a 20 ms time constant; the first block
// after prepare() or reset() starts on their values.
//
// Character: latency = the shifter's, from the input type's lowest
// frequency and the lowest transpose ratio, plus 6 ms that line the
// shifters' input up with the pitch analysis (1107 samples at 48 kHz for
// "Alto / Tenor"); Mix 0 gives the input delayed by exactly that.
#pragma once

#include "AutotuneParams.h"
#include "KeyEstimate.h"
#include "ParamStore.h"

#include "glide.h"
#include "pitch_detector.h"
#include "psola_shifter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zdat {

// The host's project key: root in out[0], scale mask in out[1]; 0 = no key.
using ProjectKeyFn = int (*)(int32_t out[3]);

class AutotuneDsp {
public:
    static constexpr int kHistorySize = 1024;

    struct HistoryEntry {
        float input;
        float output;
        float voiced;
    };

    AutotuneDsp();
    AutotuneDsp(const AutotuneDsp&) = delete;
    AutotuneDsp& operator=(const AutotuneDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Without inR the right channel takes the left input; without outR the
    // right shifter stays idle. Nothing happens without inL or outL or for
    // an empty block.
    void process(const float* inL, const float* inR, float* outL, float* outR, int n);

    // Unknown ids and non-finite values are ignored; others are clamped,
    // stepped ones rounded half away from zero.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }
    float paramAt(uint32_t id) const { return params_.get(id); }

    // 0.5 below -12 semitones, else min(1, 2^(Transpose/12)).
    float transposeMinRatio() const;
    void applyInputType(int type);

    // Audio-thread steps, open for the tests: the octave guard on one
    // estimate (`first` at a voiced onset) and the key finder's step on one
    // voiced estimate (untransposed note, confidence as weight).
    float trackPitch(float note, bool first);
    void autoKeyHop(float note, float weight);

    // The host link, set before audio runs. The function is called on the
    // audio thread, so the host's must be real-time safe.
    void setProjectKeyFunction(ProjectKeyFn fn) { projectKey_.store(fn, std::memory_order_relaxed); }
    void setTransportPlaying(bool playing) { playing_.store(playing, std::memory_order_relaxed); }

    // Display values, written by the audio thread, read by the editor.
    int latency() const { return latency_.load(std::memory_order_relaxed); }
    double sampleRate() const { return fs_; }
    bool shownVoiced() const { return shownVoiced_.load(std::memory_order_relaxed); }
    float shownInput() const { return shownInput_.load(std::memory_order_relaxed); }
    float shownOutput() const { return shownOutput_.load(std::memory_order_relaxed); }
    int shownTarget() const { return shownTarget_.load(std::memory_order_relaxed); }
    float deviationCents() const { return deviation_.load(std::memory_order_relaxed); }
    float blockPeak() const { return blockPeak_.load(std::memory_order_relaxed); }
    bool signalPresent() const { return signalPresent_.load(std::memory_order_relaxed); }
    // Acquires what the audio thread released with the count: the entries below it.
    uint32_t historyCount() const { return historyCount_.load(std::memory_order_acquire); }
    HistoryEntry historyAt(uint32_t index) const;
    // Root in bits 0..3, 1 (major) or 2 (minor) above; -1 before the first.
    int publishedEstimate() const { return estimate_.load(std::memory_order_relaxed); }
    float voicedSeconds() const { return shownVoicedSeconds_.load(std::memory_order_relaxed); }
    bool songKeyMissing() const { return songKeyMissing_.load(std::memory_order_relaxed); }

private:
    void rangeBlocks(int type, float minRatio);
    void applyBlockParams();
    void onNewEstimate();
    void onFailedGate();
    void followSongKey();
    void pushHistory(float input, float output, float voiced);

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    double hop_ = 0.005;
    zdpdsp::PitchDetector detector_;
    zdpdsp::PsolaShifter left_, right_;
    // The shifters' input, held back to meet the pitch analysis.
    std::vector<float> alignL_ = std::vector<float>(1, 0.0f), alignR_ = std::vector<float>(1, 0.0f);
    int alignDelay_ = 1;
    int alignAt_ = 0;
    bool prepared_ = false;

    int appliedType_ = -1;
    float appliedTranspose_ = -999.0f;

    // Block values.
    int root_ = 0;
    uint32_t scaleMask_ = 4095;
    uint32_t bypassMask_ = 0;
    float reference_ = 440.0f;
    float transpose_ = 0.0f;
    float threshold_ = 0.685f;
    float speed_ = 0.22f, flex_ = 0.25f, humanize_ = 0.2f, vibratoShare_ = 0.35f;
    float formant_ = 1.0f;
    // Mix and Output glide per sample towards the block's values, so a
    // changed level never clicks.
    zdpdsp::Glide mix_;
    zdpdsp::Glide gain_;
    bool gainsSettled_ = false;

    // Tracking.
    float smoothedNote_ = 0.0f;
    float vibratoCoef_ = 0.0f;
    float previousNote_ = 69.0f;
    float heldMs_ = 0.0f;
    int target_ = -1;
    float corrected_ = 69.0f;
    float targetRatio_ = 1.0f;
    float ratio_ = 1.0f;
    float ratioCoef_ = 0.0f;
    float period_ = 0.0f;
    bool voiced_ = false;
    int misses_ = 0;
    float signalHold_ = 0.0f;

    // Octave guard; kept through reset.
    float lastAccepted_ = 69.0f;
    float candidateNote_ = 0.0f;
    int confirmations_ = 0;
    int estimates_ = 0;

    // Key finding; kept through reset.
    double histogram_[12] = {};
    double totalWeight_ = 0.0;
    float voicedSecondsAcc_ = 0.0f;
    float keyTimer_ = 0.0f;
    int previousMode_ = -1;
    bool songKeyFlag_ = false;
    float keySettleMs_ = 0.0f; // the detector's window

    std::atomic<ProjectKeyFn> projectKey_{nullptr};
    std::atomic<bool> playing_{false};

    // Written by the audio thread, read by the editor's timer.
    std::atomic<int> latency_{0};
    std::atomic<bool> shownVoiced_{false};
    std::atomic<float> shownInput_{0.0f};
    std::atomic<float> shownOutput_{0.0f};
    std::atomic<int> shownTarget_{69};
    std::atomic<float> deviation_{0.0f};
    std::atomic<float> blockPeak_{0.0f};
    std::atomic<bool> signalPresent_{false};
    std::array<std::atomic<float>, 3 * kHistorySize> history_{};
    std::atomic<uint32_t> historyCount_{0};
    std::atomic<int> estimate_{-1};
    std::atomic<float> shownVoicedSeconds_{0.0f};
    std::atomic<bool> songKeyMissing_{false};
};

} // namespace zdat
