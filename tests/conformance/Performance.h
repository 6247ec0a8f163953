// What a host sends a plug-in over time: notes, controllers, pitch bend,
// all-notes-off and parameter changes at exact frames, played through it in
// host blocks of a given size with the transport running at 120 BPM, so that
// `samplePosition` is each block's first frame. A performance can be rendered
// in one go or a stretch at a time, for checks that listen until a sound has
// ended.
#pragma once

#include "Subject.h"

#include <cstdint>
#include <vector>

namespace conformance {

struct Cue {
    enum Kind { Parameter, AllNotesOff, NoteOff, Control, Bend, NoteOn };
    int64_t frame;
    Kind kind;
    uint32_t number = 0; // note, controller or parameter id
    float value = 0;     // velocity, controller value 0..127, semitones or parameter value
};

class Performance {
public:
    Performance& noteOn(int64_t frame, int note, float velocity);
    Performance& noteOff(int64_t frame, int note);
    // A note-on and, `length` frames later, its note-off.
    Performance& note(int64_t frame, int note, float velocity, int64_t length);
    Performance& control(int64_t frame, int controller, int value);
    Performance& bend(int64_t frame, float semitones);
    Performance& allNotesOff(int64_t frame);
    Performance& parameter(int64_t frame, uint32_t id, float value);

    const std::vector<Cue>& cues() const { return cues_; }

private:
    std::vector<Cue> cues_;
};

// Plays a performance through a prepared plug-in, on `input` (silence when
// null or past its end). Cues at one frame go in the order parameter changes,
// all-notes-off, note-offs, controllers, bends, note-ons, so a repeated note
// restarts and a pedal pressed with a note holds it; a block ends early at a
// parameter change or an all-notes-off, which the ABI carries without an
// offset, as a host's automation lands on a block boundary.
class Player {
public:
    Player(Instance& instance, const Performance& performance, int block, const Stereo* input = nullptr);

    // Renders the next `frames` frames and appends them to `out`.
    void play(int64_t frames, Stereo& out);
    int64_t position() const { return position_; }

private:
    Instance& instance_;
    const Stereo* source_;
    std::vector<Cue> cues_;
    size_t next_ = 0;
    int block_;
    int64_t position_ = 0;
    Stereo input_;
    Stereo output_;
};

// The whole performance over `frames` frames in blocks of `block`.
Stereo perform(Instance& instance, const Performance& performance, int64_t frames, int block,
               const Stereo* input = nullptr);

} // namespace conformance
