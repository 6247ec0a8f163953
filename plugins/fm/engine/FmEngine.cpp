#include "FmEngine.h"

#include "FmPatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondrelfm {

FmEngine::FmEngine()
{
    tables_.build(sampleRate_);
}

void FmEngine::prepare(double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    // The fixed-point tables and rate constants hold within these rates; a
    // host rate outside them plays out of tune rather than overflowing.
    sampleRate_ = std::clamp(sampleRate, kMinRate, kMaxRate);
    tables_.build(sampleRate_);
    // A cleared record mutes no operator: only a '0' switch mutes.
    controllers_ = Controllers{};
    std::memset(controllers_.opSwitch, 0, sizeof controllers_.opSwitch);
    controllers_.values[Controllers::kBendSlot] = 8192;
    controllers_.values[Controllers::kRangeUpSlot] = bendRange_;
    controllers_.values[Controllers::kRangeDownSlot] = bendRange_;
    controllers_.refresh();
    lfo_.reset(tables_, patch_ + kLfoBytes);
    reset();
}

void FmEngine::reset()
{
    for (Slot& s : slots_)
        s = Slot{};
    stampCounter_ = 0;
    readPosition = kBlock;
    std::fill(std::begin(block), std::end(block), 0);
}

void FmEngine::setPatch(const uint8_t* patch)
{
    std::memcpy(patch_, patch, kPatchSize);
    clampPatch(patch_);
    lfo_.reset(tables_, patch_ + kLfoBytes);
}

void FmEngine::setBendRange(int semitones)
{
    bendRange_ = std::clamp(semitones, 1, 48);
    controllers_.values[Controllers::kRangeUpSlot] = bendRange_;
    controllers_.values[Controllers::kRangeDownSlot] = bendRange_;
    controllers_.refresh();
}

void FmEngine::setMasterTune(int32_t logFreqOffset)
{
    controllers_.masterTune = logFreqOffset;
}

void FmEngine::setBend(float semitones)
{
    const float x = std::clamp(semitones / float(bendRange_), -1.0f, 1.0f);
    controllers_.values[Controllers::kBendSlot] = int(x * 8191.0f + 8192.0f);
    controllers_.refresh();
}

void FmEngine::controlChange(int controller, int value)
{
    // Slots 128..131 (bend, ranges, step) belong to the plug-in alone.
    if (controller < 0 || controller > 127)
        return;
    controllers_.values[controller] = value;
    controllers_.refresh();
}

void FmEngine::noteOn(int key, int velocity)
{
    if (key < 0 || key > 127)
        return;
    if (velocity <= 0) {
        noteOff(key);
        return;
    }
    int chosen = -1;
    for (int i = 0; i < kVoices && chosen < 0; ++i)
        if (!slots_[i].active)
            chosen = i;
    // Steal the longest-released voice, else the longest-held one.
    for (const bool held : {false, true}) {
        if (chosen >= 0)
            break;
        for (int i = 0; i < kVoices; ++i)
            if (slots_[i].held == held && (chosen < 0 || slots_[i].stamp < slots_[chosen].stamp))
                chosen = i;
    }
    if (chosen < 0)
        chosen = 0;
    Slot& s = slots_[chosen];
    s.note.init(tables_, patch_, key, std::min(velocity, 127), controllers_);
    s.key = key;
    s.active = s.held = s.fresh = true;
    s.releaseDue = false;
    s.stamp = ++stampCounter_;
    lfo_.keydown();
}

void FmEngine::noteOff(int key)
{
    for (Slot& s : slots_)
        if (s.active && s.held && s.key == key) {
            if (s.fresh)
                s.releaseDue = true;
            else
                s.note.keyup();
            s.held = false;
        }
}

void FmEngine::allNotesOff()
{
    for (Slot& s : slots_)
        if (s.active) {
            s.note.keyup();
            s.held = s.releaseDue = false;
        }
}

void FmEngine::generateBlock()
{
    std::fill(std::begin(block), std::end(block), 0);
    const int32_t lfo = lfo_.getsample(tables_);
    const int32_t delay = lfo_.getdelay();
    // Every note's block prepared first, so that the self-modulating
    // operators, the slowest part, run four notes at a time.
    FmNote* feedback[kVoices];
    int feedbackCount = 0;
    for (Slot& s : slots_) {
        if (!s.active)
            continue;
        s.note.prepareBlock(tables_, lfo, delay, controllers_);
        if (s.note.feedbackSounds(tables_))
            feedback[feedbackCount++] = &s.note;
    }
    FmNote::renderFeedback(tables_, feedback, feedbackCount);
    for (Slot& s : slots_) {
        if (!s.active)
            continue;
        s.note.render(tables_, core_, block);
        s.fresh = false;
        if (s.releaseDue) {
            s.note.keyup();
            s.releaseDue = false;
        }
        if (!s.note.isPlaying())
            s.active = false;
    }
    readPosition = 0;
}

int FmEngine::activeVoices() const
{
    return int(std::count_if(std::begin(slots_), std::end(slots_), [](const Slot& s) { return s.active; }));
}

} // namespace ondrelfm
