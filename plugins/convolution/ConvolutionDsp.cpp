/*
 * Keeps audio running from a finished convolution engine while the next one is built on another
 * thread. Setters only write atomics; the builder thread, or a caller of buildNow, compares them
 * with the key of the last build and leaves a new engine in the pending slot. process takes it
 * between blocks, blends it in and gives the old one back through the retired slot. builderMutex
 * covers the user response, lastKey and whole builds, while the path and the picture have their
 * own mutexes so that readers need not wait for a build.
 */
#include "ConvolutionDsp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace zdcv {

namespace {

constexpr double kDefaultRate = 48000.0;
constexpr int kMaxPreDelayMs = 250;

} // namespace

ConvolutionDsp::ConvolutionDsp()
{
    // The defaults go in first, because updateBlock below and the builder thread both read them.
    for (int i = 0; i < kParamCount; ++i)
        params[i].store(paramTable()[i].defaultValue, std::memory_order_relaxed);
    // Usable before prepare, as at 48 kHz.
    sizeRings(kDefaultRate);
    mix.coeff = gain.coeff = width.coeff = zdpdsp::Smoother::coefficientFor(0.02, kDefaultRate);
    delaySamples.coeff = zdpdsp::Smoother::coefficientFor(0.06, kDefaultRate);
    lowCut.prepare(kDefaultRate);
    highCut.prepare(kDefaultRate);
    updateBlock(true);
    mix.settle();
    gain.settle();
    width.settle();
    delaySamples.settle();
    // Started once the values above are set. lastKey begins with space -1, which currentKey never
    // yields, so the thread's first pass builds an engine even when prepare has not been called.
    builder = std::thread([this] { builderLoop(); });
}

ConvolutionDsp::~ConvolutionDsp()
{
    {
        // The flag changes under the mutex the builder tests it with, so the notify cannot fall
        // unseen between that test and the wait.
        const std::lock_guard<std::mutex> lock(builderMutex);
        stopBuilder = true;
    }
    builderWake.notify_all();
    // Waits out a build in progress. The slots may be emptied only afterwards, since a running
    // build can still fill pending.
    builder.join();
    delete pending.exchange(nullptr);
    delete retired.exchange(nullptr);
}

void ConvolutionDsp::setParameter(std::uint32_t id, float value) noexcept
{
    if (id >= static_cast<std::uint32_t>(kParamCount) || !std::isfinite(value))
        return;
    const auto& row = paramTable()[id];
    params[id].store(std::clamp(value, row.minValue, row.maxValue), std::memory_order_relaxed);
}

float ConvolutionDsp::getParameter(std::uint32_t id) const noexcept
{
    return id < static_cast<std::uint32_t>(kParamCount) ? params[id].load(std::memory_order_relaxed) : 0.0f;
}

ConvolutionDsp::BuildKey ConvolutionDsp::currentKey() const noexcept
{
    BuildKey key;
    // Rounding limits rebuilds to whole steps: a Size of 100.3 and one of 100.4 give the same key.
    // The fields are read one by one, so a change halfway through can give a mixed key; the next
    // pass then sees a difference and builds again.
    key.space = std::clamp(static_cast<std::int32_t>(std::round(getParameter(kSpace))), 0, kUserSpace);
    key.size = std::round(getParameter(kSize));
    key.decay = std::round(getParameter(kDecay));
    key.reverse = getParameter(kReverse) > 0.5f;
    key.rate = rate.load(std::memory_order_relaxed);
    key.userIrGeneration = userIrGeneration.load();
    return key;
}

void ConvolutionDsp::buildLocked(const BuildKey& key)
{
    // Space 8 without a loaded response falls back to built-in space 5, the table's default.
    const IrData source = key.space == kUserSpace && !userIr.left.empty() ? userIr
                          : key.space == kUserSpace                       ? builtInIr(5)
                                                                          : builtInIr(key.space);
    const IrData shaped = shapeIr(source, key.rate, key.size, key.decay, key.reverse);
    // Everything that can throw comes before the hand-over, so a failed build
    // leaves the slots and the picture as they were.
    auto engine = std::make_unique<ConvEngine>(shaped);
    IrPicture drawn = pictureOf(shaped);
    if (key.reverse)
        drawn.rt60 = 0.0f;

    // A newer engine replaces one the audio thread never took.
    delete pending.exchange(engine.release());
    lastKey = key;
    {
        const std::lock_guard<std::mutex> lock(pictureMutex);
        currentPicture = std::move(drawn);
    }
    pictureGen.fetch_add(1);
}

// The caller holds builderMutex. Catching here matters on the builder thread, where an escaping
// exception would end the whole program.
bool ConvolutionDsp::tryBuildLocked(const BuildKey& key)
{
    try {
        buildLocked(key);
        return true;
    } catch (...) {
        // lastKey is unchanged, so the builder tries again on its next pass.
        return false;
    }
}

bool ConvolutionDsp::buildNow()
{
    // Waits for a build already running. The key is read after that, so if the builder has just
    // built the same settings, this returns true without repeating the work.
    const std::lock_guard<std::mutex> lock(builderMutex);
    const BuildKey key = currentKey();
    return key == lastKey || tryBuildLocked(key);
}

void ConvolutionDsp::builderLoop()
{
    std::unique_lock<std::mutex> lock(builderMutex);
    while (true) {
        // Parameter changes are polled; only the destructor wakes early.
        builderWake.wait_for(lock, std::chrono::milliseconds(kBuilderPollMs), [this] { return stopBuilder; });
        if (stopBuilder)
            break;
        // Frees at most one engine per pass; process holds on to a further one until this slot is
        // empty.
        delete retired.exchange(nullptr);
        const BuildKey key = currentKey();
        if (key != lastKey)
            tryBuildLocked(key);
    }
}

void ConvolutionDsp::sizeRings(double sampleRate)
{
    // Room for the longest pre-delay, one chunk and a few spare samples, rounded up to a power of
    // two so that a mask can wrap the index. At 48 kHz that is 12000 + 512 + 8 = 12520, giving
    // 16384 samples and a mask of 16383.
    const auto needed = static_cast<std::int32_t>(0.001 * kMaxPreDelayMs * sampleRate) + kChunk + 8;
    std::int32_t length = 1;
    while (length < needed)
        length *= 2;
    ringL.assign(static_cast<std::size_t>(length), 0.0f);
    ringR.assign(static_cast<std::size_t>(length), 0.0f);
    ringMask = length - 1;
    writePos = 0;
}

bool ConvolutionDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    const double r = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kDefaultRate;
    // Stored before updateBlock and buildNow, which read it: the delay in samples depends on it,
    // and as part of the key it forces a build when the rate changes.
    rate.store(r, std::memory_order_relaxed);
    sizeRings(r);
    // 30 ms, or 1440 frames at 48 kHz. The floor of 64 also keeps the divisor in the fade above
    // zero.
    fadeLen = std::max(64, static_cast<int>(0.03 * r));
    mix.coeff = gain.coeff = width.coeff = zdpdsp::Smoother::coefficientFor(0.02, r);
    delaySamples.coeff = zdpdsp::Smoother::coefficientFor(0.06, r);
    lowCut.prepare(r);
    highCut.prepare(r);
    updateBlock(true);
    mix.settle();
    gain.settle();
    width.settle();
    delaySamples.settle();
    reset();
    return buildNow();
}

void ConvolutionDsp::reset() noexcept
{
    std::fill(ringL.begin(), ringL.end(), 0.0f);
    std::fill(ringR.begin(), ringR.end(), 0.0f);
    writePos = 0;
    lowCut.reset();
    highCut.reset();
    // The engines restart their partition grids: a take after a reset does
    // not depend on how the blocks before it were cut.
    if (current)
        current->clear();
    if (outgoing) {
        outgoing->clear();
        // Gives the current engine full weight from the next frame. The outgoing one is not freed
        // here but leaves through the retired slot after the next chunk.
        fadePos = fadeLen;
    }
    settleNext = true;
}

void ConvolutionDsp::updateBlock(bool atOnce) noexcept
{
    const double r = rate.load(std::memory_order_relaxed);
    mix.target = std::clamp(getParameter(kMix), 0.0f, 100.0f) * 0.01f;
    // Decibels to a linear factor: 20 dB gives 10, -20 dB gives 0.1.
    gain.target = static_cast<float>(std::pow(10.0, 0.05 * getParameter(kOutput)));
    width.target = std::clamp(getParameter(kWidth), 0.0f, 150.0f) * 0.01f;
    // Milliseconds to samples, so 20 ms at 48 kHz becomes 960.
    delaySamples.target =
        static_cast<float>(std::clamp(getParameter(kPreDelay), 0.0f, static_cast<float>(kMaxPreDelayMs)) * 0.001 * r);
    lowCut.setCorner(getParameter(kLowCut), atOnce);
    highCut.setCorner(getParameter(kHighCut), atOnce);
}

void ConvolutionDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept
{
    if (inL == nullptr || outL == nullptr || frames < 1)
        return;
    // Without a right input the left stands for both channels, dry and wet.
    const float* rightIn = inR != nullptr && outR != nullptr ? inR : inL;
    // The first block after prepare or reset starts on the values it finds,
    // even those a host set after that call: nothing glides, and an engine
    // built for them comes in without a cross-fade.
    updateBlock(settleNext);
    if (settleNext) {
        for (zdpdsp::Smoother* s : {&mix, &gain, &width, &delaySamples})
            s->settle();
    }

    // A new engine waits in its slot until the previous fade is over, so no more than two run at
    // once. The very first one finds current empty, leaves outgoing null and plays without a fade.
    if (!outgoing) {
        if (ConvEngine* next = pending.exchange(nullptr)) {
            outgoing = std::move(current);
            current.reset(next);
            fadePos = settleNext ? fadeLen : 0;
        }
    }
    settleNext = false;

    // The scratch arrays hold kChunk samples, so 1200 frames run as 512, 512 and 176.
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        for (int k = 0; k < n; ++k) {
            // Written before it is read back, so that a delay of zero returns the present sample.
            ringL[static_cast<std::size_t>(writePos)] = inL[done + k];
            ringR[static_cast<std::size_t>(writePos)] = rightIn[done + k];
            const float d = delaySamples.step();
            const auto whole = static_cast<std::int32_t>(d);
            const float frac = d - static_cast<float>(whole);
            // The mask also wraps negative positions: with a mask of 16383, writePos 10 and a
            // delay of 100 give -90, which becomes 16294. A fractional delay of 10.25 mixes 0.75
            // of the sample 10 back with 0.25 of the one 11 back.
            const auto at = static_cast<std::size_t>((writePos - whole) & ringMask);
            const auto before = static_cast<std::size_t>((writePos - whole - 1) & ringMask);
            delayedL[k] = ringL[at] * (1.0f - frac) + ringL[before] * frac;
            delayedR[k] = ringR[at] * (1.0f - frac) + ringR[before] * frac;
            writePos = (writePos + 1) & ringMask;
        }

        if (current) {
            current->process(delayedL, delayedR, wetL, wetR, n);
        } else {
            std::fill_n(wetL, n, 0.0f);
            std::fill_n(wetR, n, 0.0f);
        }
        if (outgoing) {
            // The old engine still receives input, so its tail carries on while it fades.
            outgoing->process(delayedL, delayedR, oldL, oldR, n);
            for (int k = 0; k < n; ++k) {
                // With fadeLen 1440, frame 208 of a chunk that starts at fadePos 512 gets 720 /
                // 1440 = 0.5.
                const float w = std::min(1.0f, static_cast<float>(fadePos + k) / static_cast<float>(fadeLen));
                wetL[k] = wetL[k] * w + oldL[k] * (1.0f - w);
                wetR[k] = wetR[k] * w + oldR[k] * (1.0f - w);
            }
            fadePos += n;
            if (fadePos >= fadeLen) {
                ConvEngine* expected = nullptr;
                // Ownership passes to the builder only if the slot is empty. Otherwise outgoing is
                // kept with fadePos held at the end, so it stays at zero weight, and the hand-over
                // is tried again after the next chunk.
                if (retired.compare_exchange_strong(expected, outgoing.get()))
                    static_cast<void>(outgoing.release());
                else
                    fadePos = fadeLen;
            }
        }

        for (int k = 0; k < n; ++k) {
            double l = wetL[k];
            double r = wetR[k];
            lowCut.run(l, r);
            highCut.run(l, r);
            const float wd = width.step();
            const float m = mix.step();
            const float g = gain.step();
            // Width scales only the difference of the channels. For l = 1 and r = 0, a width of 0
            // gives 0.5 on both sides, 1 gives the input back, and 1.5 gives 1.25 and -0.25.
            const float mid = static_cast<float>((l + r) * 0.5);
            const float side = static_cast<float>((l - r) * 0.5) * wd;
            // Both dry samples before either output: the buffers may be shared.
            const float dryL = inL[done + k];
            const float dryR = rightIn[done + k];
            outL[done + k] = (dryL * (1.0f - m) + (mid + side) * m) * g;
            if (outR != nullptr)
                outR[done + k] = g * ((1.0f - m) * dryR + (mid - side) * m);
        }
    }
}

bool ConvolutionDsp::setUserIr(std::vector<float> left, std::vector<float> right, double irRate, std::string path)
{
    {
        const std::lock_guard<std::mutex> lock(builderMutex);
        userIr.left = std::move(left);
        // A right channel of another length, such as an empty one from a mono file, is replaced by
        // a copy of the left.
        if (right.size() == userIr.left.size())
            userIr.right = std::move(right);
        else
            userIr.right = userIr.left;
        userIr.sampleRate = irRate > 0.0 && std::isfinite(irRate) ? irRate : kDefaultRate;
        // Makes the key differ even when Space was 8 already, so a second file is built too.
        userIrGeneration.fetch_add(1);
        const std::lock_guard<std::mutex> pathLock(pathMutex);
        userPath = std::move(path);
        userIrHeld.store(!userIr.left.empty());
    }
    // The block above has to end first: buildNow locks builderMutex itself, and that mutex is not
    // recursive.
    params[kSpace].store(static_cast<float>(kUserSpace), std::memory_order_relaxed);
    return buildNow();
}

void ConvolutionDsp::clearUserIr()
{
    const std::lock_guard<std::mutex> lock(builderMutex);
    userIr.left.clear();
    userIr.right.clear();
    userIr.sampleRate = kDefaultRate;
    // Nothing is built here and Space keeps its value. If it is 8, the builder's next pass moves
    // to the fallback space.
    userIrGeneration.fetch_add(1);
    const std::lock_guard<std::mutex> pathLock(pathMutex);
    userPath.clear();
    userIrHeld.store(false);
}

std::string ConvolutionDsp::userIrPath() const
{
    const std::lock_guard<std::mutex> lock(pathMutex);
    return userPath;
}

IrPicture ConvolutionDsp::picture() const
{
    const std::lock_guard<std::mutex> lock(pictureMutex);
    return currentPicture;
}

} // namespace zdcv
