/*
 * Plays a script of timed cues into a plug-in and collects what it renders. Performance gathers
 * cues at absolute frames, in whatever order they are added; Player sorts them and cuts the run
 * into blocks. Parameter changes and all-notes-off are applied between blocks, while notes,
 * controllers and bends are handed over before the block with an offset into it. Player remembers
 * its position and next cue, so successive calls of play continue one run.
 */
#include "Performance.h"

#include <algorithm>

namespace conformance {

Performance& Performance::noteOn(int64_t frame, int note, float velocity)
{
    cues_.push_back({frame, Cue::NoteOn, uint32_t(note), velocity});
    return *this;
}

Performance& Performance::noteOff(int64_t frame, int note)
{
    cues_.push_back({frame, Cue::NoteOff, uint32_t(note)});
    return *this;
}

Performance& Performance::note(int64_t frame, int note, float velocity, int64_t length)
{
    // A note at frame 100 with length 50 is released at 150; the release is a cue of its own and
    // is not sent if playing ends before it.
    return noteOn(frame, note, velocity).noteOff(frame + length, note);
}

Performance& Performance::control(int64_t frame, int controller, int value)
{
    // The value travels as a float and is cast back to int when played, which is exact for
    // controller values.
    cues_.push_back({frame, Cue::Control, uint32_t(controller), float(value)});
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

Performance& Performance::parameter(int64_t frame, uint32_t id, float value)
{
    cues_.push_back({frame, Cue::Parameter, id, value});
    return *this;
}

// A block of at least 1 frame lets play advance. The input is kept by pointer and must outlive the
// player.
Player::Player(Instance& instance, const Performance& performance, int block, const Stereo* input)
    : instance_(instance), source_(input), cues_(performance.cues()), block_(std::max(block, 1)), input_(block_),
      output_(block_)
{
    // At equal frames the order of the Cue kinds decides, then the order of adding. Parameter and
    // AllNotesOff have to sort ahead of the other kinds: play applies them only while they are
    // next in line, and one stuck behind a note at the same frame would cut the block to zero
    // length.
    std::stable_sort(cues_.begin(), cues_.end(), [](const Cue& a, const Cue& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
    });
}

void Player::play(int64_t frames, Stereo& out)
{
    // With blocks of 256, a parameter cue at 300 and a note at 310, 512 frames run as 0 to 256,
    // 256 to 300 and 300 to 512; the parameter is set before the third block and the note gets
    // offset 10.
    const int64_t end = position_ + frames;
    while (position_ < end) {
        // Changes due now go before the block; one due later ends it.
        const auto betweenBlocks = [](const Cue& c) { return c.kind == Cue::Parameter || c.kind == Cue::AllNotesOff; };
        while (next_ < cues_.size() && betweenBlocks(cues_[next_]) && cues_[next_].frame <= position_) {
            const Cue& c = cues_[next_++];
            if (c.kind == Cue::Parameter)
                instance_->setParameter(c.number, c.value);
            else
                instance_->allNotesOff();
        }
        int64_t stop = std::min(end, position_ + block_);
        // Shortening stop also ends this loop, since the cues are sorted and no later one lies
        // before the new stop.
        for (size_t k = next_; k < cues_.size() && cues_[k].frame < stop; ++k)
            if (betweenBlocks(cues_[k]))
                stop = cues_[k].frame;
        while (next_ < cues_.size() && cues_[next_].frame < stop) {
            const Cue& c = cues_[next_++];
            const int offset = int(c.frame - position_);
            const int number = int(c.number);
            switch (c.kind) {
            case Cue::NoteOn:
                instance_->noteOn(number, c.value, offset);
                break;
            case Cue::NoteOff:
                instance_->noteOff(number, offset);
                break;
            case Cue::Control:
                instance_->controlChange(number, int(c.value), offset);
                break;
            case Cue::Bend:
                instance_->pitchBend(c.value, offset);
                break;
            // Not reached, because the block ends at the first such cue.
            case Cue::Parameter:
            case Cue::AllNotesOff:
                break;
            }
        }
        const int n = int(stop - position_);
        for (int i = 0; i < n; ++i) {
            const int64_t at = position_ + i;
            // Past the end of the source, or without one, zeros are written; the buffer is reused
            // and would otherwise repeat the previous block.
            const bool inside = source_ && at < source_->frames();
            input_.left[size_t(i)] = inside ? source_->left[size_t(at)] : 0.0f;
            input_.right[size_t(i)] = inside ? source_->right[size_t(at)] : 0.0f;
        }
        // The transport is set anew for each block, with the position of its first frame, so
        // tempo-synced plug-ins see a steady 120 beats per minute.
        instance_.host.playing = true;
        instance_.host.tempo = 120.0;
        instance_.host.samplePosition = double(position_);
        instance_->process(input_.in(), output_.out(), n);
        // Only n frames are valid; a shortened block leaves older samples behind them.
        out.append(output_, n);
        position_ = stop;
    }
}

Stereo perform(Instance& instance, const Performance& performance, int64_t frames, int block, const Stereo* input)
{
    // Starts empty because play appends; reserving avoids reallocation as blocks arrive. Cues at
    // or after frames are never sent.
    Stereo out(0);
    out.left.reserve(size_t(frames));
    out.right.reserve(size_t(frames));
    Player player(instance, performance, block, input);
    player.play(frames, out);
    return out;
}

} // namespace conformance
