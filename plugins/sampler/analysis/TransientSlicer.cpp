/*
 * Turns one channel of samples into described slices in stages, each feeding the next: band
 * envelopes per hop, their rises as novelty, local peaks as candidates, pruning by strength and
 * spacing, then measurements from which each slice gets its class. Positions are hop indices up to
 * the accepted candidates and sample frames in the slices. The accepted candidates and the slices
 * share one index, so both stay in time order until every slice is described. The slice limit
 * comes last because it picks by class and peak.
 */
#include "TransientSlicer.h"

#include "biquad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace slicer {

namespace {

constexpr double kButterworthQ = 0.7071;
// A score must beat this for classes 0 to 5 to win; it also stands as the score of class 6.
constexpr float kClassFloor = 0.85f;
constexpr int kClasses = 8;

// frame is a hop index, not a sample position; strength is the novelty there.
struct Candidate {
    int64_t frame;
    float strength;
};

zdpdsp::Biquad section(int type, double hz, double fs)
{
    zdpdsp::Biquad b;
    zdpdsp::biquadCoeffs(type, hz, 0.0, kButterworthQ, fs, b.coeffs);
    return b;
}

float term(bool condition, float yes, float no)
{
    return condition ? yes : no;
}

} // namespace

namespace detail {

// Filters and followers run on every sample and carry their state across hops; the hop only sets
// how densely the maxima are kept.
std::vector<BandFrame> analyseBands(const float* samples, int64_t count, int32_t sampleRate, int32_t hop)
{
    if (!samples || count <= 0 || hop <= 0)
        return {};
    const double fs = sampleRate;
    zdpdsp::Biquad low = section(zdpdsp::kBiquadLowPass, 200.0, fs);
    // The mid band is two sections in series. Each section keeps its own state, so none can be
    // shared between bands.
    zdpdsp::Biquad midHigh = section(zdpdsp::kBiquadHighPass, 200.0, fs);
    zdpdsp::Biquad midLow = section(zdpdsp::kBiquadLowPass, 3000.0, fs);
    zdpdsp::Biquad high = section(zdpdsp::kBiquadHighPass, 3000.0, fs);
    // One-pole steps with time constants of 0.5 ms and 70 ms: about 0.044 and 0.00032 per sample
    // at 44100 Hz. The slow release bridges the cycles of a low tone, which would otherwise look
    // like new attacks.
    const double attack = 1.0 - std::exp(-1.0 / (0.0005 * fs));
    const double release = 1.0 - std::exp(-1.0 / (0.07 * fs));
    std::array<double, 3> env{};
    const auto follow = [&](double& e, double y) {
        const double a = std::fabs(y);
        e += (a - e) * (a > e ? attack : release);
        return static_cast<float>(e);
    };

    std::vector<BandFrame> frames(static_cast<size_t>((count + hop - 1) / hop));
    for (int64_t i = 0; i < count; ++i) {
        const float x = samples[i];
        BandFrame& f = frames[static_cast<size_t>(i / hop)];
        f.low = std::max(f.low, follow(env[0], low.process(x)));
        f.mid = std::max(f.mid, follow(env[1], midLow.process(midHigh.process(x))));
        f.high = std::max(f.high, follow(env[2], high.process(x)));
    }
    return frames;
}

int32_t classify(float low, float mid, float high, float decayMs, float zeroCrossingRate, float* confidence)
{
    const float l = low, m = mid, h = high, d = decayMs, z = zeroCrossingRate;
    // Each row scores the class of its index: weighted band shares plus bonuses or penalties. With
    // shares 0.9, 0.08 and 0.02, a decay of 200 ms and a crossing rate of 0.01, row 0 gives 3.52
    // and row 4, the runner-up, about 2.3. Reordering the rows renumbers the classes.
    const std::array<float, 6> s{
        1.8f * l + term(l >= m && l >= h, 0.9f, -0.6f) + term(h < 0.2f, 0.5f, -0.4f) + term(z < 0.02f, 0.3f, 0.0f) +
            term(d > 30.0f, 0.2f, 0.0f),
        1.5f * m + 1.3f * h + term(h > 0.18f, 0.6f, -0.9f) + term(l < m || l < h, 0.4f, -0.5f) +
            term(z > 0.05f, 0.4f, 0.0f) + term(d > 40.0f && d < 500.0f, 0.3f, 0.0f),
        2.2f * h + term(h >= l && h >= m, 0.7f, -0.7f) + term(d < 120.0f, 0.9f, -0.6f) + term(l < 0.2f, 0.4f, -0.3f),
        2.0f * h + term(h >= l && h >= m, 0.7f, -0.7f) + term(d >= 120.0f && d < 700.0f, 0.9f, -0.5f) +
            term(l < 0.25f, 0.3f, -0.3f),
        l + 1.2f * m + term(z < 0.04f, 0.6f, -0.6f) + term(h < 0.2f, 0.3f, -0.5f) + term(d > 150.0f, 0.4f, -0.2f),
        1.6f * h + 0.8f * m + term(d > 500.0f, 1.0f, -0.9f) + term(l < 0.2f, 0.2f, -0.2f),
    };
    int32_t cls = 6;
    float best = kClassFloor;
    for (int32_t i = 0; i < 6; ++i) {
        if (s[i] > best) {
            best = s[i];
            cls = i;
        }
    }
    float rival = -1e30f;
    for (int32_t i = 0; i < 6; ++i)
        if (i != cls)
            rival = std::max(rival, s[i]);
    // The floor is a rival too, so a class that barely clears it gets little confidence. For class
    // 6 the confidence is how far the best row stays below the floor.
    if (cls < 6)
        rival = std::max(rival, kClassFloor);
    const float won = cls < 6 ? s[cls] : kClassFloor;
    // A lead of 1.2 or more is full confidence: 2.0 against 1.4 gives 0.5. The result stays within
    // 0.05 to 1.
    if (confidence)
        *confidence = std::min(1.0f, std::max(0.05f, std::max(0.0f, won - rival) / 1.2f));
    return cls;
}

} // namespace detail

std::vector<Slice> detectSlices(const float* samples, int64_t count, int32_t sampleRate, const Options& options)
{
    if (!samples || count <= 0 || sampleRate <= 0)
        return {};
    const int64_t fs = sampleRate;
    // 128 samples at 44100 Hz. Low rates keep 64, so 16000 Hz runs at 250 frames per second.
    const int64_t hop = fs / 344 < 65 ? 64 : fs / 344;
    const std::vector<detail::BandFrame> bands = detail::analyseBands(samples, count, sampleRate, int32_t(hop));
    const auto frames = static_cast<int64_t>(bands.size());
    if (frames <= 2)
        return {};

    std::vector<double> nov(static_cast<size_t>(frames), 0.0);
    for (int64_t i = 1; i < frames; ++i) {
        const detail::BandFrame& a = bands[i - 1];
        const detail::BandFrame& b = bands[i];
        // Each band is cut at zero on its own, so a fading bass cannot cancel the rise of a high
        // hit.
        nov[i] = std::max(0.0, double(b.low) - a.low) + std::max(0.0, double(b.mid) - a.mid) +
                 std::max(0.0, double(b.high) - a.high);
    }

    // Written so that NaN lands on 0.
    const double g = options.sensitivity >= 0.0 ? std::min(options.sensitivity, 1.0) : 0.0;
    // A peak must exceed k times its local mean: 3 at sensitivity 0, 2.075 at 0.5 and 1.15 at 1.
    const double k = 3.0 - 1.85 * g;
    // 45 ms at 44100 Hz is 1984 samples, or 15 hops. A gap that is not finite falls back to one
    // hop.
    const double gapSamples = std::trunc(options.minGapMs * double(fs) / 1000.0);
    const int64_t gap =
        std::max<int64_t>(1, std::max<int64_t>(1, std::isfinite(gapSamples) ? int64_t(gapSamples) : 1) / hop);
    const int64_t half = std::max<int64_t>(3, int64_t(0.2 * double(fs) / double(hop))) / 2;

    // Local means from running sums.
    std::vector<double> prefix(nov.size() + 1, 0.0);
    for (size_t i = 0; i < nov.size(); ++i)
        prefix[i + 1] = prefix[i] + nov[i];
    std::vector<Candidate> cands;
    for (int64_t i = 1; i + 1 < frames; ++i) {
        const double v = nov[i];
        // The negated test skips NaN as well as zero. Equal neighbours both pass, and the spacing
        // test below thins them when the gap is over one hop.
        if (!(v > 0.0) || v < nov[i - 1] || v < nov[i + 1])
            continue;
        const int64_t a = std::max<int64_t>(0, i - half);
        const int64_t b = std::min(i + half, frames - 1);
        const double mean = (prefix[b + 1] - prefix[a]) / double(b - a + 1);
        if (v > k * mean)
            cands.push_back({i, float(v)});
    }
    // The quartile index below needs at least one strength, as size() - 1 would wrap on an empty
    // vector.
    if (cands.empty())
        return {};

    std::vector<float> strengths;
    for (const Candidate& c : cands)
        strengths.push_back(c.strength);
    std::sort(strengths.begin(), strengths.end(), std::greater<>());
    // Sorted downwards, so this is the value a quarter of the way from the top, the third
    // strongest of eight. One huge hit therefore does not set the scale for the rest.
    const float quartile = strengths[std::min(strengths.size() / 4, strengths.size() - 1)];
    const double floor = (0.4 - 0.3 * g) * quartile;
    std::erase_if(cands, [&](const Candidate& c) { return c.strength < floor; });

    // Strongest first; a weaker hit soon after a much stronger one is its
    // echo or flam, not an attack of its own.
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& a, const Candidate& b) { return a.strength > b.strength; });
    const int64_t echo = int64_t(0.22 * double(fs) / double(hop));
    std::vector<Candidate> accepted;
    for (const Candidate& c : cands) {
        bool keep = true;
        for (const Candidate& a : accepted) {
            const int64_t d = c.frame - a.frame;
            // The gap counts both ways, the echo rule only after the stronger hit. At 44100 Hz the
            // echo span is 75 hops: 40 hops after a hit of 1.0, a hit of 0.5 is dropped and one of
            // 0.6 stays.
            if ((d < 0 ? -d : d) < gap || (d > 0 && d < echo && c.strength < 0.55f * a.strength)) {
                keep = false;
                break;
            }
        }
        if (keep)
            accepted.push_back(c);
    }
    std::sort(accepted.begin(), accepted.end(),
              [](const Candidate& a, const Candidate& b) { return a.frame < b.frame; });

    // Slices start up to 1 ms ahead of their hop, which leaves a little room before the attack.
    const int64_t preRoll = std::min(fs / 1000, hop);
    std::vector<Slice> slices(accepted.size());
    for (size_t j = 0; j < accepted.size(); ++j) {
        Slice& s = slices[j];
        s.start = std::max<int64_t>(0, hop * accepted[j].frame - preRoll);
        if (j + 1 < accepted.size()) {
            const int64_t next = std::min(hop * accepted[j + 1].frame - preRoll, count);
            s.end = next > s.start ? next : s.start + 1;
        } else {
            s.end = s.start + 1 < count ? count : s.start + 1;
        }
    }

    const int64_t before = std::max<int64_t>(1, int64_t(0.03 * double(fs) / double(hop)));
    const int64_t after = std::max<int64_t>(2, int64_t(0.04 * double(fs) / double(hop)));
    for (size_t j = 0; j < slices.size(); ++j) {
        Slice& s = slices[j];
        const int64_t q = accepted[j].frame;
        // The level before the hit is averaged and taken off the maximum after it, so a bass still
        // ringing from the previous hit adds little to this one's shares.
        std::array<double, 3> mean{};
        const int64_t r = std::min(q, before);
        for (int64_t i = q - r; i < q; ++i) {
            mean[0] += bands[i].low;
            mean[1] += bands[i].mid;
            mean[2] += bands[i].high;
        }
        if (r > 0)
            for (double& v : mean)
                v /= double(r);
        std::array<double, 3> top{};
        for (int64_t i = q; i < std::min(q + after, frames); ++i) {
            top[0] = std::max(top[0], double(bands[i].low));
            top[1] = std::max(top[1], double(bands[i].mid));
            top[2] = std::max(top[2], double(bands[i].high));
        }
        std::array<double, 3> rise{};
        for (int b = 0; b < 3; ++b)
            rise[b] = std::max(0.0, top[b] - mean[b]);
        const double sum = rise[0] + rise[1] + rise[2];
        if (sum > 1e-9) {
            s.low = float(rise[0] / sum);
            s.mid = float(rise[1] / sum);
            s.high = float(rise[2] / sum);
        }

        const int64_t end = std::min<int64_t>(s.end, count);
        for (int64_t i = s.start; i < std::min(s.start + int64_t(0.12 * double(fs)), end); ++i)
            s.peak = std::max(s.peak, std::fabs(samples[i]));

        // This peak is sought over the whole slice, unlike s.peak, and the decay is timed from it.
        float m = 0.0f;
        int64_t p = s.start;
        for (int64_t i = s.start; i < end; ++i) {
            if (std::fabs(samples[i]) > m) {
                m = std::fabs(samples[i]);
                p = i;
            }
        }
        if (m > 1e-6f) {
            float e = m;
            int64_t length = end - p;
            for (int64_t i = p; i < end; ++i) {
                const float a = std::fabs(samples[i]);
                // The follower jumps up at once and loses at most 0.1 percent per sample, so even
                // sudden silence takes 2302 samples, about 52 ms at 44100 Hz, to reach a tenth. If
                // that level is never reached, the decay runs to the slice's end.
                e = a > e ? a : 0.999f * e + (1.0f - 0.999f) * a;
                if (e <= 0.1f * m) {
                    length = i - p;
                    break;
                }
            }
            s.decayMs = float(double(length) * 1000.0 / double(fs));
        }

        // Sign changes per sample over the first 30 ms: a 1 kHz tone at 44100 Hz gives about
        // 0.045.
        const int64_t zn = std::min(end - s.start, fs * 30 / 1000);
        float zcr = 0.0f;
        if (zn >= 2) {
            int64_t changes = 0;
            for (int64_t i = s.start + 1; i < s.start + zn; ++i)
                changes += (samples[i] >= 0.0f) != (samples[i - 1] >= 0.0f);
            zcr = float(double(changes) / double(zn));
        }
        s.hitClass = detail::classify(s.low, s.mid, s.high, s.decayMs, zcr, &s.confidence);
    }

    if (options.maxSlices <= 0 || size_t(options.maxSlices) >= slices.size())
        return slices;
    std::array<std::vector<const Slice*>, kClasses> lists;
    // The lists point into slices, which must not grow or be reordered until the picks are copied.
    for (const Slice& s : slices)
        lists[size_t(std::clamp(s.hitClass, 0, kClasses - 1))].push_back(&s);
    for (auto& l : lists)
        std::stable_sort(l.begin(), l.end(), [](const Slice* a, const Slice* b) { return a->peak > b->peak; });
    std::vector<Slice> taken;
    // Each round takes the next loudest hit of every class that has one left. With five hits of
    // class 0, two of class 2 and a limit of four, two of each are kept.
    for (size_t round = 0; taken.size() < size_t(options.maxSlices); ++round) {
        const size_t was = taken.size();
        for (const auto& l : lists) {
            if (l.size() > round && taken.size() < size_t(options.maxSlices))
                taken.push_back(*l[round]);
        }
        if (taken.size() == was)
            break;
    }
    // The ends are left as they were, so a dropped slice leaves a gap in time.
    std::stable_sort(taken.begin(), taken.end(), [](const Slice& a, const Slice& b) { return a.start < b.start; });
    return taken;
}

} // namespace slicer
