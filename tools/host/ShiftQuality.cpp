#include "ShiftQuality.h"

#include "MovingPitch.h"
#include "ShiftMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace ondrel::host {
// Named, not anonymous: unity builds put this beside other benches.
namespace shiftquality {

using namespace ondrel::shiftmeasure;

std::vector<float> ours(zdp::IOndrelPlugin& plugin, const std::vector<float>& x, double semitones, long& latency)
{
    plugin.prepare(kRate, 512);
    plugin.setParameter(0, float(semitones));
    plugin.reset();
    latency = plugin.latencySamples();
    std::vector<float> y(x.size()), right(512);
    for (size_t at = 0; at < x.size(); at += 512) {
        const int n = int(std::min<size_t>(512, x.size() - at));
        const float* in[2] = {x.data() + at, x.data() + at};
        float* out[2] = {y.data() + at, right.data()};
        plugin.process(in, out, n);
    }
    return y;
}

// Notes under vibrato and gliding, shifted: the six lowest partials' level
// swing (median and largest over them, the input's own is 0), their
// frequency error and their SNR against the ideal, ours beside R3's.
void printMoving(zdp::IOndrelPlugin& plugin)
{
    namespace mp = ondrel::movingpitch;
    struct Row {
        double f0;
        mp::Motion motion;
    };
    const Row rows[] = {{196.0, {40.0, 0.0}}, {330.0, {40.0, 0.0}}, {523.0, {40.0, 0.0}}, {330.0, {15.0, 0.0}},
                        {330.0, {80.0, 0.0}}, {330.0, {0.0, 2.0}},  {330.0, {0.0, 6.0}},  {330.0, {0.0, 12.0}}};
    const size_t n = size_t(2.5 * mp::kRate);
    for (const Row& row : rows)
        for (const double semitones : {-12.0, -7.0, 7.0, 12.0}) {
            const std::vector<double> before = mp::fundamentalPhase(row.f0, row.motion, 0.0, n);
            const std::vector<double> ideal = mp::fundamentalPhase(row.f0, row.motion, semitones, n);
            std::vector<float> x = mp::harmonicNote(before);
            const std::vector<float> theirs = rubberBand(x, semitones);
            long latency = 0;
            x.resize(n + 16384, 0.0f);
            const std::vector<float> y = ours(plugin, x, semitones, latency);
            const double spacing = row.f0 * std::exp2(semitones / 12.0);
            const mp::Figures our = mp::measure(y, ideal, spacing, latency);
            const mp::Figures their = mp::measure(theirs, ideal, spacing, mp::peerLag(theirs, ideal, spacing));
            const auto swings = [](const mp::Figures& f) {
                std::vector<double> v(std::begin(f.rippleDb), std::end(f.rippleDb));
                std::sort(v.begin(), v.end());
                return std::pair{0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]), v.back()};
            };
            const auto [ourMedian, ourMost] = swings(our);
            const auto [theirMedian, theirMost] = swings(their);
            std::printf(
                "  %3.0f Hz %s %2.0f %s %+3.0f st: partial swing ours %.2f (at most %.2f) dB, R3 %.2f (%.2f) dB; "
                "error ours %.1f, R3 %.1f cents RMS; SNR ours %.1f, R3 %.1f dB\n",
                row.f0, row.motion.glideSemitonesPerSecond > 0.0 ? "glide" : "vibrato",
                row.motion.glideSemitonesPerSecond > 0.0 ? row.motion.glideSemitonesPerSecond : row.motion.vibratoCents,
                row.motion.glideSemitonesPerSecond > 0.0 ? "st/s " : "cents", semitones, ourMedian, ourMost,
                theirMedian, theirMost, our.centsRms, their.centsRms, our.snrDb, their.snrDb);
        }
}

// A sampled violin with vibrato (FluidSynth's rendering of a General MIDI
// violin, when ONDREL_SOURCE_DIR names the tree with the script that makes
// it), shifted: what each of partials 2-5 swings in level beyond the
// input's own swing, ours beside R3's.
void printViolin(zdp::IOndrelPlugin& plugin)
{
    namespace mp = ondrel::movingpitch;
    const std::vector<float> violin =
        scriptOutput("tests/pitchshift/violin_vibrato.py", "/usr/share/sounds/sf2/FluidR3_GM.sf2 48000", "violin");
    if (violin.empty())
        return;
    const double a4 = 440.0;
    const std::vector<double> before = mp::recordedPhase(violin, a4);
    for (const double semitones : {-12.0, -7.0, 7.0, 12.0}) {
        std::vector<double> ideal(before.size());
        for (size_t i = 0; i < ideal.size(); ++i)
            ideal[i] = before[i] * std::exp2(semitones / 12.0);
        const double spacing = std::min(a4, a4 * std::exp2(semitones / 12.0));
        const std::vector<float> theirs = rubberBand(violin, semitones);
        long latency = 0;
        std::vector<float> x = violin;
        x.resize(x.size() + 16384, 0.0f);
        const std::vector<float> y = ours(plugin, x, semitones, latency);
        const long lag = mp::peerLag(theirs, ideal, a4 * std::exp2(semitones / 12.0));
        std::printf("  violin %+3.0f st: swing added to partials 2-5 ours", semitones);
        for (int h = 2; h <= 5; ++h)
            std::printf(" %.2f", mp::addedSwingDb(y, ideal, latency, violin, before, h, spacing));
        std::printf(" dB, R3");
        for (int h = 2; h <= 5; ++h)
            std::printf(" %.2f", mp::addedSwingDb(theirs, ideal, lag, violin, before, h, spacing));
        std::printf(" dB\n");
    }
}

// A metronome's clicks through the formant stage beside the library with
// formants preserved: what the correction spreads ahead of each click.
// Formant and Keep Formants are put back as they were.
void printFormantOnsets(zdp::IOndrelPlugin& plugin)
{
    const float formant = plugin.getParameter(2), keep = plugin.getParameter(3);
    const DrumProgramme p = clickTrack();
    struct Row {
        double semitones;
        float formant;
        bool keep;
    };
    for (const Row row : {Row{12.0, 0.0f, true}, Row{7.0, 0.0f, true}, Row{7.0, 5.0f, false}}) {
        plugin.setParameter(2, row.formant);
        plugin.setParameter(3, row.keep ? 1.0f : 0.0f);
        long latency = 0;
        const std::vector<float> y = ours(plugin, p.x, row.semitones, latency);
        const std::vector<float> r = rubberBand(p.x, row.semitones, row.keep);
        const long lag = hitLag(p.x, r);
        const OnsetFigures our = onsetFigures(y, p.onsets, latency);
        const OnsetFigures their = onsetFigures(r, p.onsets, lag);
        std::printf("  clicks %+3.0f st, Formant %+.0f, Keep %s: energy before each click ours %.1f dB (worst %.1f), "
                    "R3 %.1f dB (worst %.1f); earliest ours %.2f ms, R3 %.2f ms early\n",
                    row.semitones, double(row.formant), row.keep ? "on" : "off", our.preAttackDb,
                    worstPreAttackDb(y, p.onsets, latency), their.preAttackDb, worstPreAttackDb(r, p.onsets, lag),
                    our.earliestMs, their.earliestMs);
    }
    plugin.setParameter(2, formant);
    plugin.setParameter(3, keep);
}

// Words over a 100 Hz drone that never stops (so none starts out of
// silence), shifted down: what comes ahead of each word once the drone is
// filtered off, ours beside R3's.
void printDroneWords(zdp::IOndrelPlugin& plugin)
{
    for (const char* voice : {"en+m3", "en+f3", "en+m1", "en+f2"}) {
        const std::vector<float> words = spokenWords(voice, int(kRate), "--gap=0.05 over apple I eel ooze all");
        if (words.empty())
            return;
        const std::vector<size_t> onsets = wordOnsets(words);
        const std::vector<float> x = overDrone(words);
        for (const double semitones : {-7.0, -12.0}) {
            long latency = 0;
            const std::vector<float> y = ours(plugin, x, semitones, latency);
            const std::vector<float> r = rubberBand(x, semitones);
            const WordFigures our = preOnsetFigures(highPassed(y, 400.0), onsets, latency);
            const WordFigures their = preOnsetFigures(highPassed(r, 400.0), onsets, hitLag(x, r));
            std::printf("  words over a drone (%s) %+3.0f st: energy before each word ours %.1f dB (worst %.1f), "
                        "R3 %.1f dB (worst %.1f)\n",
                        voice, semitones, our.medianDb, our.worstDb, their.medianDb, their.worstDb);
        }
    }
}

// Words over a noise floor 75 dB down, shifted -3 st with Keep Formants on
// and off: the worst word's lead-in (the 10 ms ending 3 ms before it against
// its first 10 ms), ours beside R3's with formants preserved. Keep Formants
// is put back as it was.
void printNoisyWordsKept(zdp::IOndrelPlugin& plugin)
{
    std::vector<float> x = spokenWords("en+m7", int(kRate), "--gap=0.05 over apple I eel ooze");
    if (x.empty())
        return;
    const std::vector<size_t> onsets = wordOnsets(x);
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, -75.0 / 20.0));
    for (float& v : x)
        v += float(noise(gen));
    const float keep = plugin.getParameter(3);
    double worst[2] = {};
    for (const bool on : {false, true}) {
        plugin.setParameter(3, on ? 1.0f : 0.0f);
        long latency = 0;
        const std::vector<float> y = ours(plugin, x, -3.0, latency);
        worst[on] = worstPreAttackDb(y, onsets, latency);
    }
    plugin.setParameter(3, keep);
    const std::vector<float> r = rubberBand(x, -3.0, true);
    std::printf("  words over noise (en+m7) -3 st: energy before the worst word ours %.1f dB with Keep on, %.1f dB "
                "off; R3 %.1f dB with formants preserved\n",
                worst[1], worst[0], worstPreAttackDb(r, onsets, hitLag(x, r)));
}

} // namespace shiftquality

void printShiftQuality(zdp::IOndrelPlugin& plugin, double rate, int block)
{
    namespace sq = shiftquality;
    const float pitch = plugin.getParameter(0);
    std::printf("Quality beside Rubber Band R3 (finer engine, real-time), 48 kHz:\n");
    const sq::DrumProgramme p = sq::drumProgramme();
    for (const double semitones : {7.0, 12.0, -12.0}) {
        long latency = 0;
        const std::vector<float> y = sq::ours(plugin, p.x, semitones, latency);
        const std::vector<float> r = sq::rubberBand(p.x, semitones);
        const auto [ourRatio, ourEarliest] = sq::onsetFigures(y, p.onsets, latency);
        const auto [theirRatio, theirEarliest] = sq::onsetFigures(r, p.onsets, sq::hitLag(p.x, r));
        std::printf("  drums %+3.0f st: energy before each hit ours %.1f dB, R3 %.1f dB; earliest hit ours %.2f ms, "
                    "R3 %.2f ms early\n",
                    semitones, ourRatio, theirRatio, ourEarliest, theirEarliest);
    }
    std::vector<float> sine(3 * size_t(sq::kRate));
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / sq::kRate));
    for (const double semitones : {-7.0, -12.0}) {
        long latency = 0;
        const double f0 = 220.0 * std::exp2(semitones / 12.0);
        const double our = sq::harmonicToResidual(sq::ours(plugin, sine, semitones, latency), f0, 10.5 * f0);
        const double their = sq::harmonicToResidual(sq::rubberBand(sine, semitones), f0, 10.5 * f0);
        std::printf("  220 Hz sine %+3.0f st: first ten harmonics to the rest ours %.1f dB, R3 %.1f dB\n", semitones,
                    our, their);
    }
    // Hits written once: a lone click shifted up; words out of silence
    // shifted down (when ONDREL_SOURCE_DIR names the tree with the script
    // that has espeak-ng speak them).
    const sq::DrumProgramme clicks = sq::clickTrain();
    for (const double semitones : {7.0, 12.0}) {
        long latency = 0;
        const std::vector<float> y = sq::ours(plugin, clicks.x, semitones, latency);
        const std::vector<float> r = sq::rubberBand(clicks.x, semitones);
        std::printf("  click %+3.0f st: energy 3-20 ms after each click ours %.1f dB, R3 %.1f dB\n", semitones,
                    sq::hitTailDb(y, clicks.onsets, latency), sq::hitTailDb(r, clicks.onsets, sq::hitLag(clicks.x, r)));
    }
    for (const char* voice : {"en+m3", "en+f3"}) {
        const std::vector<float> x = sq::spokenWords(voice, int(sq::kRate), "--gap=0.05 over apple I eel ooze all");
        if (x.empty())
            break;
        const std::vector<size_t> onsets = sq::wordOnsets(x);
        for (const double semitones : {-7.0, -12.0}) {
            long latency = 0;
            const std::vector<float> y = sq::ours(plugin, x, semitones, latency);
            const std::vector<float> r = sq::rubberBand(x, semitones);
            const auto [ourMedian, ourWorst] = sq::preOnsetFigures(y, onsets, latency);
            const auto [theirMedian, theirWorst] = sq::preOnsetFigures(r, onsets, sq::hitLag(x, r));
            std::printf("  words (%s) %+3.0f st: energy before each word ours %.1f dB (worst %.1f), R3 %.1f dB "
                        "(worst %.1f)\n",
                        voice, semitones, ourMedian, ourWorst, theirMedian, theirWorst);
        }
    }
    sq::printDroneWords(plugin);
    sq::printNoisyWordsKept(plugin);
    sq::printFormantOnsets(plugin);
    sq::printMoving(plugin);
    sq::printViolin(plugin);
    plugin.setParameter(0, pitch);
    plugin.prepare(rate, block);
}

} // namespace ondrel::host
