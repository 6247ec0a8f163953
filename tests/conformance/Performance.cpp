#include "Performance.h"

#include <algorithm>

namespace conformance {

Performance& Performance::noteOn(int64_t frame, int note, float velocity)
{
    cues_.push_back({frame, Cue::NoteOn, note, velocity});
    return *this;
}

Performance& Performance::noteOff(int64_t frame, int note)
{
    cues_.push_back({frame, Cue::NoteOff, note});
    return *this;
}

Performance& Performance::note(int64_t frame, int note, float velocity, int64_t length)
{
    return noteOn(frame, note, velocity).noteOff(frame + length, note);
}

Performance& Performance::control(int64_t frame, int controller, int value)
{
    cues_.push_back({frame, Cue::Control, controller, float(value)});
    return *this;
}

Performance& Performance::bend(int64_t frame, float semitones)
{
    cues_.push_back({frame, Cue::Bend, 0, semitones});
    return *this;
}

Performance& Performance::allNotesOff(int64_t frame)
{
    cues_.push_back({frame, Cue::AllNotesOff});
    return *this;
}

Player::Player(Instance& instance, const Performance& performance, int block)
    : instance_(instance), cues_(performance.cues()), block_(std::max(block, 1)), input_(block_), output_(block_)
{
    std::stable_sort(cues_.begin(), cues_.end(), [](const Cue& a, const Cue& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
    });
}

void Player::play(int64_t frames, Stereo& out)
{
    const int64_t end = position_ + frames;
    while (position_ < end) {
        while (next_ < cues_.size() && cues_[next_].kind == Cue::AllNotesOff && cues_[next_].frame <= position_) {
            instance_->allNotesOff();
            ++next_;
        }
        int64_t stop = std::min(end, position_ + block_);
        for (size_t k = next_; k < cues_.size() && cues_[k].frame < stop; ++k)
            if (cues_[k].kind == Cue::AllNotesOff)
                stop = cues_[k].frame;
        while (next_ < cues_.size() && cues_[next_].frame < stop) {
            const Cue& c = cues_[next_++];
            const int offset = int(c.frame - position_);
            switch (c.kind) {
            case Cue::NoteOn:
                instance_->noteOn(c.number, c.value, offset);
                break;
            case Cue::NoteOff:
                instance_->noteOff(c.number, offset);
                break;
            case Cue::Control:
                instance_->controlChange(c.number, int(c.value), offset);
                break;
            case Cue::Bend:
                instance_->pitchBend(c.value, offset);
                break;
            case Cue::AllNotesOff:
                break;
            }
        }
        const int n = int(stop - position_);
        instance_.host.playing = true;
        instance_.host.samplePosition = double(position_);
        instance_->process(input_.in(), output_.out(), n);
        out.append(output_, n);
        position_ = stop;
    }
}

Stereo perform(Instance& instance, const Performance& performance, int64_t frames, int block)
{
    Stereo out(0);
    Player player(instance, performance, block);
    player.play(frames, out);
    return out;
}

} // namespace conformance
