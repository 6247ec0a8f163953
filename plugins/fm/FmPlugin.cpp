/*
 * Turns host and editor input into mono audio from one FM engine. Each block applies waiting
 * tuning and patch requests, plays the editor's queued keys, then renders up to each host event,
 * applies it and goes on to the block's end. Patches cross threads in two buffers, pending_
 * towards the audio side and snapshot_ back, each guarded by a sequence number that is odd while
 * its bytes are being written. One request clock stamps program changes and pending patches, so
 * that the newer one stands when both wait for the same block.
 */
#include "FmPlugin.h"

#include "BlockGuard.h"
#include "ParamTable.h"
#include "editor/FmEditor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ondrelfm {

namespace zdp = ondrel::zdp;

namespace {

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Engine velocity: 100 at Vel Sens 0, the key's velocity (0..127) at 1.
int engineVelocity(float velocity127, float sens)
{
    // Adding 0.5 before the cast rounds to nearest: velocity 64 at Vel Sens 0.5 gives 50 + 32 =
    // 82. The callers treat a result of 0 as a release.
    return int((1.0f - sens) * 100.0f + velocity127 * sens + 0.5f);
}

// Later of two request stamps, allowing the clock to wrap.
bool later(uint32_t a, uint32_t b)
{
    // The difference is taken modulo 2^32 and read as signed: stamp 1 against 0xFFFFFFFF gives 2,
    // so 1 is later. This holds while the two are less than 2^31 requests apart.
    return int32_t(a - b) > 0;
}

} // namespace

FmPlugin::FmPlugin(zdp::IOndrelHost* host) : host_(host), params_(paramTable().table)
{
    std::fill(std::begin(engineKey_), std::end(engineKey_), int8_t(-1));
    std::memcpy(current_, factoryPatches()[kDefaultProgram].bytes, kPatchSize);
    engine_.setPatch(current_);
    publishSnapshot();
    std::memcpy(editBuffer, current_, kPatchSize);
}

void FmPlugin::describe(zdp::ZdpDescriptor& out) const
{
    describeFm(out);
}

bool FmPlugin::paramInfo(int index, zdp::ZdpParamInfo& out) const
{
    return zdp::copyParamRow(paramTable().table, kParamCount, index, out);
}

void FmPlugin::prepare(double sampleRate, int)
{
    // A rate no audio runs at (not finite, at most 1 kHz, denormal) keeps
    // the rate the engine has.
    const double held = ondrel::zdp::heldRate(sampleRate);
    if (held == 0.0)
        return;
    engine_.prepare(held);
    engine_.setPatch(current_);
    applyTuning();
    applyRequests();
}

void FmPlugin::reset()
{
    events_.clear();
    engine_.reset();
}

void FmPlugin::applyTuning()
{
    tuningDirty_.store(false, std::memory_order_relaxed);
    // The factor is 2^24 / 1200, so 1200 cents would make 2^24; the top value of 100 cents gives
    // 1398101 after the cast drops the fraction.
    engine_.setMasterTune(int32_t(params_.get(kFineTune) * 13981.013333333334));
    // 0 and 1 both give one semitone.
    const int range = int(params_.get(kBendRange) + 0.5f);
    engine_.setBendRange(std::max(range, 1));
}

void FmPlugin::applyPatch(const uint8_t* patch)
{
    std::memcpy(current_, patch, kPatchSize);
    clampPatch(current_);
    engine_.setPatch(current_);
    publishSnapshot();
}

void FmPlugin::applyRequests()
{
    if (tuningDirty_.exchange(false, std::memory_order_acquire))
        applyTuning();

    const uint64_t program = programRequest_.exchange(0, std::memory_order_acquire);
    bool havePending = false;
    uint32_t pendingStamp = 0;
    uint8_t local[kPatchSize];
    const uint32_t q = pendingSeq_.load(std::memory_order_acquire);
    // An odd number means publishPending is still copying, an equal one that this patch was
    // already taken. Either way the audio thread goes on without waiting and looks again at the
    // next block.
    if ((q & 1) == 0 && q != appliedPendingSeq_.load(std::memory_order_relaxed)) {
        std::memcpy(local, pending_, kPatchSize);
        pendingStamp = pendingStamp_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // If the number moved during the copy, local may mix two patches. It is dropped, and since
        // appliedPendingSeq_ stays behind, a later block picks the patch up.
        if (pendingSeq_.load(std::memory_order_relaxed) == q) {
            havePending = true;
            appliedPendingSeq_.store(q, std::memory_order_release);
        }
    }
    // Both waiting: the older first, so the newer one stands.
    const bool programFirst = program != 0 && havePending && later(pendingStamp, uint32_t(program >> 8));
    // With stamp 5 on the program and 7 on the patch, the program goes in here and the patch then
    // replaces it; with 7 and 5 the last branch runs instead. Taking 1 off undoes the +1 stored by
    // setParameter.
    if (program != 0 && (!havePending || programFirst))
        applyPatch(factoryPatches()[int(program & 0xff) - 1].bytes);
    if (havePending)
        applyPatch(local);
    if (program != 0 && havePending && !programFirst)
        applyPatch(factoryPatches()[int(program & 0xff) - 1].bytes);
}

void FmPlugin::process(const float* const*, float* const* out, int frames)
{
    // Mono: the first channel the host passes carries it, the other a copy.
    float* left = out ? (out[0] ? out[0] : out[1]) : nullptr;
    if (!left || frames <= 0)
        return;
    applyRequests();
    drainEditorNotes();

    const float volume = params_.get(kVolume);
    // At -60 dB or below the output is fully silent. Otherwise decibels become a factor, -6 dB
    // about 0.501, and 2^-29 brings an engine sample of 2^29 to 1.0.
    const float gain = volume <= -60.0f ? 0.0f : std::pow(10.0f, volume * 0.05f) * 0x1p-29f;
    int done = 0;
    for (int i = 0; i < events_.size(); ++i) {
        // An offset behind what is already rendered acts at once, and one past the block acts at
        // its end: with 64 frames and done at 10, offset 4 becomes 10 and 90 becomes 64. The frame
        // count below is thus never negative.
        const int at = std::clamp(events_[i].offset, done, frames);
        renderFrames(left + done, at - done, gain);
        done = at;
        applyEvent(events_[i]);
    }
    // Each pass clears the lowest set bit; bit 3 of word 1 releases key 67. Running after the
    // loop, it also ends keys that this block's events started.
    for (int word = 0; word < 2; ++word)
        for (uint64_t keys = events_.lateRelease(word); keys; keys &= keys - 1)
            keyUp(64 * word + std::countr_zero(keys));
    events_.clear();
    renderFrames(left + done, frames - done, gain);
    if (out[0] && out[1] && out[1] != out[0])
        std::copy(left, left + frames, out[1]);
}

void FmPlugin::renderFrames(float* out, int frames, float gain)
{
    // The engine makes kBlock samples at a time, and readPosition carries the unread rest over to
    // the next call. If 20 are left and 50 frames are wanted, the first pass copies 20 and the
    // second needs a new block.
    for (int done = 0; done < frames;) {
        if (engine_.readPosition >= kBlock)
            engine_.generateBlock();
        const int n = std::min(frames - done, kBlock - engine_.readPosition);
        const int32_t* src = engine_.block + engine_.readPosition;
        for (int i = 0; i < n; ++i)
            out[done + i] = float(src[i]) * gain;
        engine_.readPosition += n;
        done += n;
    }
}

void FmPlugin::applyEvent(const FmEvent& e)
{
    switch (e.kind) {
    case FmEvent::kNoteOn: {
        const int v = engineVelocity(e.value * 127.0f, params_.get(kVelSens));
        if (v <= 0)
            keyUp(e.number);
        else
            keyDown(e.number, v);
        break;
    }
    case FmEvent::kNoteOff:
        keyUp(e.number);
        break;
    case FmEvent::kBend:
        engine_.setBend(e.value);
        break;
    case FmEvent::kControl:
        engine_.controlChange(e.number, int(e.value));
        break;
    }
}

void FmPlugin::setParameter(uint32_t id, float value)
{
    float stored = 0.0f;
    if (!params_.set(id, value, stored))
        return;
    if (id == kProgram) {
        const uint32_t stamp = requestClock_.fetch_add(1, std::memory_order_relaxed) + 1;
        const int program = int(stored + 0.5f);
        // Stamp and program share one word, so the audio side can't see one without the other.
        // Program 4 with stamp 3 is stored as 3 * 256 + 5 = 773; the +1 keeps program 0 apart from
        // the empty value 0.
        programRequest_.store(uint64_t(stamp) << 8 | uint64_t(program + 1), std::memory_order_release);
        // Counted only after the request is stored: an editor that saw the count first would
        // reload the old patch.
        outsideChanges_.fetch_add(1, std::memory_order_release);
    } else if (id == kFineTune || id == kBendRange) {
        tuningDirty_.store(true, std::memory_order_release);
    }
}

float FmPlugin::getParameter(uint32_t id) const
{
    return params_.get(id);
}

void FmPlugin::publishSnapshot()
{
    const uint32_t s = snapshotSeq_.load(std::memory_order_relaxed);
    // The release fence keeps the new bytes from showing before the odd number, and the final
    // release store keeps the even number from showing before the bytes.
    snapshotSeq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(snapshot_, current_, kPatchSize);
    snapshotSeq_.store(s + 2, std::memory_order_release);
}

bool FmPlugin::readPatchSnapshot(uint8_t* out) const
{
    if (!out)
        return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const uint32_t s = snapshotSeq_.load(std::memory_order_acquire);
        if (s & 1)
            continue;
        std::memcpy(out, snapshot_, kPatchSize);
        std::atomic_thread_fence(std::memory_order_acquire);
        // The same even number before and after means no write crossed the copy. When every try
        // fails, out may hold a mixture and must not be used.
        if (snapshotSeq_.load(std::memory_order_relaxed) == s)
            return true;
    }
    return false;
}

void FmPlugin::publishPending(const uint8_t* patch)
{
    // Only the latest patch is kept: a second call before the next block overwrites the first. The
    // stamp is written while the number is odd, so a reader that checks the number never pairs it
    // with another patch.
    const uint32_t stamp = requestClock_.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint32_t s = pendingSeq_.load(std::memory_order_relaxed);
    pendingSeq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(pending_, patch, kPatchSize);
    clampPatch(pending_);
    pendingStamp_.store(stamp, std::memory_order_relaxed);
    pendingSeq_.store(s + 2, std::memory_order_release);
}

void FmPlugin::publishEditBuffer()
{
    publishPending(editBuffer);
}

void FmPlugin::requestedPatch(uint8_t* out) const
{
    const uint64_t program = programRequest_.load(std::memory_order_acquire);
    const uint32_t q = pendingSeq_.load(std::memory_order_relaxed);
    const bool pendingWaits = q != appliedPendingSeq_.load(std::memory_order_acquire);
    // The waiting patch is copied without a sequence check, because its writer, publishPending,
    // runs on this same UI thread. It wins over a waiting program only with the later stamp.
    if (pendingWaits &&
        (program == 0 || later(pendingStamp_.load(std::memory_order_relaxed), uint32_t(program >> 8)))) {
        std::memcpy(out, pending_, kPatchSize);
        return;
    }
    if (program != 0) {
        std::memcpy(out, factoryPatches()[int(program & 0xff) - 1].bytes, kPatchSize);
        return;
    }
    // The audio side publishes at most once per block; a consistent copy
    // comes within a few tries.
    while (!readPatchSnapshot(out)) {
    }
}

int FmPlugin::saveState(void* buffer, int capacity) const
{
    if (!buffer || capacity < kStateSize)
        return kStateSize;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    put32(p, kMagic);
    put32(p + 4, kVersion);
    // The seven values fill bytes 8 to 35 as raw float bits, and the 156 patch bytes follow from
    // 36 to 191.
    for (int id = 0; id < int(kParamCount); ++id) {
        const float v = params_.get(uint32_t(id));
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(p + 8 + 4 * id, bits);
    }
    requestedPatch(p + 36);
    return kStateSize;
}

bool FmPlugin::loadState(const void* data, int size)
{
    if (!data || size < kStateSize)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (get32(p) != kMagic || get32(p + 4) != kVersion)
        return false;
    float stored = 0.0f;
    // Values go straight into the store, not through setParameter, which would turn the saved
    // Program into a request for the factory patch.
    for (int id = 0; id < int(kParamCount); ++id) {
        float v;
        const uint32_t bits = get32(p + 8 + 4 * id);
        std::memcpy(&v, &bits, 4);
        // A non-finite value loads as the row's default.
        if (!params_.set(uint32_t(id), v, stored))
            params_.set(uint32_t(id), paramTable().table[id].defaultValue, stored);
    }
    publishPending(p + 36);
    std::memcpy(editBuffer, pending_, kPatchSize);
    tuningDirty_.store(true, std::memory_order_release);
    outsideChanges_.fetch_add(1, std::memory_order_release);
    refreshEditor();
    return true;
}

void FmPlugin::storeProgramValue(float program)
{
    float stored = 0.0f;
    params_.set(kProgram, program, stored);
}

void FmPlugin::reportParameter(uint32_t id)
{
    if (host_)
        host_->parameterChanged(id, params_.get(id));
}

void FmPlugin::refreshEditor()
{
    if (editor_)
        editor_->refreshFromPlugin();
}

void FmPlugin::forgetEditor(const FmEditor* editor)
{
    if (editor_ == editor)
        editor_ = nullptr;
}

QWidget* FmPlugin::createEditor(QWidget* parent)
{
    if (!editor_)
        editor_ = new FmEditor(this, parent);
    return editor_;
}

void FmPlugin::editorClosed()
{
    // The host may keep the closed widget past this plug-in: cut it loose.
    if (editor_)
        editor_->detachFromPlugin();
    editor_ = nullptr;
}

void FmPlugin::destroy()
{
    if (FmEditor* editor = editor_) {
        // The pointer is cleared and the editor detached before the delete, so its destructor does
        // not call back into this object.
        editor_ = nullptr;
        editor->detachFromPlugin();
        delete editor;
    }
    delete this;
}

void FmPlugin::keyDown(int key, int velocity)
{
    const int engineKey = key + int(params_.get(kTranspose));
    // Key 120 at +24 makes 144, which is kept as -1, so its release sends the engine nothing.
    engineKey_[key] = int8_t(engineKey >= 0 && engineKey <= 127 ? engineKey : -1);
    engine_.noteOn(engineKey, velocity);
    heldMask_[key >> 6].fetch_or(uint64_t(1) << (key & 63), std::memory_order_relaxed);
}

void FmPlugin::keyUp(int key)
{
    if (engineKey_[key] >= 0)
        engine_.noteOff(engineKey_[key]);
    engineKey_[key] = -1;
    heldMask_[key >> 6].fetch_and(~(uint64_t(1) << (key & 63)), std::memory_order_relaxed);
}

void FmPlugin::noteOn(int note, float velocity, int offset)
{
    if (note < 0 || note > 127 || !std::isfinite(velocity))
        return;
    events_.push({FmEvent::kNoteOn, uint8_t(note), offset, std::clamp(velocity, 0.0f, 1.0f)});
}

void FmPlugin::noteOff(int note, int offset)
{
    if (note < 0 || note > 127)
        return;
    events_.push({FmEvent::kNoteOff, uint8_t(note), offset, 0.0f});
}

void FmPlugin::allNotesOff()
{
    // Queued bends and controllers go too, not just notes. The editor's ring is untouched, so keys
    // waiting there still play at the next block.
    events_.clear();
    engine_.allNotesOff();
    std::fill(std::begin(engineKey_), std::end(engineKey_), int8_t(-1));
    heldMask_[0].store(0, std::memory_order_relaxed);
    heldMask_[1].store(0, std::memory_order_relaxed);
}

void FmPlugin::pitchBend(float semitones, int offset)
{
    if (!std::isfinite(semitones))
        return;
    events_.push({FmEvent::kBend, 0, offset, semitones});
}

void FmPlugin::controlChange(int controller, int value, int offset)
{
    // Slots 128..131 (bend, ranges, step) belong to the plug-in alone.
    if (controller < 0 || controller > 127)
        return;
    events_.push({FmEvent::kControl, uint8_t(controller), offset, float(value)});
}

bool FmPlugin::pushEditorNote(int key, int velocity)
{
    if (key < 0 || key > 127)
        return false;
    const uint64_t bit = uint64_t(1) << (key & 63);
    uint64_t& held = editorHeld_[key >> 6];
    const uint32_t w = ringWrite_.load(std::memory_order_relaxed);
    const int used = int(w - ringRead_.load(std::memory_order_acquire));
    const int holding = std::popcount(editorHeld_[0]) + std::popcount(editorHeld_[1]);
    // The 2 in the test below covers this press and its own release. With 60 of 64 entries used, 4
    // are free: a press passes with 2 other keys held (2 + 2 = 4) and is refused with 3.
    if (velocity > 0) {
        // Keep one free entry for each held key's release, this one's too.
        if (held & bit || kRingSize - used < holding + 2)
            return false;
        held |= bit;
    } else {
        if (!(held & bit))
            return false;
        held &= ~bit;
    }
    ring_[w & (kRingSize - 1)] = {uint8_t(key), uint8_t(std::clamp(velocity, 0, 127))};
    ringWrite_.store(w + 1, std::memory_order_release);
    return true;
}

void FmPlugin::drainEditorNotes()
{
    const uint32_t w = ringWrite_.load(std::memory_order_acquire);
    uint32_t r = ringRead_.load(std::memory_order_relaxed);
    const float sens = params_.get(kVelSens);
    for (; r != w; ++r) {
        const RingEntry e = ring_[r & (kRingSize - 1)];
        // A release skips the velocity formula: at Vel Sens 0 it would turn 0 into 100 and start
        // the key again.
        const int v = e.velocity ? engineVelocity(float(e.velocity), sens) : 0;
        if (v > 0)
            keyDown(e.key, v);
        else
            keyUp(e.key);
    }
    // Stored only after the entries were read, because it lets the UI thread write over them.
    ringRead_.store(r, std::memory_order_release);
}

} // namespace ondrelfm
