/*
 * Turns chop settings into cut positions, and cut positions into a row of zones. chopCuts collects
 * candidate frames by the chosen method, then snaps, sorts and filters them into one ascending
 * list from start to end; applyChops makes zones of neighbouring cuts on consecutive keys.
 * fitChopsToLength has to run before chopCuts to have an effect, since it rewrites the method or
 * step read there.
 */
#include "ChopCutting.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ysampler {

namespace {

constexpr double kMaxChopsWithoutRefit = 16.5;

int clampedFirstKey(const ChopSettings& chop)
{
    return std::clamp(chop.firstKey, 0, 127);
}

} // namespace

int chopLimit(const ChopSettings& chop)
{
    return 128 - clampedFirstKey(chop);
}

std::vector<long long> chopCuts(const ChopSettings& chop, long long start, long long end, double sampleRate,
                                const std::vector<long long>& onsets, const std::function<long long(long long)>& snap)
{
    if (end <= start)
        return {start, start};
    const size_t limit = static_cast<size_t>(chopLimit(chop));

    std::vector<long long> candidates;
    switch (chop.by) {
    case ChopBy::Hits:
    case ChopBy::Notes:
        candidates = onsets;
        break;
    case ChopBy::Beat: {
        if (!(sampleRate > 0.0) || !(chop.bpm > 0.0) || !(chop.beatsPerChop > 0.0))
            break;
        // Stored settings may ask for a step of no frames or one the
        // position's rounding swallows: a step of at least a frame and the
        // key range's worth of candidates bound the walk.
        const double step = sampleRate * (chop.beatsPerChop * 60.0 / chop.bpm);
        if (!std::isfinite(step) || step < 1.0)
            break;
        // A position that would round up to end itself is left out: with end at 1000, x stops
        // below 999.5.
        const double last = static_cast<double>(end) - 0.5;
        // Rounding the positions instead of the step keeps errors from adding up. 48000 Hz, 120
        // bpm and one beat per chop step by 24000, so 0..96000 gets 24000, 48000 and 72000.
        for (double x = static_cast<double>(start) + step; x < last && candidates.size() < limit; x += step)
            candidates.push_back(std::llround(x));
        break;
    }
    case ChopBy::Equal: {
        if (chop.equalCount < 2)
            break;
        const long long n = std::min<long long>(chop.equalCount, static_cast<long long>(limit));
        const double length = static_cast<double>(end - start);
        for (long long i = 1; i < n; ++i)
            candidates.push_back(start + std::llround(static_cast<double>(i) * length / static_cast<double>(n)));
        break;
    }
    case ChopBy::Manual:
        candidates.assign(chop.cuts.begin(), chop.cuts.end());
        break;
    default:
        break;
    }

    // Snapping comes before the sort because it moves positions one by one and may land two on the
    // same frame.
    if (chop.snapToZero && snap)
        for (long long& c : candidates)
            c = snap(c);
    std::sort(candidates.begin(), candidates.end());

    std::vector<long long> cuts{start};
    for (long long c : candidates) {
        // cuts already holds start, so stopping at limit entries leaves exactly limit chops once
        // end is added.
        if (cuts.size() >= limit)
            break;
        // Drops duplicates and whatever lies outside the region: 100, 250, 250, 500 in 100..500
        // leave just 250.
        if (c >= end || c <= cuts.back())
            continue;
        cuts.push_back(c);
    }
    cuts.push_back(end);
    return cuts;
}

void applyChops(State& state, const Zone& prototype, const std::vector<long long>& cuts)
{
    std::vector<Zone> old = std::move(state.zones);
    state.zones.clear();
    const int firstKey = clampedFirstKey(state.chop);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int key = firstKey + static_cast<int>(i);
        if (key >= 128)
            break;
        Zone z = prototype;
        z.extra.clear();
        z.name.clear();
        z.start = z.loopStart = cuts[i];
        z.end = z.loopEnd = cuts[i + 1];
        z.loopMode = LoopMode::Off;
        z.keyLow = z.keyHigh = z.root = key;
        z.velocityLow = 1;
        z.velocityHigh = 127;
        // A chop plays at its recorded pitch and speed on its own key: the
        // tuning a whole-keyboard zone got from root detection is not its own.
        z.tuneSemitones = 0.0f;
        z.fineCents = 0.0f;
        // Re-cutting chops of the same file keeps what was set on chop i; a
        // zone over several keys was no chop.
        if (i < old.size() && old[i].path == prototype.path && old[i].keyLow == old[i].keyHigh) {
            // Matching goes by place in the row, not by frames, so a cut added inside chop 0
            // passes old chop 1's settings to the new second piece.
            const Zone& was = old[i];
            z.tuneSemitones = was.tuneSemitones;
            z.fineCents = was.fineCents;
            z.gainDb = was.gainDb;
            z.pan = was.pan;
            z.reverse = was.reverse;
            z.mute = was.mute;
            z.chokeGroup = was.chokeGroup;
            z.loopMode = was.loopMode;
            z.name = was.name;
        }
        state.zones.push_back(std::move(z));
    }
}

void fitChopsToLength(ChopSettings& chop, long long frames, double rate)
{
    const double beats = chop.bpm > 0.0 ? chop.bpm * static_cast<double>(frames) / rate / 60.0 : 0.0;
    switch (chop.by) {
    case ChopBy::Hits:
    case ChopBy::Manual:
    case ChopBy::Notes:
        return;
    case ChopBy::Equal:
        if (chop.equalCount <= 16)
            return;
        break;
    case ChopBy::Beat:
        if (beats > 0.0 && chop.beatsPerChop > 0.0 && beats / chop.beatsPerChop <= kMaxChopsWithoutRefit)
            return;
        break;
    default:
        break;
    }
    const auto beat = [&](double step) {
        chop.by = ChopBy::Beat;
        chop.beatsPerChop = step;
    };
    // The tests run from the finest step to the coarsest and take the first that fits. 480000
    // frames at 48000 Hz and 120 bpm are 20 beats: too many for half or whole beats, but five
    // chops at four beats per bar. Without a tempo there is no beat to step by, hence equal parts.
    if (!(beats > 0.0)) {
        chop.by = ChopBy::Equal;
        chop.equalCount = 16;
    } else if (2.0 * beats <= kMaxChopsWithoutRefit) {
        beat(0.5);
    } else if (beats <= kMaxChopsWithoutRefit) {
        beat(1.0);
    } else if (beats / chop.beatsPerBar <= kMaxChopsWithoutRefit) {
        beat(chop.beatsPerBar);
    } else if (beats / (2.0 * chop.beatsPerBar) <= kMaxChopsWithoutRefit) {
        beat(2.0 * chop.beatsPerBar);
    } else {
        chop.by = ChopBy::Equal;
        chop.equalCount = 16;
    }
}

} // namespace ysampler
