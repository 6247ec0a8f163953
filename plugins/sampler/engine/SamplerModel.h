#pragma once

// The sampler's model: everything a user edits, as plain value types with
// deep copies. It lives on the UI thread; the engine sees it only through the
// two derived records at the bottom, ProgramZone (a zone resolved against its
// decoded sample) and LiveParams (the settings read every block).

#include "SampleBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ysampler {

// The enumerations' values are stored in the state blob.
enum class PlayMode : int32_t { Classic = 0, OneShot = 1, Chop = 2 };
enum class VoiceMode : int32_t { Poly = 0, Mono = 1, Legato = 2 };
// Kept and stored; playback always changes pitch and speed together.
enum class PitchMode : int32_t { Coupled = 0, Alternate = 1 };
enum class FilterType : int32_t { LowPass = 0, HighPass = 1, BandPass = 2 };
enum class ChopBy : int32_t { Hits = 0, Beat = 1, Equal = 2, Manual = 3, Notes = 4 };
enum class ChopPlays : int32_t { ToEnd = 0, WhileHeld = 1 };
enum class LoopMode : int32_t { Off = 0, Forward = 1, PingPong = 2 };

// A field or chunk of a loaded blob the reader did not know, kept verbatim so
// a save writes it back.
struct RawRecord {
    uint32_t id = 0;
    std::vector<uint8_t> bytes;

    bool operator==(const RawRecord&) const = default;
};

// Times in milliseconds, levels 0..1.
struct Envelope {
    float attackMs = 2.0f;
    float decayMs = 300.0f;
    float sustain = 1.0f;
    float releaseMs = 120.0f;
    std::vector<RawRecord> extra;

    bool operator==(const Envelope&) const = default;
};

struct FilterSettings {
    bool on = false;
    FilterType type = FilterType::LowPass;
    int32_t slope = 24; // dB per octave, 12 or 24
    float cutoffHz = 20000.0f;
    float resonance = 0.0f;
    float envOctaves = 0.0f;       // depth at full envelope
    float keyTracking = 0.0f;      // 1: one octave per 12 keys from key 60
    float velocityToCutoff = 0.0f; // octaves per unit of velocity modulation
    float drive = 0.0f;
    Envelope env;
    std::vector<RawRecord> extra;

    bool operator==(const FilterSettings&) const = default;
};

struct Global {
    PlayMode mode = PlayMode::Classic;
    VoiceMode voiceMode = VoiceMode::Poly;
    int32_t maxVoices = 16;
    float glideMs = 0.0f;
    float outputDb = 0.0f;
    float velocityAmount = 0.6f;
    int32_t velocityCurve = 0; // 0 power curve, 1 table curve
    PitchMode pitchMode = PitchMode::Coupled;
    float pitchSemitones = 0.0f;
    float fineCents = 0.0f;
    bool matchTempo = false;
    Envelope amp;
    FilterSettings filter;
    float pitchEnvSemitones = 0.0f;
    Envelope pitchEnv{0.0f, 200.0f, 0.0f, 100.0f, {}};
    std::vector<RawRecord> extra;

    bool operator==(const Global&) const = default;
};

struct ChopSettings {
    ChopBy by = ChopBy::Beat;
    double beatsPerChop = 0.5;
    double beatsPerBar = 4.0;
    int32_t equalCount = 16;
    double bpm = 0.0; // 0: unknown
    double sensitivity = 0.5;
    bool snapToZero = true;
    std::vector<int64_t> cuts; // hand-placed cuts, in frames
    ChopPlays plays = ChopPlays::ToEnd;
    float edgeFadeMs = 3.0f;
    int32_t firstKey = 36; // chop n plays on firstKey + n - 1
    std::vector<RawRecord> extra;

    bool operator==(const ChopSettings&) const = default;
};

// The zone gain the editor offers. A blob may hold any value and keeps it;
// a voice plays it held to this range.
inline constexpr float kLowestZoneGainDb = -48.0f;
inline constexpr float kHighestZoneGainDb = 12.0f;

// Positions are frames of the sample at sampleRate; -1 in end, loopEnd,
// releaseStart and releaseEnd means none (for end and loopEnd: the sample's end).
struct Zone {
    std::string path; // UTF-8
    std::string name;
    int64_t sampleFrames = 0;
    double sampleRate = 0.0; // 0: not yet known
    int64_t start = 0;
    int64_t end = -1;
    LoopMode loopMode = LoopMode::Off;
    int64_t loopStart = 0;
    int64_t loopEnd = -1;
    float crossfadeMs = 0.0f;
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velocityLow = 1;
    int32_t velocityHigh = 127;
    int32_t root = 60;
    float tuneSemitones = 0.0f;
    float fineCents = 0.0f;
    float gainDb = 0.0f;
    float pan = 0.0f; // -1 left .. +1 right
    bool reverse = false;
    bool mute = false;
    int32_t chokeGroup = 0;
    bool ampOverride = false;
    Envelope amp;
    bool filterOverride = false;
    FilterSettings filter;
    int32_t roundRobinGroup = 0; // 0 none, 1..255
    float layerCentre = -1.0f;   // -1: no layering
    bool layerLinear = false;
    int64_t skip = 0;
    int64_t releaseStart = -1;
    int64_t releaseEnd = -1;
    float releaseCrossfadeMs = 60.0f;
    std::vector<RawRecord> extra;

    bool operator==(const Zone&) const = default;
};

struct State {
    Global global;
    ChopSettings chop;
    std::vector<Zone> zones; // the order chop numbers and round-robin turns follow
    std::vector<RawRecord> extraChunks;

    bool operator==(const State&) const = default;
};

// A zone resolved against its decoded sample; positions are frames of the
// buffer. Built only by buildProgramZones.
struct ProgramZone {
    Zone zone;
    std::shared_ptr<const SampleBuffer> buffer; // null: the sample is not available
    int64_t start = 0;
    int64_t end = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    int32_t loopMode = 0; // 0 when the resolved loop is shorter than 16 frames
    int64_t skip = 0;
    int64_t releaseStart = -1;
    int64_t releaseEnd = -1;
};

// Envelope as the engine reads it: attack ms, decay ms, sustain 0..1, release ms.
struct LiveEnvelope {
    float attackMs = 2.0f;
    float decayMs = 300.0f;
    float sustain = 1.0f;
    float releaseMs = 120.0f;
};

// The flat record of settings the engine reads every block.
struct LiveParams {
    int32_t mode = 0;
    int32_t voiceMode = 0;
    int32_t maxVoices = 16;
    float glideMs = 0.0f;
    float outputDb = 0.0f;
    float velocityAmount = 0.6f;
    int32_t velocityCurve = 0;
    float pitchSemitones = 0.0f;
    float fineCents = 0.0f;
    bool matchTempo = false;
    double sourceBpm = 0.0;
    double hostTempo = 0.0;
    LiveEnvelope amp;
    bool filterOn = false;
    int32_t filterType = 0;
    int32_t filterSlope = 24;
    float cutoffHz = 20000.0f;
    float resonance = 0.0f;
    float filterEnvOctaves = 0.0f;
    float keyTracking = 0.0f;
    float velocityToCutoff = 0.0f;
    float drive = 0.0f;
    LiveEnvelope filterEnv;
    float pitchEnvSemitones = 0.0f;
    LiveEnvelope pitchEnv{0.0f, 200.0f, 0.0f, 100.0f};
    int32_t chopPlays = 0;
    float edgeFadeMs = 3.0f;
    float layerOverride = -1.0f; // -1: the mod wheel drives layer selection
    float layerSmoothingMs = 30.0f;
    bool expressionEnabled = false; // controller 11 is kept but not applied
    float legatoCrossfadeMs = 0.0f; // 0: legato note changes glide without crossfade
    // Resample with the coarse kernel table (within SincTable::kCoarseError
    // of the fine one), whose rows many players keep in the nearer caches.
    bool coarseKernels = false;

    static LiveParams fromState(const State& s);
};

LiveEnvelope toLive(const Envelope& e);

std::vector<ProgramZone>
buildProgramZones(const State& s,
                  const std::function<std::shared_ptr<const SampleBuffer>(const std::string&)>& resolve);

} // namespace ysampler
