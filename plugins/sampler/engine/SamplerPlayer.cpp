/*
 * Renders sampler voices, taking each from its start on a zone through to its end and adding it to
 * a stereo mix. startPlayer resets a player slot completely, and rendering then goes through the
 * sound in sub-blocks: beginRun gathers what holds for one call, walkSubBlock fixes the read
 * positions, readSubBlock fetches the samples, and finishSubBlock blends, filters, scales and
 * mixes them. That order matters, because every stage reads arrays the previous one left in the
 * Run. Pitch, speed, filter coefficients and layer targets change only in startCell, at the start
 * of a cell. Cells are counted in the player, so they can span several render calls.
 */
#include "SamplerEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ysampler {

namespace {

// Shortest envelope segment. Zero or negative times are raised to it as well, so the divisions by
// segment length in segmentCoef stay finite; at 48000 Hz it is 2.4 frames.
constexpr float kMinSegmentMs = 0.05f;
// 1/1001 in single precision: the decay and release targets overshoot by a
// thousandth so each segment lands after exactly its length.
constexpr float kTargetRatio = 1.0f / 1001.0f;

float sanitiseMs(float ms)
{
    return ms > kMinSegmentMs ? ms : kMinSegmentMs; // NaN lands on the floor
}

float clamp01(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN lands on 0
}

float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// Per-frame factor that shrinks the distance to a target down to ratio of itself in ms
// milliseconds: multiplying n times by ratio^(1/n) gives ratio. For example, 1000 ms at 48000 Hz
// has n = 48000. A segment of one frame or less uses ratio itself and so finishes in a single
// step.
double segmentCoef(double ratio, float ms, double rate, bool atLeastOne)
{
    const double n = double(ms) * 0.001 * rate;
    if (atLeastOne)
        return std::pow(ratio, 1.0 / std::max(n, 1.0));
    return n > 1.0 ? std::pow(ratio, 1.0 / n) : ratio;
}

// Table curve: dB along (10, -37.6), (32, -25), (64, -15.03), (100, -6.25), (128, 0).
float tableVelocityGain(int v)
{
    if (v > 126)
        return 1.0f;
    // The lowest notes are linear in gain, so velocity 0 is silent. The slope reaches 0.01318 at
    // velocity 10, which is the -37.6 dB where the table begins, so the two parts meet without a
    // jump.
    if (v <= 10)
        return float(std::max(v, 0)) * 0.013182571f / 10.0f;
    struct Point {
        float v, db;
    };
    static constexpr Point kPoints[] = {{10, -37.6f}, {32, -25.0f}, {64, -15.03f}, {100, -6.25f}, {128, 0.0f}};
    // Each segment includes its upper point, so 64 falls in segment 1 and 65 in segment 2.
    // Velocity 114 uses segment 3: -6.25 + 6.25 * 14 / 28 = -3.125 dB, a gain of about 0.70.
    int seg = v < 33 ? 0 : v < 65 ? 1 : v < 101 ? 2 : 3;
    const Point a = kPoints[seg];
    const Point b = kPoints[seg + 1];
    const float db = a.db + (b.db - a.db) * (float(v) - a.v) / (b.v - a.v);
    return std::pow(10.0f, db / 20.0f);
}

// Any type other than 1 or 2 gives the low-pass, so an unknown stored value still yields a working
// filter.
int svfMode(int32_t type)
{
    return type == 1 ? zdpdsp::SvfTpt::kHighPass : type == 2 ? zdpdsp::SvfTpt::kBandPass : zdpdsp::SvfTpt::kLowPass;
}

// The filter settings in force for one zone, flattened so that the rendering code need not know
// whether they came from the zone or from the live parameters.
struct FilterView {
    bool on;
    int32_t type, slope;
    float cutoffHz, resonance, envOctaves, keyTracking, velocityToCutoff, drive;
};

// An override is all or nothing: a zone with its own filter ignores every live filter value here,
// including the on switch. The filter envelope is not part of the view; beginRun makes the same
// choice for it.
FilterView filterOf(const LiveParams& live, const Zone& z)
{
    if (z.filterOverride) {
        const FilterSettings& f = z.filter;
        return {f.on,          static_cast<int32_t>(f.type), f.slope, f.cutoffHz, f.resonance, f.envOctaves,
                f.keyTracking, f.velocityToCutoff,           f.drive};
    }
    return {live.filterOn,         live.filterType,  live.filterSlope,      live.cutoffHz, live.resonance,
            live.filterEnvOctaves, live.keyTracking, live.velocityToCutoff, live.drive};
}

// Positions past a loop's edge are folded back by modulo, so a loop shorter
// than one frame's advance (16 frames at speed 63) stays inside the loop.
void wrapForward(double& position, int32_t& direction, double ls, double le)
{
    const double len = le - ls;
    if (!(len > 0.0)) {
        position = ls;
        return;
    }
    if (direction >= 0 && position >= le)
        position = ls + std::fmod(position - ls, len);
    else if (direction < 0 && position < ls) {
        const double d = std::fmod(ls - position, len);
        // A remainder of zero would give le, which lies just outside the loop, so it maps to the
        // equivalent ls. In the 100 to 110 loop, 90 becomes 100.
        position = d == 0.0 ? ls : le - d;
    }
}

// Unfolds the bounce into a path of twice the loop length, the first half going forward and the
// second backward. In a loop from 100 to 110, a forward 113 gives u = 13, so the position becomes
// 107 going backward; a forward 125 gives u = 25 mod 20 = 5, so it becomes 105 still going
// forward.
void wrapPingPong(double& position, int32_t& direction, double ls, double le)
{
    const double len = le - ls;
    if (!(len > 0.0)) {
        position = ls;
        return;
    }
    double u;
    if (direction >= 0 && position >= le)
        u = std::fmod(position - ls, 2.0 * len);
    else if (direction < 0 && position < ls)
        u = std::fmod(ls - position, 2.0 * len);
    else
        return;
    if (u < len) {
        position = ls + u;
        direction = 1;
    } else {
        position = le - (u - len);
        direction = -1;
    }
}

using Lanes = float __attribute__((vector_size(16)));

// out[i] += x[i] * amp[i] * gain, in that order, four frames at a time.
void addScaled(float* out, const float* x, const float* amp, float gain, int count)
{
    const Lanes g = {gain, gain, gain, gain};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes o, xs, a;
        // The copies through memcpy allow buffers of any alignment; a direct vector access would
        // require 16-byte alignment.
        std::memcpy(&o, out + i, sizeof o);
        std::memcpy(&xs, x + i, sizeof xs);
        std::memcpy(&a, amp + i, sizeof a);
        o += xs * a * g;
        std::memcpy(out + i, &o, sizeof o);
    }
    for (; i < count; ++i)
        out[i] += x[i] * amp[i] * gain;
}

} // namespace

// Quarter sine wave in 257 points, built on first use. The extra last point lets interpolation
// reach u = 1 without a special case.
const std::array<float, 257>& xfade()
{
    static const std::array<float, 257> table = [] {
        std::array<float, 257> t{};
        for (int k = 0; k < 256; ++k)
            t[size_t(k)] = static_cast<float>(std::sin(double(k) * std::numbers::pi / 512.0));
        t[256] = 1.0f;
        return t;
    }();
    return table;
}

// Equal-power fade curve: the squares of xfadeAt(u) and xfadeAt(1 - u) add up to about 1, and both
// are about 0.707 at the midpoint.
float xfadeAt(float u)
{
    const std::array<float, 257>& t = xfade();
    const float p = clamp01(u) * 256.0f;
    // At u = 1 the scaled value is 256, so the index is held at 255 and the fraction becomes 1,
    // which reads the last point exactly and never past it.
    const int i = std::min(static_cast<int>(p), 255);
    return t[size_t(i)] + (t[size_t(i + 1)] - t[size_t(i)]) * (p - float(i));
}

// The coefficients depend on the rate while the times stay the same, so the update has to be
// forced; otherwise set would find nothing changed and return with the old ones.
void EnvelopeState::prepare(double rate)
{
    sampleRate = rate;
    set({attackMs, decayMs, sustain, releaseMs}, true);
}

// Turns times and sustain into coefficients and targets, leaving level and stage alone so that a
// sounding note continues from where it is. Comparing the sanitised values makes repeated calls
// with unchanged settings cheap, which beginRun relies on.
void EnvelopeState::set(const LiveEnvelope& e, bool force)
{
    const float a = sanitiseMs(e.attackMs);
    const float d = sanitiseMs(e.decayMs);
    const float s = clamp01(e.sustain);
    const float r = sanitiseMs(e.releaseMs);
    given = e;
    if (!force && a == attackMs && d == decayMs && s == sustain && r == releaseMs)
        return;
    attackMs = a;
    decayMs = d;
    sustain = s;
    releaseMs = r;
    // The attack aims at 1.3, beyond its end. From 0 the distance is 1.3, and 3/13 of that is 0.3,
    // so the level is at 1.0 after exactly the attack time, on a nearly straight curve.
    attackCoef = static_cast<float>(segmentCoef(3.0 / 13.0, a, sampleRate, false));
    decayCoef = static_cast<float>(segmentCoef(double(kTargetRatio), d, sampleRate, false));
    // The release time is measured from full level. A release that starts at 0.5 has less distance
    // to cover and reaches zero after about 90 percent of it.
    releaseCoef = static_cast<float>(segmentCoef(double(kTargetRatio), r, sampleRate, true));
    decayTarget = s - 0.001f * std::max(1.0f - s, 0.000001f);
    attackTarget = 1.3f;
    releaseTarget = -0.001f;
}

// Moves one frame on and returns the new level. Stages change as soon as their end level is
// reached or passed, and the level is then set to that exact value so no overshoot is heard.
float EnvelopeState::step()
{
    switch (stage) {
    case kAttack:
        level = attackTarget + (level - attackTarget) * attackCoef;
        if (level >= 1.0f) {
            level = 1.0f;
            stage = kDecay;
        }
        break;
    case kDecay:
        level = decayTarget + (level - decayTarget) * decayCoef;
        if (level <= sustain) {
            level = sustain;
            // A decay to practically nothing ends the envelope instead of holding it, and
            // finishSubBlock retires a player whose amplitude envelope is idle. Without this a
            // silent note would occupy its slot until released.
            stage = sustain <= 0.00001f ? kIdle : kSustain;
            if (stage == kIdle)
                level = 0.0f;
        }
        break;
    case kSustain:
        level = sustain;
        break;
    case kRelease:
        level = releaseTarget + (level - releaseTarget) * releaseCoef;
        if (level <= 0.0f) {
            level = 0.0f;
            stage = kIdle;
        }
        break;
    default:
        level = 0.0f;
        break;
    }
    return level;
}

// Runs many steps when only the final level matters. The loop stops at a steady stage, and the
// level is then refreshed from sustain because set may have changed it while the note was held.
void EnvelopeState::advanceSteps(int frames)
{
    for (int i = 0; i < frames && stage != kIdle && stage != kSustain; ++i)
        step();
    if (stage == kSustain)
        level = sustain;
    else if (stage == kIdle)
        level = 0.0f;
}

float Engine::layerWeight(const Player& p, float x)
{
    float w;
    if (x <= p.layerCentre)
        w = p.layerLow < 0.0f ? 1.0f : (x <= p.layerLow ? 0.0f : (x - p.layerLow) / (p.layerCentre - p.layerLow));
    else if (p.layerHigh > 1.0f)
        w = 1.0f;
    else
        w = x >= p.layerHigh ? 0.0f : 1.0f - (x - p.layerCentre) / (p.layerHigh - p.layerCentre);
    return p.zone->zone.layerLinear ? w : xfadeAt(w);
}

bool Engine::startPlayer(int player, const Program* program, int zoneIndex, int note, int velocity, int owner,
                         bool audition, bool loop, float glideStart, float skipFraction)
{
    // These checks come before the slot is touched, so a failed start leaves whatever was playing
    // there as it was.
    if (program == nullptr || zoneIndex < 0 || size_t(zoneIndex) >= program->zones.size())
        return false;
    const ProgramZone& z = program->zones[size_t(zoneIndex)];
    if (!z.buffer || z.end <= z.start)
        return false;
    Player& p = players[size_t(player)];

    p.active = true;
    playerSpan = std::max(playerSpan, player + 1);
    p.fading = false;
    p.fadeGain = 1.0f;
    p.fadeStep = 0.0f;
    p.released = false;
    p.audition = audition;
    p.owner = owner;
    p.program = program;
    // This points into the program's own zone list, so the program has to stay alive and unchanged
    // for as long as the player is active.
    p.zone = &z;
    p.zoneIndex = zoneIndex;
    p.note = note;
    p.chokeGroup = audition ? 0 : z.zone.chokeGroup;
    p.serial = nextSerial++;
    p.partner = -1;
    p.layered = false;
    p.layerLow = -1.0f;
    p.layerCentre = 0.0f;
    p.layerHigh = 2.0f;
    p.layerWeight = 1.0f;
    // NaN compares unequal to everything, so the first cell of a layered note is sure to compute
    // its target weight. In the same way, zero frames left in the cell makes the first sub-block
    // start a new one.
    p.layerX = std::numeric_limits<float>::quiet_NaN();
    p.cellLeft = 0;
    p.layerStep = 0.0f;
    p.releaseTail = false;
    p.tailLevel = 1.0f;
    p.equalPowerFadeIn = false;
    p.equalPowerFadeOut = false;

    const float a = clamp01(live.velocityAmount);
    if (live.velocityCurve == 1) {
        const float g = tableVelocityGain(velocity);
        p.velocityGain = a * g + (1.0f - a);
        p.velocityMod = g;
    } else {
        const float x = clamp01(float(velocity) / 127.0f);
        // The amount blends between fixed full gain and the squared velocity. At velocity 64 and
        // amount 1 the gain is about 0.25. The modulation value ignores the amount, so the cutoff
        // still follows velocity when loudness does not.
        p.velocityGain = a * x * x + (1.0f - a);
        p.velocityMod = x * x * x;
    }

    // std::clamp passes NaN through, so a gain that is not finite is replaced before it is
    // limited.
    const float gainDb = std::clamp(finiteOr(z.zone.gainDb, 0.0f), kLowestZoneGainDb, kHighestZoneGainDb);
    const float gain = std::pow(10.0f, gainDb / 20.0f);
    const float pan = finiteOr(z.zone.pan, 0.0f);
    if (pan == 0.0f) {
        p.gainLeft = p.gainRight = gain;
    } else {
        const float theta = pan < -1.0f  ? 0.0f
                            : pan > 1.0f ? std::numbers::pi_v<float> / 2.0f
                                         : (1.0f + pan) * std::numbers::pi_v<float> / 4.0f;
        // Constant-power pan scaled by the square root of 2, so that the centre has the same unit
        // gain as the shortcut above. A pan of 1 puts 1.414 times the gain on the right and
        // practically nothing on the left.
        p.gainLeft = gain * std::cos(theta) * 1.4142135f;
        p.gainRight = gain * std::sin(theta) * 1.4142135f;
    }

    p.playsToEnd = audition ? !loop : (live.mode == 1 || (live.mode == 2 && live.chopPlays == 0 && z.loopMode == 0));

    p.start = z.start;
    p.end = z.end;
    if (audition && loop) {
        p.loopMode = 1;
        p.loopStart = z.start;
        p.loopEnd = z.end;
    } else {
        p.loopMode = live.mode == 1 ? 0 : z.loopMode;
        p.loopStart = z.loopStart;
        p.loopEnd = z.loopEnd;
    }

    p.crossfadeFrames = 0.0;
    if (p.loopMode == 1) {
        const double r = z.buffer->rate;
        const double length = double(p.loopEnd - p.loopStart);
        double xf;
        if (audition)
            xf = std::min(length / 4.0, r * double(live.edgeFadeMs) / 1000.0);
        else {
            // The crossfade blends in material one loop length away, which lies before the loop
            // going forward and after it in reverse, so it can be no longer than the sound
            // available there. With the start at 0, a loop from 1000 to 5000 and 50 ms at 48000
            // Hz, the limits are 2000, 2400 and 1000, so 1000 frames are used.
            const double room = z.zone.reverse ? double(p.end - p.loopEnd) : double(p.loopStart - p.start);
            xf = std::min({length / 2.0, r * double(z.zone.crossfadeMs) / 1000.0, room});
        }
        p.crossfadeFrames = xf > 0.0 ? xf : 0.0; // NaN lands on 0
    }

    if (z.zone.reverse) {
        p.direction = -1;
        // The end is exclusive, so reverse playback begins on the last frame inside the region.
        p.position = double(p.end - 1);
    } else {
        p.direction = 1;
        p.position = double(p.start);
    }

    p.targetPitch = float(note);
    p.pitch = (glideStart >= 0.0f && live.glideMs > 0.0f) ? glideStart : float(note);
    // Semitones per output frame, always positive; startCell picks the sign. A glide from 48 to 60
    // in 100 ms at 48000 Hz gives 12 / 4800 = 0.0025. The floor of one frame avoids dividing by
    // zero when gliding is off.
    p.glideStep = std::abs(float(note) - p.pitch) / std::max(float(double(live.glideMs) * 0.001 * sampleRate), 1.0f);

    const double e = double(std::max(live.edgeFadeMs, 0.0f)) * 0.001 * sampleRate;
    // The finite check and the cap keep the conversion to int in range, since converting an
    // oversized or NaN value would be undefined.
    const int edge = std::isfinite(e) ? static_cast<int>(std::min(e, 1.0e9)) : 0;
    // A forward start on the very first frame gets no fade, which keeps its attack intact. Starts
    // elsewhere may cut into the waveform and need the ramp to avoid a click.
    p.fadeInLength = (z.zone.reverse || p.start > 0) ? edge : 0;
    p.fadeInCount = p.fadeInLength;
    p.edgeFadeFrames = float(edge);

    if (!audition && skipFraction > 0.0f && z.skip > 0 && !z.zone.reverse) {
        // Starts partway into the zone's skip distance: a skip of 1000 with fraction 0.25 starts
        // 250 frames in. The position stays a whole number, so exact reading remains possible, and
        // stays inside the region.
        const double skipped = std::floor(double(z.skip) * double(std::min(skipFraction, 1.0f)));
        p.position = std::min(double(p.start) + skipped, double(p.end - 1));
        // Starting further in lands on arbitrary waveform, so at least 4 ms of fade is applied,
        // 192 frames at 48000 Hz, even if edge fades are off.
        const int minFade = static_cast<int>(sampleRate * 0.004);
        if (p.fadeInLength < minFade) {
            p.fadeInLength = minFade;
            p.fadeInCount = minFade;
        }
    }

    // Auditions use a fixed, nearly square envelope and are skipped when beginRun refreshes the
    // amplitude settings, so live envelope edits do not colour them.
    if (audition)
        p.ampEnv.set(LiveEnvelope{0.05f, 1000.0f, 1.0f, 5.0f});
    else
        p.ampEnv.set(z.zone.ampOverride ? toLive(z.zone.amp) : live.amp);
    p.filterEnv.set(live.filterEnv);
    p.pitchEnv.set(live.pitchEnv);
    p.ampEnv.start();
    p.filterEnv.start();
    p.pitchEnv.start();

    for (zdpdsp::SvfTpt& s : p.filterStages)
        s.reset();
    // Speed zero means none has been chosen yet. Real speeds are at least 1/64, so the first cell
    // always sees a change and sets up the level, the kernel and the exact flag.
    p.speed = 0.0;
    p.exact = false;
    lastPitch = float(note);

    chokeOthers(p.chokeGroup, player);
    return true;
}

// Prepares what stays constant for one render call. Setting the envelopes again here lets edited
// parameters reach notes that are already sounding.
void Engine::beginRun(Player& p, Run& run)
{
    const ProgramZone& z = *p.zone;
    run.p = &p;
    run.filterOn = filterOf(live, z.zone).on;
    run.rateRatio = z.buffer->rate / sampleRate;
    if (!(live.fineCents == tuneCents && live.pitchSemitones == tuneSemitones)) {
        tuneCents = live.fineCents;
        tuneSemitones = live.pitchSemitones;
        tuneRatio = std::exp2((double(live.fineCents) * 0.01 + double(live.pitchSemitones)) / 12.0);
    }
    // Tempo matching replaces the live tuning and does not add to it. A 100 BPM source in a 120
    // BPM host runs at 1.2 times the speed, and its pitch rises with it. The zone's own tuning
    // still applies in startCell.
    run.tempoRatio =
        (live.matchTempo && live.hostTempo > 0.0 && live.sourceBpm > 0.0) ? live.hostTempo / live.sourceBpm : tuneRatio;
    if (!p.audition)
        p.ampEnv.set(z.zone.ampOverride ? toLive(z.zone.amp) : live.amp);
    p.filterEnv.set(z.zone.filterOverride ? toLive(z.zone.filter.env) : live.filterEnv);
    p.pitchEnv.set(live.pitchEnv);
}

// Updates everything that moves at control rate. It has to run before the sub-block's envelopes
// advance, because it samples their levels as they stand at the cell's first frame.
void Engine::startCell(Run& run, int done)
{
    Player& p = *run.p;
    const ProgramZone& z = *p.zone;
    const SampleBuffer& buf = *z.buffer;
    const double rateRatio = run.rateRatio;
    const double tempoRatio = run.tempoRatio;
    const float maxCutoff = float(0.45 * sampleRate);

    if (p.pitch != p.targetPitch) {
        const float gap = p.targetPitch - p.pitch;
        const float move = p.glideStep * float(kSubBlock);
        // Landing exactly on the target is what ends the glide, since the test above is for
        // equality. A gap that is not finite jumps there at once.
        if (move >= std::abs(gap) || !std::isfinite(gap))
            p.pitch = p.targetPitch;
        else
            p.pitch += gap > 0.0f ? move : -move;
    }

    const double semitones = double(p.pitch - float(z.zone.root)) + double(z.zone.tuneSemitones) +
                             double(z.zone.fineCents) * 0.01 +
                             double(p.pitchEnv.level) * double(live.pitchEnvSemitones);
    // The same inputs give the same speed: a held note skips the exp2.
    if (!(semitones == p.speedFor.semitones && rateRatio == p.speedFor.rateRatio &&
          tempoRatio == p.speedFor.tempoRatio)) {
        double v = std::exp2(semitones / 12.0) * rateRatio * tempoRatio;
        // Written as a negated comparison so that NaN also ends up at the slowest speed.
        if (!(v > 1.0 / 64.0))
            v = 1.0 / 64.0;
        if (v > 63.0)
            v = 63.0;
        p.speedFor = {semitones, rateRatio, tempoRatio, v};
    }
    const double speed = p.speedFor.speed;
    if (speed != p.speed) {
        // Exact reading copies stored frames without interpolation, which needs a speed of 1 and
        // whole-number positions. Once the speed has been anything else the position may be
        // fractional, so the flag cannot come back during the note even if the speed returns to 1.
        p.exact = p.speed == 0.0 ? (speed == 1.0 && p.position == std::floor(p.position)) : (speed == 1.0 && p.exact);
        p.speed = speed;
        // Picks the level by whole octaves of speed, as positions shrink by half with each level.
        // A speed of 5 gives level 2 if there are that many, a scale of 1/4, and a remaining step
        // of 1.25.
        p.level =
            speed >= 2.0 ? std::min(int(buf.levels.size()) - 1, static_cast<int>(std::floor(std::log2(speed)))) : 0;
        p.levelScale = 1.0 / double(1 << p.level);
        const double s = p.levelScale * speed;
        if (s <= 1.0)
            p.kernelTable = 15;
        else {
            const double top = static_cast<double>(0.95f);
            const double bottom = static_cast<double>(0.475f);
            // Maps the remaining step onto tables 14 down to 0: 1.25 gives 0.6 * 15 = 9. The tiny
            // offset keeps a result meant to be whole from rounding down a table. Speeds beyond
            // the last level leave a step of 2 or more, which is held at table 0.
            p.kernelTable =
                static_cast<int>(std::clamp(std::floor((top / s - bottom) / bottom * 15.0 + 1e-9), 0.0, 15.0));
        }
    }

    if (run.filterOn) {
        const FilterView f = filterOf(live, z.zone);
        const float r = clamp01(f.resonance);
        // Resonance 0 gives a damping of 2 and resonance 1 gives 0.04. The square concentrates the
        // strong peaks in the upper part of the range.
        const float damping = std::max(0.02f, 1.0f / (r * r * 24.5f + 0.5f));
        const int mode = svfMode(f.type);
        const bool twoStages = f.slope == 24;
        // All modulation adds up in octaves before the exponential. With key tracking at 1, note
        // 72 adds one octave, so a 1000 Hz cutoff becomes 2000 Hz.
        const float octaves = f.velocityToCutoff * p.velocityMod + p.filterEnv.level * f.envOctaves +
                              float(p.note - 60) * f.keyTracking / 12.0f;
        float fc = f.cutoffHz * std::exp2(octaves);
        fc = std::max(20.0f, std::min(fc, maxCutoff)); // NaN lands on 20 Hz
        const int used = twoStages ? 4 : 2;
        for (int s = 0; s < used; ++s) {
            zdpdsp::SvfTpt& st = p.filterStages[size_t(s)];
            // The tangent below has a pole at half the sample rate, so the frequency is kept at
            // 0.45 of it or lower, judged by the rate the stage itself uses.
            const float fcs = std::max(20.0f, std::min(fc, float(0.45 * st.sampleRate)));
            const float g = static_cast<float>(std::tan(std::numbers::pi * double(fcs) / st.sampleRate));
            // Even stages are left and odd ones right. With a slope of 24 the first pair gets a
            // fixed, nearly flat damping and only the second pair carries the resonance, so the
            // peak is not applied twice.
            const float k = (s < 2 && twoStages) ? 1.4145924f : damping;
            st.mode = mode;
            st.setCoefficients(g, k);
        }
    }

    p.layerStep = 0.0f;
    if (p.layered) {
        const float x = clamp01(layerSteady ? layerValue : layerTrack[size_t(done)]);
        if (!(x == p.layerX)) {
            p.layerX = x;
            p.layerTarget = layerWeight(p, x);
        }
        // Spreads the change over a full cell so the weight moves per frame without steps.
        // finishSubBlock applies it and stores the weight it reached.
        p.layerStep = (p.layerTarget - p.layerWeight) / float(kSubBlock);
    }

    // A forward loop's kernel reaches past the loop only near its edges: a
    // cell that stays clear of them reads like an unlooped one.
    const double scale = p.levelScale;
    const double loopStart = double(p.loopStart);
    const double loopEnd = double(p.loopEnd);
    // Measured for a whole cell plus one frame, even if the host's block ends sooner, because the
    // flag is kept until the next cell starts.
    const double reach = (double(kSubBlock) + 1.0) * p.speed;
    p.cellClear = p.loopMode == 1 && (p.direction > 0 ? (p.position + reach) * scale + 34.0 < loopEnd * scale - 1.0
                                                      : (p.position - reach) * scale - 33.0 > loopStart * scale + 1.0 &&
                                                            p.position * scale + 34.0 < loopEnd * scale - 1.0);
}

// Fixes the positions for the next stretch of frames, up to the end of the cell or the block, and
// moves the player past them. When lead is given, it must already have walked the same stretch.
[[gnu::always_inline]] inline void Engine::walkSubBlock(Run& run, int done, int frames, const Run* lead)
{
    Player& p = *run.p;
    const ProgramZone& z = *p.zone;
    const SampleBuffer& buf = *z.buffer;
    const double loopStart = double(p.loopStart);
    const double loopEnd = double(p.loopEnd);
    // Control values change only where the player's own cell starts, so
    // the way the host cuts its blocks leaves the sound as it is.
    const bool cellStarts = p.cellLeft <= 0;
    // With cells of 16 frames and host blocks of 10, the stretches are 10, then 6 to finish the
    // cell, then 4 of a new one. Control values therefore change on the same frames however the
    // blocks are cut.
    const int L = std::min(cellStarts ? kSubBlock : int(p.cellLeft), frames - done);
    run.frames = L;
    if (cellStarts) {
        p.cellLeft = kSubBlock;
        startCell(run, done);
    }
    p.cellLeft -= L;

    p.filterEnv.advance(L);
    p.pitchEnv.advance(L);

    const double speedNow = p.speed;
    const double scale = p.levelScale;
    run.cursor = buf.cursor(p.level, p.kernelTable, live.coarseKernels);

    // The sub-block's positions come first, so its reads run as one batch
    // and the per-frame gains below keep their state in registers. Each
    // position is scaled to the level as it is stored: reading the stored
    // positions back at once would wait on the stores.
    double* positions = run.positions;
    double* scaled = run.scaled;
    int32_t* directions = run.directions;
    int count = L;
    bool endsAfter = false;
    run.from = p.position;
    run.fromDirection = p.direction;
    run.copied = false;
    const Player* q = lead != nullptr ? lead->p : nullptr;
    // The lead's player has already moved on, so the comparison uses the start position kept in
    // its Run. Every value the walk depends on has to match, or the two would drift apart.
    if (q != nullptr && lead->from == p.position && lead->fromDirection == p.direction && lead->frames == L &&
        q->speed == speedNow && q->loopMode == p.loopMode && q->loopStart == p.loopStart && q->loopEnd == p.loopEnd &&
        q->start == p.start && q->end == p.end) {
        // The lead walked from here at this speed over the same region: the
        // same positions, without walking them again.
        count = lead->count;
        endsAfter = lead->endsAfter;
        std::copy(lead->positions, lead->positions + count, positions);
        std::copy(lead->directions, lead->directions + count, directions);
        if (q->levelScale == scale)
            std::copy(lead->scaled, lead->scaled + count, scaled);
        else
            for (int i = 0; i < count; ++i)
                scaled[i] = positions[i] * scale;
        // Taking over the lead's final position and direction is what moves this player past the
        // stretch; without it the same frames would be read again.
        p.position = q->position;
        p.direction = q->direction;
        run.copied = true;
    } else {
        double position = p.position;
        int32_t direction = p.direction;
        // One loop per loop mode, so the walk tests no mode per frame;
        // step answers false when the region has ended.
        auto walk = [&](auto step) {
            // The position is stored before it advances, so the frame just ahead of the end still
            // sounds. With end 100, position 98 and speed 1.5, the frames at 98 and 99.5 are kept
            // and 101 ends the walk with a count of 2.
            for (int i = 0; i < L; ++i) {
                positions[i] = position;
                scaled[i] = position * scale;
                directions[i] = direction;
                position += double(direction) * speedNow;
                if (!step()) {
                    count = i + 1;
                    endsAfter = true;
                    return;
                }
            }
        };
        if (p.loopMode == 2)
            walk([&] {
                wrapPingPong(position, direction, loopStart, loopEnd);
                return true;
            });
        else if (p.loopMode == 1)
            walk([&] {
                wrapForward(position, direction, loopStart, loopEnd);
                return true;
            });
        else {
            const double start = double(p.start), end = double(p.end);
            walk([&] { return !((direction > 0 && position >= end) || (direction < 0 && position < start)); });
        }
        p.position = position;
        p.direction = direction;
    }
    run.count = count;
    run.endsAfter = endsAfter;
    // The batch reader knows nothing of loop edges, so a forward loop may use it only in cells
    // that stay clear of them. Exact reads bypass the kernel altogether.
    run.batch = !p.exact && (p.loopMode != 1 || p.cellClear);
}

// Reads one stereo frame at a position in level 0 frames and scales it itself. Besides the
// unbatched case, it serves the second read of a loop crossfade.
void Engine::readOne(const Run& run, double pos, int32_t direction, float& l, float& rr) const
{
    const Player& p = *run.p;
    const SampleBuffer& buf = *p.zone->buffer;
    if (p.exact) {
        const SampleBuffer::Level& level0 = buf.levels.front();
        const double t = std::trunc(pos);
        // Stored frames are offset by the padding at the front of each channel. Positions outside
        // the sound give silence, and a mono sound feeds its left channel to both sides.
        if (t >= 0.0 && t < double(level0.frames)) {
            const size_t idx = size_t(t) + SampleBuffer::kPad;
            l = level0.left[idx];
            rr = buf.channels == 2 ? level0.right[idx] : l;
        } else {
            l = rr = 0.0f;
        }
        return;
    }
    const double scale = p.levelScale;
    if (p.loopMode == 1)
        buf.readLooped(p.level, pos * scale, p.kernelTable, double(p.loopStart) * scale, double(p.loopEnd) * scale,
                       direction, l, rr);
    else
        run.cursor.read(pos * scale, l, rr);
}

[[gnu::always_inline]] inline void Engine::readSubBlock(Run& run) const
{
    if (run.batch)
        run.cursor.readMany(run.scaled, run.count, run.readL, run.readR);
    else
        for (int i = 0; i < run.count; ++i)
            readOne(run, run.positions[i], run.directions[i], run.readL[i], run.readR[i]);
}

// Turns the raw reads into finished sound: loop crossfade, then drive and filter, then gains.
// Returns false and frees the player when the fade, the envelope or the region has ended. It adds
// to the output, so the buffers must hold valid audio beforehand.
[[gnu::always_inline]] inline bool Engine::finishSubBlock(Run& run, float* left, float* right, int done)
{
    Player& p = *run.p;
    const ProgramZone& z = *p.zone;
    const double loopStart = double(p.loopStart);
    const double loopEnd = double(p.loopEnd);
    const double loopLength = loopEnd - loopStart;
    const double speedNow = p.speed;
    const double* positions = run.positions;
    const int32_t* directions = run.directions;
    const int count = run.count;
    const bool endsAfter = run.endsAfter;
    const float layerStep = p.layerStep;
    float* readL = run.readL;
    float* readR = run.readR;

    if (p.loopMode == 1 && p.crossfadeFrames > 0.0) {
        for (int i = 0; i < count; ++i) {
            const double pos = positions[i];
            double other = -1.0, m = 0.0;
            bool blend = false;
            // With a loop from 1000 to 5000 and a crossfade of 1000, position 4500 is blended with
            // 500 at m = 0.5, about 0.707 each. Near 5000 only the sound just before 1000 is left,
            // so wrapping to the loop start continues it without a jump.
            if (directions[i] > 0 && pos >= loopEnd - p.crossfadeFrames) {
                other = pos - loopLength;
                m = (pos - (loopEnd - p.crossfadeFrames)) / p.crossfadeFrames;
                blend = true;
            } else if (directions[i] < 0 && pos < loopStart + p.crossfadeFrames) {
                other = pos + loopLength;
                m = (loopStart + p.crossfadeFrames - pos) / p.crossfadeFrames;
                blend = true;
            }
            if (blend) {
                float ol, orr;
                readOne(run, other, directions[i], ol, orr);
                const float own = xfadeAt(float(1.0 - m));
                const float oth = xfadeAt(float(m));
                readL[i] = readL[i] * own + ol * oth;
                readR[i] = readR[i] * own + orr * oth;
            }
        }
    }

    if (run.filterOn) {
        const FilterView f = filterOf(live, z.zone);
        const float drive = f.drive;
        const float D = drive < 0.0f ? 1.0f : 1.0f + 7.0f * std::min(drive, 1.0f);
        // Drive raises the input by up to 8 times; dividing by the square root of that takes back
        // part of the loudness, leaving quiet signals about 2.8 times louder at full drive.
        const float driveNorm = 1.0f / std::sqrt(D);
        const bool twoStages = f.slope == 24;
        auto shape = [&](float x) {
            const float u = x * D;
            // A rational approximation of tanh. At u = 3 it equals 3 * 36 / 108 = 1, so it joins
            // the limits without a step.
            const float y = u > 3.0f ? 1.0f : u < -3.0f ? -1.0f : u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
            return y * driveNorm;
        };
        std::array<zdpdsp::SvfTpt, 4> stages = p.filterStages;
        for (int i = 0; i < count; ++i) {
            float l = readL[i], rr = readR[i];
            if (drive > 0.0f) {
                l = shape(l);
                rr = shape(rr);
            }
            l = stages[0].process(l);
            rr = stages[1].process(rr);
            if (twoStages) {
                l = stages[2].process(l);
                rr = stages[3].process(rr);
            }
            readL[i] = l;
            readR[i] = rr;
        }
        // The stages carry the filter's memory, so the working copies have to be stored back or
        // the next sub-block would start from stale state and click.
        p.filterStages = stages;
    }

    // Amplitudes first, on local copies (the compiler cannot know that the
    // output buffers alias nothing of the player), then the sub-block is
    // added in four lanes.
    EnvelopeState ampEnv = p.ampEnv;
    float fadeGain = p.fadeGain;
    int32_t fadeInCount = p.fadeInCount;
    float weight = p.layerWeight;
    const bool releaseTail = p.releaseTail;
    const bool fading = p.fading;
    const bool layered = p.layered;
    const bool edgeFade = p.loopMode == 0 && p.edgeFadeFrames > 0.0f;
    const float velocityGain = p.velocityGain;
    const float tailLevel = p.tailLevel, fadeStep = p.fadeStep, edgeFadeFrames = p.edgeFadeFrames;
    const float fadeInLength = float(p.fadeInLength);
    const bool equalPowerIn = p.equalPowerFadeIn, equalPowerOut = p.equalPowerFadeOut;
    float amps[kSubBlock];
    int written = count;
    bool ended = false;
    // Every condition here rules out something that changes per frame in the general loop below. A
    // new per-frame gain has to be added to both.
    if (!releaseTail && ampEnv.stage == EnvelopeState::kSustain && !fading && fadeInCount <= 0 && !edgeFade) {
        // A held note: every step of the envelope gives the sustain level,
        // so only a layer's weight still moves.
        ampEnv.level = ampEnv.sustain;
        const float held = ampEnv.sustain * velocityGain;
        // A weight the step no longer moves (a held layer control) stays
        // put through every frame: the same amplitudes without the chain of
        // additions.
        if (layered && weight + layerStep != weight)
            for (int i = 0; i < count; ++i) {
                weight += layerStep;
                amps[i] = held * weight;
            }
        else
            std::fill(amps, amps + count, layered ? held * weight : held);
    } else {
        for (int i = 0; i < count; ++i) {
            // A release tail holds a fixed level and never steps the envelope, so it ends only by
            // fading out or by running out of sound.
            float amp = (releaseTail ? tailLevel : ampEnv.step()) * velocityGain;

            if (fading) {
                fadeGain -= fadeStep;
                if (fadeGain <= 0.0f) {
                    // The frame on which the fade reaches zero is not written, so the count stops
                    // before it. An envelope that turns idle does include its last frame, whose
                    // level is zero.
                    written = i;
                    ended = true;
                    break;
                }
                amp *= equalPowerOut ? xfadeAt(std::min(fadeGain, 1.0f)) : fadeGain;
            }

            if (fadeInCount > 0) {
                // The first frame gets gain 0 and full gain follows the last one: a length of 4
                // gives 0, 0.25, 0.5 and 0.75.
                const float fin = 1.0f - float(fadeInCount) / fadeInLength;
                amp *= equalPowerIn ? xfadeAt(fin) : fin;
                --fadeInCount;
            }

            if (layered) {
                weight += layerStep;
                amp *= weight;
            }

            if (edgeFade) {
                const double pos = positions[i];
                // Distance to the end of the region in output frames, so the fade lasts equally
                // long at any speed. At speed 2, 100 stored frames before the end are 50 output
                // frames; with an edge of 200 the gain is 0.25.
                const double d = (directions[i] > 0 ? double(p.end) - pos : pos - double(p.start)) / speedNow;
                if (double(edgeFadeFrames) > d)
                    amp *= float(std::max(d, 0.0)) / edgeFadeFrames;
            }
            amps[i] = amp;

            if (!releaseTail && ampEnv.stage == EnvelopeState::kIdle) {
                written = i + 1;
                ended = true;
                break;
            }
        }
    }
    addScaled(left + done, readL, amps, p.gainLeft, written);
    addScaled(right + done, readR, amps, p.gainRight, written);
    p.ampEnv = ampEnv;
    p.fadeGain = fadeGain;
    p.fadeInCount = fadeInCount;
    p.layerWeight = weight;
    if (ended || endsAfter) {
        p.active = false;
        return false;
    }
    return true;
}

bool Engine::renderPlayer(Player& p, float* left, float* right, int frames)
{
    Run run;
    beginRun(p, run);
    // The step length is whatever walkSubBlock chose, which is at least one frame, so the loop
    // always moves forward.
    for (int done = 0; done < frames; done += run.frames) {
        walkSubBlock(run, done, frames, nullptr);
        readSubBlock(run);
        if (!finishSubBlock(run, left, right, done))
            return false;
    }
    return p.active;
}

// Renders two players in step so that matching positions are computed, and where possible read,
// only once. Either may end first; the other then carries on alone.
void Engine::renderPair(Player& p, Player& q, float* left, float* right, int frames)
{
    // Partners start together and so share their cells; should they not,
    // each renders alone, which adds the same frames in the same order.
    if (p.cellLeft != q.cellLeft) {
        renderPlayer(p, left, right, frames);
        renderPlayer(q, left, right, frames);
        return;
    }
    Run a, b;
    beginRun(p, a);
    beginRun(q, b);
    bool runA = true, runB = true;
    for (int done = 0; done < frames && (runA || runB);) {
        if (runA)
            walkSubBlock(a, done, frames, nullptr);
        // Once the first player has ended, its Run no longer describes the current stretch, so the
        // second one walks without a lead.
        if (runB)
            walkSubBlock(b, done, frames, runA ? &a : nullptr);
        // Positions copied from the lead and scaled alike are the same.
        if (runA && runB && a.batch && b.batch && a.count == b.count &&
            ((b.copied && p.levelScale == q.levelScale) ||
             std::memcmp(a.scaled, b.scaled, sizeof(double) * size_t(a.count)) == 0)) {
            // One pass reads both sounds, which is valid only when their scaled positions are
            // identical bit for bit. Each keeps its own cursor, so they may use different buffers.
            SampleBuffer::readPair(a.cursor, b.cursor, a.scaled, a.count, a.readL, a.readR, b.readL, b.readR);
        } else {
            if (runA)
                readSubBlock(a);
            if (runB)
                readSubBlock(b);
        }
        // Equal cell counts at the start make both stretches the same length, so either one can
        // advance the loop. The value is taken before finishing, which may clear the flags.
        const int step = runA ? a.frames : b.frames;
        if (runA)
            runA = finishSubBlock(a, left, right, done);
        if (runB)
            runB = finishSubBlock(b, left, right, done);
        done += step;
    }
}

} // namespace ysampler
