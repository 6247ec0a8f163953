// Drives a plug-in over a whole planar stereo signal block by block, the way
// the host's audio thread does, with parameter changes and notes placed at
// exact frames.
#pragma once

#include "AudioFile.h"
#include "OndrelAbi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::testhost {

struct ParamChange {
    uint32_t id;
    float value;
    int64_t frame = 0; // 0: before the first block
};

struct NoteEvent {
    int note;
    float velocity; // 0 .. 1
    int64_t startFrame;
    int64_t lengthFrames; // the note-off lands at startFrame + lengthFrames when inside the signal
};

// A controller message (CC number and value 0 .. 127) at an exact frame.
struct ControlEvent {
    int controller;
    int value;
    int64_t frame;
};

// A pitch-bend position in semitones at an exact frame.
struct BendEvent {
    float semitones;
    int64_t frame;
};

struct RenderOptions {
    int blockSize = 512;
    int maxBlockSize = 0; // what prepare() is told; 0: blockSize
    std::vector<ParamChange> params;
    std::vector<NoteEvent> notes;
    std::vector<ControlEvent> controls;
    std::vector<BendEvent> bends;
    const Audio* sidechain = nullptr; // two channels; shorter than the input is padded with silence
};

class Renderer {
public:
    // Prepares the plug-in at the input's rate and renders every frame of `in`
    // (two channels or more; the first two are used) into `out`. A block ends
    // early where a parameter changes, so a change takes effect at its frame
    // whatever the block size; notes, controllers and bends carry their offset
    // inside the block. At one frame note-offs go first, then controllers, then
    // bends, then note-ons, so a repeated note restarts, a pedal pressed with a
    // note holds it and a note starts at the bend given with it.
    // False with a sentence in `error` for unusable input or options.
    static bool render(zdp::IOndrelPlugin& plugin, const Audio& in, const RenderOptions& options, Audio& out,
                       std::string& error);
};

} // namespace ondrel::testhost
