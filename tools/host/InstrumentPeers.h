// Reference points for an instrument's cost per voice, each run idle, then
// with the same notes (held, or re-struck at the same frames), over the same
// frames, rate and block sizes as ours, timed the same way (median of the
// timed passes after one untimed pass). The sampler's: FluidSynth with the
// TimGM6mb SoundFont on a sustained preset, and samplv1 with our looped tone
// as its sample. The SoundFont player's: FluidSynth on that same preset, which
// the player is to be given too. The synthesizer's: synthv1 and the Calf
// Wavetable at their defaults. The bass synthesizer's: Nekobi at its defaults,
// on the same line. The FM synthesizer's: mda DX10 at its default. The
// three-oscillator synthesizer's: synthv1 and mda's JX10 at their defaults.
// The sound-match instrument's: the Calf Wavetable at its default, and one
// FluidSynth voice on the sustained preset for scale.
// The LV2 ones are hosted through lilv.
#pragma once

#include "Bench.h"

#include <functional>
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
    long long strikeEvery = 0; // frames between re-strikes of the notes; 0 holds them
    long long noteLength = 0;  // frames from each strike to its release; 0 holds to the next strike
    double rate = 48000.0;
    long long frames = 0;
    int blockSize = 512;
    int runs = 5;
    std::string samplePath; // the sample samplv1 plays
    // When not empty, played instead of the notes (Bench.h's HeldNotes).
    std::vector<testhost::HeldNotes::Hit> pattern;
    long long patternLength = 0;
};

struct InstrumentPeer {
    std::string name;  // in the result lines: "ours / synthv1"
    std::string label; // what it plays and how
    std::function<std::optional<VoiceCost>(const InstrumentPeerSpec&, std::string&)> cost;
    // The peer plays the very bank program ours does, one voice per matching
    // zone as ours, so its voice count is ours too and the comparison is per
    // voice rather than per held note.
    bool sameVoices = false;
};

// The peers of the instrument with this descriptor id.
std::vector<InstrumentPeer> instrumentPeersFor(const std::string& id);

} // namespace ondrel::host
