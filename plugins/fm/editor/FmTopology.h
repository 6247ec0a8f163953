// An algorithm as a graph (who modulates whom, carriers, the feedback
// operator, levels above the output) and where the algorithm view places
// each operator. Block b is operator 6 - b.
#pragma once

#include <cstdint>

namespace ondrelfm {

struct Topology {
    uint8_t inputs[6] = {};  // bit m: block m modulates block b
    uint8_t carrier[6] = {}; // writes the voice output
    uint8_t selfFeedback[6] = {};
    int32_t depth[6] = {}; // 0 for carriers
    int32_t maxDepth = 0;
};

struct Placement {
    int32_t column[6] = {};
    int32_t row[6] = {};
    int32_t columns = 0;
};

// The algorithm byte is clamped to 0..31.
Topology topologyOf(int algorithm);
Placement placementOf(const Topology& t);

} // namespace ondrelfm
