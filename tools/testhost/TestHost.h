// The test host's side of IOndrelHost: a configurable ABI answer, a settable
// transport and a recorder of the parameter changes a plug-in reports.
#pragma once

#include "OndrelAbi.h"

#include <atomic>
#include <vector>

namespace ondrel::testhost {

class TestHost : public zdp::IOndrelHost {
public:
    struct Change {
        uint32_t id;
        float value;
    };

    int abiVersion() override
    {
        ++abiVersionCalls;
        return abiAnswer;
    }
    // Fills the fields the host knows; the caller has zeroed the record.
    void transport(zdp::ZdpTransport& out) override
    {
        ++transportCalls;
        out.sampleRate = sampleRate;
        out.tempo = tempo;
        out.samplePosition = samplePosition;
        out.playing = playing ? 1 : 0;
    }
    void parameterChanged(uint32_t id, float value) override { changes.push_back({id, value}); }

    int abiAnswer = zdp::kZdpAbiVersion;
    int abiVersionCalls = 0;
    std::atomic<int> transportCalls{0};
    double sampleRate = 48000.0;
    double tempo = 120.0;
    double samplePosition = 0.0;
    bool playing = false;
    std::vector<Change> changes;
};

} // namespace ondrel::testhost
