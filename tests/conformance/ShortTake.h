// The short take the level checks compare: a chord at full velocity held on
// an instrument (kick, snare, hat and crash on a General MIDI drum kit),
// seeded noise at -12 dBFS through an effect (longer by the effect's
// latency), played through a prepared plug-in in host blocks of 512 frames.
// Short enough to repeat for every setting of every row.
#pragma once

#include "Subject.h"

#include <functional>
#include <memory>
#include <vector>

namespace conformance {

constexpr int kShortTakeBlock = 512;
constexpr int kShortTakeFrames = 4 * kShortTakeBlock;

// The take through a prepared plug-in, from where it stands.
Stereo shortTake(Instance& instance);

// Short takes at 48 kHz, each on the plug-in as the subject starts with one
// change made before it plays: a new plug-in per take, prepared after the
// change, so every generator and phase starts afresh. Where creating one
// costs far more than the takes (sounds loaded in the background, kits
// decoded), one plug-in plays them all: before each take every parameter is
// set back to where it started, the change made, and the plug-in reset (and
// prepared again, unless a prepare would start its loading over).
class ShortTakes {
public:
    using Change = std::function<void(zdp::IOndrelPlugin&)>;
    ShortTakes();
    ~ShortTakes();
    Stereo take(const Change& change);
    // The state saved after `change`, on the plug-in the takes start from.
    std::vector<unsigned char> saved(const Change& change);

private:
    // The shared plug-in with every parameter set back, then `change` made.
    Instance& restarted(const Change& change);

    std::unique_ptr<Instance> shared_;
    std::vector<float> start_;
    bool loadsInTheBackground_;
};

} // namespace conformance
