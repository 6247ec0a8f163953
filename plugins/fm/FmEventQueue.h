// The host's note, bend and controller calls of one block, kept with their
// frame until process reaches it, so that where an event lands on the
// engine's 64-sample grid depends on its frame alone, never on how the host
// cuts its blocks. Audio thread only; fixed storage, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ondrelfm {

struct FmEvent {
    enum Kind : uint8_t { kNoteOn, kNoteOff, kBend, kControl };
    Kind kind = kNoteOn;
    uint8_t number = 0; // key or controller
    int32_t offset = 0;
    float value = 0.0f; // velocity 0..1, semitones or controller value
};

class FmEventQueue {
public:
    static constexpr int kCapacity = 1024;

    // False when full. A note-off that does not fit is kept apart (lateRelease)
    // so that no key is left hanging.
    bool push(const FmEvent& e)
    {
        if (count_ == kCapacity) {
            if (e.kind == FmEvent::kNoteOff)
                late_[e.number >> 6] |= uint64_t(1) << (e.number & 63);
            return false;
        }
        events_[std::size_t(count_++)] = e;
        return true;
    }
    int size() const { return count_; }
    const FmEvent& operator[](int i) const { return events_[std::size_t(i)]; }
    // Keys whose note-off found the queue full: bit k of word k >> 6.
    uint64_t lateRelease(int word) const { return late_[word]; }
    void clear()
    {
        count_ = 0;
        late_[0] = late_[1] = 0;
    }

private:
    std::array<FmEvent, kCapacity> events_{};
    int count_ = 0;
    uint64_t late_[2] = {};
};

} // namespace ondrelfm
