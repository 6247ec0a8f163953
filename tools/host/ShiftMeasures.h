// The pitch shifter's yardstick, shared by its quality bench and its tests:
// a drum programme and a metronome's clicks, Rubber Band R3 run on any
// input, and the measures taken of both outputs (where hits land, the energy
// before each hit, the earliest arrival, and a tone's harmonics against the
// rest); a click train and words out of digital silence, with how long each
// hit rings on and the energy ahead of each word.
#pragma once

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace ondrel::shiftmeasure {

constexpr double kRate = 48000.0;
constexpr long kMs = 48;
constexpr int kHits = 20;
constexpr size_t kFirstHit = size_t(kRate / 2);
constexpr size_t kSpacing = size_t(kRate / 4);

// Kicks, hats, snares, toms and clicks, one every 250 ms (give or take a few
// samples, so that hits fall anywhere in a 64-sample chunk), each decayed by
// about 30 dB and faded out before the next.
struct DrumProgramme {
    std::vector<float> x;
    std::vector<size_t> onsets;
};

inline DrumProgramme drumProgramme()
{
    DrumProgramme p;
    p.x.assign(kFirstHit + kHits * kSpacing + size_t(kRate), 0.0f);
    std::mt19937 gen(41);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int h = 0; h < kHits; ++h) {
        const size_t at = kFirstHit + size_t(h) * kSpacing + size_t((h * 37) % 64);
        p.onsets.push_back(at);
        double phase = 0.0, last = 0.0;
        for (size_t i = 0; i < kSpacing - 64; ++i) {
            const double t = double(i) / kRate;
            double v = 0.0;
            switch (h % 5) {
            case 0: // kick: 150 Hz falling to 50 Hz
                phase += 2.0 * std::numbers::pi * (50.0 + 100.0 * std::exp(-t / 0.03)) / kRate;
                v = 0.8 * std::sin(phase) * std::exp(-t / 0.05);
                break;
            case 1: { // hat: differenced noise
                const double n = noise(gen);
                v = 0.3 * (n - last) * std::exp(-t / 0.01);
                last = n;
                break;
            }
            case 2: // snare: noise over a 190 Hz body
                v = (0.4 * noise(gen) + 0.4 * std::sin(2.0 * std::numbers::pi * 190.0 * t)) * std::exp(-t / 0.03);
                break;
            case 3: // tom: 220 Hz falling to 110 Hz
                phase += 2.0 * std::numbers::pi * (110.0 + 110.0 * std::exp(-t / 0.08)) / kRate;
                v = 0.7 * std::sin(phase) * std::exp(-t / 0.045);
                break;
            default: // click
                v = i == 0 ? 0.9 : i == 1 ? -0.5 : 0.0;
                break;
            }
            // The last 2 ms fade out, so that no hit ends in a click.
            const double fade = std::min(1.0, double(kSpacing - 64 - i) / (2.0 * kMs));
            p.x[at + i] = float(v * fade);
        }
    }
    return p;
}

// Rubber Band R3 (the finer engine, real-time mode, mono) on x at this
// shift, fed the library's preferred start padding and its start delay
// dropped, as the library says, so that input sample i appears at output
// sample i.
inline std::vector<float> rubberBand(const std::vector<float>& x, double semitones, bool formants = false)
{
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner;
    if (formants)
        options |= RubberBandStretcher::OptionFormantPreserved;
    RubberBandStretcher rb(size_t(kRate), 1, options, 1.0, std::exp2(semitones / 12.0));
    std::vector<float> y;
    std::vector<float> out(8192);
    const std::vector<float> pad(rb.getPreferredStartPad(), 0.0f);
    const float* padding[1] = {pad.data()};
    rb.process(padding, pad.size(), false);
    for (size_t at = 0; at < x.size(); at += 512) {
        const float* in[1] = {x.data() + at};
        rb.process(in, std::min<size_t>(512, x.size() - at), false);
        for (int got; (got = rb.available()) > 0;) {
            float* o[1] = {out.data()};
            const size_t n = rb.retrieve(o, std::min<size_t>(size_t(got), out.size()));
            y.insert(y.end(), out.begin(), out.begin() + long(n));
        }
    }
    y.erase(y.begin(), y.begin() + long(std::min(y.size(), rb.getStartDelay())));
    return y;
}

// The lag, within 50 ms either way, that best lines up the rises of y's
// energy with those of x (both in 0.25 ms steps): where the library's hits
// actually land, whatever start delay it reports at this shift.
long hitLag(const std::vector<float>& x, const std::vector<float>& y);

inline double meanPower(const std::vector<float>& y, long from, long to)
{
    double sum = 0.0;
    for (long i = std::max(0L, from); i < std::min(long(y.size()), to); ++i)
        sum += double(y[size_t(i)]) * y[size_t(i)];
    return sum / double(to - from);
}

struct OnsetFigures {
    double preAttackDb; // median over the hits
    double earliestMs;  // the earliest arrival, before its place
};

// Per hit (its place in y `delay` samples after the input onset; hits too
// near either end to measure are passed over): the mean power of the 10 ms
// ending 3 ms before it against the 10 ms after it, and its arrival, the
// first sample within 30 ms before its place that reaches a quarter of the
// peak of its first 10 ms.
inline OnsetFigures onsetFigures(const std::vector<float>& y, const std::vector<size_t>& onsets, long delay)
{
    std::vector<double> ratios;
    double earliest = 0.0;
    for (const size_t onset : onsets) {
        const long at = long(onset) + delay;
        if (at - 30 * kMs < 0 || at + 10 * kMs > long(y.size()))
            continue;
        const double before = meanPower(y, at - 13 * kMs, at - 3 * kMs);
        const double after = meanPower(y, at, at + 10 * kMs);
        ratios.push_back(10.0 * std::log10(std::max(before, 1e-30) / std::max(after, 1e-30)));
        float peak = 0.0f;
        for (long i = at; i < at + 10 * kMs; ++i)
            peak = std::max(peak, std::fabs(y[size_t(i)]));
        for (long i = at - 30 * kMs; i < at; ++i)
            if (std::fabs(y[size_t(i)]) >= 0.25f * peak) {
                earliest = std::max(earliest, double(at - i) / double(kMs));
                break;
            }
    }
    std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
    return {ratios[ratios.size() / 2], earliest};
}

// The harmonics of f0 below `highest` Hz, each fitted (amplitude and phase
// under a Blackman-Harris window) and subtracted; their energy against what
// is left, in the same window, in dB, over the last second of y.
double harmonicToResidual(const std::vector<float>& y, double f0, double highest);

// `hits` of a metronome's click, one every 250 ms, placed like the drum
// programme's hits: an impulse (0.9 then -0.5) on an 800 Hz tone decaying in
// 20 ms, silent before each click. Its tone gives the spectrum a peak for a
// formant correction to move; what a frame spreads ahead of the click
// stands alone.
inline DrumProgramme clickTrack(int hits = kHits)
{
    DrumProgramme p;
    p.x.assign(kFirstHit + size_t(hits) * kSpacing + size_t(kRate), 0.0f);
    for (int h = 0; h < hits; ++h) {
        const size_t at = kFirstHit + size_t(h) * kSpacing + size_t((h * 37) % 64);
        p.onsets.push_back(at);
        for (size_t i = 0; i < kSpacing - 64; ++i) {
            const double t = double(i) / kRate;
            p.x[at + i] = float(0.7 * std::sin(2.0 * std::numbers::pi * 800.0 * t) * std::exp(-t / 0.02));
        }
        p.x[at] += 0.9f;
        p.x[at + 1] -= 0.5f;
    }
    return p;
}

// The loudest of the per-hit figures onsetFigures() takes the median of:
// the one hit a frame spread furthest ahead of itself.
inline double worstPreAttackDb(const std::vector<float>& y, const std::vector<size_t>& onsets, long delay)
{
    double worst = -300.0;
    for (const size_t onset : onsets) {
        const long at = long(onset) + delay;
        if (at - 30 * kMs < 0 || at + 10 * kMs > long(y.size()))
            continue;
        const double before = meanPower(y, at - 13 * kMs, at - 3 * kMs);
        const double after = meanPower(y, at, at + 10 * kMs);
        worst = std::max(worst, 10.0 * std::log10(std::max(before, 1e-30) / std::max(after, 1e-30)));
    }
    return worst;
}

} // namespace ondrel::shiftmeasure

namespace ondrel::shiftmeasure {

// A lone click (0.9 then -0.5) every 250 ms, shifted by a few samples each
// time so that the clicks fall anywhere in a 64-sample chunk.
inline DrumProgramme clickTrain()
{
    DrumProgramme p;
    p.x.assign(kFirstHit + kHits * kSpacing + size_t(kRate), 0.0f);
    for (int h = 0; h < kHits; ++h) {
        const size_t at = kFirstHit + size_t(h) * kSpacing + size_t((h * 37) % 64);
        p.onsets.push_back(at);
        p.x[at] = 0.9f;
        p.x[at + 1] = -0.5f;
    }
    return p;
}

// How long each hit rings on (its place in y `delay` samples after the input
// onset): the energy 3-20 ms after it against that of its first 3 ms (from
// 1 ms before its place, for arrivals a little early), median over the hits,
// in dB.
inline double hitTailDb(const std::vector<float>& y, const std::vector<size_t>& onsets, long delay)
{
    std::vector<double> ratios;
    for (const size_t onset : onsets) {
        const long at = long(onset) + delay;
        if (at - kMs < 0 || at + 20 * kMs > long(y.size()))
            continue;
        const double head = meanPower(y, at - kMs, at + 3 * kMs) * 4.0;
        const double tail = meanPower(y, at + 3 * kMs, at + 20 * kMs) * 17.0;
        ratios.push_back(10.0 * std::log10(std::max(tail, 1e-30) / std::max(head, 1e-30)));
    }
    std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}

// Where x starts again after at least 40 ms of exact zeros: each word's
// onset out of digital silence.
inline std::vector<size_t> wordOnsets(const std::vector<float>& x)
{
    std::vector<size_t> onsets;
    size_t zeros = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0f && zeros >= size_t(40 * kMs))
            onsets.push_back(i);
        zeros = x[i] == 0.0f ? zeros + 1 : 0;
    }
    return onsets;
}

struct WordFigures {
    double medianDb; // over the words
    double worstDb;
};

// Per word (its onset `delay` samples later in y): the mean power of the
// 10 ms ending 2 ms before the onset against that of the word's first
// 200 ms, in dB.
inline WordFigures preOnsetFigures(const std::vector<float>& y, const std::vector<size_t>& onsets, long delay)
{
    std::vector<double> ratios;
    for (const size_t onset : onsets) {
        const long at = long(onset) + delay;
        if (at - 12 * kMs < 0 || at + 200 * kMs > long(y.size()))
            continue;
        const double before = meanPower(y, at - 12 * kMs, at - 2 * kMs);
        const double word = meanPower(y, at, at + 200 * kMs);
        ratios.push_back(10.0 * std::log10(std::max(before, 1e-30) / std::max(word, 1e-30)));
    }
    std::sort(ratios.begin(), ratios.end());
    return {ratios[ratios.size() / 2], ratios.back()};
}

// Words over a drone: `words` plus a 100 Hz sine at -20 dBFS RMS, which
// never stops, so no word starts out of silence and the vowels' soft onsets
// lift the energy slowly.
inline std::vector<float> overDrone(const std::vector<float>& words)
{
    std::vector<float> x = words;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += float(0.1 * std::numbers::sqrt2 * std::sin(2.0 * std::numbers::pi * 100.0 * double(i) / kRate));
    return x;
}

// y through a fourth-order Butterworth high-pass at `hz` (two sections,
// bilinear with the cut-off prewarped): at 400 Hz, what is left of the
// words once the drone is gone (shifted down to 66.7 Hz or lower, it falls
// 62 dB or more).
inline std::vector<float> highPassed(const std::vector<float>& y, double hz)
{
    std::vector<double> v(y.begin(), y.end());
    const double k = std::tan(std::numbers::pi * hz / kRate);
    for (const double q : {0.5 / std::cos(std::numbers::pi / 8.0), 0.5 / std::cos(3.0 * std::numbers::pi / 8.0)}) {
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& s : v) {
            const double out = norm * (s - 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = s;
            y2 = y1;
            y1 = out;
            s = out;
        }
    }
    return std::vector<float>(v.begin(), v.end());
}

// The raw float32 samples a script of the source tree ONDREL_SOURCE_DIR
// names writes to the file it is given between `before` and `after` (its
// other arguments); empty without that tree or when the script fails.
std::vector<float> scriptOutput(const std::string& script, const std::string& before, const std::string& tag,
                                const std::string& after = "");

// Words spoken by espeak-ng in `voice` at `rate`, each out of exact zeros
// (`words` space-separated, silent_gaps.py's options first); empty when
// espeak-ng or the script fails.
inline std::vector<float> spokenWords(const std::string& voice, int rate, const std::string& words)
{
    return scriptOutput("tests/pitchshift/silent_gaps.py", "'" + voice + "' " + std::to_string(rate), "words-" + voice,
                        words);
}

} // namespace ondrel::shiftmeasure
