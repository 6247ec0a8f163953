#include "FmTopology.h"

#include "FmVoice.h"

#include <algorithm>

namespace ondrelfm {

Topology topologyOf(int algorithm)
{
    Topology t;
    const uint8_t* flags = kAlgorithms[std::clamp(algorithm, 0, 31)];
    // Replays one block's bus traffic: who is on a bus when an operator reads it.
    uint8_t bus[3] = {};
    for (int b = 0; b < 6; ++b) {
        const int f = flags[b];
        const int in = (f >> 4) & 3;
        if (in != 0)
            t.inputs[b] = bus[in];
        t.selfFeedback[b] = (f & 0xc0) == 0xc0;
        const int out = f & 3;
        if (out == 0)
            t.carrier[b] = 1;
        else if (f & 4)
            bus[out] |= uint8_t(1 << b);
        else
            bus[out] = uint8_t(1 << b);
    }
    for (int round = 0; round < 6; ++round)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                if ((t.inputs[k] >> j & 1) && t.depth[k] >= t.depth[j])
                    t.depth[j] = t.depth[k] + 1;
    t.maxDepth = *std::max_element(t.depth, t.depth + 6);
    return t;
}

Placement placementOf(const Topology& t)
{
    Placement p;
    std::fill(p.column, p.column + 6, -1);
    int next = 0;
    for (int b = 5; b >= 0; --b)
        if (t.carrier[b])
            p.column[b] = next++;
    for (int d = 1; d <= t.maxDepth; ++d) {
        for (int b = 5; b >= 0; --b) {
            if (t.depth[b] != d || p.column[b] >= 0)
                continue;
            // Above the mean of the operators it feeds.
            int sum = 0, count = 0;
            for (int k = 0; k < 6; ++k)
                if ((t.inputs[k] >> b & 1) && p.column[k] >= 0) {
                    sum += p.column[k];
                    ++count;
                }
            int c = count ? sum / count : next;
            auto taken = [&](int col) {
                for (int o = 0; o < 6; ++o)
                    if (o != b && t.depth[o] == d && p.column[o] == col)
                        return true;
                return false;
            };
            while (taken(c))
                ++c;
            p.column[b] = c;
        }
    }
    for (int b = 0; b < 6; ++b) {
        if (p.column[b] < 0)
            p.column[b] = 0;
        p.row[b] = t.depth[b];
    }
    p.columns = *std::max_element(p.column, p.column + 6) + 1;
    return p;
}

} // namespace ondrelfm
