// Playheads: the engine reports positions once per block; the canvas glides
// them at the playback speed between reports, through loops, and repaints
// only the heads' rectangles while the set of sounding players stays.
#include "WaveCanvas.h"

#include <algorithm>
#include <cmath>

namespace ysampler::ui {

namespace {

constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

} // namespace

void WaveCanvas::advanceHead(const Zone& zone, double& position, int& direction, double distance) const
{
    const double lo = double(std::max<int64_t>(zone.start, 0));
    const double hi = double(zone.end < 0 ? frames() : zone.end);
    const double ls = std::clamp(double(zone.loopStart), lo, std::max(lo, hi));
    const double le = zone.loopEnd < 0 ? hi : std::clamp(double(zone.loopEnd), lo, std::max(lo, hi));
    const double L = le - ls;
    const LoopMode loop = L >= 16.0 ? zone.loopMode : LoopMode::Off;
    position += distance * direction;
    if (loop == LoopMode::Forward) {
        if (direction > 0 && position >= le)
            position = ls + std::fmod(position - ls, L);
        else if (direction < 0 && position < ls)
            position = le - std::fmod(le - position, L);
    } else if (loop == LoopMode::PingPong && direction != 0) {
        // Reflect at the loop ends, at most four times.
        for (int i = 0; i < 4; ++i) {
            if (direction > 0 && position >= le) {
                position = 2.0 * le - position;
                direction = -1;
            } else if (direction < 0 && position < ls) {
                position = 2.0 * ls - position;
                direction = 1;
            } else {
                break;
            }
        }
    }
    position = std::clamp(position, lo, std::max(lo, hi));
}

std::vector<PlayheadReport> WaveCanvas::smoothHeads(const std::vector<PlayheadReport>& heads, double sampleRate)
{
    if (!clock.isValid())
        clock.start();
    const int64_t now = clock.nsecsElapsed();
    const double dt = std::clamp(double(now - lastSmooth) * 1e-9, 0.0, 0.1);
    lastSmooth = now;

    std::vector<PlayheadReport> result = heads;
    std::vector<HeadTrack> next;
    if (!sample) {
        tracks.clear();
        return result;
    }
    const double u = std::exp(-dt / 0.05);
    for (PlayheadReport& h : result) {
        if (h.zoneIndex < 0 || size_t(h.zoneIndex) >= zones.size() || !(sampleRate > 0.0))
            continue;
        const Zone& zone = zones[size_t(h.zoneIndex)];
        const double F = std::max(h.speed, 0.0) * sampleRate;
        const double step = dt * F;
        const auto old = std::find_if(tracks.begin(), tracks.end(), [&](const HeadTrack& t) {
            return t.serial == h.serial && t.zone == h.zoneIndex;
        });
        HeadTrack track{h.serial, h.zoneIndex, h.position, h.position, h.direction, now};
        if (old != tracks.end()) {
            track.stamp = h.position == old->reported ? old->stamp : now;
            double extrapolated = h.position;
            int extrapolatedDir = h.direction;
            advanceHead(zone, extrapolated, extrapolatedDir, std::min(double(now - track.stamp) * 1e-9, 0.1) * F);
            double advanced = old->shown;
            int advancedDir = old->direction;
            advanceHead(zone, advanced, advancedDir, step);
            if (advancedDir != extrapolatedDir || std::fabs(extrapolated - advanced) > 0.06 * F + 64.0) {
                track.shown = extrapolated;
                track.direction = extrapolatedDir;
            } else {
                double pull = (extrapolated - advanced) * (1.0 - u);
                if (pull * advancedDir < -step)
                    pull = -advancedDir * step;
                const double lo = double(std::max<int64_t>(zone.start, 0));
                const double hi = double(zone.end < 0 ? frames() : zone.end);
                track.shown = std::clamp(advanced + pull, lo, std::max(lo, hi));
                track.direction = advancedDir;
            }
        }
        h.position = track.shown;
        h.direction = track.direction;
        next.push_back(track);
    }
    tracks = std::move(next);
    return result;
}

QRegion WaveCanvas::headsRegion(const std::vector<PlayheadReport>& heads) const
{
    QRegion region;
    if (!sample)
        return region;
    for (const PlayheadReport& h : heads) {
        if (h.zoneIndex < 0 || size_t(h.zoneIndex) >= zones.size())
            continue;
        const int x = int(xOf(h.position));
        region += QRect(QPoint(x - 7, 21), QPoint(x + 40, height() - 77));
    }
    return region;
}

void WaveCanvas::setPlayheads(const std::vector<PlayheadReport>& heads, double sampleRate)
{
    std::vector<PlayheadReport> kept;
    for (const PlayheadReport& h : heads) {
        if (h.zoneIndex < 0 || size_t(h.zoneIndex) >= zones.size())
            continue;
        if (h.zoneIndex == 0 || zones[size_t(h.zoneIndex)].path == zones.front().path)
            kept.push_back(h);
    }
    if (kept.empty() && playheads.empty()) {
        tracks.clear();
        return;
    }
    std::vector<PlayheadReport> shown = smoothHeads(kept, sampleRate);
    uint64_t hash = kHashBasis;
    for (const PlayheadReport& h : shown) {
        const int64_t key = mode == PlayMode::Chop ? h.zoneIndex : h.note;
        hash = (hash ^ uint64_t(key + 1)) * kFnvPrime;
    }
    const QRegion old = headsRegion(playheads);
    playheads = std::move(shown);
    if (hash == headHash) {
        update(old + headsRegion(playheads));
        return;
    }
    headHash = hash;
    update();
}

} // namespace ysampler::ui
