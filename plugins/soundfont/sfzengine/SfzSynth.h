#pragma once

// The SFZ engine's voices: loads an instrument (parsed text plus its samples)
// on a loading thread, then plays it on the audio thread. Drive: prepare(rate,
// maxBlock) and setNumVoices while no block runs; loadText between blocks
// (the wrapper loads only an engine the audio thread is not rendering); then
// per block queue events with frame delays and call renderBlock.
//
// A voice plays one region's sample at the pitch its key, transpose, tune,
// keytrack and the pitch wheel (bend_up/bend_down cents at full scale, in
// bend_step steps) give, read by four-point Hermite interpolation, through its
// shape (SfzShapeRunner: the envelopes, filter and LFOs) and the gains: pan
// (constant power, unity at the centre), the `amplitude_onccN` factors, and
// controllers 7 and 11 (each squared) and 10 (pan) when no region binds them
// itself. Controller opcodes for volume and gain (dB) and pan add their
// amount x value, gliding over their _smoothccN times.
//
// Which regions a key starts: its key, velocity, channel, the pitch wheel,
// controllers, a random number drawn per note, the region's place in its
// round robin (its own count of the notes it matched), and the key switches
// (the last key pressed among the switch keys, keys held, the previous key).
// Attack regions start when the key goes down (first ones only with no other
// key held, legato ones only with one); release ones when it goes up, or when
// the sustain pedal (controller 64) lets go of it, at the note's velocity and
// rt_decay dB quieter per second it was held; release_key ones when the key
// goes up whatever the pedal does; on_loccN ones when controller N enters
// their range (at velocity 127). Release and one-shot voices ignore their
// key. A voice starts `delay` seconds late at frame `offset` and ends at
// frame `end`; gains: the velocity curve (amp_velcurve_N points, else
// amp_veltrack's blend of 1 and velocity squared), amplitude, volume,
// amp_keytrack, amp_random (0..dB louder) and the key, velocity and
// controller crossfades (power: square root of the linear position; gain:
// linear). A stereo sample's channels spread by width and sit at position.
// Regions of a group past its polyphony (or of one key past note_polyphony)
// release their oldest voice; off_by ends a voice by its off_mode.
//
// A long file streams (SampleStreamer) unless the load's long files are few
// (kWholePreloadBytes): a voice on one reads the preload from memory and its
// own ring past it. When the next sub-blocks would read past what the readers
// have filled, it fades out over one sub-block and waits in place, silent,
// then fades back in: a slow disk costs a gap, never a click or a read of
// unfilled frames.
//
// Audio-thread operations allocate nothing, take no lock and make no system
// call; events beyond the queue's capacity are dropped.

#include "SampleStore.h"
#include "SampleStream.h"
#include "SfzEffects.h"
#include "SfzModel.h"
#include "SfzParser.h"
#include "SfzShapeRunner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::sfzengine {

inline constexpr int kMaxVoices = 256;
inline constexpr int kEventCapacity = 1024;
// A voice's pitch, gains, filter, envelope and LFO modulation are worked out
// on a grid of this many frames counted from its start, and at the frame of
// every event, and held in between: where a host's blocks end changes
// nothing.
inline constexpr int kControlFrames = 32;

class SfzSynth {
public:
    SfzSynth();
    SfzSynth(const SfzSynth&) = delete;
    SfzSynth& operator=(const SfzSynth&) = delete;

    // Loading side.
    void prepare(double sampleRate, int maxBlock);
    void setNumVoices(int n); // 1..kMaxVoices; stops every voice
    struct LoadResult {
        bool parsed = false; // at least one region maps a sample to a key
        std::string error;
        std::vector<Diagnostic> diagnostics; // the parser's, then one per dropped region
        int ignoredOpcodes = 0;              // distinct opcodes and headers the engine does not play
    };
    // Replaces the whole instrument; regions whose sample cannot be found are
    // dropped. `path` names the SFZ file; its folder resolves includes (read
    // through `includes`) and sample files. Its regions play by `laws`.
    LoadResult loadText(const std::string& path, std::string_view text, const MemorySamples& images,
                        const IncludeReader& includes = fileIncludeReader(), Laws laws = Laws::Sfz);
    int numRegions() const { return int(regions_.size()); }
    // Region i of the loaded instrument as it plays (0 <= i < numRegions()).
    const Region& region(int i) const { return regions_[size_t(i)].region; }
    const Instrument& instrument() const { return instrument_; }

    // Audio side. Delays are frames into the next renderBlock.
    // `channel` 1..16.
    void noteOn(int delay, int key, int velocity, int channel = 1);
    void noteOff(int delay, int key, int velocity, int channel = 1);
    void cc(int delay, int cc, int value);
    void hdcc(int delay, int cc, float value); // value 0..1
    void pitchWheel(int delay, int value);     // -8192..8191
    void allSoundOff();
    void renderBlock(float* left, float* right, int frames);
    // The gain of effect bus `bus` (1: fx1, 2: fx2) into main output pair
    // `output` (only 0), as a factor; nothing for a bus the text did not make.
    void setEffectBusGainToMain(int bus, float gain, int output);
    int activeVoices() const;
    // Tests, off the audio thread between blocks: waits until the readers
    // have filled what the sounding voices let them.
    void awaitStreams() const { streamer_.awaitFilled(); }
    // Tests: the readers fill nothing while held.
    void holdStreams(bool held) { streamer_.hold(held); }
    // Bytes held for streaming: the rings and the streamed samples' preloads.
    int64_t streamBytes() const;
    // Tests: the next load preloads its long files whole when they decode
    // within `whole` bytes together, and may spend `extra` past kPreloadFrames.
    void setPreloadBudgets(int64_t whole, int64_t extra)
    {
        wholePreloadBytes_ = std::max<int64_t>(whole, 0);
        extraPreloadBytes_ = std::max<int64_t>(extra, 0);
    }

private:
    struct PlayRegion {
        Region region;
        std::shared_ptr<const SampleData> sample; // null for *silence
        bool usesCc[128] = {};
        uint32_t seqCounter = 0; // notes this region matched, for its round robin
    };

    struct Voice {
        const PlayRegion* play = nullptr;
        SfzShapeRunner shape;
        int key = 0;
        int velocity = 0;
        bool ignoresKey = false; // release-triggered, one-shot or started by a controller
        bool sustained = false;  // its key is up, the pedal holds it
        int64_t wait = 0;        // frames before the voice starts
        int64_t endFrame = 0;    // exclusive
        int loopsLeft = -1;      // wraps still to play; -1: as many as the loop mode gives
        float noteCents = 0.0f;  // velocity tracking and random tuning
        // The stream fade: where it goes (0 while waiting for the readers),
        // where it stands and its step per frame.
        float streamGain = 1.0f, fade = 1.0f, fadeStep = 0.0f;
        bool stalled = false; // the segment waits for the readers
        // Its claim on its stream slot (the voice's index), when its sample
        // streams: the claim's number and the first frame it fills.
        bool streaming = false;
        uint32_t streamClaim = 0;
        int64_t streamFrom = 0;
        uint64_t age = 0;
        double position = 0.0;
        float baseGain = 0.0f; // velocity and volume
        int64_t elapsed = 0;   // frames since the start
        // What the last sub-block computed from, so that a steady voice
        // costs no transcendental function per sub-block.
        uint32_t followedEpoch = 0; // controller epoch of the last shape follow
        // The region's controller sums as of epoch `controllersAt`: volume
        // (dB), the amplitude factors with the engine's volume and
        // expression, and the pan.
        uint32_t controllersAt = 0;
        float ccVolumeDb = 0.0f;
        float ccGain = 1.0f, ccPan = 0.0f;
        bool stereoImage = false;                  // a stereo sample whose width is not 100 %
        float widthSame = 1.0f, widthCross = 0.0f; // each channel's share of its own side and of the other
        // The controller sums as heard over the segment, gliding to them over
        // the smoothing times, and where the glides stood at its start; NaN
        // before the first segment.
        float heardVolumeDb = NAN, heardGain = NAN, heardPan = NAN;
        float fromVolumeDb = NAN, fromGain = NAN, fromPan = NAN;
        double gainDb = NAN, gainFactor = 1.0;
        double cents = NAN, pitchRatio = 1.0;
        float pan = NAN, panL = 1.0f, panR = 1.0f;
        // The segment: the span of frames (of `elapsed`) its controls were
        // worked out for, to the next grid point, the events seen when it
        // started, and what it holds.
        int64_t segmentStart = 0, segmentEnd = 0;
        uint64_t eventsSeen = 0;
        float gainL = 0.0f, gainR = 0.0f;
        double step = 0.0; // sample frames per output frame
        bool looping = false;

        bool active() const { return shape.amp.stage() != AmpEnvelope::Stage::Off; }
        bool released() const { return shape.amp.released(); }
    };

    struct Event {
        int delay;
        uint8_t kind;
        uint8_t a;
        uint8_t b;
        uint8_t channel;
        float value;
    };
    enum EventKind : uint8_t { kNoteOn, kNoteOff, kCc, kBend };

    // Main (0), fx1, fx2: voices add into a bus's buffers (the fx buses at
    // their region's effect1/effect2 send), its effects run in place, and the
    // bus is mixed into the output at its gain. An fx bus whose gain is 0 is
    // not run at all.
    struct EffectBus {
        bool present = false;
        std::vector<std::unique_ptr<Effect>> effects;
        float gainToMain = 0.0f;
        std::vector<float> left, right; // maxBlock frames
    };

    struct Sends {
        float* left[3];
        float* right[3];
    };

    void push(const Event& e);
    void apply(const Event& e);
    void startNote(int key, int velocity, int channel);
    void releaseKey(int key, int channel);
    void releaseTriggers(int key, bool pedalReleased);
    // `byKey` false: the key range does not count (a controller starts the region).
    bool matches(PlayRegion& play, int key, int velocity, int channel, float chance, bool byKey = true);
    void startVoice(const PlayRegion& play, int key, int velocity, float extraDb, bool ignoresKey);
    void turnOff(Voice& v);
    void limitPolyphony(const Region& r, int key, int velocity);
    void triggerByController(int cc, float before, float after);
    float random(); // uniform in [0, 1)
    void setController(int cc, float value);
    void resetControllers();
    void renderVoice(Voice& v, const Sends& to, int frames);
    // Starts a segment of `length` frames to the next grid point.
    void updateControls(Voice& v, int length);
    // `frames` of the current segment; `starts`: the segment's first ones.
    void renderChunk(Voice& v, const Sends& to, int frames, bool starts);
    void configureBuses();
    void enterRelease(Voice& v);
    void releaseFast(Voice& v);
    void sumControllers(Voice& v) const;
    // Voices start at epoch 0, which the engine never takes.
    void advanceEpoch() { ccEpoch_ = ccEpoch_ == UINT32_MAX ? 1 : ccEpoch_ + 1; }
    int slotOf(const Voice& v) const { return int(&v - voices_.data()); }
    void claimStream(Voice& v, const SampleData& s);
    void releaseStream(Voice& v);
    // Preloads reaching where the regions start and loop; loops left past
    // their preload are dropped with a note.
    void preloadRegions(SampleStore& store, std::vector<PlayRegion>& regions, const Instrument& instrument,
                        LoadResult& result);

    double sampleRate_ = 48000.0;
    int maxBlock_ = 1024;
    int numVoices_ = 64;
    Instrument instrument_;
    std::vector<PlayRegion> regions_;
    EffectBus buses_[3];
    bool engineCc_[128] = {}; // controllers the engine connects (7, 10, 11) because no region binds them
    std::array<Voice, kMaxVoices> voices_{};
    uint64_t nextAge_ = 1;
    float controllers_[128] = {};
    uint32_t ccEpoch_ = 1; // advanced by every controller change; voices start at 0
    uint64_t eventsApplied_ = 0;
    float ccSum(const Region& r, CcTarget target) const;
    float bend_ = 0.0f; // the wheel over 8191
    int bendValue_ = 0; // -8192..8191
    // Keys and pedal.
    bool keyDown_[128] = {};
    bool switchKey_[128] = {};      // keys that count as key switches
    bool startsRegions_[128] = {};  // controllers some region's on_loccN/on_hiccN watches
    bool pendingRelease_[128] = {}; // up under the pedal: release triggers wait for it
    uint8_t keyVelocity_[128] = {};
    uint8_t keyChannel_[128] = {};
    uint64_t keyOnFrame_[128] = {};
    bool pedal_ = false;
    int lastSwitch_ = -1;
    int defaultSwitch_ = -1;
    int previousKey_ = -1;
    int previousVelocity_ = 0; // 0: no note yet
    uint64_t clock_ = 0;       // frames rendered before this block
    uint64_t now_ = 0;         // the frame of the event being applied
    uint64_t noteAge_ = 0;     // the first age of the event being applied
    uint64_t rng_ = 0x9E3779B97F4A7C15ull;
    int64_t wholePreloadBytes_ = kWholePreloadBytes;
    int64_t extraPreloadBytes_ = kExtraPreloadBytes;
    std::array<Event, kEventCapacity> events_{};
    int eventCount_ = 0;
    // Last, so that it stops before the samples it reads go.
    SampleStreamer streamer_;
};

} // namespace ondrel::sfzengine
