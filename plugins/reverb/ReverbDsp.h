// The reverb's engine: a shoebox room whose width, depth and height, source
// and listener give up to 18 early reflections (image sources of first and
// second order, each a delayed, attenuated and panned copy of the input)
// and the lengths and decay gains of an eight-line feedback delay network
// for the tail. Three sparse 32-tap diffusion kernels and eight all-passes
// inside the loop, slow modulation of the line delays, damping in the loop,
// stereo width, low and high cut on the wet signal and dry/wet mix follow.
//
// Drive: prepare(rate, maxBlock) off the audio thread, then process() per
// block; setParameter from either thread between blocks. The room, decay,
// damping, diffusion and pre-delay are taken up at the next block boundary,
// allocation-free, and crossfaded in over 20 ms: the taps and line reads of
// the old and the new room play side by side while the loop's gains move
// across, so that a change neither clicks nor sweeps the pitch. A change that
// comes while a crossfade runs waits for the first block after it. reset()
// clears the signal state, ends any crossfade on the newest room and keeps
// parameters and the modulation phases; the next block starts on the values
// it finds, with nothing gliding or crossfading in.
//
// Cost: about 85 ns per stereo frame at 48 kHz with every stage on (the
// defaults), 1.1 to 1.7 times zita-rev1 on a loaded machine; the front end
// runs 64 frames at a time four frames abreast, the loop its eight lines
// four abreast.
#pragma once

#include "ParamStore.h"
#include "ReverbParams.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zdr {

// The output low cut and high cut of one channel: the low cut subtracts a
// one-pole low-pass, the high cut is a one-pole low-pass.
struct OutputFilter {
    float lowState = 0.0f;
    float highState = 0.0f;
    float step(float v, float lowCoeff, float highCoeff);
};
// exp(-2 pi fc / rate), at most 0.9999: the one-pole coefficient of a cut.
float cutCoefficient(float hz, double sampleRate);

// The eight-point mix: the natural-order Hadamard matrix over sqrt(8).
void hadamard8(const float (&in)[8], float (&out)[8]);

class ReverbDsp {
public:
    static constexpr int kLines = 8;
    static constexpr int kMaxTaps = 18;
    static constexpr int kKernelTaps = 32;

    struct Tap {
        float delay;
        float left;
        float right;
    };
    struct DiffKernel {
        int32_t delays[kKernelTaps];
        float gains[kKernelTaps];
    };

    ReverbDsp();
    ReverbDsp(const ReverbDsp&) = delete;
    ReverbDsp& operator=(const ReverbDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Both inputs and outputs must be valid; before prepare() the outputs
    // are silent.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }
    double sampleRate() const { return fs_; }

    // What the last rebuilds derived, for tests and displays.
    int tapCount() const { return newestFront().tapCount; }
    const Tap& tap(int i) const { return newestFront().taps[size_t(i)]; }
    const DiffKernel& kernel(int i) const { return kernels_[size_t(i)]; }
    float lineDelay(int k) const { return newestLate().delay[size_t(k)]; }
    float lineFeedback(int k) const { return newestLate().feedback[size_t(k)]; }
    float lateInputLevel() const { return newestLate().level; }
    // The modulation's displacement of line k now, in samples.
    float modulationOffset(int k) const;
    // Line k's modulation frequency in Hz.
    static float lfoRate(int k);

private:
    // What the front end reads for one room: the early taps, their common
    // pre-delay offset and the late input's two reads, in samples.
    struct FrontScene {
        std::array<Tap, kMaxTaps> taps{};
        int tapCount = 0;
        float offset = 0.0f;
        float lateRead = 0.0f;
        float sumRead = 0.0f;
        // What it was built from: the geometry, pre-delay (ms) and switch.
        std::array<float, 9> key{};
    };
    // The late network for one room: line delays, loop gains, the input
    // gains and whether the in-loop all-passes run.
    struct LateScene {
        std::array<float, kLines> delay{};
        std::array<float, kLines> feedback{};
        std::array<float, kLines> gain{};
        float damp = 0.0f;
        float level = 0.35f;
        bool allpass = false;
        // The room, decay, damping and diffusion it was built from.
        std::array<float, 6> key{};
    };
    // A scene, the one it crossfades to and one waiting for that crossfade
    // to end.
    template <typename Scene> struct Scenes {
        Scene now, next, waiting;
        bool fading = false;
        bool pending = false;
        int at = 0; // frames of the crossfade run
        const Scene& newest() const { return pending ? waiting : fading ? next : now; }
    };

    // Blocks run in chunks of this many frames: the feed-forward front end
    // (early taps, pre-delay, diffusion kernels) a chunk at a time across
    // its frames, then the loop frame by frame, eight lines side by side.
    static constexpr int kChunk = 64;
    // The modulation's swing at full depth.
    static constexpr float kModDepthSeconds = 0.0016f;
    // Chunk scratch, padded so that four-frame steps may run past the end.
    using ChunkBuffer = std::array<float, kChunk + 4>;

    // A ring of a power-of-two length whose every sample is also written
    // one length further on, so that a run of up to a chunk from any slot
    // reads without wrapping.
    struct MirroredRing {
        std::vector<float> data;
        int mask = 0;
        int newest = 0;
        void size(int atLeast);
        void clear();
        void push(float x)
        {
            newest = (newest + 1) & mask;
            data[size_t(newest)] = x;
            data[size_t(newest + mask + 1)] = x;
        }
        // The slot `delay` samples before the sample at `from`.
        int slot(int from, int delay) const { return (from - delay) & mask; }
    };

    const FrontScene& newestFront() const { return front_.newest(); }
    const LateScene& newestLate() const { return late_.newest(); }
    void buildLateScene(LateScene& scene) const;
    void buildFrontScene(FrontScene& scene) const;
    std::array<float, 6> lateKey() const;
    std::array<float, 9> frontKey() const;
    // The rooms built for, and every smoother on, the block's values.
    void settle();
    // Starts the waiting scenes' crossfades where none runs.
    void startFades();
    // The all-pass rings filled as if the all-passes had run with their
    // coefficient 0 over the scene's reads, so that they can start at once.
    void primeAllpasses(const LateScene& scene);
    void sumTaps(const FrontScene& scene, int first, int frames, float* left, float* right) const;
    float lateInput(const FrontScene& scene, int first, int firstSum, int n) const;
    void buildKernels();
    void processChunk(const float* inL, const float* inR, float* outL, float* outR, int frames);
    static float readRing(const MirroredRing& ring, int from, float delay, int reach);
    void readEarlyTaps(int first, int frames);
    void diffuse(int frames);
    void runLoop(float* outL, float* outR, int frames);
    // Line k's modulation phase in [0, 1) after `frames` frames.
    double lfoPhase(int k, uint64_t frames) const;

    double fs_ = 44100.0;
    bool prepared_ = false;
    ondrel::zdp::ParamStore<kParamCount> params_;
    float target_[kParamCount] = {};
    float work_[kParamCount] = {};
    float smooth_ = 0.0f;
    // Set by reset: the next block lands on the values it finds.
    bool settleNext_ = true;
    // The diffusion glides through two one-poles, so that the diffused
    // share, its square root, starts without a jump.
    float diffusionStage_ = 0.0f;

    // The block's settings, taken once per block.
    struct BlockTargets {
        float earlyLate, width, mod, mix, out, dry, diffusion;
        float lowCoeff, highCoeff;
        bool highQuality;
    } targets_{};

    Scenes<FrontScene> front_;
    Scenes<LateScene> late_;
    // The crossfade's rising gain, a raised cosine from 0 to 1 over its
    // frames; the falling one is 1 minus it.
    std::vector<float> fadeCurve_;
    int fadeLength_ = 1;

    MirroredRing input_;
    MirroredRing earlySum_;
    int inputReach_ = 0;
    int earlyReach_ = 0;
    int inputLength_ = 0;

    // The eight lines interleaved, frame by frame: one write per frame
    // stores all eight.
    std::vector<float> lines_;
    int lineMask_ = 0;
    int lineNewest_ = 0;
    int lineLength_ = 0;
    std::array<float, kLines> dampState_{};
    // The modulation phases follow from the frames run since prepare, so
    // that they neither drift nor depend on how the host cuts its blocks.
    uint64_t lfoFrames_ = 0;
    std::array<double, kLines> phaseStep_{};
    // Each line's modulation phasor turns once a frame and is seeded afresh
    // from the phase every kChunk frames since prepare: the same frames
    // whatever the blocks, so its rounding does not depend on them either.
    std::array<float, kLines> turnCos_{};
    std::array<float, kLines> turnSin_{};
    std::array<float, kLines> lfoSin_{};
    std::array<float, kLines> lfoCos_{};
    std::array<float, kLines> hqState_{};
    // The interpolators of the reads of the scene faded in.
    std::array<float, kLines> hqNext_{};

    std::array<DiffKernel, 3> kernels_{};
    std::array<MirroredRing, 3> rings_;

    // The in-loop all-passes, interleaved like the lines.
    std::vector<float> allpass_;
    std::array<int32_t, kLines> allpassDelay_{};
    int allpassMask_ = 0;
    int allpassIndex_ = 0;

    OutputFilter filterL_;
    OutputFilter filterR_;

    // Per-frame values of the current chunk.
    ChunkBuffer dryL_{}, dryR_{}, earlyL_{}, earlyR_{}, lateIn_{}, sums_[3]{};
    ChunkBuffer nextL_{}, nextR_{};
    ChunkBuffer diffusionAt_{}, earlyLateAt_{}, widthAt_{}, modAt_{};
    ChunkBuffer mixAt_{}, outAt_{}, dryAt_{};
};

} // namespace zdr
