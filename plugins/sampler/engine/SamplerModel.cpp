/*
 * Derives the engine's two records from the editable State. fromState flattens the settings into
 * plain numbers; buildProgramZones pairs each zone with its decoded sample, rescales the stored
 * positions to that buffer's rate, then clamps them to its length. Playback regions and loops thus
 * come out ordered and inside the buffer, whatever the state holds.
 */
#include "SamplerModel.h"

#include <algorithm>
#include <cmath>

namespace ysampler {

namespace {

// Scales a stored position to the decoded rate. The product is taken in
// double and clamped before it becomes an integer, so a blob's odd rate or
// position cannot overflow the conversion.
int64_t scaledPosition(int64_t value, double ratio)
{
    // Negative values mark "none" and must survive for the caller's tests; a ratio of 1 skips the
    // double, which is inexact above 2^53.
    if (value < 0 || ratio == 1.0)
        return value;
    const double scaled = std::round(double(value) * ratio);
    // Negated so that NaN also gives 0.
    if (!(scaled > 0.0))
        return 0;
    constexpr double kMax = 4.0e18;
    return scaled >= kMax ? static_cast<int64_t>(kMax) : static_cast<int64_t>(scaled);
}

} // namespace

// Filled by position: all four are floats, so a reordering in either place would still compile.
LiveEnvelope toLive(const Envelope& e)
{
    return {e.attackMs, e.decayMs, e.sustain, e.releaseMs};
}

LiveParams LiveParams::fromState(const State& s)
{
    const Global& g = s.global;
    // Fields without a counterpart in State, such as layerOverride and coarseKernels, keep their
    // defaults.
    LiveParams p;
    p.mode = static_cast<int32_t>(g.mode);
    p.voiceMode = static_cast<int32_t>(g.voiceMode);
    p.maxVoices = g.maxVoices;
    p.glideMs = g.glideMs;
    p.outputDb = g.outputDb;
    p.velocityAmount = g.velocityAmount;
    p.velocityCurve = g.velocityCurve;
    p.pitchSemitones = g.pitchSemitones;
    p.fineCents = g.fineCents;
    p.matchTempo = g.matchTempo;
    p.sourceBpm = s.chop.bpm;
    p.hostTempo = 0.0;
    p.amp = toLive(g.amp);
    p.filterOn = g.filter.on;
    p.filterType = static_cast<int32_t>(g.filter.type);
    p.filterSlope = g.filter.slope;
    p.cutoffHz = g.filter.cutoffHz;
    p.resonance = g.filter.resonance;
    p.filterEnvOctaves = g.filter.envOctaves;
    p.keyTracking = g.filter.keyTracking;
    p.velocityToCutoff = g.filter.velocityToCutoff;
    p.drive = g.filter.drive;
    p.filterEnv = toLive(g.filter.env);
    p.pitchEnvSemitones = g.pitchEnvSemitones;
    p.pitchEnv = toLive(g.pitchEnv);
    p.chopPlays = static_cast<int32_t>(s.chop.plays);
    p.edgeFadeMs = s.chop.edgeFadeMs;
    return p;
}

std::vector<ProgramZone>
buildProgramZones(const State& s, const std::function<std::shared_ptr<const SampleBuffer>(const std::string&)>& resolve)
{
    std::vector<ProgramZone> out;
    out.reserve(s.zones.size());
    for (const Zone& z : s.zones) {
        // Added even when no buffer is found, so indices match s.zones.
        ProgramZone& pz = out.emplace_back();
        pz.zone = z;
        if (resolve)
            pz.buffer = resolve(z.path);
        if (!pz.buffer)
            continue;

        double ratio = 1.0;
        // A zone stored at 44100 with a buffer at 48000 moves frame 44100 to 48000; an unknown
        // rate (0) leaves positions as they are.
        if (z.sampleRate > 0.0 && std::abs(pz.buffer->rate - z.sampleRate) > 1e-6)
            ratio = pz.buffer->rate / z.sampleRate;
        const int64_t start = scaledPosition(z.start, ratio);
        const int64_t end = scaledPosition(z.end, ratio);
        const int64_t loopStart = scaledPosition(z.loopStart, ratio);
        const int64_t loopEnd = scaledPosition(z.loopEnd, ratio);
        const int64_t skip = scaledPosition(z.skip, ratio);
        const int64_t releaseStart = scaledPosition(z.releaseStart, ratio);
        const int64_t releaseEnd = scaledPosition(z.releaseEnd, ratio);

        const int64_t frames = std::max<int64_t>(pz.buffer->frames(), 0);
        int64_t s0 = start < 0 ? 0 : std::min(start, frames);
        int64_t e0 = (end < 0 || end > frames) ? frames : end;
        // An empty or inverted region becomes one frame: with 1000 frames, start 1200 gives
        // 999..1000. Only an empty buffer leaves 0..0.
        if (e0 <= s0) {
            s0 = frames < 2 ? 0 : std::min(s0, frames - 1);
            e0 = std::min(frames, s0 + 1);
        }
        pz.start = s0;
        pz.end = e0;
        pz.loopStart = loopStart < s0 ? s0 : (loopStart > e0 ? e0 : loopStart);
        pz.loopEnd = loopEnd < 0 ? e0 : std::clamp(loopEnd, s0, e0);
        // An inverted loop has a negative length here, so it is switched off too.
        pz.loopMode = pz.loopEnd - pz.loopStart >= 16 ? static_cast<int32_t>(z.loopMode) : 0;
        pz.skip = std::max<int64_t>(skip, 0);
        // Bounded by the whole sample, not by start and end, so a release tail may lie beyond the
        // played region. Under 16 frames, both fields stay -1.
        if (z.releaseStart >= 0) {
            const int64_t rs = std::clamp<int64_t>(releaseStart, 0, frames);
            const int64_t re = releaseEnd < 0 ? frames : std::clamp<int64_t>(releaseEnd, 0, frames);
            if (re - rs >= 16) {
                pz.releaseStart = rs;
                pz.releaseEnd = re;
            }
        }
    }
    return out;
}

} // namespace ysampler
