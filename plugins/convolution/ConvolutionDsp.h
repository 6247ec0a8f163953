#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConvEngine.h"
#include "ConvolutionParams.h"
#include "GlidingCut.h"
#include "ImpulseResponses.h"
#include "smoother.h"

namespace zdcv {

// The convolution reverb's signal engine. A builder thread of its own turns
// the settings that decide the response (space, size, decay, reverse, rate,
// user response) into a new ConvEngine within about 30 ms of a change; the
// audio thread adopts it through an atomic slot and cross-fades to it over
// 30 ms, and returns the old one through another slot for the builder to
// free, so process never builds, allocates, frees or locks. Around the
// engine: pre-delay, Butterworth low and high cuts (their corners glide),
// width, mix and output. reset() also clears the engines, so a take after it
// does not depend on the blocks played before, and the next block starts on
// the values it finds.
// A build that throws keeps the previous engine; the builder tries again on
// its next pass.
class ConvolutionDsp {
public:
    struct BuildKey {
        std::int32_t space = -1;
        float size = 0.0f;
        float decay = 0.0f;
        bool reverse = false;
        double rate = 0.0;
        std::int32_t userIrGeneration = 0;
        bool operator==(const BuildKey&) const = default;
    };

    static constexpr int kChunk = 512;
    static constexpr int kBuilderPollMs = 30;

    ConvolutionDsp();
    ~ConvolutionDsp();
    ConvolutionDsp(const ConvolutionDsp&) = delete;
    ConvolutionDsp& operator=(const ConvolutionDsp&) = delete;

    // Non-finite values are ignored; the rest are clamped to the table.
    void setParameter(std::uint32_t id, float value) noexcept;
    float getParameter(std::uint32_t id) const noexcept;

    // Not concurrently with process. Builds for the new rate before it
    // returns; false when that build failed (the previous engine stays).
    bool prepare(double sampleRate, int maxBlock);
    void reset() noexcept;
    // A null right input lets the left input stand for both channels; a
    // given right output is always written.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept;

    // UI thread. Adopts a decoded response, selects Space 8 and builds at
    // once; false when that build failed.
    bool setUserIr(std::vector<float> left, std::vector<float> right, double rate, std::string path);
    void clearUserIr();
    // Neither waits for a build: the editor asks on every refresh.
    bool hasUserIr() const noexcept { return userIrHeld.load(); }
    std::string userIrPath() const;
    // Builds for the present settings on the calling thread when they differ
    // from the last build; false when a needed build failed.
    bool buildNow();

    IrPicture picture() const;
    // Raised after every stored picture; read without a lock.
    std::int32_t pictureGeneration() const noexcept { return pictureGen.load(); }
    double sampleRate() const noexcept { return rate.load(std::memory_order_relaxed); }
    int fadeLength() const noexcept { return fadeLen; }

private:
    // Tests hold the builder's lock as a build does, to show what must not wait for one.
    friend struct BuilderLock;

    BuildKey currentKey() const noexcept;
    bool tryBuildLocked(const BuildKey& key);
    void buildLocked(const BuildKey& key);
    void builderLoop();
    // atOnce: the cuts take their corners without gliding.
    void updateBlock(bool atOnce = false) noexcept;
    void sizeRings(double sampleRate);

    std::atomic<double> rate{48000.0};
    std::atomic<float> params[kParamCount];

    mutable std::mutex builderMutex;
    std::condition_variable builderWake;
    bool stopBuilder = false;
    IrData userIr;
    std::atomic<std::int32_t> userIrGeneration{0};
    BuildKey lastKey;
    // Published beside the builder's lock, which a build holds throughout.
    std::atomic<bool> userIrHeld{false};
    mutable std::mutex pathMutex;
    std::string userPath;

    mutable std::mutex pictureMutex;
    IrPicture currentPicture;
    std::atomic<std::int32_t> pictureGen{0};

    std::atomic<ConvEngine*> pending{nullptr};
    std::atomic<ConvEngine*> retired{nullptr};
    std::unique_ptr<ConvEngine> current;
    std::unique_ptr<ConvEngine> outgoing;
    int fadePos = 0;
    int fadeLen = 1440;
    // Set by reset: the next block lands every glide and takes a waiting
    // engine at once.
    bool settleNext = true;

    float delayedL[kChunk] = {}, delayedR[kChunk] = {};
    float wetL[kChunk] = {}, wetR[kChunk] = {};
    float oldL[kChunk] = {}, oldR[kChunk] = {};

    std::vector<float> ringL, ringR;
    std::int32_t ringMask = 0;
    std::int32_t writePos = 0;
    zdpdsp::Smoother delaySamples;

    // At their end stops the cuts are bypassed.
    GlidingCut lowCut{zdpdsp::kBiquadHighPass, 21.0f};
    GlidingCut highCut{zdpdsp::kBiquadLowPass, 19900.0f};
    zdpdsp::Smoother mix, gain, width;

    // Last: it runs builderLoop over every field above.
    std::thread builder;
};

} // namespace zdcv
