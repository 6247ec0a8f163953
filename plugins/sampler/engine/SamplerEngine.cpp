/*
 * Turns notes, controllers and audition commands into stereo audio by running a fixed pool of
 * players over the zones of the current program. The editing side hands over programs through an
 * atomic pointer and auditions through a ring of commands; setLiveParams picks up both, and render
 * looks for a new program again. A note takes an allocator voice, or in the mono modes a place in
 * a list of held keys, and startNote starts players that are tied to it by their owner. Render
 * mixes the players, applies the gains, frees voices left without a player, then publishes
 * playheads and the oldest program generation in use. That generation tells the editing side which
 * programs it may delete.
 */
#include "SamplerEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ysampler {

namespace {

constexpr int kMaxVoices = zdpdsp::VoiceAllocator::kMaxVoices;

int clampVoices(int n)
{
    return std::clamp(n, 1, kMaxVoices);
}

// Maps 0..127 to 0..1, so 64 gives about 0.504; values outside that range are clamped.
float controllerValue(int value)
{
    return std::clamp(float(value) / 127.0f, 0.0f, 1.0f);
}

} // namespace

Engine::Engine()
    : live(LiveParams::fromState(State{})), players(std::make_unique<Player[]>(kPlayers)),
      playheadSlots(std::make_unique<PlayheadSlot[]>(kPlayers))
{
    // The shared tables are built here, never first on the audio thread.
    SincTable::get();
    xfade();
    allocator.setVoiceCount(voices);
    prepare(sampleRate, maxBlock);
    voices = 16;
    allocator.setVoiceCount(voices);
}

Engine::~Engine() = default;

// The engine keeps ownership in retained and the audio side gets only a raw pointer, so a program
// is never deleted while rendering. The release store makes the finished zones visible to the
// thread that loads the pointer.
void Engine::setProgram(std::vector<ProgramZone> zones)
{
    auto program = std::make_unique<Program>();
    program->zones = std::move(zones);
    program->generation = ++generation;
    Program* raw = program.get();
    retained.push_back(std::move(program));
    pending.store(raw, std::memory_order_release);
    collectGarbage();
}

// Deletes programs older than any the audio side reports in use, but never the one last handed
// over. With generations 3, 4 and 5 retained, 5 pending and 4 in use, only 3 goes. A report of 0
// means nothing is known to be in use and deletes nothing. A stale report is lower, so it only
// keeps a program longer.
void Engine::collectGarbage()
{
    const Program* keep = pending.load(std::memory_order_relaxed);
    const uint64_t inUse = minGenerationInUse.load(std::memory_order_acquire);
    std::erase_if(retained,
                  [&](const std::unique_ptr<Program>& p) { return p.get() != keep && p->generation < inUse; });
}

// Ring with one writer and one reader. One slot stays empty so that equal indices mean empty and
// never full. Returns false, with nothing queued, when the ring is full.
bool Engine::postAudition(int zoneIndex, bool loop)
{
    const int32_t w = commandWrite.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) % kCommands;
    if (next == commandRead.load(std::memory_order_acquire))
        return false;
    commands[size_t(w)] = {1, zoneIndex, loop};
    // Stored after the entry is written: the reader's acquire load of this index then sees the
    // whole command.
    commandWrite.store(next, std::memory_order_release);
    return true;
}

bool Engine::postStopAudition()
{
    const int32_t w = commandWrite.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) % kCommands;
    if (next == commandRead.load(std::memory_order_acquire))
        return false;
    commands[size_t(w)] = {2, -1, false};
    commandWrite.store(next, std::memory_order_release);
    return true;
}

int Engine::readPlayheads(PlayheadReport* out, int capacity) const
{
    int written = 0;
    for (int i = 0; i < kPlayers && written < capacity; ++i) {
        const PlayheadSlot& slot = playheadSlots[size_t(i)];
        // The writer makes the sequence odd while it changes a slot. A copy counts only if the
        // sequence was even before and is the same afterwards; after four failed tries the slot is
        // left out of this report, so the reader never waits for the audio thread.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const uint32_t s1 = slot.sequence.load(std::memory_order_acquire);
            if (s1 & 1u)
                continue;
            PlayheadReport r;
            r.zoneIndex = slot.zoneIndex.load(std::memory_order_relaxed);
            r.note = slot.note.load(std::memory_order_relaxed);
            r.position = slot.position.load(std::memory_order_relaxed);
            r.speed = slot.speed.load(std::memory_order_relaxed);
            r.direction = slot.direction.load(std::memory_order_relaxed);
            const int32_t flags = slot.flags.load(std::memory_order_relaxed);
            r.released = (flags & 1) != 0;
            r.audition = (flags & 2) != 0;
            r.serial = slot.serial.load(std::memory_order_relaxed);
            // Keeps the field reads above from moving past the second look at the sequence, which
            // would let a torn copy through.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.sequence.load(std::memory_order_relaxed) != s1)
                continue;
            if (r.zoneIndex >= 0)
                out[written++] = r;
            break;
        }
    }
    return written;
}

// Counts the slots as last published, so players that are fading out are not included. idle()
// differs: it reads the players themselves and counts fading ones as busy.
int Engine::activePlayers() const
{
    int n = 0;
    for (int i = 0; i < kPlayers; ++i)
        if (playheadSlots[size_t(i)].zoneIndex.load(std::memory_order_relaxed) >= 0)
            ++n;
    return n;
}

bool Engine::idle() const
{
    for (int i = 0; i < playerSpan; ++i)
        if (players[size_t(i)].active)
            return false;
    return true;
}

// Stops every player at once, without a fade, and forgets held notes and the pedal. A rate that is
// zero, negative or NaN becomes 48000. A voice mode still waiting to take effect is dropped, since
// the wanted mode is reset to the one in force.
void Engine::prepare(double rate, int block)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    maxBlock = block < 2 ? 1 : block;
    for (int i = 0; i < kPlayers; ++i) {
        Player& p = players[size_t(i)];
        p.active = false;
        p.ampEnv.prepare(sampleRate);
        p.filterEnv.prepare(sampleRate);
        p.pitchEnv.prepare(sampleRate);
        for (zdpdsp::SvfTpt& s : p.filterStages)
            s.prepare(sampleRate);
    }
    playerSpan = 0;
    voices = clampVoices(live.maxVoices);
    wantedVoiceMode = live.voiceMode;
    allocator.setVoiceCount(voices);
    sustainPedal = false;
    releaseSent.fill(false);
    monoCount = 0;
    monoNote = -1;
    // A negative pitch stands for no earlier note to glide from.
    lastPitch = -1.0f;
    outputGain.settle(std::pow(10.0f, live.outputDb / 20.0f));
    expressionGain.settle(expressionGain.target);
    // NaN equals nothing, so trackLayer must work out its coefficient again, at the new rate, the
    // next time it smooths.
    layerCoefMs = std::numeric_limits<float>::quiet_NaN();
    // Clears the slots of the players just stopped and takes them out of the oldest generation in
    // use.
    publish();
}

// At least one frame, so that a ramp never has zero length.
int Engine::gainRampFrames() const
{
    return std::max(1, static_cast<int>(sampleRate * kGainRampMs / 1000.0));
}

// With nothing sounding, a jump in gain cannot be heard, so the next note starts at the settings
// in force instead of ramping from old ones. The negative layerValue makes trackLayer take its
// target at once.
void Engine::settleIfIdle()
{
    if (!idle())
        return;
    layerValue = -1.0f;
    outputGain.settle(std::pow(10.0f, live.outputDb / 20.0f));
    expressionGain.settle(expression * expression);
}

// Takes over all settings but the voice mode, which stays as it was until applyVoiceChange can
// switch it. The new program is adopted before the commands are drained, so that an audition's
// zone index is checked against the newest zones.
void Engine::setLiveParams(const LiveParams& p)
{
    const int32_t inForce = live.voiceMode;
    live = p;
    live.maxVoices = clampVoices(live.maxVoices);
    wantedVoiceMode = live.voiceMode;
    live.voiceMode = inForce;
    adoptPending();
    drainCommands();
    applyVoiceChange();
}

void Engine::applyVoiceChange()
{
    if (live.maxVoices == voices && wantedVoiceMode == live.voiceMode)
        return;
    // The change waits until all notes have ended; it is tried again every
    // block and at every note-on, so the first note after them plays in the
    // new mode wherever the host's blocks begin.
    bool busy = monoCount > 0;
    // A voice stays active until freeVoices finds no player left on it, so a note still in its
    // release holds the change back too.
    for (int j = 0; j < allocator.voiceCount && !busy; ++j)
        busy = allocator.voices[size_t(j)].active;
    if (busy)
        return;
    voices = live.maxVoices;
    live.voiceMode = wantedVoiceMode;
    allocator.setVoiceCount(voices);
    sustainPedal = false;
    releaseSent.fill(false);
}

// The acquire load pairs with the release store in setProgram. Players already sounding keep the
// program they started with; only later starts use the new one.
Engine::Program* Engine::adoptPending()
{
    Program* p = pending.load(std::memory_order_acquire);
    if (p != current)
        current = p;
    return current;
}

void Engine::drainCommands()
{
    const int32_t w = commandWrite.load(std::memory_order_acquire);
    int32_t r = commandRead.load(std::memory_order_relaxed);
    if (r == w)
        return;
    while (r != w) {
        const Command c = commands[size_t(r)];
        // Each command, whether start or stop, first fades the auditions still sounding; a stop
        // command does nothing more. So a new audition replaces the last one instead of adding to
        // it.
        for (int i = 0; i < kPlayers; ++i) {
            const Player& p = players[size_t(i)];
            if (p.active && !p.fading && p.owner == kOwnerAudition)
                fadeOut(i);
        }
        if (c.type == 1 && current != nullptr && c.zoneIndex >= 0 && size_t(c.zoneIndex) < current->zones.size()) {
            const int p = allocPlayer();
            if (p >= 0)
                startPlayer(p, current, c.zoneIndex, current->zones[size_t(c.zoneIndex)].zone.root, 127, kOwnerAudition,
                            true, c.loop, -1.0f, 0.0f);
        }
        r = (r + 1) % kCommands;
    }
    commandRead.store(r, std::memory_order_release);
}

// Fades over 3 ms, which is 144 frames at 48000. Clearing the owner cuts the player loose from its
// note: later releases pass it by and freeVoices no longer counts it for its voice.
void Engine::fadeOut(int player)
{
    Player& p = players[size_t(player)];
    p.fading = true;
    p.owner = kOwnerNone;
    p.fadeStep = 1.0f / std::max(float(sampleRate * 0.003), 1.0f);
}

// Group 0 and below means no choking. Players already fading are skipped, since fadeOut would set
// their step anew and change a longer crossfade.
void Engine::chokeOthers(int group, int exceptPlayer)
{
    if (group <= 0)
        return;
    for (int i = 0; i < kPlayers; ++i) {
        const Player& p = players[size_t(i)];
        if (i != exceptPlayer && p.active && !p.fading && p.chokeGroup == group)
            fadeOut(i);
    }
}

// Takes a free player, else the quietest fading one, else the quietest of all, which is then cut
// off without a fade. The result is not marked active, so the caller must start it before asking
// for another or it may get the same index. Answers -1 when no player can be picked.
int Engine::allocPlayer()
{
    for (int i = 0; i < kPlayers; ++i)
        if (!players[size_t(i)].active)
            return i;
    auto loudness = [](const Player& p) { return p.ampEnv.level * p.fadeGain; };
    int best = -1;
    float bestLoudness = std::numeric_limits<float>::max();
    for (int i = 0; i < kPlayers; ++i) {
        const Player& p = players[size_t(i)];
        if (p.fading && loudness(p) < bestLoudness) {
            best = i;
            bestLoudness = loudness(p);
        }
    }
    if (best < 0) {
        for (int i = 0; i < kPlayers; ++i) {
            const float l = loudness(players[size_t(i)]);
            if (l < bestLoudness) {
                best = i;
                bestLoudness = l;
            }
        }
    }
    if (best >= 0)
        players[size_t(best)].active = false;
    return best;
}

void Engine::noteOn(int note, int velocity, float skipFraction)
{
    if (note < 0 || note > 127)
        return;
    // By MIDI convention a note-on with velocity 0 is a note-off.
    if (velocity <= 0) {
        noteOff(note);
        return;
    }
    // Must come before the mode is read, so that this note already plays in a mode that was
    // waiting.
    applyVoiceChange();
    settleIfIdle();
    if (live.voiceMode != 0) {
        monoNoteOn(note, velocity, skipFraction);
        return;
    }
    const int v = static_cast<int>(static_cast<uint32_t>(allocator.noteOn(note, velocity)));
    if (v < 0)
        return;
    // The allocator may hand back a voice that was still sounding. Its old players fade out while
    // the new note starts on the same voice.
    for (int i = 0; i < kPlayers; ++i) {
        const Player& p = players[size_t(i)];
        if (p.active && !p.fading && p.owner == v)
            fadeOut(i);
    }
    // Left set from the voice's last note, this would make syncReleases skip the new note's
    // release and leave it hanging.
    releaseSent[size_t(v)] = false;
    startNote(note, velocity, v, -1.0f, skipFraction);
}

// Uses the smoothed value once there is one. Before that the override counts if it is not
// negative, else the mod wheel.
float Engine::layerControl() const
{
    float x = layerValue >= 0.0f ? layerValue : (live.layerOverride >= 0.0f ? live.layerOverride : modWheel);
    return std::clamp(x, 0.0f, 1.0f);
}

namespace {

// Folds any group into 0..255, negative ones too: -1 becomes 255 and 256 becomes 0, which means no
// round robin.
int roundRobinGroup(int32_t group)
{
    return ((group % 256) + 256) % 256;
}

} // namespace

void Engine::startNote(int note, int velocity, int owner, float glideStart, float skipFraction)
{
    const Program* program = current;
    if (program == nullptr)
        return;
    auto matches = [&](const ProgramZone& z) {
        return !z.zone.mute && z.zone.keyLow <= note && note <= z.zone.keyHigh && z.zone.velocityLow <= velocity &&
               velocity <= z.zone.velocityHigh;
    };
    // First pass: count the matching zones of each round-robin group. The counts must be complete
    // before any zone is chosen, because they are the divisor of the turn.
    std::array<uint16_t, 256> count{};
    bool roundRobin = false;
    for (const ProgramZone& z : program->zones)
        if (matches(z)) {
            const int g = roundRobinGroup(z.zone.roundRobinGroup);
            if (g > 0) {
                roundRobin = true;
                ++count[size_t(g)];
            }
        }

    std::array<uint16_t, 256> seen{};
    std::array<int, kMaxStartsPerNote> started{};
    int startedCount = 0;
    for (size_t i = 0; i < program->zones.size() && startedCount < kMaxStartsPerNote; ++i) {
        const ProgramZone& z = program->zones[i];
        if (!matches(z))
            continue;
        const int g = roundRobinGroup(z.zone.roundRobinGroup);
        bool take = true;
        if (g > 0) {
            // The group's turn picks one of its matching zones, in program order. With 2 matching
            // zones and turn 5, 5 % 2 = 1 takes the second; the next note has turn 6 and takes the
            // first. The count is at least 1 here, as this zone was counted in the first pass.
            take = seen[size_t(g)] == roundRobinTurn[size_t(g)] % count[size_t(g)];
            ++seen[size_t(g)];
        }
        if (!take)
            continue;
        const int p = allocPlayer();
        if (p >= 0 && startPlayer(p, program, int(i), note, velocity, owner, false, false, glideStart, skipFraction))
            started[size_t(startedCount++)] = p;
    }
    // Each group that had a match moves on by one, once per note and only after all picks, so that
    // its zones are all judged by the same turn.
    if (roundRobin)
        for (int g = 1; g < 256; ++g)
            if (count[size_t(g)] > 0)
                ++roundRobinTurn[size_t(g)];

    pairLayers(started.data(), startedCount);

    // Each layered player gets the nearest lower and higher centre among the zones started with
    // it. Centres 0, 0.5 and 1 give the middle one the neighbours 0 and 1. The defaults -1 and 2
    // lie outside the control's range and stand for no neighbour.
    const float x = layerControl();
    for (int a = 0; a < startedCount; ++a) {
        Player& p = players[size_t(started[size_t(a)])];
        const float c = p.zone->zone.layerCentre;
        // Written this way round so that NaN is turned away along with negative centres: such a
        // zone is not layered.
        if (!(c >= 0.0f))
            continue;
        float low = -1.0f;
        float high = 2.0f;
        for (int b = 0; b < startedCount; ++b) {
            if (b == a)
                continue;
            const float o = players[size_t(started[size_t(b)])].zone->zone.layerCentre;
            if (!(o >= 0.0f))
                continue;
            if (o < c && o > low)
                low = o;
            if (o > c && o < high)
                high = o;
        }
        p.layered = true;
        p.layerLow = low;
        p.layerCentre = c;
        p.layerHigh = high;
        // Weighted at once for the present control value, so the note does not start at a wrong
        // balance and slide into place.
        p.layerWeight = layerWeight(p, x);
        p.layerX = x;
        p.layerTarget = p.layerWeight;
    }
}

// Looks at the starts two by two: first with second, third with fourth; an odd last one stays
// alone. Only players that begin at the same place and run through their samples in step may be
// paired, as renderPair takes both together. The lower index holds the link, because render walks
// upwards and must meet the leader first.
void Engine::pairLayers(const int* started, int count)
{
    for (int a = 0; a + 1 < count; a += 2) {
        const int i = std::min(started[a], started[a + 1]);
        const int j = std::max(started[a], started[a + 1]);
        Player& p = players[size_t(i)];
        const Player& q = players[size_t(j)];
        const Zone& zp = p.zone->zone;
        const Zone& zq = q.zone->zone;
        if (p.position == q.position && p.direction == q.direction && p.loopMode == q.loopMode &&
            p.loopStart == q.loopStart && p.loopEnd == q.loopEnd && zp.root == zq.root &&
            zp.tuneSemitones == zq.tuneSemitones && zp.fineCents == zq.fineCents &&
            p.zone->buffer->rate == q.zone->buffer->rate) {
            p.partner = j;
            p.partnerSerial = q.serial;
        }
    }
}

// The serial shows whether the slot still holds the player that was paired. If it has ended or
// been reused for another note, the leader is rendered alone.
Engine::Player* Engine::partnerOf(int player)
{
    const Player& p = players[size_t(player)];
    if (p.partner <= player || p.partner >= playerSpan)
        return nullptr;
    Player& q = players[size_t(p.partner)];
    return q.active && q.serial == p.partnerSerial ? &q : nullptr;
}

void Engine::noteOff(int note)
{
    if (note < 0 || note > 127)
        return;
    if (live.voiceMode != 0) {
        monoNoteOff(note);
        return;
    }
    // The kit's search skips voices the pedal already holds, so a second
    // note-off of a repeated key releases the newer voice instead of leaving it
    // stuck once the pedal is up.
    allocator.noteOff(note, sustainPedal);
    syncReleases();
}

// Passes each voice's release on to its players once; releaseSent remembers that until the voice
// is reused or freed.
void Engine::syncReleases()
{
    for (int j = 0; j < allocator.voiceCount; ++j) {
        const zdpdsp::VoiceAllocator::Voice& v = allocator.voices[size_t(j)];
        if (!v.active || !v.released || releaseSent[size_t(j)])
            continue;
        releaseSent[size_t(j)] = true;
        for (int i = 0; i < kPlayers; ++i) {
            const Player& p = players[size_t(i)];
            if (p.active && !p.fading && p.owner == j)
                releasePlayer(i);
        }
    }
}

// Without a release region this just releases the envelopes. With one, the sound moves to a second
// player that starts in that region, while the first fades out over the same number of frames. A
// zone that plays to its end is only marked as released.
void Engine::releasePlayer(int player)
{
    Player& p = players[size_t(player)];
    p.released = true;
    if (p.playsToEnd)
        return;
    auto plainRelease = [](Player& q) {
        q.ampEnv.release();
        q.filterEnv.release();
        q.pitchEnv.release();
    };
    const ProgramZone& z = *p.zone;
    if (p.audition || p.releaseTail || z.releaseStart < 0 || z.zone.reverse) {
        plainRelease(p);
        return;
    }
    const int q = allocPlayer();
    // When the pool is full, allocPlayer may have taken this very player or none at all; then
    // there is nothing to cross over to.
    if (q < 0 || q == player || !p.active) {
        plainRelease(p);
        return;
    }
    // A crossfade of 20 ms at 48000 gives 960 frames.
    const int n = std::max(1, static_cast<int>(sampleRate * double(z.zone.releaseCrossfadeMs) / 1000.0));
    Player& tail = players[size_t(q)];
    tail = p;
    // Render stops at playerSpan, so a tail in a slot beyond it would stay silent.
    playerSpan = std::max(playerSpan, q + 1);
    tail.serial = nextSerial++;
    // The tail walks its own region: paired with the note's other layer it
    // would render that layer a second time.
    tail.partner = -1;
    // With neither the tail nor the fading player owned, freeVoices gives the voice back while the
    // tail still rings.
    tail.owner = kOwnerNone;
    tail.releaseTail = true;
    tail.released = true;
    tail.tailLevel = p.ampEnv.level;
    tail.loopMode = 0;
    tail.crossfadeFrames = 0.0;
    tail.start = z.releaseStart;
    tail.end = z.releaseEnd;
    tail.position = double(z.releaseStart);
    tail.direction = 1;
    tail.fadeInCount = n;
    tail.fadeInLength = n;
    tail.equalPowerFadeIn = true;
    tail.edgeFadeFrames = std::max(tail.edgeFadeFrames, float(sampleRate * 0.005));
    tail.filterEnv.release();
    tail.pitchEnv.release();

    // Falls by the same count of frames as the tail rises, both with equal power, so the loudness
    // does not dip midway between two unrelated stretches of sound.
    p.fading = true;
    p.owner = kOwnerNone;
    p.fadeGain = 1.0f;
    p.fadeStep = 1.0f / float(n);
    p.equalPowerFadeOut = true;
}

// Closes the gap without changing the order, so the last entry stays the key pressed most
// recently.
bool Engine::forgetMonoNote(int note)
{
    for (int i = 0; i < monoCount; ++i)
        if (monoNotes[size_t(i)] == note) {
            for (int k = i; k + 1 < monoCount; ++k) {
                monoNotes[size_t(k)] = monoNotes[size_t(k + 1)];
                monoVelocities[size_t(k)] = monoVelocities[size_t(k + 1)];
            }
            --monoCount;
            return true;
        }
    return false;
}

void Engine::monoNoteOn(int note, int velocity, float skipFraction)
{
    // Taken out first so that a repeated key moves to the end and is never listed twice.
    forgetMonoNote(note);
    if (monoCount < 128) {
        monoNotes[size_t(monoCount)] = note;
        monoVelocities[size_t(monoCount)] = velocity;
        ++monoCount;
    }
    // Kept for monoNoteOff, which starts an older held note again with the same skip.
    monoSkip = skipFraction;

    // A legato note may carry on with the sounding players only if each one comes from the current
    // program and its zone covers the new note and velocity. Otherwise the wrong sample would go
    // on playing.
    bool some = false;
    bool fits = true;
    for (int i = 0; i < kPlayers; ++i) {
        const Player& p = players[size_t(i)];
        if (!p.active || p.fading || p.released || p.owner != kOwnerMono)
            continue;
        some = true;
        const Zone& z = p.zone->zone;
        if (p.program != current || note < z.keyLow || note > z.keyHigh || velocity < z.velocityLow ||
            velocity > z.velocityHigh)
            fits = false;
    }

    if (live.voiceMode == 2 && some) {
        if (live.legatoCrossfadeMs > 0.0f) {
            const int n = std::max(1, static_cast<int>(sampleRate * double(live.legatoCrossfadeMs) / 1000.0));
            for (int i = 0; i < kPlayers; ++i) {
                Player& p = players[size_t(i)];
                if (!p.active || p.fading || p.released || p.owner != kOwnerMono)
                    continue;
                // The outgoing players glide to the new pitch while they fade, so both sides of
                // the crossfade meet there. The step is in semitones per frame: from 60 to 64 over
                // 480 frames it is about 0.0083.
                p.targetPitch = float(note);
                p.glideStep = std::abs(float(note) - p.pitch) / float(n);
                p.fading = true;
                p.owner = kOwnerNone;
                p.fadeGain = 1.0f;
                p.fadeStep = 1.0f / float(n);
                p.equalPowerFadeOut = true;
            }
            monoNote = note;
            // Serials only grow, so those from here on mark the players startNote is about to
            // start. They alone get the fade-in, which never shortens one they already have.
            const uint32_t serialBefore = nextSerial;
            startNote(note, velocity, kOwnerMono, -1.0f, skipFraction);
            for (int i = 0; i < kPlayers; ++i) {
                Player& p = players[size_t(i)];
                if (p.active && p.owner == kOwnerMono && p.serial >= serialBefore) {
                    p.fadeInLength = std::max(p.fadeInLength, n);
                    p.fadeInCount = std::max(p.fadeInCount, n);
                    p.equalPowerFadeIn = true;
                }
            }
            lastPitch = float(note);
            return;
        }
        // True legato: no player is started and no envelope begins again; only the pitch moves, at
        // once when there is no glide time.
        if (fits) {
            for (int i = 0; i < kPlayers; ++i) {
                Player& p = players[size_t(i)];
                if (!p.active || p.fading || p.released || p.owner != kOwnerMono)
                    continue;
                p.targetPitch = float(note);
                p.note = note;
                if (live.glideMs <= 0.0f)
                    p.pitch = float(note);
                else
                    p.glideStep = std::abs(float(note) - p.pitch) /
                                  std::max(1.0f, float(sampleRate * double(live.glideMs) / 1000.0));
            }
            monoNote = note;
            lastPitch = float(note);
            return;
        }
    }

    // Starts the glide from where a sounding player's pitch is now, so a glide that is interrupted
    // goes on without a jump. With nothing sounding it begins at the last pitch.
    float glideStart = lastPitch;
    bool any = false;
    for (int i = 0; i < kPlayers; ++i) {
        const Player& p = players[size_t(i)];
        if (p.active && !p.fading && p.owner == kOwnerMono) {
            glideStart = p.pitch;
            any = true;
            fadeOut(i);
        }
    }
    if (!any)
        glideStart = lastPitch;
    monoNote = note;
    startNote(note, velocity, kOwnerMono, glideStart, skipFraction);
}

void Engine::monoNoteOff(int note)
{
    // Letting go of a key that is held but not sounding only removes it from the list.
    if (!forgetMonoNote(note) || note != monoNote)
        return;
    if (monoCount > 0) {
        // Goes back to the newest key still held, at its own velocity: with 60 and then 64 down,
        // releasing 64 plays 60 again. The entry is dropped first because monoNoteOn adds it
        // again.
        --monoCount;
        monoNoteOn(monoNotes[size_t(monoCount)], monoVelocities[size_t(monoCount)], monoSkip);
        return;
    }
    releaseMono();
}

void Engine::releaseMono()
{
    monoNote = -1;
    for (int i = 0; i < kPlayers; ++i) {
        const Player& p = players[size_t(i)];
        if (p.active && !p.fading && p.owner == kOwnerMono)
            releasePlayer(i);
    }
}

void Engine::controlChange(int controller, int value)
{
    switch (controller) {
    case 1:
        modWheel = controllerValue(value);
        break;
    case 11:
        expression = controllerValue(value);
        break;
    case 64: {
        const bool down = value >= 64;
        // Lifting the pedal turns the voices it was holding into released ones. This must come
        // before syncReleases, which passes on only voices marked as released.
        if (sustainPedal && !down)
            for (int j = 0; j < allocator.voiceCount; ++j) {
                zdpdsp::VoiceAllocator::Voice& v = allocator.voices[size_t(j)];
                if (v.active && v.sustained) {
                    v.sustained = false;
                    v.released = true;
                }
            }
        sustainPedal = down;
        syncReleases();
        break;
    }
    case 120:
        allSoundOff();
        break;
    case 123:
        allNotesOff();
        break;
    default:
        break;
    }
}

// The players fade for 3 ms, so they stay active for a moment after this call; silence() drops
// them at once.
void Engine::allSoundOff()
{
    for (int i = 0; i < kPlayers; ++i) {
        const Player& p = players[size_t(i)];
        if (p.active && !p.fading)
            fadeOut(i);
    }
    allocator.setVoiceCount(allocator.voiceCount);
    sustainPedal = false;
    releaseSent.fill(false);
    monoCount = 0;
    monoNote = -1;
}

// Deactivating the players first leaves allSoundOff nothing to fade. With the span at zero the
// engine counts as idle, so the gains are settled too.
void Engine::silence()
{
    for (int i = 0; i < playerSpan; ++i)
        players[size_t(i)].active = false;
    playerSpan = 0;
    allSoundOff();
    settleIfIdle();
}

// Releases notes held by the pedal as well, but lets the releases ring out.
void Engine::allNotesOff()
{
    sustainPedal = false;
    for (int j = 0; j < allocator.voiceCount; ++j) {
        zdpdsp::VoiceAllocator::Voice& v = allocator.voices[size_t(j)];
        if (v.active) {
            v.released = true;
            v.sustained = false;
        }
    }
    syncReleases();
    monoCount = 0;
    releaseMono();
}

void Engine::render(float* left, float* right, int frames)
{
    if (frames <= 0)
        return;
    adoptPending();
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);

    // Works in short stretches because layerTrack holds one smoothed value per frame for at most
    // kTrackFrames.
    for (int at = 0; at < frames; at += kTrackFrames) {
        const int n = std::min(kTrackFrames, frames - at);
        trackLayer(n);
        for (int i = 0; i < playerSpan; ++i) {
            Player& p = players[size_t(i)];
            // Read and cleared together, so the mark lasts for one stretch only. With players 2
            // and 5 paired, both are mixed at 2 and the mark makes the loop skip 5.
            const bool rendered = p.renderedWithPartner;
            p.renderedWithPartner = false;
            if (!p.active || rendered)
                continue;
            if (Player* q = partnerOf(i)) {
                renderPair(p, *q, left + at, right + at, n);
                q->renderedWithPartner = true;
            } else {
                renderPlayer(p, left + at, right + at, n);
            }
        }
    }
    // Drops ended players from the top only; one that ended lower down stays inside the span and
    // is skipped above.
    while (playerSpan > 0 && !players[size_t(playerSpan - 1)].active)
        --playerSpan;

    applyGains(left, right, frames);
    freeVoices();
    framesRendered.fetch_add(uint64_t(frames), std::memory_order_relaxed);
    publish();
}

// Moves the layer control towards its target with a one-pole filter. It jumps instead when there
// is no value yet, when smoothing is off or when the target is reached; layerTrack is then not
// filled and layerSteady says so.
void Engine::trackLayer(int frames)
{
    const float t = live.layerOverride >= 0.0f ? std::min(live.layerOverride, 1.0f) : modWheel;
    const float ms = live.layerSmoothingMs;
    layerSteady = !(layerValue >= 0.0f) || !(ms > 0.0f) || layerValue == t;
    if (layerSteady) {
        layerValue = t;
        return;
    }
    if (ms != layerCoefMs) {
        layerCoefMs = ms;
        // The share of the distance left after one frame: 10 ms at 48000 gives exp(-1/480), about
        // 0.998, so about 37% is left after 10 ms.
        layerCoef = static_cast<float>(std::exp(-1.0 / (sampleRate * double(ms) / 1000.0)));
    }
    float v = layerValue;
    for (int i = 0; i < frames; ++i) {
        v = t + (v - t) * layerCoef;
        layerTrack[size_t(i)] = v;
    }
    layerValue = v;
}

void Engine::applyGains(float* left, float* right, int frames)
{
    const int ramp = gainRampFrames();
    const bool withExpression = live.expressionEnabled;
    outputGain.aim(std::pow(10.0f, live.outputDb / 20.0f), ramp);
    // The square gives the controller a finer low end: 64 becomes about 0.25, some 12 dB down.
    if (withExpression)
        expressionGain.aim(expression * expression, ramp);
    // Output gain, then expression, then the finite check, in one pass.
    // A sample or setting that is not finite must not reach the host.
    auto finish = [&](auto gains) {
        for (int i = 0; i < frames; ++i) {
            float r, e;
            gains(r, e);
            const float l = left[i] * r * e;
            const float rr = right[i] * r * e;
            left[i] = std::isfinite(l) ? l : 0.0f;
            right[i] = std::isfinite(rr) ? rr : 0.0f;
        }
    };
    // Without expression its factor is 1, which changes no sample.
    if (!outputGain.moving() && !(withExpression && expressionGain.moving())) {
        const float r = outputGain.value;
        const float e = withExpression ? expressionGain.value : 1.0f;
        finish([=](float& rOut, float& eOut) {
            rOut = r;
            eOut = e;
        });
    } else {
        // Each ramp moves once per frame, and both channels use the same value.
        finish([&](float& rOut, float& eOut) {
            rOut = outputGain.next();
            eOut = withExpression ? expressionGain.next() : 1.0f;
        });
    }
}

// Finds the loudest player of each voice. The mark -1 means no player at all, unlike level 0,
// which still keeps a voice alive during a silent attack. Voices without a player are reset,
// including those of notes that matched no zone.
void Engine::freeVoices()
{
    std::array<float, kMaxVoices> level;
    level.fill(-1.0f);
    for (int i = 0; i < playerSpan; ++i) {
        const Player& p = players[size_t(i)];
        if (p.active && !p.fading && p.owner >= 0 && p.owner < kMaxVoices)
            level[size_t(p.owner)] = std::max(level[size_t(p.owner)], std::max(p.ampEnv.level, 0.0f));
    }
    for (int j = 0; j < allocator.voiceCount; ++j) {
        zdpdsp::VoiceAllocator::Voice& v = allocator.voices[size_t(j)];
        if (!v.active)
            continue;
        if (level[size_t(j)] >= 0.0f) {
            v.level = level[size_t(j)];
            continue;
        }
        v = zdpdsp::VoiceAllocator::Voice{};
        releaseSent[size_t(j)] = false;
    }
}

void Engine::publish()
{
    uint64_t m = current != nullptr ? current->generation : std::numeric_limits<uint64_t>::max();
    // Covers the span of the last publish as well, so that slots of players that have since
    // dropped out are set to -1.
    const int32_t span = std::max(publishedSpan, playerSpan);
    publishedSpan = playerSpan;
    for (int i = 0; i < span; ++i) {
        const Player& p = players[size_t(i)];
        PlayheadSlot& slot = playheadSlots[size_t(i)];
        const uint32_t s = slot.sequence.load(std::memory_order_relaxed);
        // Odd from here until the last store of the round. The fence keeps the field stores from
        // becoming visible before the odd value.
        slot.sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        // Fading players count here though they are not shown as playheads, because they still
        // read their program's zones.
        if (p.active && p.program != nullptr)
            m = std::min(m, p.program->generation);
        if (p.active && !p.fading) {
            slot.zoneIndex.store(p.zoneIndex, std::memory_order_relaxed);
            slot.note.store(p.note, std::memory_order_relaxed);
            slot.position.store(p.position, std::memory_order_relaxed);
            slot.speed.store(p.speed, std::memory_order_relaxed);
            slot.direction.store(p.direction, std::memory_order_relaxed);
            slot.flags.store((p.released ? 1 : 0) | (p.audition ? 2 : 0), std::memory_order_relaxed);
            slot.serial.store(p.serial, std::memory_order_relaxed);
        } else {
            slot.zoneIndex.store(-1, std::memory_order_relaxed);
        }
        slot.sequence.store(s + 2, std::memory_order_release);
    }
    // Stored last, after every player in the span has been looked at. 0 stands for nothing in use,
    // which makes collectGarbage keep everything.
    minGenerationInUse.store(m == std::numeric_limits<uint64_t>::max() ? 0 : m, std::memory_order_release);
}

} // namespace ysampler
