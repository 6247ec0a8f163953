/*
 * Renders a whole signal through a plug-in by cutting it into blocks and delivering each parameter
 * change and event at its frame. The options are checked before the plug-in is touched, then
 * changes and events are sorted into two queues. One loop walks both queues with a cursor each:
 * due parameters are set first, then the block's events are sent with offsets, then the block is
 * processed. The block length depends on the next parameter change, so that queue must be advanced
 * before the end is worked out.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>

namespace ondrel::testhost {
namespace {

// The order of the enumerators is the delivery order at equal frames, because the event sort
// compares them. Moving one changes what the plug-in hears.
enum class Kind { NoteOff, Control, Bend, NoteOn };

struct Event {
    int64_t frame;
    Kind kind;
    int a;       // note or controller
    int b;       // controller value
    float value; // velocity or semitones
};

// Stops at the first problem. The rendering loop forms raw channel pointers and narrows offsets to
// int, and relies on the equal lengths and the bounded block size established here.
bool checkOptions(const Audio& in, const RenderOptions& o, int maxBlock, std::string& error)
{
    if (in.channels.size() < 2 || in.channels[0].size() != in.channels[1].size()) {
        error = "The input needs two channels of equal length.";
        return false;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(in.sampleRate > 0.0)) {
        error = "The input has no sample rate.";
        return false;
    }
    if (o.blockSize < 1 || o.blockSize > maxBlock) {
        error = "The block size must lie between 1 and the prepared maximum.";
        return false;
    }
    if (o.sidechain && o.sidechain->channels.size() < 2) {
        error = "The sidechain needs two channels.";
        return false;
    }
    for (const NoteEvent& n : o.notes) {
        if (n.note < 0 || n.note > 127 || n.startFrame < 0 || n.lengthFrames < 0) {
            error = "A note lies outside 0 .. 127 or before the start.";
            return false;
        }
    }
    for (const ControlEvent& c : o.controls) {
        if (c.controller < 0 || c.controller > 127 || c.value < 0 || c.value > 127 || c.frame < 0) {
            error = "A controller or its value lies outside 0 .. 127, or it comes before the start.";
            return false;
        }
    }
    for (const BendEvent& b : o.bends) {
        if (!std::isfinite(b.semitones) || b.frame < 0) {
            error = "A bend is not a number or comes before the start.";
            return false;
        }
    }
    return true;
}

} // namespace

bool Renderer::render(zdp::IOndrelPlugin& plugin, const Audio& in, const RenderOptions& options, Audio& out,
                      std::string& error)
{
    const int maxBlock = options.maxBlockSize > 0 ? options.maxBlockSize : options.blockSize;
    if (!checkOptions(in, options, maxBlock, error))
        return false;

    const int64_t total = in.frames();
    std::vector<ParamChange> params = options.params;
    // Stable, so two changes of one parameter at the same frame are applied in the order the
    // caller listed them and the last one wins.
    std::stable_sort(params.begin(), params.end(),
                     [](const ParamChange& a, const ParamChange& b) { return a.frame < b.frame; });
    std::vector<Event> events;
    for (const NoteEvent& n : options.notes) {
        events.push_back({n.startFrame, Kind::NoteOn, n.note, 0, n.velocity});
        events.push_back({n.startFrame + n.lengthFrames, Kind::NoteOff, n.note, 0, 0.0f});
    }
    for (const ControlEvent& c : options.controls)
        events.push_back({c.frame, Kind::Control, c.controller, c.value, 0.0f});
    for (const BendEvent& b : options.bends)
        events.push_back({b.frame, Kind::Bend, 0, 0, b.semitones});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
    });

    // The sidechain is copied to the input's length so a shorter one reads silence.
    Audio sidechain;
    if (options.sidechain) {
        sidechain = Audio::silence(total, in.sampleRate);
        for (int c = 0; c < 2; ++c) {
            const auto& src = options.sidechain->channels[size_t(c)];
            std::copy_n(src.begin(), std::min<int64_t>(total, int64_t(src.size())),
                        sidechain.channels[size_t(c)].begin());
        }
    }

    // The output is replaced before the loop reads any input, so `in` and `out` must be different
    // objects.
    out = Audio::silence(total, in.sampleRate);
    plugin.prepare(in.sampleRate, maxBlock);

    size_t nextParam = 0;
    size_t nextEvent = 0;
    int64_t pos = 0;
    while (pos < total) {
        // Everything due by now is applied and removed. What remains lies after `pos`, so the end
        // computed below is always ahead of it and the loop advances.
        while (nextParam < params.size() && params[nextParam].frame <= pos) {
            plugin.setParameter(params[nextParam].id, params[nextParam].value);
            ++nextParam;
        }
        // With blocks of 512 and a change at frame 700, the blocks run 0 to 512, 512 to 700, then
        // 700 to 1212.
        int64_t end = std::min(total, pos + options.blockSize);
        if (nextParam < params.size())
            end = std::min(end, params[nextParam].frame);
        // An event exactly on `end` waits for the next block, where its offset is 0; sent now, its
        // offset would equal the block length and point past the last frame.
        while (nextEvent < events.size() && events[nextEvent].frame < end) {
            const Event& e = events[nextEvent++];
            // An event at frame 600 in a block starting at 512 gets offset 88.
            const int offset = int(std::max<int64_t>(0, e.frame - pos));
            switch (e.kind) {
            case Kind::NoteOn:
                plugin.noteOn(e.a, e.value, offset);
                break;
            case Kind::NoteOff:
                plugin.noteOff(e.a, offset);
                break;
            case Kind::Control:
                plugin.controlChange(e.a, e.b, offset);
                break;
            case Kind::Bend:
                plugin.pitchBend(e.value, offset);
                break;
            }
        }
        const int frames = int(end - pos);
        // The pointers step through the full signals, so the plug-in reads and writes in place and
        // no block is copied.
        const float* inPtr[2] = {in.channels[0].data() + pos, in.channels[1].data() + pos};
        float* outPtr[2] = {out.channels[0].data() + pos, out.channels[1].data() + pos};
        if (options.sidechain) {
            const float* scPtr[2] = {sidechain.channels[0].data() + pos, sidechain.channels[1].data() + pos};
            plugin.processSidechain(inPtr, outPtr, scPtr, frames);
        } else {
            plugin.process(inPtr, outPtr, frames);
        }
        pos = end;
    }
    return true;
}

} // namespace ondrel::testhost
