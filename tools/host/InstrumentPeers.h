// Reference points for an instrument's cost per voice: FluidSynth with the
// TimGM6mb SoundFont on a sustained preset, and samplv1 hosted through lilv
// with our looped tone as its sample. Each runs idle, then with the same held
// notes, over the same frames, rate and block sizes as ours, timed the same
// way (median of the timed passes after one untimed pass).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ondrel::host {

struct VoiceCost {
    double idleNsPerFrame = 0.0;
    double heldNsPerFrame = 0.0;
    int voices = 0;           // voices sounding with the notes held
    double outputRmsDb = 0.0; // of the held run's first pass: the peer played
    double nsPerVoice() const { return voices > 0 ? (heldNsPerFrame - idleNsPerFrame) / voices : 0.0; }
};

struct InstrumentPeerSpec {
    std::vector<int> notes;
    double rate = 48000.0;
    long long frames = 0;
    int blockSize = 512;
    int runs = 5;
    std::string samplePath; // the sample samplv1 plays
};

// A label for the result lines ("FluidSynth 2.3.1, TimGM6mb program 19 ...").
std::string fluidSynthLabel();
std::optional<VoiceCost> fluidSynthCost(const InstrumentPeerSpec& spec, std::string& error);

std::string samplv1Label();
// samplv1 playing spec.samplePath, looped, through its sample-file parameter.
std::optional<VoiceCost> samplv1Cost(const InstrumentPeerSpec& spec, std::string& error);

} // namespace ondrel::host
