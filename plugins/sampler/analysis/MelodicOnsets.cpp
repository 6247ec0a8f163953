/*
 * Finds note and chord starts in one region of a signal and returns them with scores. The region
 * is low-passed and decimated, then measured in overlapping frames one hop apart, and the frames
 * give each boundary a score and the kind of change that won it. Peaks of that score claim room on
 * the time line, strongest first, and each survivor is placed by a rule that depends on its kind
 * before it is mapped back to input samples. A second function thins such a list to its strongest
 * entries. No state outlives a call.
 */
#include "MelodicOnsets.h"

#include "biquad.h"
#include "fft.h"
#include "yin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>

namespace ysampler::melodic {

namespace {

constexpr double kAnalysisRate = 11025.0;
constexpr int kChromaSize = 1024;
// Frames below kSilentDb keep only their level; pitch and chroma stay zero. A frame has to exceed
// kQuietDb to count as audible in the harmony and level tests.
constexpr float kSilentDb = -60.0f;
constexpr float kQuietDb = -48.0f;
constexpr double kYinThreshold = 0.2;

enum Kind : int { kPitch = 0, kLevel = 1, kHarmony = 2 };

struct Frame {
    float level = -120.0f;
    float pitch = 0.0f;
    std::array<float, 12> chroma{};
};

using Chroma = std::array<double, 12>;

double length(const Chroma& c)
{
    double s = 0.0;
    for (double v : c)
        s += v * v;
    return std::sqrt(s);
}

// Chroma holds no negative values here, so the result lies between 0 and 1. An all-zero vector, as
// a silent frame has, gives 0 instead of a division by zero.
double cosine(const Chroma& a, const Chroma& b)
{
    const double la = length(a), lb = length(b);
    if (!(la > 0.0) || !(lb > 0.0))
        return 0.0;
    double dot = 0.0;
    for (int i = 0; i < 12; ++i)
        dot += a[i] * b[i];
    return dot / (la * lb);
}

Chroma chromaOf(const Frame& f)
{
    Chroma c{};
    for (int i = 0; i < 12; ++i)
        c[i] = f.chroma[i];
    return c;
}

Chroma chromaSum(const std::vector<Frame>& frames, int64_t from, int64_t to, bool onlyAudible, int& counted)
{
    Chroma c{};
    counted = 0;
    for (int64_t j = from; j <= to; ++j) {
        if (onlyAudible && !(frames[j].level > kQuietDb))
            continue;
        ++counted;
        for (int i = 0; i < 12; ++i)
            c[i] += frames[j].chroma[i];
    }
    return c;
}

// Takes a copy so that sorting leaves the caller's order alone. The input must not be empty; of
// four values the upper middle one is returned.
float medianOf(std::vector<float> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

std::vector<Onset> noteOnsetsScored(const float* samples, int64_t first, int64_t end, double sampleRate,
                                    const Options& options)
{
    if (!samples || end - first < 2 || !(sampleRate > 0.0))
        return {};

    // Decimation to about 11 kHz behind a cookbook low-pass.
    const int64_t factor = std::max<int64_t>(1, int64_t(std::floor(sampleRate / kAnalysisRate + 1e-9)));
    // At 44100 Hz the factor is 4 and r is 11025; at 48000 Hz the factor is also 4 and r is 12000.
    // Every length below is derived from r, not from the nominal rate.
    const double r = sampleRate / double(factor);
    zdpdsp::Biquad lowPass;
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowPass, std::min(0.45 * sampleRate, 0.45 * r), 0.0, 0.7071, sampleRate,
                         lowPass.coeffs);
    std::vector<float> x;
    x.reserve(size_t((end - first) / factor + 1));
    // The filter must run over every input sample even though only one in factor is kept, because
    // its state depends on the skipped ones too. Kept sample n stands for input index first + n *
    // factor.
    for (int64_t i = first; i < end; ++i) {
        const float y = lowPass.process(samples[i]);
        if ((i - first) % factor == 0)
            x.push_back(y);
    }
    const auto m = int64_t(x.size());

    // At r = 11025 the hop is 110 samples, the window 331, and the lags run from 9 to 169, which
    // covers about 1200 Hz down to 65 Hz.
    const int64_t hop = std::max<int64_t>(1, std::llround(0.01 * r));
    const int64_t window = std::llround(0.03 * r);
    const int64_t minLag = std::max<int64_t>(2, int64_t(r / 1200.0));
    const int64_t maxLag = std::min<int64_t>(window - 1, int64_t(r / 65.0));
    const int64_t count = m / hop + 1;

    std::vector<Frame> frames(static_cast<size_t>(count));
    std::vector<double> hann(kChromaSize);
    for (int i = 0; i < kChromaSize; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kChromaSize - 1));
    zdpdsp::Fft fft;
    fft.prepare(kChromaSize);
    std::vector<double> re(kChromaSize), im(kChromaSize);
    // At very low rates maxLag can be -1, so it is clamped before it sizes the buffers.
    std::vector<double> diff(size_t(std::max<int64_t>(maxLag, 0) + 1)), norm(diff.size());
    const double bin = r / kChromaSize;
    const int lowBin = std::max(1, int(60.0 / bin));
    const int highBin = std::min(512, int(4000.0 / bin));
    // Maps each bin to its nearest semitone modulo 12, so 440 Hz (note 69) lands in class 9. The
    // second modulo keeps the index non-negative.
    std::array<int, kChromaSize / 2 + 1> pitchClass{};
    for (int k = lowBin; k < highBin; ++k)
        pitchClass[k] = int(((std::llround(69.0 + 12.0 * std::log2(k * bin / 440.0)) % 12) + 12) % 12);

    for (int64_t j = 0; j < count; ++j) {
        Frame& f = frames[size_t(j)];
        // Near the region's start the window is shifted, not shortened; near its end it is cut
        // short.
        const int64_t start = std::max<int64_t>(0, j * hop - window / 2);
        const int64_t stop = std::min(m, start + window);
        double energy = 0.0;
        for (int64_t i = start; i < stop; ++i)
            energy += double(x[i]) * x[i];
        const double rms = stop > start ? std::sqrt(energy / double(stop - start)) : 0.0;
        f.level = float(20.0 * std::log10(std::max(1e-9, rms)));
        if (f.level < kSilentDb)
            continue;

        // The lagged comparison reaches maxLag samples past the window, so frames too close to the
        // end get no pitch, which stays 0 and reads as unpitched.
        if (stop - start == window && m >= start + window + maxLag && maxLag >= 2) {
            zdpdsp::yinDifference(x.data() + start, int(window), int(maxLag), diff.data(), norm.data());
            const int tau = zdpdsp::yinThresholdLag(norm.data(), int(minLag), int(maxLag), kYinThreshold);
            if (tau > 0) {
                const double period = zdpdsp::yinParabolicLag(norm.data(), tau, int(maxLag));
                f.pitch = float(69.0 + 12.0 * std::log2(r / period / 440.0));
            }
        }

        for (int i = 0; i < kChromaSize; ++i) {
            // The transform is centred on the frame's time and padded with zeros where it leaves
            // the region.
            const int64_t at = j * hop - kChromaSize / 2 + i;
            re[i] = at >= 0 && at < m ? double(x[at]) * hann[i] : 0.0;
            im[i] = 0.0;
        }
        fft.transform(re.data(), im.data(), false);
        Chroma c{};
        for (int k = lowBin; k < highBin; ++k)
            c[pitchClass[k]] += re[k] * re[k] + im[k] * im[k];
        // Unit length makes loud and soft frames weigh the same when chromaSum adds them up.
        const double len = length(c);
        for (int i = 0; i < 12; ++i)
            f.chroma[i] = float(len > 0.0 ? c[i] / len : c[i]);
    }
    if (count < 8)
        return {};

    // Written so that a NaN or negative sensitivity becomes 0.
    const double g = options.sensitivity >= 0.0 ? std::min(options.sensitivity, 1.0) : 0.0;
    std::vector<double> score(size_t(count), 0.0);
    std::vector<int> kind(size_t(count), kPitch);
    // Only a strictly higher score replaces the kind, so on a tie the earlier offer stands, in the
    // order pitch, harmony, level.
    const auto offer = [&](int64_t t, double s, int k) {
        if (s > score[t]) {
            score[t] = s;
            kind[t] = k;
        }
    };
    // The size of a pitch jump that scores 1, in semitones: 0.725 at sensitivity 0.5. Smaller
    // jumps from half of it are recorded but fall short of the 1.0 a candidate needs.
    const double unit = 1.0 - 0.55 * g;
    for (int64_t t = 4; t <= count - 4; ++t) {
        std::vector<float> before, after;
        for (int64_t j = t - 4; j < t; ++j)
            if (frames[j].pitch > 0.0f)
                before.push_back(frames[j].pitch);
        for (int64_t j = t; j < t + 4; ++j)
            if (frames[j].pitch > 0.0f)
                after.push_back(frames[j].pitch);
        if (before.size() >= 3 && after.size() >= 3) {
            const double jump = std::fabs(double(medianOf(after)) - medianOf(before));
            if (jump >= 0.5 * unit)
                offer(t, jump / unit, kPitch);
        }
        // Ten frames on each side are compared. The 1024-sample transform reaches about 4.7 hops
        // either way at 11025 Hz, so frames t - 6 and t + 5 do not mix sound from across t.
        if (t >= 15 && t + 15 <= count) {
            int nb = 0, na = 0;
            const Chroma b = chromaSum(frames, t - 15, t - 6, true, nb);
            const Chroma a = chromaSum(frames, t + 5, t + 14, true, na);
            if (nb >= 8 && na >= 8 && length(b) > 0.0 && length(a) > 0.0)
                offer(t, (1.0 - cosine(a, b)) / (0.3 - 0.2 * g), kHarmony);
        }
        double mean = 0.0;
        int audible = 0;
        for (int64_t j = t; j < t + 4; ++j) {
            mean += frames[j].level;
            audible += frames[j].level > kQuietDb;
        }
        mean /= 4.0;
        if (mean > kQuietDb) {
            float lo = frames[t - 4].level, hi = lo;
            for (int64_t j = t - 3; j < t; ++j) {
                lo = std::min(lo, frames[j].level);
                hi = std::max(hi, frames[j].level);
            }
            // At sensitivity 0.5 the mean must lie 7.5 dB above the lowest of the four frames
            // before. Sound emerging from four quiet frames scores a flat 2, even with a smaller
            // rise if three of the new frames are audible.
            const double rise = mean - lo;
            const double needed = 10.0 - 5.0 * g;
            if (rise >= needed)
                offer(t, hi < kQuietDb ? 2.0 : rise / needed, kLevel);
            else if (hi < kQuietDb && audible >= 3)
                offer(t, 2.0, kLevel);
        }
    }

    std::vector<int64_t> cands;
    // On a run of equal scores only the last frame can pass, so a plateau gives one candidate.
    for (int64_t t = 1; t + 1 < count; ++t)
        if (score[t] >= 1.0 && score[t] >= score[t - 1] && score[t] > score[t + 1])
            cands.push_back(t);
    std::stable_sort(cands.begin(), cands.end(), [&](int64_t a, int64_t b) { return score[a] > score[b]; });
    // The spacing shrinks from 16 frames at sensitivity 0 to 7 at sensitivity 1. A pair with a
    // harmony change in it needs at least 15, as chroma blurs over a longer time.
    const int64_t gap = std::max<int64_t>(1, std::llround((0.16 - 0.09 * g) / 0.01));
    // Only accepted frames nearer than the widest spacing can object, so a
    // sorted set keeps the pass linear in the region's length.
    const int64_t widest = std::max<int64_t>(gap, 15);
    std::set<int64_t> taken;
    for (int64_t t : cands) {
        if (t < gap)
            continue;
        bool ok = true;
        for (auto it = taken.lower_bound(t - widest + 1); it != taken.end() && *it < t + widest; ++it) {
            const int64_t need = kind[t] == kHarmony || kind[*it] == kHarmony ? widest : gap;
            if (std::abs(t - *it) < need) {
                ok = false;
                break;
            }
        }
        if (ok)
            taken.insert(t);
    }
    const std::vector<int64_t> accepted(taken.begin(), taken.end());

    std::vector<Onset> onsets;
    for (int64_t t : accepted) {
        int64_t p = t * hop;
        if (kind[t] == kLevel) {
            // Back from the steepest 1 ms rise to the quiet point before it.
            const int64_t block = std::max<int64_t>(1, std::llround(0.001 * r));
            // Searches four hops either side of t in blocks of about 1 ms and keeps the peak of
            // each.
            const int64_t s0 = std::max<int64_t>(0, t * hop - 4 * hop);
            const int64_t limit = std::min(t * hop + 4 * hop, m - block);
            std::vector<float> e;
            for (int64_t b = s0; b + block <= limit; b += block) {
                float peak = 0.0f;
                for (int64_t i = b; i < b + block; ++i)
                    peak = std::max(peak, std::fabs(x[i]));
                e.push_back(peak);
            }
            if (e.size() >= 2) {
                size_t k = 1;
                for (size_t i = 2; i < e.size(); ++i)
                    if (e[i] - e[i - 1] > e[k] - e[k - 1])
                        k = i;
                if (e[k] - e[k - 1] > 0.0f) {
                    // With peaks 0.01, 0.01, 0.2, 0.9 the steepest rise is at index 3, the walk
                    // stops at 1, and p becomes the start of block 0, one block ahead of the foot.
                    while (k > 0 && e[k] > e[k - 1])
                        --k;
                    p = s0 + block * int64_t(k > 0 ? k - 1 : 0);
                }
            }
        } else if (kind[t] == kHarmony && t >= 15 && t + 15 <= count) {
            int unused = 0;
            const Chroma b = chromaSum(frames, t - 15, t - 6, false, unused);
            const Chroma a = chromaSum(frames, t + 5, t + 14, false, unused);
            // Negative while a frame resembles the chord before, positive once it resembles the
            // one after; a silent frame gives 0.
            const auto side = [&](int64_t u) {
                return cosine(chromaOf(frames[u]), a) - cosine(chromaOf(frames[u]), b);
            };
            double best = -1.0;
            double z = 0.0;
            for (int64_t u = t - 4; u <= t + 5; ++u) {
                const double s1 = side(u - 1), s2 = side(u);
                if (s1 < 0.0 && s2 >= 0.0) {
                    // Interpolates the zero crossing: -0.2 followed by 0.3 puts it 0.4 of a frame
                    // after u - 1. Of several crossings the one nearest t wins, and with none p
                    // stays at t * hop.
                    const double at = double(u - 1) + s1 / (s1 - s2);
                    if (best < 0.0 || std::fabs(at - double(t)) < best) {
                        best = std::fabs(at - double(t));
                        z = at;
                    }
                }
            }
            if (best >= 0.0)
                p = std::llround(z * double(hop));
        }
        const int64_t at = p * factor;
        // A change placed on the region's very first sample is dropped, since it separates
        // nothing.
        if (at > 0 && first + at < end)
            onsets.push_back({first + at, score[t]});
    }
    return onsets;
}

std::vector<int64_t> strongestOnsets(std::vector<Onset> onsets, int count)
{
    // A negative count is treated as 0 and yields an empty list.
    if (onsets.size() > size_t(std::max(count, 0))) {
        std::stable_sort(onsets.begin(), onsets.end(),
                         [](const Onset& a, const Onset& b) { return a.score > b.score; });
        onsets.resize(size_t(std::max(count, 0)));
        std::sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.position < b.position; });
    }
    std::vector<int64_t> positions;
    for (const Onset& o : onsets)
        positions.push_back(o.position);
    return positions;
}

} // namespace ysampler::melodic
