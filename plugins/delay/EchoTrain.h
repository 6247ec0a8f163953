// What the echo-train view draws, computed from the settings alone: where
// each repeat of a centred impulse lands, how loud it is on either side and
// how much the loop filters have dulled it. Qt-free.
#pragma once

#include <cstdint>

namespace zddl {

constexpr int kMaxRepeats = 48;

struct EchoTap {
    float ms = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    float tone = 1.0f; // 1 = unfiltered
};

// One picture of the echo train, copied whole into the view.
struct TrainView {
    float delayMs = 250.0f;
    float horizonMs = 1000.0f;
    bool synced = true;
    int32_t division = 8;
    double tempo = 120.0;
    float feedback = 38.0f; // %
    float echoPhase = 0.0f;
    int32_t echoCount = 0;
    float level = 0.0f;
    int32_t repeats = 0;
    EchoTap taps[kMaxRepeats];

    // Equal up to what a picture can show.
    bool sameAs(const TrainView& other) const;
};

// Fills taps with the repeats of a centred impulse and answers their number:
// repeat k at (k + 1) x delayMs, until one would pass limitMs, both levels
// of the next fall below 0.001, or min(max(1, maxTaps), 48) are listed. 0
// without taps, for a delay of 0 or less, or maxTaps <= 0.
int echoTrain(float delayMs, float feedbackPercent, float pingPongPercent, float dampingHz, double sampleRate,
              float limitMs, int maxTaps, EchoTap* taps, bool pairs, bool everyEcho, bool steep, bool filter);

// The span the view shows: the first of 125, 250, ... 8000 ms that holds the
// delay plus the last repeat's time, else 16000.
float trainHorizonMs(float delayMs, int count, const EchoTap* taps);

// The division row whose length at `bpm` is nearest `ms` (the first of
// equally near rows).
int nearestDivision(float ms, double bpm);

} // namespace zddl
