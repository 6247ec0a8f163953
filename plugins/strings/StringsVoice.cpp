// The strings instrument's audio thread: events into the engines, the
// engines into the block, then tone, width and room.
#include "StringsPlugin.h"

#include "FloatModeGuard.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>

namespace ystrings {

namespace {

constexpr float kRoomSize = 0.45f;
constexpr float kRoomDamp = 0.5f;
constexpr double kRoomScale = 0.5; // a hall's delays at half length: a small room
constexpr double kRoomPredelay = 0.012;
constexpr double kRoomToneHz = 6000.0;

bool sustainedArticulation(int a)
{
    return a == 0 || a == 1;
}

} // namespace

void StringsPlugin::prepare(double rate, int maxBlockSize)
{
    sampleRate = zdpdsp::preparedRate(rate);
    maxBlock = std::clamp(maxBlockSize, 32, 8192);
    for (auto& e : engines)
        e.prepare(sampleRate, maxBlock);
    scratchL.assign(size_t(maxBlock), 0.0f);
    scratchR.assign(size_t(maxBlock), 0.0f);
    roomL.assign(size_t(maxBlock), 0.0f);
    spareLeft.assign(size_t(maxBlock), 0.0f);
    roomR.assign(size_t(maxBlock), 0.0f);
    room.prepare(sampleRate, kRoomScale, kRoomPredelay);
    room.setSize(kRoomSize);
    room.setDamp(kRoomDamp);
    room.setPredelay(kRoomPredelay);
    room.setTone(kRoomToneHz);
    for (auto& shelf : tone)
        shelf.reset();
    lastToneDb = 1e9f;
}

// A host resets between takes: nothing of the last one, neither its notes nor
// the room's tail nor the tone shelf's memory, may sound into the next.
void StringsPlugin::reset()
{
    for (auto& e : engines)
        e.silence();
    room.clear();
    for (auto& shelf : tone)
        shelf.reset();
    eventCount = 0;
    clearHeld();
}

uint32_t StringsPlugin::sectionsFor(int key) const
{
    const int mode = sectionMode.load(std::memory_order_relaxed);
    const auto inRange = [key](const SectionRange& r) {
        return r.lo.load(std::memory_order_relaxed) <= key && key <= r.hi.load(std::memory_order_relaxed);
    };
    if (mode == 0) {
        uint32_t bits = 0;
        for (int s = 0; s < 4; ++s) {
            const SectionRange& r = sectionRanges[size_t(s)];
            if (inRange(r) && r.splitLo.load(std::memory_order_relaxed) <= key &&
                key <= r.splitHi.load(std::memory_order_relaxed))
                bits |= 1u << s;
        }
        return bits;
    }
    if (mode >= 1 && mode <= 5)
        return inRange(sectionRanges[size_t(mode - 1)]) ? 1u << (mode - 1) : 0u;
    return 0;
}

void StringsPlugin::applyLiveParams()
{
    const bool legato = params[kLegato] >= 0.5f;
    for (int e = 0; e < kEngines; ++e) {
        const int s = e / kArticulations;
        const bool sustained = sustainedArticulation(e % kArticulations);
        ysampler::LiveParams p;
        p.mode = 0;
        p.voiceMode = sustained && legato ? 2 : 0;
        p.maxVoices = 32;
        p.glideMs = 0.0f;
        p.outputDb = params[kFirstLevel + uint32_t(s)] + params[kVolume];
        p.velocityAmount = sustained ? 0.25f : 0.75f;
        p.velocityCurve = 0;
        p.pitchSemitones = bendSemitones;
        p.fineCents = 0.0f;
        p.matchTempo = false;
        p.sourceBpm = 0.0;
        p.hostTempo = 0.0;
        p.amp = {1.0f, 1.0f, 1.0f, sustained ? 150.0f : 40.0f + 560.0f * params[kRelease]};
        p.filterOn = false;
        p.filterType = 0;
        p.filterSlope = 24;
        p.cutoffHz = 20000.0f;
        p.resonance = 0.0f;
        p.filterEnvOctaves = 0.0f;
        p.keyTracking = 0.0f;
        p.velocityToCutoff = 0.0f;
        p.drive = 0.0f;
        p.filterEnv = {2.0f, 300.0f, 1.0f, 120.0f};
        p.pitchEnvSemitones = 0.0f;
        p.pitchEnv = {0.0f, 200.0f, 0.0f, 100.0f};
        p.chopPlays = 0;
        p.edgeFadeMs = 3.0f;
        p.layerOverride = std::clamp(dynamics, 0.0f, 1.0f);
        p.layerSmoothingMs = 30.0f;
        p.expressionEnabled = true;
        p.legatoCrossfadeMs = 140.0f - 90.0f * params[kLegatoSpeed];
        p.coarseKernels = true;
        engines[size_t(e)].setLiveParams(p);
    }
    uiArticulation = articulation;
    uiDynamics = dynamics;
}

void StringsPlugin::applyEvent(const Ev& ev)
{
    switch (ev.type) {
    case 0: {
        const int key = ev.number;
        if (key >= 12 && key <= 15) {
            articulation = uiArticulation = key - 12;
            requestMask.fetch_or(requestBits(articulation, sectionMode.load(std::memory_order_relaxed)));
            return;
        }
        if (key < 0 || key > 127)
            return;
        const uint32_t sections = sectionsFor(key);
        const float velocity = std::isfinite(ev.value) ? ev.value : 0.0f;
        const int v = int(std::clamp(std::round(double(velocity) * 127.0), 1.0, 127.0));
        const int a = articulation;
        for (int s = 0; s < kSections; ++s) {
            const int e = s * kArticulations + a;
            if ((sections >> s & 1u) == 0 || loaded[size_t(e)].load(std::memory_order_relaxed) == 0)
                continue;
            float f = 0.0f;
            if (sustainedArticulation(a)) {
                f = (0.3f + 0.7f * velocity) * params[kAttack];
                if (params[kLegato] >= 0.5f && heldCount[size_t(s)] > 0)
                    f = std::max(f, 0.4f + 0.6f * params[kLegatoSpeed]);
            }
            // A repeated key replaces its sounding note, so one note-off ends
            // it. A legato engine keeps one entry per key by itself.
            int8_t& entry = noteArticulation[size_t(key)][size_t(s)];
            if (entry >= 0 && (entry != a || engines[size_t(e)].live.voiceMode == 0))
                engines[size_t(s * kArticulations + entry)].noteOff(key);
            engines[size_t(e)].noteOn(key, v, std::clamp(f, 0.0f, 1.0f));
            heldNotes[size_t(s)][size_t(key / 64)].fetch_or(uint64_t(1) << (key % 64));
            recentNotes[size_t(s)][size_t(recentCount[size_t(s)] % 3)] = key;
            ++recentCount[size_t(s)];
            if (entry == -1)
                ++heldCount[size_t(s)];
            entry = int8_t(a);
        }
        return;
    }
    case 1: {
        const int key = ev.number;
        if (key < 0 || key > 127)
            return;
        for (int s = 0; s < kSections; ++s) {
            int8_t& entry = noteArticulation[size_t(key)][size_t(s)];
            if (entry < 0)
                continue;
            engines[size_t(s * kArticulations + entry)].noteOff(key);
            heldNotes[size_t(s)][size_t(key / 64)].fetch_and(~(uint64_t(1) << (key % 64)));
            entry = -1;
            heldCount[size_t(s)] = std::max(0, heldCount[size_t(s)] - 1);
        }
        return;
    }
    case 2:
        // Bend and dynamics act at their frame, not at the next block.
        if (std::isfinite(ev.value)) {
            bendSemitones = ev.value;
            applyLiveParams();
        }
        return;
    case 3: {
        const int n = int(ev.value);
        if (ev.number == 1) {
            dynamics = float(n) / 127.0f;
            applyLiveParams();
            return;
        }
        for (auto& e : engines)
            e.controlChange(ev.number, n);
        if (ev.number == 120 || ev.number == 123)
            clearHeld();
        return;
    }
    default:
        return;
    }
}

void StringsPlugin::renderInto(float* left, float* right, int start, int count)
{
    for (int at = start; at < start + count; at += maxBlock) {
        const int n = std::min(maxBlock, start + count - at);
        for (auto& engine : engines) {
            if (engine.idle())
                continue;
            engine.render(scratchL.data(), scratchR.data(), n);
            for (int i = 0; i < n; ++i)
                left[at + i] += scratchL[size_t(i)];
            if (right)
                for (int i = 0; i < n; ++i)
                    right[at + i] += scratchR[size_t(i)];
        }
    }
}

void StringsPlugin::postProcess(float* left, float* right, int frames)
{
    const double g = 4.0 * double(params[kTone]);
    if (std::fabs(g - double(lastToneDb)) > 0.001) {
        // Q 0.707 (a shelf slope of 1): the steepest shelf without a bump.
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighShelf, 3000.0, g, 0.707, sampleRate, tone[0].coeffs);
        tone[1].coeffs = tone[0].coeffs;
        lastToneDb = float(g);
    }
    if (std::fabs(g) > 0.001) {
        for (int i = 0; i < frames; ++i)
            left[i] = tone[0].process(left[i]);
        if (right)
            for (int i = 0; i < frames; ++i)
                right[i] = tone[1].process(right[i]);
    }
    const float w = params[kWidth];
    if (w != 1.0f && right)
        for (int i = 0; i < frames; ++i) {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f * w;
            left[i] = mid + side;
            right[i] = mid - side;
        }
    const float send = params[kRoom];
    if (send > 0.0f)
        for (int at = 0; at < frames; at += maxBlock) {
            const int n = std::min(maxBlock, frames - at);
            room.process(left + at, right ? right + at : left + at, roomL.data(), roomR.data(), unsigned(n));
            for (int i = 0; i < n; ++i)
                left[at + i] += send * roomL[size_t(i)];
            if (right)
                for (int i = 0; i < n; ++i)
                    right[at + i] += send * roomR[size_t(i)];
        }
}

void StringsPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!out || frames <= 0)
        return;
    if (!out[0]) {
        // Only a right channel: it still gets the stereo block's right side,
        // rendered through a spare left channel a chunk at a time.
        if (!out[1])
            return;
        for (int at = 0; at < frames; at += maxBlock) {
            float* const chunk[2] = {spareLeft.data(), out[1] + at};
            process(in, chunk, std::min(maxBlock, frames - at));
        }
        return;
    }
    const ondrel::zdp::FloatModeGuard floatMode;
    float* left = out[0];
    float* right = out[1] && out[1] != out[0] ? out[1] : nullptr;
    std::fill(left, left + frames, 0.0f);
    if (right)
        std::fill(right, right + frames, 0.0f);

    if (params[kDynamics] != lastDynamicsParam) {
        lastDynamicsParam = params[kDynamics];
        dynamics = params[kDynamics];
    }
    const int a = std::clamp(int(params[kArticulation] + 0.5f), 0, kArticulations - 1);
    if (a != lastArticulationParam) {
        lastArticulationParam = a;
        articulation = a;
    }
    applyLiveParams();

    int p = 0;
    for (int i = 0; i < eventCount; ++i) {
        const Ev& ev = events[size_t(i)];
        const int t = std::clamp(ev.offset, 0, frames);
        if (t > p) {
            renderInto(left, right, p, t - p);
            p = t;
        }
        applyEvent(ev);
    }
    eventCount = 0;
    if (p < frames)
        renderInto(left, right, p, frames - p);
    postProcess(left, right, frames);
}

} // namespace ystrings
