/*
 * Estimates a sample's root note and tempo from a bounded stretch at its start. Both estimates
 * reject unusable rates and very short input, mix the channels to mono through the same helper,
 * and hand the result to a detector. The root is a level-weighted median over the confident pitch
 * readings, accepted only if those carry enough of the total level. The tempo comes from the tempo
 * detector, set up here with its range, name and host hints.
 */
#include "SampleAnalysis.h"

#include "SampleDecoder.h"
#include "TempoDetect.h"
#include "pitch_detector.h"

#include <algorithm>
#include <cmath>

namespace ysampler {

namespace {

constexpr double kRootSeconds = 20.0;
constexpr double kTempoSeconds = 120.0;
constexpr int64_t kMinRootFrames = 2048;
constexpr float kMinConfidence = 0.85f;
constexpr float kMinLevel = 0.0001f;
constexpr double kMinVoicedShare = 0.3;

struct PitchFrame {
    double note;
    double weight;
};

int64_t boundedFrames(const SampleBuffer& sample, double seconds)
{
    return std::min(static_cast<int64_t>(std::trunc(seconds * sample.rate)), sample.frames());
}

} // namespace

// An empty range or a sample without levels gives an empty vector. Otherwise the caller must keep
// the range inside the level, as nothing is checked per frame; stored data begins kPad entries
// before frame 0, hence the offset.
std::vector<float> monoMix(const SampleBuffer& sample, int64_t from, int64_t to)
{
    std::vector<float> m;
    if (to <= from || sample.levels.empty())
        return m;
    const SampleBuffer::Level& l = sample.levels.front();
    const std::vector<float>& right = l.right.empty() ? l.left : l.right;
    m.resize(static_cast<size_t>(to - from));
    for (int64_t i = from; i < to; ++i) {
        const auto at = static_cast<size_t>(i + SampleBuffer::kPad);
        m[static_cast<size_t>(i - from)] = (l.left[at] + right[at]) * 0.5f;
    }
    return m;
}

RootResult detectRoot(const SampleBuffer& sample)
{
    RootResult r;
    // The detector's windows grow with the rate: a rate no decoder accepts
    // would size them from nothing the sample holds.
    if (!usableSampleRate(sample.rate))
        return r;
    const int64_t frames = boundedFrames(sample, kRootSeconds);
    if (frames < kMinRootFrames)
        return r;
    const std::vector<float> mono = monoMix(sample, 0, frames);
    zdpdsp::PitchDetector detector;
    detector.prepare(sample.rate, 30.0f, 2000.0f);
    std::vector<PitchFrame> voiced;
    double total = 0.0;
    for (float x : mono) {
        if (!detector.push(x))
            continue;
        // Every reading adds to the total, pitched or not, so the share computed below falls when
        // much of the sound has no clear pitch.
        total += detector.rms;
        if (detector.confidence >= kMinConfidence && detector.pitchHz > 0.0f && detector.rms >= kMinLevel)
            voiced.push_back({69.0 + 12.0 * std::log2(detector.pitchHz / 440.0), detector.rms});
    }
    if (voiced.empty() || !(total > 0.0))
        return r;

    // The level-weighted median note.
    std::sort(voiced.begin(), voiced.end(), [](const PitchFrame& a, const PitchFrame& b) { return a.note < b.note; });
    double level = 0.0;
    for (const PitchFrame& f : voiced)
        level += f.weight;
    // With notes 57, 69 and 70 weighted 0.1, 0.5 and 0.2, half the level is 0.4; the running sum
    // goes 0.1, 0.6, so 69 is chosen. A few stray octave errors hardly move it.
    double running = 0.0;
    double median = voiced.back().note;
    for (const PitchFrame& f : voiced) {
        running += f.weight;
        if (running >= level / 2.0) {
            median = f.note;
            break;
        }
    }
    // Stored before the test, so a caller can read the share even when found stays false.
    r.voicedShare = static_cast<float>(level / total);
    if (r.voicedShare < kMinVoicedShare)
        return r;
    // A median of 60.4 gives key 60 and 40 cents.
    r.key = static_cast<int32_t>(std::clamp(std::round(median), 0.0, 127.0));
    r.cents = static_cast<float>((median - r.key) * 100.0);
    r.found = true;
    return r;
}

double detectBpm(const SampleBuffer& sample, const std::string& path, double hintBpm)
{
    if (!usableSampleRate(sample.rate))
        return 0.0;
    const int64_t frames = boundedFrames(sample, kTempoSeconds);
    // Less than one second of sound is not searched for a tempo.
    if (!(static_cast<double>(frames) >= sample.rate))
        return 0.0;
    const std::vector<float> mono = monoMix(sample, 0, frames);
    tempodetect::Options o;
    o.minBpm = 50.0;
    o.maxBpm = 220.0;
    o.hintBpm = hintBpm;
    o.nameBpm = tempodetect::bpmFromName(path);
    // A longer sample is cut to 120 s, which exceeds the 64 s loop limit, so a truncated length is
    // not mistaken for the length of a loop.
    o.loopCheck = true;
    o.maxLoopSeconds = 64.0;
    const tempodetect::Result t = tempodetect::detect(mono.data(), static_cast<int64_t>(mono.size()),
                                                      static_cast<int32_t>(std::lround(sample.rate)), o);
    return t.valid ? std::max(t.bpm, 0.0) : 0.0;
}

} // namespace ysampler
