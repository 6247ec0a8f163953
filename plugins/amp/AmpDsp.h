#pragma once

#include "AmpParams.h"
#include "ConvEngine.h"
#include "IrData.h"
#include "ParamStore.h"
#include "ToneStack.h"
#include "biquad.h"
#include "oversampler.h"
#include "smoother.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zdga {

// The rational soft clipper u (27 + u^2) / (27 + 9 u^2), reaching +-1 at +-3
// and held there beyond.
double shape(double u) noexcept;

// A mono guitar amp and cabinet: noise gate, then at four times the rate one
// to three biased preamp stages (by voicing), the passive tone stack, the
// presence shelf and the power stage, then back at the base rate one of five
// synthesised cabinets or a loaded one, two gentle low-passes for the
// microphone position and the output gain. Both outputs carry the same mono
// result, 48 samples late at every rate.
//
// Threads: prepare/reset by the host with no block running; process on the
// audio thread; the parameter calls on any thread (relaxed atomics, each
// block reads them once at its start); setUserCab/clearUserCab on the UI
// thread. A loaded cabinet's engine crosses over through two atomic slots:
// pending (UI to audio) and retired (audio to UI, freed there); the audio
// thread never allocates or frees.
class AmpDsp {
public:
    AmpDsp();
    ~AmpDsp();
    AmpDsp(const AmpDsp&) = delete;
    AmpDsp& operator=(const AmpDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset() noexcept;

    // Clamped to the table range; unknown ids and non-finite values ignored.
    void setParameter(uint32_t id, float value) noexcept;
    float getParameter(uint32_t id) const noexcept;

    // A null inR is mono input, a null outR leaves only outL written. Any n,
    // in sub-blocks. Silence before prepare.
    void process(const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    // The loaded cabinet, at any rate; a right list of another length than
    // the left is mono. Builds the engine for the current base rate.
    void setUserCab(std::vector<float> left, std::vector<float> right, double rate);
    void clearUserCab();

    bool hasUserCab() const noexcept { return hasUserCabinet; }
    // Share of the last block's oversampled samples that drove the first
    // stage beyond +-1, for the clip lamp.
    float clipFraction() const noexcept { return clip.load(std::memory_order_relaxed); }
    int latencySamples() const noexcept { return latency; }
    float gateGain() const noexcept { return gate.gain; }

private:
    // s += (x - s) c: the low-pass answers s, the high-pass x - s.
    struct OnePole {
        double c = 0.0, s = 0.0;
        double lowpass(double x) noexcept
        {
            s += (x - s) * c;
            return s;
        }
        double highpass(double x) noexcept { return x - lowpass(x); }
        void setCorner(double hz, double rate) noexcept;
    };
    struct Stage {
        OnePole highpass, lowpass;
        double drive0 = 0.0, drive10 = 0.0;
    };
    struct Gate {
        float envelope = 0.0f;
        float gain = 1.0f;
        bool open = true;
    };

    void updateBlock() noexcept;
    void configureModel(int voicing) noexcept;
    void takePendingUserEngine() noexcept;
    zdcv::ConvEngine* engineFor(int cabinet) const noexcept;
    void runCabinet(int cabinet, float* out, int k) noexcept;
    void renderSubBlock(const float* inL, const float* inR, float* outL, float* outR, int k, int& clipped) noexcept;
    void freeRetired() noexcept;

    double baseRate = 48000.0;
    double highRate = 4.0 * 48000.0;
    int subBlock = 512;
    ondrel::zdp::ParamStore<kParamCount> params;
    float values[kParamCount] = {}; // the block's copy of `params`
    int latency = 0;
    bool prepared = false;

    zdpdsp::Oversampler oversampler;
    std::vector<float> work, cabinetOut, fadeOut;

    Gate gate;
    float gateThreshold = 0.0f, gateDecay = 0.0f, gateAttack = 0.0f, gateRelease = 0.0f;

    int voicing = -1;
    int stageCount = 1;
    OnePole inputHighpass;
    std::array<Stage, 3> stages;
    OnePole couplingHighpass;
    zdpdsp::Biquad voicingShelf, presenceShelf;
    double outputLevel = 1.0;
    zdpdsp::Smoother gainSmoother, masterSmoother, outputSmoother;
    ToneStackFilter toneStackFilter;
    float cachedBass = -1.0f, cachedMiddle = -1.0f, cachedTreble = -1.0f, cachedPresence = -1.0f, cachedMic = -1.0f;

    std::array<std::unique_ptr<zdcv::ConvEngine>, kUserCabinet> builtIn;
    std::atomic<zdcv::ConvEngine*> pendingUser{nullptr};
    std::atomic<zdcv::ConvEngine*> retiredUser{nullptr};
    zdcv::ConvEngine* currentUser = nullptr;

    zdcv::IrData storedUser;
    bool hasUserCabinet = false;

    int cabinet = 3;
    int outgoing = -1;
    int fadePos = 0, fadeLength = 960;
    // Set by reset: the next block lands the smoothers and the cabinet at once.
    bool settleNext = true;
    OnePole mic1, mic2;
    std::atomic<float> clip{0.0f};
};

} // namespace zdga
