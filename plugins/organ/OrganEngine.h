// The drawbar organ's sound engine: one bank of 91 sine tone generators that
// every key reads (a second, detuned bank while Spread is up), nine drawbars
// per key at fixed pitch offsets, key contacts that close at scattered
// moments plus a burst of high-passed noise, single-trigger percussion, the
// scanner vibrato and chorus, an overdrive, a rotary speaker with horn and
// drum and a small feedback-delay reverb.
//
// Drive it with prepare(rate) (sizes every line, the only call that
// allocates), then per block: fill `settings` and the controller fields,
// noteOn() between blocks as events fall, render(). Key slots are public
// because the plug-in carries out note-off, pedal and all-notes-off on them;
// the engine only decays released keys and frees them. 128 fixed slots: the
// organ never steals. Cost: 91 complex multiplies per bank per sample, nine
// table reads per sounding key; no libm call per sample outside the scanner,
// the overdrive and the rotors while they are switched on.
#pragma once

#include "biquad.h"
#include "delay_line.h"

#include <array>
#include <cstdint>
#include <vector>

namespace organ {

constexpr int kKeys = 128;
constexpr int kDrawbars = 9;
constexpr int kTones = 91;
// Tone k sounds MIDI note k + kLowestToneNote.
constexpr int kLowestToneNote = 24;
constexpr int kHighestToneNote = kLowestToneNote + kTones - 1;
constexpr int kDrawbarSemis[kDrawbars] = {-12, 7, 0, 12, 19, 24, 28, 31, 36};
// Scanner delay depth in seconds by depth index (V1/C1 .. V3/C3).
constexpr double kScanDepth[4] = {0.0, 0.00009, 0.00018, 0.00035};
constexpr int kReverbLines = 4;
constexpr double kReverbDelays[kReverbLines] = {0.0297, 0.0371, 0.0411, 0.0437};
constexpr float kReverbFeedback[kReverbLines] = {0.91096145f, 0.89003909f, 0.87893051f, 0.87178439f};
constexpr double kCrossoverHz = 800.0;
constexpr double kCrossoverQ = 0.7071;
constexpr double kClickHz = 1800.0;
constexpr double kClickQ = 0.7;
constexpr double kScannerHz = 6.9;

// The settings record; the factory presets are stored in the same record.
struct Settings {
    float drawbar[kDrawbars] = {8, 8, 8, 0, 0, 0, 0, 0, 0};
    bool percussionOn = true;
    int32_t percussionHarmonic = 1; // 0 second, 1 third
    bool percussionSlow = false;
    bool percussionNormal = false;
    float click = 0.4f;
    int32_t vibrato = 6; // 0 off, 1..3 V1..V3, 4..6 C1..C3
    float drive = 0.0f;
    int32_t rotaryMode = 2; // 0 off, 1 stopped, 2 slow, 3 fast
    float reverb = 0.1f;
    float attackMs = 1.0f;
    float releaseMs = 12.0f;
    float volumeDb = -6.0f;
    float bendRange = 2.0f;
    float velocity = 0.0f;
    float spread = 0.0f;
};

// The gain of a drawbar at setting v: 3 dB a step below full, fading
// linearly to nothing across the last step.
float drawbarGain(float v);

// The tone generator a key's pitch `note + offset` reads, folded by octaves
// into the generators' range.
int toneIndex(int pitch);

struct KeySlot {
    bool active = false;
    bool released = false;
    bool heldByPedal = false;
    bool percussionEligible = false;
    float envelope = 0.0f;
    float velocityGain = 1.0f;
    int32_t age = 0;
    int32_t contactDelay[kDrawbars] = {};
};

// A plain circular line read a whole length behind its write position.
struct ReverbLine {
    std::vector<float> buffer;
    int index = 0;
    float feedback = 0.0f;
    float damping = 0.0f;
};

class Engine {
public:
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void prepare(double sampleRate);
    void reset();
    void noteOn(int note, float velocity);
    void render(float* left, float* right, int frames);

    Settings settings;
    // Controller state the plug-in writes between blocks.
    float bend = 0.0f; // semitones
    float expression = 1.0f;
    bool pedalDown = false;
    bool wheelFast = false;
    bool wheelOwnsRotary = false;

    std::array<KeySlot, kKeys> keys{};
    std::array<int32_t, kKeys> activeList{};
    int32_t activeCount = 0;
    int32_t heldCount = 0;

    double sampleRate() const { return rate_; }
    double hornSpeed() const { return hornSpeed_; }
    double drumSpeed() const { return drumSpeed_; }
    const zdpdsp::BiquadCoeffs& crossoverLowPass() const { return lowL_.coeffs; }
    const zdpdsp::BiquadCoeffs& crossoverHighPass() const { return highL_.coeffs; }
    const zdpdsp::BiquadCoeffs& clickHighPass() const { return clickFilter_.coeffs; }

private:
    struct Bank {
        double cosine[kTones];
        double sine[kTones];
        double stepCos[kTones];
        double stepSin[kTones];
        double factor = -1.0; // bend (A) or detune (B) the steps were made for; -1 stale
        float tone[kTones];
    };

    void releaseSlot(int position);
    void updateSteps(double bendFactor, double detune);

    double rate_ = 48000.0;
    double increment_[kTones] = {};
    Bank bankA_{};
    Bank bankB_{};
    float gains_[kDrawbars] = {};
    bool firstBlock_ = true;

    float percussionEnvelope_ = 0.0f;
    bool idle_ = true;
    int32_t chordCounter_ = kChordCounterCap;
    float clickLevel_ = 0.0f;
    uint32_t contactState_ = 0x2468ACE1u;
    uint32_t noiseState_ = 0x13579BDFu;

    zdpdsp::Biquad clickFilter_;
    zdpdsp::Biquad lowL_, lowR_, highL_, highR_;
    zdpdsp::DelayLine vibratoL_, vibratoR_, hornL_, hornR_, drumL_, drumR_, preDelay_;
    std::array<ReverbLine, kReverbLines> reverb_;

    double drivePrevArg_[2] = {};
    double drivePrevF_[2] = {};
    bool driveValid_ = false;

    double scannerPhase_ = 0.0;
    double hornPhase_ = 0.0;
    double drumPhase_ = 0.25;
    double hornSpeed_ = 0.83;
    double drumSpeed_ = 0.68;

    static constexpr int32_t kChordCounterCap = 1073741824;
};

} // namespace organ
