#include "voice_allocator.h"

#include <algorithm>

namespace zdpdsp {

namespace {

std::int64_t slotBits(int slot)
{
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(slot));
}

} // namespace

std::int64_t VoiceAllocator::noteOn(int note, int velocity)
{
    const int count = std::clamp(voiceCount, 0, kMaxVoices);
    if (count == 0)
        return slotBits(-1);

    int slot = -1;
    std::int64_t flags = 0;

    for (int i = 0; i < count; ++i) {
        const Voice& v = voices[i];
        if (v.active && v.released && v.note == note && (slot < 0 || v.stamp > voices[slot].stamp))
            slot = i;
    }
    if (slot >= 0)
        flags = kReusedFlag;

    if (slot < 0) {
        for (int i = 0; i < count && slot < 0; ++i)
            if (!voices[i].active)
                slot = i;
    }

    if (slot < 0) {
        for (int i = 0; i < count; ++i) {
            const Voice& v = voices[i];
            if (v.released && (slot < 0 || v.level < voices[slot].level))
                slot = i;
        }
        if (slot < 0) {
            slot = 0;
            for (int i = 1; i < count; ++i)
                if (voices[i].stamp < voices[slot].stamp)
                    slot = i;
        }
        flags = kStolenFlag;
    }

    Voice& v = voices[slot];
    v.active = true;
    v.released = false;
    v.sustained = false;
    v.note = note;
    v.velocity = velocity;
    v.stamp = nextStamp++;
    v.serial = nextSerial++;
    v.level = 1.0f;
    return slotBits(slot) | flags;
}

int VoiceAllocator::noteOff(int note, bool sustainDown)
{
    const int count = std::clamp(voiceCount, 0, kMaxVoices);
    int slot = -1;
    for (int i = 0; i < count; ++i) {
        const Voice& v = voices[i];
        // A sustained voice's key is already up: skipping it sends a second
        // note-off of the same key to the newer voice instead of leaving it stuck.
        if (v.active && !v.released && !v.sustained && v.note == note && (slot < 0 || v.stamp < voices[slot].stamp))
            slot = i;
    }
    if (slot < 0)
        return -1;
    if (sustainDown)
        voices[slot].sustained = true;
    else
        voices[slot].released = true;
    return slot;
}

void VoiceAllocator::setVoiceCount(int n)
{
    voiceCount = std::clamp(n, 0, kMaxVoices);
    voices.fill(Voice{});
    nextStamp = 1;
    nextSerial = 1;
}

} // namespace zdpdsp
