// The limiter's signal path. Drive it with prepare(), then process() per
// block (any number of frames up to the prepared block); reset() clears the
// running state and keeps the parameters and the built window.
//
// Two styles. Brickwall: a look-ahead peak limiter. The key peak goes
// through a sliding maximum over d + 1 samples (van Herk / Gil-Werman: the
// prefix maximum of the current d + 1 slots and the suffix maxima of the
// previous ones, a few compares per sample whatever the input) while the
// audio waits d samples in a delay line; the window minimum of target / peak
// is target over that maximum. The gain falls toward it with a time constant
// of d / 5 samples, so a peak is 99.3 % absorbed by the time it leaves the
// delay, and every sample is clamped at the ceiling on top. Latency d =
// Lookahead in samples. Clip: no delay; every sample is hard-clipped at the
// ceiling while a leveller (150 ms rise over the 30 ms peak maximum, Release
// to recover) pulls sustained overload toward the threshold. The key is the
// input or a sidechain, optionally high-passed by a one-pole filter.
//
// Input, Threshold, Ceiling and Output glide in dB through two 10 ms stages,
// so moving them never clicks. A Lookahead change keeps the gain and the audio: the delay
// cross-fades from the old tap to the new one over 20 ms while the window
// covers the longer of the two and the attack follows the shorter; a change
// made during a fade waits for it to end. A falling Ceiling reaches the
// Brickwall clamp at half the glide's pace, so the clamp never clips a
// ceiling move the gain is still following.
//
// A release step covers 1 - exp(-1 / n) of the distance left, n the release
// in samples. Auto Release makes n follow the gain, so that share is formed
// per sample, by one division of two polynomials in the gain (measured
// relative error below 3e-7 over every gain while 1 / n stays under 0.1,
// which covers every Release from 44.1 kHz up), and by expm1 only beyond.
// Standard library and the DSP kit only.
//
// Besides audio it produces block meters and, while an editor is attached
// (setEditorAttached, on until told otherwise), one scope frame (peak, gain)
// per 1.5 ms for the editor's gauge.
//
// Threads: parameters are relaxed atomics that the UI thread may set while
// the audio thread runs; process() reads them once per block. Meters are
// relaxed atomics written once per block. The scope ring is single-producer
// (process) single-consumer (drainScope): only the consumer moves the read
// counter; a consumer that fell behind skips ahead to the newest frames.
// Not copyable: it owns its buffers and atomics.
#pragma once

#include "LimiterParams.h"
#include "ParamStore.h"
#include "dynamics.h"
#include "glide.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zdl {

class LimiterDsp {
public:
    struct ScopeFrame {
        float peak; // the larger channel of the scaled input, linear
        float gain; // the smallest gain applied, linear
    };
    struct Meters {
        float inL, inR, outL, outR, minGain;
    };
    // Frames the scope keeps for a reader that falls behind.
    static constexpr uint32_t kScopeKept = 2048;

    LimiterDsp();
    LimiterDsp(const LimiterDsp&) = delete;
    LimiterDsp& operator=(const LimiterDsp&) = delete;

    // Ids outside the table and non-finite values are ignored; others are
    // clamped to the row. Sidechain is stored rounded (halves away from
    // zero), the switches as 0 or 1 (on from 0.5).
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;
    // The stored Sidechain: -1 or a host channel 0..127.
    int sidechainSource() const;
    // The delay the next block applies: Lookahead in samples at the prepared
    // rate in Brickwall, 0 in Clip. Answered from the parameters, so a host
    // that asks between prepare() and the first block already gets it.
    int latencySamples() const;

    // A rate not above 0 (or not finite) means 44.1 kHz; rates are held at
    // 768 kHz so the buffers stay bounded. The engine keeps no per-block
    // buffers, so any block size works.
    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Writes nothing unless in, out, in[0] and out[0] are present, frames >=
    // 1 and prepare() has run. A null in[1] reads in[0]; with a null out[1]
    // out[0] still carries the left channel alone. The sidechain keys when it
    // and its channel 0 are present (a null channel 1 reads channel 0).
    void process(const float* const* in, float* const* out, const float* const* sidechain, int frames);

    // Any thread: whether an editor reads the scope; without one the engine
    // spends nothing on it. Takes effect at the next block.
    void setEditorAttached(bool attached) { scopeWanted_.store(attached, std::memory_order_relaxed); }

    Meters meters() const;
    // UI thread: copies up to max of the oldest unread scope frames into out,
    // in order, and answers how many. 0 for a null out or max < 1.
    int drainScope(ScopeFrame* out, int max);

private:
    // The share of the distance left that a release step covers under Auto
    // Release, as a function of the gain.
    struct AutoShare {
        // 1 / n at unit factor: n scales with 0.333 + 1.667 gain.
        float rate;
        // The rational form's coefficients, in use when `rational`.
        float n0, n1, d0, d1, d2;
        bool rational;
        float operator()(float gain) const;
    };
    struct Block {
        float keyCoef;
        // The share of a release step at the set rate, for Auto Release off.
        float releaseShare;
        AutoShare autoShare;
        bool autoRelease;
    };

    // A gain that glides in dB through two one-pole stages, so a move of
    // many dB starts without a kink and is as gentle at its loud end as at
    // its quiet one. The exponential is taken only while it moves, and a
    // landed glide answers the set value's gain exactly.
    struct DbGlide {
        zdpdsp::Glide db, smooth;
        float gain = 1.0f;
        void setTime(double seconds, double rate) { db.coef = smooth.coef = zdpdsp::timeCoef(seconds, rate); }
        void step()
        {
            if (smooth.current == db.target)
                return;
            db.step();
            smooth.target = db.current;
            smooth.step();
            gain = zdpdsp::dbToGain(smooth.current);
        }
        void settle()
        {
            db.settle(db.target);
            smooth.settle(db.target);
            gain = zdpdsp::dbToGain(db.target);
        }
    };
    // The gains that glide, stepped once per sample. Brickwall clamps at
    // the higher of the Ceiling and `clamp`, its slower copy.
    struct Gains {
        DbGlide in, out, ceiling, threshold, clamp;
        void step()
        {
            in.step();
            out.step();
            ceiling.step();
            threshold.step();
            clamp.step();
        }
    };

    float param(uint32_t id) const { return params_.get(id); }
    int capacity() const;
    int lookaheadRequest() const;
    Block blockValues();
    void settleGains();
    void processBrickwall(const float* inL, const float* inR, float* outL, float* outR, const float* scL,
                          const float* scR, int frames);
    struct Metering;
    template <bool kFading>
    void runBrickwall(const Block& b, Metering& meter, const float* inL, const float* inR, float* outL, float* outR,
                      const float* scL, const float* scR, int frames);
    void processClip(const float* inL, const float* inR, float* outL, float* outR, const float* scL, const float* scR,
                     int frames);
    void rebuildWindow(int request);
    void startLookaheadFade(int request);
    void endLookaheadFade();
    void fitWindow(int32_t length, int32_t shortest);
    void rebuildClipWindow(int request);
    void clearWindow();
    Metering startMetering() const;
    void endMetering(const Metering& m);
    void pushScope(float peak, float gain);
    void publish(const float in[2], const float out[2], float minGain);

    ondrel::zdp::ParamStore<kParamCount> params_;

    double sampleRate_ = 44100.0;
    Gains gains_;
    // The audio and the key peaks of the last capacity() samples, written at
    // write_; the output reads the audio tap_ samples back.
    std::vector<float> delayL_, delayR_, keys_;
    int32_t write_ = 0;
    int32_t tap_ = 0;
    // While a Lookahead change fades: the old tap and the samples left of
    // fadeFrames_ (fadeLeft_ 0: no fade).
    int32_t fadeFrom_ = 0;
    int32_t fadeLeft_ = 0;
    // Set by reset: the next block lands every gain at once.
    bool settleNext_ = true;
    int32_t fadeFrames_ = 1;
    // The sliding maximum: key peaks of the current run of windowLen_ slots,
    // and the suffix maxima of the run before (one slot more, kept at 0).
    std::vector<float> segment_;
    std::vector<float> suffix_;
    float prefix_ = 0.0f;
    int32_t pos_ = 0;
    int32_t windowLen_ = 1;
    // The gain and the Clip level run in double: near their target a long
    // release's step is below a float's resolution and would stall there.
    double gain_ = 1.0;
    float attackCoef_ = 1.0f;
    int32_t builtRequest_ = -1;
    int32_t builtStyle_ = -1;
    int32_t builtClipRequest_ = -1;
    double levelEnv_ = 0.0;
    // The leveller's rise share per sample: 1 - exp(-1 / (0.15 s rate)).
    float levelRise_ = 0.0f;
    float keyLow_[2] = {0.0f, 0.0f};

    std::atomic<float> meterIn_[2];
    std::atomic<float> meterOut_[2];
    std::atomic<float> meterGain_{1.0f};

    std::atomic<bool> scopeWanted_{true};
    // The block's copy of scopeWanted_.
    bool scopeOn_ = true;
    int32_t frameSamples_ = 64;
    int32_t frameCount_ = 0;
    float framePeak_ = 0.0f;
    float frameGain_ = 1.0f;

    // Twice the frames kept, so the producer writes well clear of every frame
    // a reader may still be copying; a reader that was preempted that long
    // finds out from the write counter and drops what was overwritten.
    static constexpr uint32_t kScopeSlots = 2 * kScopeKept;
    std::array<std::atomic<uint64_t>, kScopeSlots> scope_;
    std::atomic<uint32_t> scopeWrite_{0};
    // Moved by the reader alone.
    std::atomic<uint32_t> scopeRead_{0};
    // reset() marks the frames written so far as stale here instead of moving
    // the reader's counter from the audio side.
    std::atomic<uint32_t> scopeFloor_{0};
};

} // namespace zdl
