// The plug-in's chop operations: entering Chop mode, re-cutting, chop
// setting edits, hand-placed cuts and shuffling.
#include "ChopCutting.h"
#include "SamplerPlugin.h"
#include "analysis/MelodicOnsets.h"
#include "analysis/TransientSlicer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ysampler {

namespace {

// The sum of both channels at frame f (left twice for a mono sample).
float frameSum(const SampleBuffer& sample, long long f)
{
    const SampleBuffer::Level& l = sample.levels.front();
    const size_t i = static_cast<size_t>(f + SampleBuffer::kPad);
    return l.left[i] + (l.right.empty() ? l.left[i] : l.right[i]);
}

// The nearest sign change within 2 ms, earlier first; p itself when none.
long long snapToCrossing(const SampleBuffer& sample, long long p)
{
    const long long frames = sample.frames();
    const long long reach = std::max<long long>(1, static_cast<long long>(sample.rate * 0.002));
    const auto crossing = [&](long long q) {
        if (q < 1 || q >= frames)
            return false;
        const float a = frameSum(sample, q - 1);
        const float b = frameSum(sample, q);
        // Zero counts as the negative side, so a run of digital silence holds no crossing.
        return (a <= 0.0f && b > 0.0f) || (a > 0.0f && b <= 0.0f);
    };
    for (long long k = 0; k <= reach; ++k) {
        if (crossing(p - k))
            return p - k;
        if (crossing(p + k))
            return p + k;
    }
    return p;
}

// Seconds as a frame in [0, frames]; non-finite seconds stand for -1 (none).
double secondsOrNone(double seconds)
{
    return std::isfinite(seconds) ? seconds : -1.0;
}

long long frameAt(double seconds, double rate, long long frames)
{
    const double f = std::round(rate * seconds);
    // The range is checked in double, before the cast, because a value too large for long long
    // must not reach it.
    return f <= 0.0 ? 0 : (f >= static_cast<double>(frames) ? frames : static_cast<long long>(f));
}

} // namespace

std::vector<long long> SamplerPlugin::transientOnsets(const SampleBuffer& sample, long long start, long long end,
                                                      const ChopSettings& chop)
{
    const std::vector<float> mono = monoMix(sample, start, end);
    slicer::Options o;
    o.sensitivity = std::clamp(chop.sensitivity, 0.0, 1.0);
    o.minGapMs = 45.0;
    o.maxSlices = chopLimit(chop);
    std::vector<long long> onsets;
    // Slice positions count from the start of the region's mix, so start is added to make them
    // absolute.
    for (const slicer::Slice& s :
         slicer::detectSlices(mono.data(), static_cast<int64_t>(mono.size()), int32_t(std::lround(sample.rate)), o))
        onsets.push_back(start + s.start);
    return onsets;
}

std::vector<long long> SamplerPlugin::melodicOnsets(const SampleBuffer& sample, long long start, long long end,
                                                    const ChopSettings& chop)
{
    // The whole file's length, silent outside the region, so positions stay absolute.
    std::vector<float> mono(static_cast<size_t>(std::max<long long>(sample.frames(), 0)), 0.0f);
    const long long from = std::max<long long>(start, 0);
    const long long to = std::min<long long>(end, static_cast<long long>(mono.size()));
    for (long long i = from; i < to; ++i)
        mono[static_cast<size_t>(i)] = frameSum(sample, i) * 0.5f;
    melodic::Options o;
    // Written as a comparison because std::clamp would hand a NaN on; here it becomes 0.
    o.sensitivity = chop.sensitivity >= 0.0 ? std::min(chop.sensitivity, 1.0) : 0.0;
    const auto onsets = melodic::noteOnsetsScored(mono.data(), from, to, sample.rate, o);
    // Sensitivity also sets the number of onsets asked for: 15 at 0, 39 at 0.5 and 63 at 1.
    const auto strongest = melodic::strongestOnsets(onsets, static_cast<int>(std::lround(o.sensitivity * 48.0 + 15.0)));
    return std::vector<long long>(strongest.begin(), strongest.end());
}

// The pointer is borrowed from sampleCache, so it must not be relied on after the cache entry
// goes.
const SampleBuffer* SamplerPlugin::firstZoneSample() const
{
    if (state.zones.empty())
        return nullptr;
    const auto it = sampleCache.find(state.zones.front().path);
    return it == sampleCache.end() ? nullptr : it->second.get();
}

void SamplerPlugin::rechop(State& s, const SampleBuffer* sample) const
{
    if (!sample || s.zones.empty())
        return;
    const Zone prototype = s.zones.front();
    const long long frames = sample->frames();
    const long long total = std::max<long long>(frames, 0);
    long long first = frames;
    long long last = 0;
    // The region is the span over all zones of the first zone's file, so a row of chops can be cut
    // again without shrinking to its first chop: 0..100, 100..300 and 300..400 give 0..400. Zones
    // of other files do not widen it, yet applyChops replaces them too.
    for (const Zone& z : s.zones) {
        if (z.path != prototype.path)
            continue;
        long long from = z.start < 0 ? 0 : std::min<long long>(z.start, total);
        long long to = z.end < 0 ? total : std::min<long long>(z.end, total);
        // An empty or reversed zone counts as one frame within the file: 1000..1000 in a file of
        // 1000 frames becomes 999..1000.
        if (to <= from) {
            from = std::min(from, std::max<long long>(frames, 1) - 1);
            to = std::min(from + 1, total);
        }
        first = std::min(first, from);
        last = std::max(last, to);
    }
    if (first >= last) {
        first = 0;
        last = sample->levels.empty() ? 0 : frames;
    }

    const std::vector<long long> onsets = s.chop.by == ChopBy::Hits    ? transientOnsets(*sample, first, last, s.chop)
                                          : s.chop.by == ChopBy::Notes ? melodicOnsets(*sample, first, last, s.chop)
                                                                       : std::vector<long long>();
    const auto snap = [sample](long long p) { return snapToCrossing(*sample, p); };
    const std::vector<long long> cuts = chopCuts(s.chop, first, last, sample->rate, onsets, snap);
    applyChops(s, prototype, cuts);
}

void SamplerPlugin::enterChopMode(double startSeconds, double endSeconds)
{
    // Looked up first, so that without a sample neither the mode nor the model changes. A sample
    // found here also means that zones.front() below exists.
    const SampleBuffer* sample = firstZoneSample();
    if (!sample)
        return;
    if (std::trunc(params[kMode].load(std::memory_order_relaxed)) != 2.0f) {
        params[kMode].store(2.0f, std::memory_order_relaxed);
        if (host)
            host->parameterChanged(kMode, 2.0f);
    }
    startSeconds = secondsOrNone(startSeconds);
    endSeconds = secondsOrNone(endSeconds);

    State copy = state;
    Zone prototype = copy.zones.front();
    const long long frames = sample->frames();
    const double rate = sample->rate;
    prototype.start = 0;
    prototype.end = -1;
    if (startSeconds >= 0.0)
        prototype.start = std::max<long long>(0, std::min(frameAt(startSeconds, rate, frames), frames - 1));
    // The end counts when it lies after the start; a missing start is -1 and passes as well. If
    // both round to the same frame, the region still gets one frame.
    if (startSeconds < endSeconds && endSeconds >= 0.0) {
        const long long p = frameAt(endSeconds, rate, frames);
        const long long e = p <= prototype.start ? prototype.start + 1 : std::min(p, frames);
        prototype.end = e < frames ? e : -1;
    }
    // A single zone remains, so rechop's span is this selection and not that of the old chops. The
    // settings are fitted to its length before the cut, since rechop reads them.
    copy.zones.assign(1, prototype);
    fitChopsToLength(copy.chop, (prototype.end >= 0 ? prototype.end : frames) - prototype.start, rate);
    rechop(copy, sample);
    setState(copy, true);
}

void SamplerPlugin::editChop(const std::function<void(ChopSettings&)>& edit, bool final)
{
    State copy = state;
    edit(copy.chop);
    // Without a sample the zones stay as they are, but the changed settings are still committed.
    rechop(copy, firstZoneSample());
    setState(copy, final);
}

void SamplerPlugin::setCuts(std::vector<long long> cuts, bool final)
{
    State copy = state;
    copy.chop.by = ChopBy::Manual;
    // Stored as given: chopCuts sorts and filters its own copy, so this list may hold positions
    // that no zone uses.
    copy.chop.cuts.assign(cuts.begin(), cuts.end());
    rechop(copy, firstZoneSample());
    setState(copy, final);
}

void SamplerPlugin::shuffleChops(uint32_t seed)
{
    State copy = state;
    // Start and end are what gets shuffled; keys, names and gains stay at their place in the row.
    // A later rechop cuts in ascending order again.
    std::vector<std::pair<int64_t, int64_t>> regions;
    regions.reserve(copy.zones.size());
    for (const Zone& z : copy.zones)
        regions.emplace_back(z.start, z.end);
    // The xorshift below would stay at zero forever, so a zero seed is replaced. The same seed
    // repeats the same swaps for the same number of zones.
    uint32_t x = seed != 0 ? seed : 0x9E3779B9u;
    // Fisher-Yates from the back: with three regions, i = 3 swaps region 2 with one of 0..2, then
    // i = 2 swaps region 1 with one of 0..1.
    for (size_t i = regions.size(); i >= 2; --i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::swap(regions[i - 1], regions[x % i]);
    }
    for (size_t k = 0; k < regions.size(); ++k) {
        copy.zones[k].start = regions[k].first;
        copy.zones[k].end = regions[k].second;
    }
    setState(copy, true);
}

} // namespace ysampler
