// Loading a file as the sampler's instrument, and the root and tempo
// commands that run the analyses again on the loaded sample.
#include "ChopCutting.h"
#include "SampleDecoder.h"
#include "SamplerPlugin.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace ysampler {

namespace {

bool refusedTooLarge(std::string* error)
{
    if (error)
        *error = messages::kTooLarge;
    return false;
}

} // namespace

void SamplerPlugin::rememberRoot(const RootResult& r)
{
    lastRoot = r;
    rootDetected = r.found;
    detectedRoot = r.key;
    detectedCents = r.cents;
}

// Out of memory anywhere in a load refuses it like a file too large to
// decode, and leaves the model as it was.
bool SamplerPlugin::loadSample(const std::string& utf8Path, std::string* error)
try {
    const std::shared_ptr<const SampleBuffer> sample = cachedSample(utf8Path, error);
    if (!sample)
        return false;

    State copy = state;
    // The former first zone's playing settings carry over to the new sample.
    Zone z = copy.zones.empty() ? Zone{} : copy.zones.front();
    z.path = utf8Path;
    z.sampleFrames = sample->frames();
    z.sampleRate = sample->rate;
    z.start = 0;
    z.end = -1;
    z.loopStart = 0;
    z.loopEnd = -1;
    z.keyLow = 0;
    z.keyHigh = 127;
    z.velocityLow = 1;
    z.velocityHigh = 127;
    z.name.clear();
    z.extra.clear();

    const RootResult root = detectRoot(*sample);
    z.root = root.found ? root.key : 60;
    z.tuneSemitones = 0.0f;
    z.fineCents = root.found ? -root.cents : 0.0f;

    copy.chop.bpm = detectBpm(*sample, utf8Path, hostTempo.load(std::memory_order_relaxed));
    copy.chop.cuts.clear();
    copy.zones.assign(1, z);

    if (std::trunc(params[kMode].load(std::memory_order_relaxed)) == 2.0f) {
        fitChopsToLength(copy.chop, sample->frames(), sample->rate);
        rechop(copy, sample.get());
    }
    setState(copy, true);
    rememberRoot(root);
    return true;
} catch (const std::bad_alloc&) {
    return refusedTooLarge(error);
} catch (const std::length_error&) {
    return refusedTooLarge(error);
}

RootResult SamplerPlugin::detectRootNow()
{
    const SampleBuffer* sample = firstZoneSample();
    if (!sample)
        return RootResult{};
    RootResult root;
    try {
        root = detectRoot(*sample);
    } catch (const std::bad_alloc&) {
        return RootResult{}; // out of memory: nothing found, nothing changed
    }
    if (root.found) {
        State copy = state;
        for (Zone& z : copy.zones) {
            if (z.keyLow == z.keyHigh)
                continue;
            z.root = root.key;
            z.fineCents = -root.cents;
        }
        setState(copy, true);
    }
    rememberRoot(root);
    return root;
}

double SamplerPlugin::detectBpmNow()
{
    const SampleBuffer* sample = firstZoneSample();
    if (!sample)
        return 0.0;
    double bpm = 0.0;
    try {
        bpm = detectBpm(*sample, state.zones.front().path, hostTempo.load(std::memory_order_relaxed));
    } catch (const std::bad_alloc&) {
        return 0.0; // out of memory: no tempo, nothing changed
    }
    if (!(bpm > 0.0))
        return 0.0;
    editChop([bpm](ChopSettings& c) { c.bpm = bpm; }, true);
    return bpm;
}

} // namespace ysampler
