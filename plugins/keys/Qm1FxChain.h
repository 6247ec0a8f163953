// The keys instrument's stereo effect chain: a tilt tone stage with soft
// drive, a two-tap stereo chorus, a volume or pan tremolo and a stereo or
// ping-pong delay, run in that order in place on the rendered voices.
//
// Drive: prepare() sizes every buffer (32 ms per chorus side, 2 s per delay
// side); past that only the audio thread touches the chain, setting the
// targets from the plug-in's atomics before each block and then running
// process(). Every continuous target is smoothed per sample, so a parameter
// move never clicks.
//
// Character: no latency; the tone stage tilts around a 700 Hz one-pole split
// by up to 9 dB each way; the chorus sweeps 12 ms +- up to 6 ms, its wet
// path low-passed at 9 kHz; the delay sounds T + 1 samples after the input
// for a time of T samples, its loop damped at 6 kHz with a gain of at most
// 0.92. Cost per sample and channel: a few multiplies, one sin in each of the
// chorus and the tremolo, and the tone stage's exp only while tone moves.
//
// The stages own their buffers and copy like any value; the plug-in holds
// exactly one chain.
#pragma once

#include "smoother.h"

#include <cstdint>
#include <vector>

namespace qm1 {

inline constexpr double kDefaultRate = 48000.0;

// min(0.9999, exp(-2 pi f / rate)): the factor of a one-pole low-pass at f.
float lowpassCoefficient(double hz, double rate);

struct ToneStage {
    double rate = kDefaultRate;
    float low[2] = {0.0f, 0.0f};
    float lowCoeff = 0.0f;
    zdpdsp::Smoother tone;
    zdpdsp::Smoother drive;
    // The tilt gain of the last tone value, so a still knob costs no exp.
    float gainTone = 0.0f;
    float gain = 1.0f;

    void prepare(double sampleRate);
    void reset();
    void process(float* left, float* right, int frames);
};

struct StereoChorus {
    double rate = kDefaultRate;
    float lfoRate = 0.6f;
    std::vector<float> buffer[2];
    int32_t length = 0;
    int32_t write = 0;
    double phase = 0.0;
    double increment = 0.0;
    float wet[2] = {0.0f, 0.0f};
    float wetCoeff = 0.0f;
    zdpdsp::Smoother base;
    zdpdsp::Smoother depth;
    zdpdsp::Smoother mix;

    void prepare(double sampleRate);
    void reset();
    void setRate(float hz);
    void process(float* left, float* right, int frames);
};

struct Tremolo {
    double rate = kDefaultRate;
    float lfoRate = 5.0f;
    int32_t mode = 0; // 0 volume, 1 pan
    double phase = 0.0;
    double increment = 0.0;
    zdpdsp::Smoother depth;

    void prepare(double sampleRate);
    void reset();
    void setRate(float hz);
    void process(float* left, float* right, int frames);
};

struct StereoDelay {
    std::vector<float> buffer[2];
    int32_t length = 0;
    int32_t write = 0;
    float damp[2] = {0.0f, 0.0f};
    float dampCoeff = 0.0f;
    zdpdsp::Smoother time[2];
    zdpdsp::Smoother mix;
    double rate = kDefaultRate;
    float timeMs = 300.0f;
    float feedback = 0.0f;
    bool pingPong = false;
    bool primed = false;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Clamped to 1..1999 ms; before the first block the current time jumps there.
    void setTimeMs(float ms);
    // Clamped to 0..1 and scaled to a loop gain of at most 0.92.
    void setFeedback(float amount);
    void process(float* left, float* right, int frames);
};

struct Qm1FxChain {
    ToneStage tone;
    StereoChorus chorus;
    Tremolo tremolo;
    StereoDelay delay;
    // Cleared by prepare: the first block starts every smoothed value at its
    // target, so the first notes of a fresh instance already sound the way
    // their program is set (the delay's time jumps the same way).
    bool started = false;

    Qm1FxChain() { prepare(kDefaultRate, 0); }
    void prepare(double sampleRate, int maxBlock);
    void reset();
    void process(float* left, float* right, int frames);
};

} // namespace qm1
