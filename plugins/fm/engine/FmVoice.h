// The six-operator FM voice: operator envelopes (Env), the pitch envelope,
// the shared LFO, the controller record, the algorithm renderer (FmCore) and
// the voice (FmNote) that turns a patch, key and velocity into blocks of 64
// integer samples. Envelopes, LFO and modulation run once per block; the
// operators per sample, with gains ramped linearly across the block.
//
// Drive: FmNote::init per note; per block FmNote::prepareBlock for every
// note, FmNote::renderFeedback for those whose self-modulating operator
// sounds, then FmNote::render (adds into the block); FmNote::keyup on release; the voice is done when isPlaying() turns
// false. Every patch given to init must be clamped to its ranges
// (clampPatch): the algorithm, feedback, pitch-envelope and LFO bytes index
// tables. No allocation; integer arithmetic throughout the render.
#pragma once

#include "FmTables.h"

#include <cstdint>

namespace ondrelfm {

constexpr int kBlock = 64;

// Log frequency of key 0 (8.1758 Hz) and of one semitone, 2^24 per octave.
constexpr int32_t kKey0LogFreq = 50857777;
constexpr int32_t kSemitone = 1398101;

// Row r of the algorithm table: one flag word per operator in block order
// (operator 6 first). Bits 0-1 output bus, bit 2 add, bits 4-5 input bus,
// 0xc0 the self-feedback operator.
extern const uint8_t kAlgorithms[32][6];

inline int scaleOutLevel(int x)
{
    static constexpr uint8_t kLevelLut[20] = {0,  5,  9,  13, 17, 20, 23, 25, 27, 29,
                                              31, 33, 35, 37, 39, 41, 42, 43, 45, 46};
    return x < 20 ? kLevelLut[x] : x + 28;
}

// One operator envelope: four rates and levels, evaluated once per block,
// in the log-level domain the gain lookup takes.
class Env {
public:
    void init(const FmTables& tables, const int (&rates)[4], const int (&levels)[4], int outputLevel, int rateScaling);
    int32_t getsample();
    void keydown(bool down);
    bool isActive() const { return active_ && (stage_ < 4 || levels_[3] > 0); }

private:
    void advance(int stage);

    uint32_t srMultiplier_ = 1u << 24;
    bool active_ = false;
    int rates_[4] = {};
    int levels_[4] = {};
    int outputLevel_ = 0;
    int rateScaling_ = 0;
    int32_t level_ = 0;
    int32_t target_ = 0;
    bool rising_ = false;
    int stage_ = 0;
    int32_t increment_ = 0;
    int32_t hold_ = 0;
    bool down_ = false;
};

// The pitch envelope, in log-frequency units (level 50 is no change).
class PitchEnv {
public:
    void set(const FmTables& tables, const uint8_t* rates, const uint8_t* levels);
    int32_t getsample();
    void keydown(bool down);

private:
    void setStage();

    int32_t unit_ = 0;
    int rates_[4] = {};
    int levels_[4] = {};
    int32_t level_ = 0;
    int32_t target_ = 0;
    bool rising_ = false;
    int stage_ = 0;
    int32_t increment_ = 0;
    bool down_ = false;
};

// The LFO all voices share, stepped once per engine block; output 0..2^24.
class Lfo {
public:
    // b = patch bytes 137..142 (speed, delay, pitch depth, amp depth, key
    // sync, wave).
    void reset(const FmTables& tables, const uint8_t* b);
    int32_t getsample(const FmTables& tables);
    // 0 during the first half of the delay, then a ramp to 2^24.
    int32_t getdelay();
    void keydown();

private:
    uint32_t phase_ = 0;
    uint32_t increment_ = 0;
    uint8_t waveform_ = 0;
    uint8_t random_ = 0;
    bool keySync_ = false;
    uint32_t delayState_ = 0;
    uint32_t delayIncrement_[2] = {};
};

// The engine's controller record: slots 0..127 as received, 128 the bend
// (0..16383, centre 8192), 129 and 131 bend ranges up and down, 130 the bend
// step (0..12, 0 continuous); modulation sources and what they drive.
struct Controllers {
    static constexpr int kBendSlot = 128;
    static constexpr int kRangeUpSlot = 129;
    static constexpr int kStepSlot = 130;
    static constexpr int kRangeDownSlot = 131;

    struct Source {
        int32_t range = 0; // percent
        bool pitch = false;
        bool amp = false;
        bool envelope = false;
    };

    void refresh();

    int32_t values[132] = {};
    char opSwitch[7] = {'1', '1', '1', '1', '1', '1', 0};
    int32_t ampMod = 0;
    int32_t pitchMod = 0;
    int32_t envelopeBias = 0;
    int32_t sourceValues[4] = {}; // sources 4, 3, 2, 1
    int32_t masterTune = 0;
    Source sources[4]; // sources 1..4
};

struct FmOpParams {
    int32_t levelIn = 0;
    int32_t gainOut = 0;
    int32_t frequency = 0;
    uint32_t phase = 0;
};

// Renders one block of a voice's six operators through its algorithm.
class FmCore {
public:
    static bool isCarrier(int algorithm, int op) { return (kAlgorithms[algorithm][op] & 4) != 0; }
    // `feedback` holds the self-modulating operator's block, rendered (and
    // its state advanced) beforehand whenever that operator sounds.
    void render(const FmTables& tables, int32_t* out, FmOpParams* ops, int algorithm, int fbShift,
                const int32_t* feedback);

private:
    alignas(16) int32_t bus_[2][kBlock] = {};
};

class FmNote {
public:
    void init(const FmTables& tables, const uint8_t* patch, int key, int velocity, const Controllers& controllers);
    // The block's envelopes, pitches and levels.
    void prepareBlock(const FmTables& tables, int32_t lfo, int32_t delay, const Controllers& controllers);
    // Whether this block runs the self-modulating operator (it sounds and
    // the patch has feedback).
    bool feedbackSounds(const FmTables& tables) const;
    // The self-modulating operators of prepared notes for which
    // feedbackSounds holds, four at a time; every such note must pass here
    // before its render, which takes the result.
    static void renderFeedback(const FmTables& tables, FmNote* const* notes, int count);
    // Adds the prepared block into out.
    void render(const FmTables& tables, FmCore& core, int32_t* out);
    void keyup();
    bool isPlaying() const;

private:
    bool initialised_ = false;
    Env env_[6];
    FmOpParams ops_[6];
    PitchEnv pitchEnv_;
    int32_t basePitch_[6] = {};
    int32_t fbState_[2] = {};
    int fbShift_ = 16;
    int32_t ampModSens_[6] = {};
    bool fixed_[6] = {};
    int algorithm_ = 0;
    int feedbackOp_ = -1;
    int32_t feedbackOut_[kBlock] = {};
    int32_t ampModDepth_ = 0;
    int32_t pitchModDepth_ = 0;
    int32_t pitchModSens_ = 0;
};

} // namespace ondrelfm
