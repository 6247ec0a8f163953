// A reference point for the benchmark: lilv's lv2bench running a peer LV2
// plug-in from Debian's packages (x42's stereo compressor beside the
// compressor, Calf's Multiband Compressor beside the multiband), when both
// are installed.
#pragma once

#include <optional>
#include <string>

namespace ondrel::host {

struct Lv2Reference {
    std::string uri;
    std::string name;
    std::string maker; // short label for the result lines
};

struct Lv2Timing {
    long long frames = 0; // what lv2bench processed: whole blocks only
    double seconds = 0.0;
    double nsPerFrame = 0.0;
};

// Whether an effect of ours with this id has a peer to be compared with.
bool hasLv2Peer(const std::string& ourId);
// That peer from lv2ls, or nothing when lv2ls or the plug-in is missing.
std::optional<Lv2Reference> findLv2Peer(const std::string& ourId);
// Runs `lv2bench -f -b block -n frames uri` (lv2bench always runs at 48 kHz) and reads its result line.
std::optional<Lv2Timing> runLv2Bench(const std::string& uri, int block, long long frames, std::string& error);

} // namespace ondrel::host
