/*
 * Turns the delay's settings into the list of repeats a picture shows. echoTrain sends a centred
 * impulse round a model of the stereo loop, one pass per repeat, with toneFactor standing in for
 * the loop filters; trainHorizonMs then picks the time span from that list. sameAs decides whether
 * two pictures differ visibly, and nearestDivision leads back from a time in milliseconds to a
 * table row.
 */
#include "EchoTrain.h"

#include "DelayDsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zddl {

namespace {

// The loop's damping magnitude at the frequency the tone colour stands for.
float toneFactor(float dampingHz, double sampleRate, bool steep)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    if (steep) {
        zdpdsp::BiquadCoeffs c;
        steepDampingCoeffs(dampingHz, rate, c);
        const double w = 2.0 * std::numbers::pi * std::min(0.5 * rate, 6000.0) / rate;
        // |H(e^jw)|^2 of the section, numerator over denominator.
        const auto power = [w](double a0, double a1, double a2) {
            const double re = a0 + a1 * std::cos(w) + a2 * std::cos(2.0 * w);
            const double im = -(a1 * std::sin(w) + a2 * std::sin(2.0 * w));
            return re * re + im * im;
        };
        const double squared = power(c.b0, c.b1, c.b2) / std::max(1e-300, power(1.0, c.a1, c.a2));
        return squared < 1e-30 ? float(std::pow(10.0, -300.0 / 20.0)) : float(std::sqrt(squared));
    }
    const double hz = std::clamp(double(dampingHz), 1.0, 200000.0);
    // One-pole low-pass with gain 1 at 0 Hz: at a rate of 48000 a damping of 8000 Hz gives c =
    // 0.351 and, at 6000 Hz, a magnitude of about 0.82.
    const double c = std::min(0.9999, std::exp(-2.0 * std::numbers::pi * hz / rate));
    const double w = 2.0 * std::numbers::pi * std::min(0.49 * rate, 6000.0) / rate;
    return float((1.0 - c) / std::sqrt(std::max(1e-12, 1.0 - 2.0 * c * std::cos(w) + c * c)));
}

} // namespace

bool TrainView::sameAs(const TrainView& o) const
{
    if (repeats != o.repeats || synced != o.synced || division != o.division || echoCount != o.echoCount)
        return false;
    const auto near = [](double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; };
    if (!near(delayMs, o.delayMs, 0.01) || !near(horizonMs, o.horizonMs, 0.01) || !near(feedback, o.feedback, 0.01) ||
        !near(tempo, o.tempo, 0.001) || !near(echoPhase, o.echoPhase, 0.003) || !near(level, o.level, 0.02))
        return false;
    // The repeat counts were found equal above, so one bound serves both arrays; entries past it
    // do not count.
    for (int k = 0; k < repeats && k < kMaxRepeats; ++k) {
        const EchoTap &a = taps[k], &b = o.taps[k];
        if (!near(a.ms, b.ms, 0.01) || !near(a.left, b.left, 0.0005) || !near(a.right, b.right, 0.0005) ||
            !near(a.tone, b.tone, 0.002))
            return false;
    }
    return true;
}

int echoTrain(float delayMs, float feedbackPercent, float pingPongPercent, float dampingHz, double sampleRate,
              float limitMs, int maxTaps, EchoTap* taps, bool pairs, bool everyEcho, bool steep, bool filter)
{
    if (!taps || !(delayMs > 0.0f) || maxTaps <= 0)
        return 0;
    const float r = filter ? toneFactor(dampingHz, sampleRate, steep) : 1.0f;
    // 100 % gives g = 0.98, so the loop gain stays below 1 even at full feedback.
    const float g = std::clamp(feedbackPercent, 0.0f, 100.0f) * 0.0098f;
    const float p = std::clamp(pingPongPercent, 0.0f, 100.0f) * 0.01f;
    const int most = std::min(std::max(1, maxTaps), kMaxRepeats);

    // A centred impulse enters the left line whole and the right at 1 - p.
    float left = 1.0f, right = 1.0f - p, tone = everyEcho ? r : 1.0f;
    int count = 0;
    while (count < most) {
        const float ms = float(count + 1) * delayMs;
        if (ms > limitMs || (left < 0.001f && right < 0.001f))
            break;
        taps[count++] = {ms, left, right, tone};
        // Both sides come from the old pair before either is overwritten. With p = 1 and 38 %
        // feedback the impulse goes left 1, right 0.372, left 0.139; with pairs the hop to the
        // right keeps its level, giving 1, 1, 0.372, 0.372.
        const float nextLeft = g * ((1.0f - p) * left + p * right);
        const float nextRight = pairs ? g * (1.0f - p) * right + p * left : g * ((1.0f - p) * right + p * left);
        left = nextLeft;
        right = nextRight;
        tone *= r;
    }
    return count;
}

float trainHorizonMs(float delayMs, int count, const EchoTap* taps)
{
    const float last = count > 0 && taps ? taps[count - 1].ms : delayMs;
    // A 400 ms delay whose last repeat falls at 2800 ms needs 3200 ms and gets the 4000 ms span.
    const float x = std::max(1.0f, delayMs) + last;
    for (float horizon : {125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f})
        if (horizon >= x)
            return horizon;
    return 16000.0f;
}

int nearestDivision(float ms, double bpm)
{
    // bpm must be above 0; at 120 a beat lasts 500 ms, so 375 ms is 0.75 beats.
    const double beats = double(ms) / (60000.0 / bpm);
    int best = 0;
    for (int row = 1; row < kDivisionCount; ++row)
        if (std::fabs(divisionTable()[size_t(row)].beats - beats) <
            std::fabs(divisionTable()[size_t(best)].beats - beats))
            best = row;
    return best;
}

} // namespace zddl
