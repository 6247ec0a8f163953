#pragma once

// The sampler's voice engine: note, controller and audition events into sound.
// A fixed pool of 160 players plays the current program (an immutable set of
// ProgramZones); polyphonic bookkeeping lives in a zdpdsp::VoiceAllocator of 64
// records, beside mono/legato playing, the pedal, choke groups, round robin and
// velocity layers.
//
// Threads: the UI thread publishes programs (setProgram), posts auditions and
// reads playheads; the audio thread does everything else and never allocates,
// frees, locks or waits. Programs travel through a pointer plus a generation
// number and are freed on the UI thread once no player uses them; commands
// through a single-producer single-consumer ring; playheads through per-slot
// sequence counters. Several engines may live in one process; the shared
// interpolation and crossfade tables are built by the first constructor.
//
// Drive: prepare(rate, maxBlock), then per block setLiveParams() and the events
// of the block, each between the renders of the spans around it. Not copyable.
//
// The output does not depend on how the host cuts its blocks: control-rate
// work (glide, speed, filter coefficients, layer targets) runs on each
// player's own grid of 32 frames counted from its start, the layer control is
// smoothed frame by frame, and gain changes ramp over a fixed time. An idle
// engine settles these on its next note, so a host that skips rendering it
// while it is silent hears the same.

#include "SamplerModel.h"

#include "svf_tpt.h"
#include "voice_allocator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace ysampler {

// One sounding player as the editor sees it.
struct PlayheadReport {
    int32_t zoneIndex = -1;
    int32_t note = 0;
    double position = 0.0; // frames of the player's sample
    double speed = 0.0;    // sample frames per output frame
    int32_t direction = 1;
    bool released = false;
    bool audition = false;
    uint32_t serial = 0;
};

// The equal-power crossfade table: entry k = sin(k pi / 512), entry 256 = 1.
const std::array<float, 257>& xfade();
// T(u): the table read at u in [0, 1] with linear interpolation; T(u)^2 + T(1-u)^2 = 1.
float xfadeAt(float u);

// Exponential ADSR whose overshooting targets make each segment end after
// exactly its length in frames (attack from 0, decay and release from 1).
struct EnvelopeState {
    enum Stage : int32_t { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

    double sampleRate = 48000.0;
    float attackMs = 0.0f;
    float decayMs = 0.0f;
    float sustain = 0.0f;
    float releaseMs = 0.0f;
    float attackCoef = 0.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    float attackTarget = 1.3f;
    float decayTarget = 0.0f;
    float releaseTarget = -0.001f;
    float level = 0.0f;
    int32_t stage = kIdle;
    // The values last given to set, before sanitising; none at first.
    LiveEnvelope given{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f};

    void prepare(double rate);
    // Sanitises the values and recomputes the coefficients only when they changed.
    // The values given last change nothing: the per-block call for a held note
    // stops here, before sanitising them again.
    void set(const LiveEnvelope& e)
    {
        if (!(e.attackMs == given.attackMs && e.decayMs == given.decayMs && e.sustain == given.sustain &&
              e.releaseMs == given.releaseMs))
            set(e, false);
    }
    void start()
    {
        level = 0.0f;
        stage = kAttack;
    }
    void release()
    {
        if (stage != kIdle)
            stage = kRelease;
    }
    float step();
    // A held or ended envelope (every player's filter and pitch envelope
    // once its note is held) is set without stepping.
    void advance(int frames)
    {
        if (stage == kSustain)
            level = sustain;
        else if (stage == kIdle)
            level = 0.0f;
        else
            advanceSteps(frames);
    }

private:
    void set(const LiveEnvelope& e, bool force);
    void advanceSteps(int frames);
};

class Engine {
public:
    static constexpr int kPlayers = 160;
    static constexpr int kCommands = 64;
    static constexpr int kSubBlock = 32;
    // Frames of the layer control smoothed ahead at a time: a render call
    // of up to this many frames (every usual host block) is not split.
    static constexpr int kTrackFrames = 1024;
    static constexpr double kGainRampMs = 10.0;
    static constexpr int kMaxStartsPerNote = 4;

    static constexpr int32_t kOwnerNone = -1;
    static constexpr int32_t kOwnerMono = -2;
    static constexpr int32_t kOwnerAudition = -3;

    struct Program {
        std::vector<ProgramZone> zones;
        uint64_t generation = 0;
    };

    struct Command {
        int32_t type = 0; // 1 start an audition, 2 stop auditions
        int32_t zoneIndex = -1;
        bool loop = false;
    };

    // A sequence lock with one writer (audio) and any number of readers: the
    // sequence is odd while the writer is inside.
    struct PlayheadSlot {
        std::atomic<uint32_t> sequence{0};
        std::atomic<int32_t> zoneIndex{-1};
        std::atomic<int32_t> note{0};
        std::atomic<double> position{0.0};
        std::atomic<double> speed{0.0};
        std::atomic<int32_t> direction{1};
        std::atomic<int32_t> flags{0}; // bit 0 released, bit 1 audition
        std::atomic<uint32_t> serial{0};
    };

    struct Player {
        bool active = false;
        bool fading = false;
        float fadeGain = 1.0f;
        float fadeStep = 0.0f;
        bool released = false;
        bool playsToEnd = false;
        bool audition = false;
        int32_t owner = kOwnerNone;
        const Program* program = nullptr;
        const ProgramZone* zone = nullptr;
        int32_t zoneIndex = -1;
        int32_t note = 0;
        float velocityGain = 1.0f;
        float velocityMod = 0.0f;
        int32_t chokeGroup = 0;
        double position = 0.0;
        int32_t direction = 1;
        double speed = 0.0;
        bool exact = false;
        int32_t level = 0;
        int32_t kernelTable = 15;
        double levelScale = 1.0;
        int64_t start = 0;
        int64_t end = 0;
        int64_t loopStart = 0;
        int64_t loopEnd = 0;
        int32_t loopMode = 0;
        double crossfadeFrames = 0.0;
        float pitch = 0.0f;
        float targetPitch = 0.0f;
        float glideStep = 0.0f;
        float gainLeft = 1.0f;
        float gainRight = 1.0f;
        int32_t fadeInCount = 0;
        int32_t fadeInLength = 0;
        float edgeFadeFrames = 0.0f;
        bool layered = false;
        float layerLow = -1.0f;
        float layerCentre = 0.0f;
        float layerHigh = 2.0f;
        float layerWeight = 1.0f;
        // The layer control the weight was last worked out at, and that
        // weight: a held control skips working it out again.
        float layerX = std::numeric_limits<float>::quiet_NaN();
        float layerTarget = 1.0f;
        // Frames left in the player's current control cell (0: the next
        // frame starts one), the cell's layer-weight step per frame and
        // whether its reads stay clear of the loop's edges.
        int32_t cellLeft = 0;
        float layerStep = 0.0f;
        bool cellClear = false;
        bool releaseTail = false;
        float tailLevel = 1.0f;
        bool equalPowerFadeIn = false;
        bool equalPowerFadeOut = false;
        EnvelopeState ampEnv;
        EnvelopeState filterEnv;
        EnvelopeState pitchEnv;
        std::array<zdpdsp::SvfTpt, 4> filterStages; // left 1, right 1, left 2, right 2
        uint32_t serial = 0;
        // A later player of the same note that walks the same positions (the
        // other dynamics layer): the two are rendered together, sharing each
        // frame's kernel. Its serial tells whether it still plays that note.
        int32_t partner = -1;
        uint32_t partnerSerial = 0;
        bool renderedWithPartner = false;
        // The last speed worked out and what it was worked out from.
        struct SpeedInputs {
            double semitones = std::numeric_limits<double>::quiet_NaN();
            double rateRatio = 0.0;
            double tempoRatio = 0.0;
            double speed = 1.0;
        } speedFor;
    };

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // UI thread.
    void setProgram(std::vector<ProgramZone> zones);
    void collectGarbage();
    size_t retainedPrograms() const { return retained.size(); }
    // False when the ring is full and the command was dropped.
    bool postAudition(int zoneIndex, bool loop);
    bool postStopAudition();
    int readPlayheads(PlayheadReport* out, int capacity) const;
    // Players sounding and not fading as of the last rendered block.
    int activePlayers() const;

    // Audio thread.
    void prepare(double rate, int block);
    void setLiveParams(const LiveParams& p);
    void noteOn(int note, int velocity, float skipFraction);
    void noteOff(int note);
    void controlChange(int controller, int value);
    void allSoundOff();
    // All sound off at once, without the fade: for a host's reset, after
    // which the next take must start from silence.
    void silence();
    void allNotesOff();
    void render(float* left, float* right, int frames);
    // No player sounds, fading ones included: render would only write silence.
    // Exact at once after a note-on, unlike activePlayers().
    bool idle() const;
    Program* adoptPending();
    void fadeOut(int player);
    void chokeOthers(int group, int exceptPlayer);
    void releaseMono();
    void syncReleases();
    void publish();

    bool startPlayer(int player, const Program* program, int zoneIndex, int note, int velocity, int owner,
                     bool audition, bool loop, float glideStart, float skipFraction);
    bool renderPlayer(Player& p, float* left, float* right, int frames);
    // Two players' blocks a sub-block at a time, one read for both where
    // their positions agree.
    void renderPair(Player& p, Player& q, float* left, float* right, int frames);
    // W(x): a layered player's weight at layer-control value x.
    static float layerWeight(const Player& p, float x);

    double sampleRate = 48000.0;
    int32_t maxBlock = 1024;
    LiveParams live;
    int32_t voices = 16;
    // The voice mode of the last live record; live.voiceMode stays the one in
    // force until no note sounds.
    int32_t wantedVoiceMode = 0;
    zdpdsp::VoiceAllocator allocator;
    bool sustainPedal = false;
    std::array<bool, zdpdsp::VoiceAllocator::kMaxVoices> releaseSent{};
    std::unique_ptr<Player[]> players;
    // Players at or above this index are inactive: the per-block walks stop
    // here, so an engine pays for the players it uses, not for the pool.
    int32_t playerSpan = 0;
    uint32_t nextSerial = 1;
    std::array<int32_t, 128> monoNotes{};
    std::array<int32_t, 128> monoVelocities{};
    int32_t monoCount = 0;
    int32_t monoNote = -1;
    float monoSkip = 0.0f;
    float lastPitch = -1.0f;
    // A gain ramping linearly from where it is to a new target over a
    // given number of frames; each frame's value is worked out from the
    // ramp's start, so long ramps do not drift.
    struct GainRamp {
        float value = 1.0f;
        float start = 1.0f;
        float target = 1.0f;
        float perFrame = 0.0f; // 1 / the ramp's length
        int32_t done = 0;
        int32_t length = 0;

        void settle(float v)
        {
            value = start = target = v;
            done = length = 0;
        }
        void aim(float v, int frames)
        {
            if (v == target)
                return;
            start = value;
            target = v;
            done = 0;
            length = frames;
            perFrame = 1.0f / float(frames);
        }
        bool moving() const { return done < length; }
        float next()
        {
            if (done < length)
                value = ++done == length ? target : start + (target - start) * (float(done) * perFrame);
            return value;
        }
    };
    GainRamp outputGain;
    float modWheel = 0.0f;
    float expression = 1.0f;
    GainRamp expressionGain;
    // The smoothed layer control after the last frame rendered; -1: none yet.
    float layerValue = -1.0f;
    // Its value at each frame of the span being rendered, unless it holds
    // still at layerValue through the span.
    std::array<float, kTrackFrames> layerTrack{};
    bool layerSteady = true;
    float layerCoef = 0.0f;
    float layerCoefMs = std::numeric_limits<float>::quiet_NaN();
    // Fine tune and pitch of the live record and the speed ratio they give.
    float tuneCents = std::numeric_limits<float>::quiet_NaN();
    float tuneSemitones = 0.0f;
    double tuneRatio = 1.0;
    std::array<uint32_t, 256> roundRobinTurn{};
    std::vector<std::unique_ptr<Program>> retained;
    std::atomic<Program*> pending{nullptr};
    Program* current = nullptr;
    uint64_t generation = 0;
    std::atomic<uint64_t> minGenerationInUse{0};
    std::array<Command, kCommands> commands{};
    std::atomic<int32_t> commandWrite{0};
    std::atomic<int32_t> commandRead{0};
    std::unique_ptr<PlayheadSlot[]> playheadSlots;
    // Slots at or above this index already read empty; publish leaves them be.
    int32_t publishedSpan = kPlayers;
    std::atomic<uint64_t> framesRendered{0};

private:
    // One player's block in progress, a sub-block at a time: a sub-block
    // runs to the end of the player's control cell or of the span.
    struct Run {
        Player* p = nullptr;
        double rateRatio = 1.0;
        double tempoRatio = 1.0;
        bool filterOn = false;
        int32_t frames = 0;     // in this sub-block
        int32_t count = 0;      // read: fewer when the region ends
        bool endsAfter = false; // the region ends after the last counted frame
        bool batch = false;     // the reads are one batch at `scaled`
        bool copied = false;    // the positions are the lead's, copied
        double from = 0.0;      // where the sub-block's walk started
        int32_t fromDirection = 1;
        SampleBuffer::Cursor cursor;
        double positions[kSubBlock];
        double scaled[kSubBlock]; // positions in the level's frames
        int32_t directions[kSubBlock];
        float readL[kSubBlock];
        float readR[kSubBlock];
    };
    void beginRun(Player& p, Run& run);
    // Speed, level, envelopes and the positions of the next sub-block (the
    // control values where it starts a cell); copied from lead's where it
    // walked the same way.
    void walkSubBlock(Run& run, int done, int frames, const Run* lead);
    // A new control cell at frame `done` of the span: glide, speed, level
    // and kernel, filter coefficients, the layer weight's step and whether
    // the cell's reads stay clear of the loop's edges.
    void startCell(Run& run, int done);
    void readSubBlock(Run& run) const;
    void readOne(const Run& run, double position, int32_t direction, float& l, float& r) const;
    // Crossfade, filter and amplitudes, added into the output; false once
    // the player has ended.
    bool finishSubBlock(Run& run, float* left, float* right, int done);
    Player* partnerOf(int player);
    void pairLayers(const int* started, int count);
    void drainCommands();
    int allocPlayer();
    void startNote(int note, int velocity, int owner, float glideStart, float skipFraction);
    // Takes a note out of the mono key stack; false when it was not held.
    bool forgetMonoNote(int note);
    void monoNoteOn(int note, int velocity, float skipFraction);
    void monoNoteOff(int note);
    void releasePlayer(int player);
    void freeVoices();
    float layerControl() const;
    // The layer control frame by frame over the next `frames` (at most kTrackFrames).
    void trackLayer(int frames);
    // Output gain and expression over the rendered block, with the finite check.
    void applyGains(float* left, float* right, int frames);
    // A silent engine starts its next note from settled controls: what it
    // did while silent cannot be heard, and a host may not have rendered it.
    void settleIfIdle();
    // Polyphony and voice mode of the live record, once no note sounds.
    void applyVoiceChange();
    int gainRampFrames() const;
};

} // namespace ysampler
