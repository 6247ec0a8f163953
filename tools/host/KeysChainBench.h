// Cost of the keys instrument's effect chain with all four stages working,
// beside the two LV2 peers that together do what it does (Calf Multi Chorus
// and Calf Vintage Delay), in the same run on the same programme. Run by
// `ondrel-host bench --keys-chain`; meant for release builds.
#pragma once

#include <ostream>

namespace ondrel::host {

// Prints ns per sample and channel at blocks 64 and 512; returns the exit code.
int runKeysChainBench(std::ostream& out);

} // namespace ondrel::host
