// The transient shaper's signal path. Drive it with prepare(), then
// process() per block; reset() clears the running state and keeps the
// parameters and the last capture.
//
// A level-independent detector compares a fast and a slow envelope of a
// 150 Hz high-passed copy of the input: the rise ratio (mid - slow) / slow is
// positive while the level rises and negative while it decays, whatever the
// level. Attack scales the gain by the positive ratio (saturating towards
// 1 + 3.6), Sustain by how steeply the smoothed ratio falls. The gain moves
// with a 1 ms glide and is applied to the input delayed by a 1.5 ms
// lookahead (72 samples at 48 kHz), so it can start before the hit; the
// lookahead is the latency. Attack 0, Sustain 0, Mix 100 % and Output 0 dB
// give the input delayed bit for bit. A block runs in chunks of 64 frames,
// pass by pass: one serial loop for the detector and the ratio (left and
// right high-pass stages side by side in one vector), the gain law four
// frames at a time, one serial loop for the gain glide, and the delay and
// output as vector copies and products. While Attack and Sustain rest at 0
// and the gain at 1, the law and the glide are left out. Per frame that is
// one division in the ratio and up to three in the gain law (four frames to
// a division); the follower coefficients and the output gain are derived
// when Speed, Output or the rate change. Standard library and the DSP kit
// only.
//
// Every hit also leaves a picture: 256 frames of about 0.625 ms (peak of the
// delayed input, rise ratio, smoothed ratio) filled into one of two banks.
// The audio thread fills one bank while the other holds the last completed
// capture; generation() counts completed captures, and readCapture() copies
// the completed bank on any thread, refusing a copy that a newer completion
// overtook, so a reader never keeps a picture of two hits.
//
// Threads: parameters are relaxed atomics set from any thread and read once
// per block. Not copyable: it owns its delay lines and its atomics.
#pragma once

#include "ParamStore.h"
#include "TransientParams.h"
#include "glide.h"
#include "lookahead_delay.h"
#include "one_pole.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace zdtr {

// One captured frame: the largest absolute delayed input over the frame
// (both channels), the rise ratio of largest magnitude with its sign, and the
// smoothed ratio at the sample that ratio was taken.
struct HitFrame {
    float peak = 0.0f;
    float ratio = 0.0f;
    float ratioSmoothed = 0.0f;
};
static_assert(sizeof(HitFrame) == 12);

constexpr int kCaptureFrames = 256;

class TransientDsp {
public:
    TransientDsp();
    TransientDsp(const TransientDsp&) = delete;
    TransientDsp& operator=(const TransientDsp&) = delete;

    // Ids outside the table and non-finite values are ignored; others are
    // clamped to the row's range.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    // The only call that allocates. A rate not above 0 means 48 kHz.
    void prepare(double sampleRate, int maxBlockSize);
    // Clears delay lines, followers, the gain and a capture in progress; the
    // completed capture stays. The next block lands the parameter glides on
    // the values it finds.
    void reset();
    // Targets and follower coefficients from the parameters; process() runs
    // it at the start of every block.
    void updateBlock();
    // Stereo when a right output is given, a missing right input reading the
    // left one; else only the left channel is analysed, delayed and written.
    // Nothing happens without a left input and output or with frames < 1.
    // `out` may alias `in`.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);
    // The same over the host's channel arrays; nothing happens when either
    // array is missing.
    void process(const float* const* in, float* const* out, int frames);

    // Any thread: whether an editor shows the captures (on until told
    // otherwise). Without one process() captures nothing and drops a capture
    // in progress; takes effect at the next block.
    void setEditorAttached(bool attached) { captureWanted_.store(attached, std::memory_order_relaxed); }

    // One step of the capture: arms on a rising ratio of 0.3 or more while
    // the fast envelope is at least 1e-4, then accumulates 256 frames.
    void captureSample(float peak, float ratio, float ratioSmoothed, float envelope);
    // Copies the first min(maxFrames, 256) frames of the last completed
    // capture. False, with `out` possibly part-written, when `out` is null,
    // maxFrames < 1, nothing has completed yet, or a newer capture completed
    // during the copy (try again). `copied`, when given, receives the
    // generation whose frames were copied.
    bool readCapture(HitFrame* out, int maxFrames, int32_t* copied = nullptr) const;
    // Completed captures, counted from 0 (acquire).
    int32_t generation() const { return generation_.load(std::memory_order_acquire); }

    double sampleRate() const { return sampleRate_; }
    // Delay of the audio path in samples, the plug-in's latency; 0 until prepare.
    int32_t lookahead() const { return lookahead_; }
    int32_t captureDecimation() const { return captureDecimation_; }
    float captureStepMs() const { return captureStepMs_; }

private:
    // A frame the audio thread writes while another thread may copy its bank.
    struct SharedFrame {
        std::atomic<float> peak{0.0f}, ratio{0.0f}, ratioSmoothed{0.0f};
    };

    // Frames per pass of the block-wise path; its buffers live on the stack.
    static constexpr int kChunk = 64;

    static int readyBank(int32_t generation) { return int((uint32_t(generation) - 1u) & 1u); }
    // One chunk of process(); inR and outR are both given in stereo, both
    // null in mono.
    void runChunk(const float* inL, const float* inR, float* outL, float* outR, int n, bool capture);
    // The 1 ms glide of the shaping gain through n targets, into gain.
    void glideGain(const float* target, float* gain, int n);
    void settleGlides();
    void publishCapture();

    double sampleRate_ = 48000.0;
    int32_t lookahead_ = 0;
    float captureStepMs_ = 0.625f;
    ondrel::zdp::ParamStore<kParamCount> params_;

    zdpdsp::LookaheadDelay delayL_, delayR_;
    // Detector: two high-pass stages per channel, then the followers.
    zdpdsp::OnePole hpL1_, hpL2_, hpR1_, hpR2_;
    zdpdsp::OnePole envFast_, envMid_, envSlow_, ratioSmoothed_;
    zdpdsp::Glide attack_, sustain_, mix_, out_;
    zdpdsp::Glide gain_;
    // Set by reset: the next block settles the parameter glides.
    bool settleNext_ = true;
    float glideCoef_ = 0.0f;
    bool listen_ = false;
    float speedMs_ = 40.0f;
    // What the follower coefficients and the output gain target were last
    // derived from; NaN or 0 until the first derivation.
    float derivedSpeedMs_ = std::numeric_limits<float>::quiet_NaN();
    double derivedRate_ = 0.0;
    float derivedOutputDb_ = std::numeric_limits<float>::quiet_NaN();

    std::atomic<bool> captureWanted_{true};
    SharedFrame banks_[2][kCaptureFrames];
    int32_t writeBank_ = 0;
    int32_t captureIndex_ = -1;
    int32_t captureCount_ = 0;
    int32_t captureDecimation_ = 30;
    float accPeak_ = 0.0f, accRatio_ = 0.0f, accRatioSmoothed_ = 0.0f;
    // The bank completed at generation g (g >= 1) is (g - 1) & 1: the banks
    // alternate from bank 0 and neither count is ever reset, so the one
    // acquire load of the generation also names the bank it published.
    std::atomic<int32_t> generation_{0};
};

} // namespace zdtr
