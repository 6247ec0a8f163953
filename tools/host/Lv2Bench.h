// Reference points for the benchmark: open-source LV2 peers from Debian's
// packages, hosted in-process through lilv and fed the same programme, rate
// and block sizes as our plug-in, so peers that skip work on silence are
// measured doing their work.
#pragma once

#include "AudioFile.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::host {

struct Lv2Peer {
    std::string role;  // "full-featured" or "lean"
    std::string label; // short name for the result lines
    std::string uri;
    // Control values by port symbol over the defaults, so that the peer works
    // on the programme (compresses, limits, de-esses); `setting` says which.
    std::vector<std::pair<std::string, float>> controls;
    std::string setting;
    // State properties (URI, file) handed to the peer as atom:Path values
    // through its state interface after it is made, as a host restoring a
    // project does; the response file of a convolver.
    std::vector<std::pair<std::string, std::string>> statePaths;
};

// The peers of an effect of ours with this id; empty when Debian packages none.
std::vector<Lv2Peer> lv2PeersFor(const std::string& ourId);

struct Lv2Run {
    double seconds = 0.0;    // median wall time of one timed pass
    double nsPerFrame = 0.0; // per stereo frame
    // The process's CPU time over the same passes, per stereo frame: with
    // the peer's own threads.
    double cpuNsPerFrame = 0.0;
    // Levels over the first pass, both channels: what the peer did to the programme.
    double inputRmsDb = 0.0;
    double outputRmsDb = 0.0;
    double differenceRmsDb = 0.0; // of output minus input
};

class Lv2Host {
public:
    Lv2Host();
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    bool installed(const std::string& uri) const;
    // Instantiates the peer at the programme's rate for `blockSize`, runs one
    // untimed pass over `in` (two channels), then `runs` timed passes of which
    // the median counts; with runs 0 nothing is timed. A peer with one audio
    // input and output runs as two instances, one per channel.
    std::optional<Lv2Run> run(const Lv2Peer& peer, const testhost::Audio& in, int blockSize, int runs,
                              std::string& error);

private:
    struct World;
    std::unique_ptr<World> world_;
};

} // namespace ondrel::host
