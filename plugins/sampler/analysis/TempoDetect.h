#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Tempo of a sampled loop or excerpt: an onset envelope at 200 frames per
// second from four bands, its autocorrelation scored per tempo with a broad
// preference for 120 BPM, then the file-name tempo, a whole-beats loop test
// and a choice among octave relatives judged by how a beat grid meets the
// onsets. Pure functions; nothing survives a call.
namespace tempodetect {

struct Options {
    double minBpm = 50.0;  // 20 or less counts as 20
    double maxBpm = 220.0; // at least minBpm + 1 is used
    double hintBpm = 0.0;  // host tempo to lean towards; 0 or less: none
    double nameBpm = 0.0;  // tempo read from the file name; 0 or less: none
    bool loopCheck = true; // test for a whole number of beats
    double maxLoopSeconds = 64.0;
};

struct Result {
    bool valid = false;
    double bpm = 0.0;
    double confidence = 0.0; // 0..1: periodicity at rawBpm above the scan's median
    bool isLoop = false;     // the sample holds exactly loopBeats beats
    int32_t loopBeats = 0;
    bool fromName = false; // agrees with the file-name tempo
    double rawBpm = 0.0;   // strongest refined periodicity, before hint, loop and octave decisions
};

Result detect(const float* samples, int64_t count, int32_t sampleRate, const Options& options);

// Onset-strength envelope; frameRate is set to 0 first, then to the
// envelope's frame rate once the hop is known. Empty below 8 hops.
std::vector<double> onsetStrength(const float* samples, int64_t count, int32_t sampleRate, double& frameRate);

// The tempo named in a path's file name or, failing that, its folders; 0
// when none is named.
double bpmFromName(const std::string& path);

} // namespace tempodetect
