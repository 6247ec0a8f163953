/*
 * Turns recorded samples into frames of one cycle each. fromAudio chooses the route: cut existing
 * cycles apart, resample one short cycle through its harmonics, or read the pitch of a sustained
 * note. The pitched route trims the sound, finds a median period, refines it frame by frame,
 * measures the harmonics and rebuilds each frame with one common set of phases. Failures travel
 * back as a message in the Result. makeUserTable then centres, normalises and stores frames as
 * 16-bit data.
 */
#include "WaveImport.h"

#include "fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>

namespace ysynth::wtimport {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLowestRate = 8000.0;
// Beyond any audio rate; also keeps the lag and length casts in range.
constexpr double kHighestRate = 1.0e6;
// An absolute peak level, while the trimming threshold below is relative to the sound's own peak.
constexpr double kSilence = 1e-5;
constexpr double kEdge = 0.01;
constexpr double kShortestSound = 0.03;
// Together with the highest pitch this sets the lags searched: 17 to 1603 samples at 44.1 kHz.
constexpr double kLowestPitch = 27.5;
constexpr double kHighestPitch = 2500.0;
constexpr double kClarity = 0.6;
// An earlier peak this close to the best one wins, because a periodic sound also matches itself at
// multiples of its period.
constexpr double kPeakChoice = 0.9;
constexpr double kRefineThreshold = 0.5;
constexpr int kMaxWindowCycles = 8;
// In cycles per sample, just under the Nyquist limit of 0.5: a period of 100 samples allows 49
// harmonics.
constexpr double kHarmonicLimit = 0.49;
constexpr int kMaxHarmonics = 1023;
constexpr double kEnergyFloor = 1e-18;
constexpr double kFlatCurve = 1e-12;
constexpr int kShortestRefineWindow = 8;

const char* const kNoAudio = "The file holds no audio.";
const char* const kSilent = "The file is silent.";
const char* const kTooShortForPitch = "The sound is too short to read a pitch from.";
const char* const kNoPitch = "No clear pitch was found. Use a recording of one sustained note.";
const char* const kTooFewCycles = "The sound is too short: it needs to last a few cycles.";
const char* const kNotWholeCycles = "This file is not a whole number of 2048-sample cycles.";

// Sets only the message; ok keeps its default, and the routes that succeed set it to true.
Result failure(const char* message)
{
    Result r;
    r.message = message;
    return r;
}

long long roundedAway(double v)
{
    return std::llround(v);
}

// The running peak is the first argument of max, so a sample that is not a number compares false
// and is passed over.
double peakOf(const float* x, long long count)
{
    double peak = 0.0;
    for (long long i = 0; i < count; ++i)
        peak = std::max(peak, double(std::abs(x[i])));
    return peak;
}

// [first, end) of the samples at or above 1 % of the peak.
std::pair<long long, long long> trimmed(const float* x, long long count, double peak)
{
    // With a peak above zero the range is never empty, since the loudest sample itself passes the
    // threshold.
    const double threshold = kEdge * peak;
    long long first = 0, end = count;
    while (first < count && std::abs(x[first]) < threshold)
        ++first;
    while (end > first && std::abs(x[end - 1]) < threshold)
        --end;
    return {first, end};
}

// Parabolic refinement of a peak at t of r: half a lag at most either way.
double parabola(const double* r, long long t)
{
    // Reads both neighbours of t, so callers use it only where those exist. Values 0.8, 1.0 and
    // 0.9 give an offset of about 0.17 towards the higher neighbour.
    const double d = r[t - 1] - 2.0 * r[t] + r[t + 1];
    // Written as a negation so that a curvature that is not a number also returns 0.
    if (!(std::abs(d) > kFlatCurve))
        return 0.0;
    return std::clamp(0.5 * (r[t - 1] - r[t + 1]) / d, -0.5, 0.5);
}

Result wholeCycles(const float* x, long long cycles, const Options& options)
{
    const long long wanted = std::min<long long>(std::max(options.maxFrames, 1), cycles);
    const int frames = int(std::clamp<long long>(std::min<long long>(wanted, kMaxResultFrames), 1, kMaxResultFrames));
    Result r;
    r.ok = true;
    // A single frame takes the first cycle and is handled apart, as the spacing below divides by
    // frames - 1.
    if (wanted < 2) {
        r.frames = 1;
        r.samples.assign(x, x + kFrameLength);
        return r;
    }
    r.frames = frames;
    r.samples.resize(size_t(frames) * kFrameLength);
    for (int i = 0; i < frames; ++i) {
        // Spreads the picks evenly with first and last kept: 10 cycles into 4 frames take cycles
        // 0, 3, 6 and 9.
        const long long cycle = roundedAway(double(i) * double(cycles - 1) / double(frames - 1));
        std::memcpy(r.samples.data() + size_t(i) * kFrameLength, x + cycle * kFrameLength,
                    sizeof(float) * kFrameLength);
    }
    return r;
}

// The inverse 2048-point transform of a spectrum that holds bins 1..1023 and
// their conjugates, scaled by 1/2048: one real cycle.
void synthesiseCycle(zdpdsp::Fft& fft, std::vector<double>& re, std::vector<double>& im, float* out)
{
    fft.transform(re.data(), im.data(), true);
    for (int n = 0; n < kFrameLength; ++n)
        out[n] = float(re[size_t(n)] * (1.0 / kFrameLength));
}

} // namespace

bool declaresWholeCycles(const unsigned char* bytes, size_t count)
{
    // 20 bytes are the 12-byte file header, which is skipped unread, plus one 8-byte chunk header.
    if (!bytes || count < 20)
        return false;
    // 64-bit offsets: a chunk size near 4 GB jumps past the bytes read.
    uint64_t at = 12;
    while (at + 8 <= count) {
        const unsigned char* chunk = bytes + at;
        const uint64_t size =
            uint64_t(chunk[4]) | uint64_t(chunk[5]) << 8 | uint64_t(chunk[6]) << 16 | uint64_t(chunk[7]) << 24;
        // The first such chunk settles the answer. Its text is compared only if all 7 characters
        // lie within the bytes given.
        if (std::memcmp(chunk, "clm ", 4) == 0)
            return at + 8 + 7 <= count && std::memcmp(chunk + 8, "<!>2048", 7) == 0;
        // Odd-sized chunks carry a pad byte: a size of 5 advances by 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

bool fileDeclaresWholeCycles(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Only the first 4096 bytes are searched, so a declaration further in is not seen.
    unsigned char bytes[4096];
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    // A shorter file sets the stream's fail state, yet gcount still tells how many bytes arrived.
    return declaresWholeCycles(bytes, size_t(std::max<std::streamsize>(in.gcount(), 0)));
}

// Mode 1 insists on whole cycles, mode 0 decides from the sound, and other values go straight to
// the pitch route.
Result fromAudio(const float* x, long long count, double sampleRate, const Options& options)
{
    const bool cycleShaped = x && count >= kFrameLength && count % kFrameLength == 0;
    if (options.mode == 1) {
        if (!cycleShaped)
            return failure(kNotWholeCycles);
        return wholeCycles(x, std::min<long long>(count / kFrameLength, 100000), options);
    }
    if (options.mode != 0)
        return fromPitched(x, count, sampleRate, options);
    // A length divisible by 2048 can be chance, so in automatic mode the pitch must agree before
    // the sound is cut.
    if (cycleShaped && count <= 256LL * kFrameLength) {
        const double peak = peakOf(x, count);
        if (peak >= kSilence) {
            const auto [j, k] = trimmed(x, count, peak);
            const double p = detail::medianPeriod(x, j, k, sampleRate);
            const double h = p > 0.0 ? double(roundedAway(kFrameLength / p)) : 0.0;
            // Accepted when no pitch is found or when a whole number of periods fills 2048 samples
            // within 0.3. A period of 512 fits 4 times; one of 500 gives 2000 and goes on to the
            // tests below.
            if (p <= 0.0 || (h >= 1.0 && std::abs(p * h - kFrameLength) < 0.3))
                return wholeCycles(x, count / kFrameLength, options);
        }
    }
    // Under 50 ms, which is below 2205 samples at 44.1 kHz, the sound is taken as one single
    // cycle.
    if (x && count >= 16 && count <= 4095 && double(count) < 0.05 * sampleRate)
        return fromSingleCycle(x, count);
    return fromPitched(x, count, sampleRate, options);
}

// Treats the whole input as one period and computes its harmonics directly, so any length can be
// rebuilt as 2048 samples. The mean is left out, as bin 0 stays zero.
Result fromSingleCycle(const float* x, long long count)
{
    if (!x || count < 16)
        return failure(kNoAudio);
    const int n = int(std::min<long long>(count, 1 << 30));
    // An exclusive bound that stays below the Nyquist limit of both input and output: 600 samples
    // use harmonics 1 to 299, and 2048 or more use up to 1023.
    const int harmonics = std::min(std::max(n / 2, 2), 1024);
    std::vector<double> re(kFrameLength, 0.0), im(kFrameLength, 0.0);
    for (int h = 1; h < harmonics; ++h) {
        double sumRe = 0.0, sumIm = 0.0;
        for (int j = 0; j < n; ++j) {
            const double angle = -kTwoPi * double(h) * double(j) / double(n);
            sumRe += x[j] * std::cos(angle);
            sumIm += x[j] * std::sin(angle);
        }
        // Rescales sums over n samples to the size of a 2048-point transform, so the level does
        // not depend on the input length.
        const double scale = double(kFrameLength) / n;
        re[size_t(h)] = sumRe * scale;
        im[size_t(h)] = sumIm * scale;
        re[size_t(kFrameLength - h)] = sumRe * scale;
        im[size_t(kFrameLength - h)] = -sumIm * scale;
    }
    zdpdsp::Fft fft;
    fft.prepare(kFrameLength);
    Result r;
    r.ok = true;
    r.frames = 1;
    r.samples.resize(kFrameLength);
    synthesiseCycle(fft, re, im, r.samples.data());
    return r;
}

Result fromPitched(const float* x, long long count, double sampleRate, const Options& options)
{
    // The range test is negated so that a rate that is not a number is refused as well.
    if (!x || count < 1 || !(sampleRate >= kLowestRate && sampleRate <= kHighestRate))
        return failure(kNoAudio);
    const double peak = peakOf(x, count);
    if (peak < kSilence)
        return failure(kSilent);
    const auto [i0, end] = trimmed(x, count, peak);
    const long long len = end - i0;
    // Measured after trimming, so silence around the sound does not count: 1323 samples at 44.1
    // kHz.
    if (len < (long long)(kShortestSound * sampleRate))
        return failure(kTooShortForPitch);
    const double p = detail::medianPeriod(x, i0, end, sampleRate);
    if (p <= 0.0)
        return failure(kNoPitch);
    // Dividing by 1.5 leaves about a third of the sound for the window to move in. With 900
    // samples of period 100 this gives 6 cycles; long sounds stop at 8.
    const int cycles = int(std::min(std::floor(double(len) / p / 1.5), double(kMaxWindowCycles)));
    // Two window cycles are the least accepted, so the trimmed sound must last at least three
    // periods.
    if (cycles <= 1)
        return failure(kTooFewCycles);
    const long long windowLength = roundedAway(p * cycles);
    const long long half = windowLength / 2;
    const long long hop = std::max<long long>(half, 1);
    // The farthest a window start may move from i0; the 2 samples held back keep the window inside
    // the sound.
    const long long e = std::max<long long>(len - windowLength - 2, 0);
    // Windows overlap by half at most before the frame limit applies. For 44100 samples of period
    // 100, a window of 800 and a hop of 400 allow 109 frames.
    const int frames =
        int(std::min<long long>(e / hop + 1, std::min(std::max(options.maxFrames, 1), kMaxResultFrames)));
    const int harmonics = std::min(std::max(int(std::floor(kHarmonicLimit * p)), 1), kMaxHarmonics);

    std::vector<long long> pos(static_cast<size_t>(frames));
    // A single frame is taken from the middle of the usable range; several are spread from its
    // start to its end.
    if (frames == 1)
        pos[0] = i0 + e / 2;
    else
        for (int k = 0; k < frames; ++k)
            pos[size_t(k)] = i0 + (long long)(double(k) * double(e) / double(frames - 1));

    // Followed outward from the middle, each frame starting from its inner
    // neighbour's period.
    std::vector<double> per(size_t(frames), p);
    const int middle = frames / 2;
    per[size_t(middle)] = detail::refinePeriod(x, i0, end, pos[size_t(middle)] + half, p);
    // Refinement searches only about 4 % around its starting period, so passing the neighbour's
    // result on lets a slow glide drift further than that. Where refinement fails, the neighbour's
    // period carries over.
    for (int k = middle + 1; k < frames; ++k)
        per[size_t(k)] = detail::refinePeriod(x, i0, end, pos[size_t(k)] + half, per[size_t(k - 1)]);
    for (int k = middle - 1; k >= 0; --k)
        per[size_t(k)] = detail::refinePeriod(x, i0, end, pos[size_t(k)] + half, per[size_t(k + 1)]);

    std::vector<std::vector<double>> mag(static_cast<size_t>(frames));
    std::vector<double> phases, window, ref(size_t(harmonics) + 1, 0.0);
    double best = -1.0;
    for (int k = 0; k < frames; ++k) {
        std::vector<double>& m = mag[size_t(k)];
        // The local period may be longer than p, so the window is cut off at the end of the sound.
        const long long n = std::min(end - pos[size_t(k)], roundedAway(per[size_t(k)] * cycles));
        detail::harmonicsAt(x, pos[size_t(k)], int(n), per[size_t(k)], harmonics, m, phases, window);
        double energy = 0.0;
        for (int h = 1; h <= harmonics; ++h) {
            // The harmonic count came from the median period; a shorter local period puts the top
            // harmonics past the limit.
            if (h > kHarmonicLimit * per[size_t(k)])
                m[size_t(h)] = 0.0;
            energy += m[size_t(h)] * m[size_t(h)];
        }
        // Compared before normalising, so the loudest frame supplies the phases for the whole
        // table.
        if (energy > best) {
            best = energy;
            // Subtracting h times the fundamental's phase cancels the window's position in time.
            // Phases 0.5 and 1.2 give 0.2 for the second harmonic, and so do 0.8 and 1.8 from a
            // later start.
            for (int h = 1; h <= harmonics; ++h)
                ref[size_t(h)] = phases[size_t(h)] - h * phases[1];
        }
        // Each frame is brought to the same energy, so a decaying note changes in timbre along the
        // table but not in loudness.
        if (energy > kEnergyFloor) {
            const double scale = 1.0 / std::sqrt(energy);
            for (int h = 1; h <= harmonics; ++h)
                m[size_t(h)] *= scale;
        } else if (k > 0) {
            // A silent moment repeats the frame before it.
            m = mag[size_t(k - 1)];
        }
    }
    if (best <= kEnergyFloor)
        return failure(kNoPitch);

    zdpdsp::Fft fft;
    fft.prepare(kFrameLength);
    std::vector<double> re(kFrameLength), im(kFrameLength);
    Result r;
    r.ok = true;
    r.frames = frames;
    r.samples.resize(size_t(frames) * kFrameLength);
    for (int k = 0; k < frames; ++k) {
        // The inverse transform overwrote both arrays with the previous frame, so they are cleared
        // before bins are set.
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        // A harmonic of amplitude m is split over two conjugate bins, hence the factor of half of
        // 2048. Sharing one set of phases lets neighbouring frames blend without harmonics
        // cancelling.
        for (int h = 1; h <= harmonics; ++h) {
            // The reference shape, shifted so the fundamental is a rising sine.
            const double a = mag[size_t(k)][size_t(h)] * 0.5 * kFrameLength;
            const double theta = ref[size_t(h)] - h * std::numbers::pi / 2.0;
            re[size_t(h)] = a * std::cos(theta);
            im[size_t(h)] = a * std::sin(theta);
            // Mirrored as a conjugate so that the cycle comes out real.
            re[size_t(kFrameLength - h)] = re[size_t(h)];
            im[size_t(kFrameLength - h)] = -im[size_t(h)];
        }
        synthesiseCycle(fft, re, im, r.samples.data() + size_t(k) * kFrameLength);
    }
    return r;
}

namespace detail {

// Reads the period at five places between a quarter and three quarters of the range, away from
// attack and tail, and takes the median so that a stray octave error is outvoted. Returns 0 when
// no place gives a pitch.
double medianPeriod(const float* x, long long begin, long long end, double sampleRate)
{
    if (!x || !(sampleRate > 0.0 && sampleRate <= kHighestRate))
        return 0.0;
    const long long span = end - begin;
    long long maxLag = (long long)(sampleRate / kLowestPitch);
    // A short sound limits the longest lag to about a third of its length: 3000 samples allow 998,
    // which leaves room for the comparison window.
    if (3 * maxLag > span)
        maxLag = span / 3 - 2;
    long long minLag = (long long)(sampleRate / kHighestPitch);
    if (minLag < 3)
        minLag = 2;
    if (maxLag <= minLag + 2)
        return 0.0;
    // Two of the longest lags when there is room, otherwise what remains after the longest lag and
    // a margin of 2.
    const long long window = std::min(span - maxLag - 2, 2 * maxLag);
    if (window < 16)
        return 0.0;
    std::vector<double> scratch, kept;
    for (double fraction : {0.25, 0.375, 0.5, 0.625, 0.75}) {
        // Centres the stretch that will be read, window plus longest lag, on the chosen fraction.
        // The two limits that follow keep it within the range, including the extra lag periodAt
        // reads.
        long long start = begin + (long long)(fraction * double(span)) - (maxLag + window) / 2;
        start = std::min(start, end - (maxLag + window) - 2);
        start = std::max(start, begin);
        const double p = periodAt(x, start, int(window), int(minLag), int(maxLag), scratch);
        if (p > 0.0)
            kept.push_back(p);
    }
    if (kept.empty())
        return 0.0;
    std::sort(kept.begin(), kept.end());
    // With an even count this is the upper of the two middle values.
    return kept[kept.size() / 2];
}

// Compares the sound with itself at each lag and returns the first convincing match as a
// fractional period, or 0 for none. The caller must make sure that start + window + maxLag is
// readable.
double periodAt(const float* x, long long start, int window, int minLag, int maxLag, std::vector<double>& r)
{
    if (!x || maxLag < 1)
        return 0.0;
    // One lag more than maxLag is computed so that a peak at maxLag still has a right neighbour
    // for the parabola. The vector is the caller's and is reused between calls.
    r.assign(size_t(maxLag) + 2, 0.0);
    const float* a = x + start;
    if (window >= 1)
        for (int lag = 1; lag <= maxLag + 1; ++lag) {
            const float* b = a + lag;
            double cross = 0.0, energy = 0.0;
            for (int j = 0; j < window; ++j) {
                cross += double(a[j]) * b[j];
                energy += double(a[j]) * a[j] + double(b[j]) * b[j];
            }
            // Lies between -1 and 1, with 1 for identical stretches; a near-silent pair counts as
            // no match instead of dividing by almost zero.
            r[size_t(lag)] = energy > 1e-20 ? 2.0 * cross / energy : 0.0;
        }
    // Near lag 0 a smooth sound resembles itself, so peaks count only after the correlation has
    // first fallen to zero or below.
    int firstDip = 0;
    for (int lag = 1; lag <= maxLag; ++lag)
        if (r[size_t(lag)] <= 0.0) {
            firstDip = lag;
            break;
        }
    if (firstDip == 0)
        return 0.0;
    // The peak of every positive lobe after the first dip.
    std::vector<std::pair<int, double>> peaks;
    double best = -1.0;
    for (int lag = firstDip; lag <= maxLag;) {
        if (r[size_t(lag)] <= 0.0) {
            ++lag;
            continue;
        }
        int top = lag;
        // Advances the outer loop's lag, so each lobe is walked once and leaves one peak.
        for (; lag <= maxLag && r[size_t(lag)] > 0.0; ++lag)
            if (r[size_t(lag)] > r[size_t(top)])
                top = lag;
        if (top >= minLag) {
            peaks.emplace_back(top, r[size_t(top)]);
            best = std::max(best, r[size_t(top)]);
        }
    }
    if (peaks.empty() || best < kClarity)
        return 0.0;
    int t = 0;
    // Lags are in rising order, so the shortest good one is taken. Peaks of 0.93 at 100 and 0.95
    // at 200 set a bar of 0.855, and 100 wins over its double.
    for (const auto& [lag, value] : peaks)
        if (value >= kPeakChoice * best) {
            t = lag;
            break;
        }
    const double delta = t >= 2 && t <= maxLag ? parabola(r.data(), t) : 0.0;
    return t + delta;
}

// Searches a few percent around a known period for the best match near centre, and returns the
// given period unchanged when the sound there is too short or too unlike itself.
double refinePeriod(const float* x, long long lo, long long hi, long long centre, double period)
{
    if (!x)
        return period;
    // With a period of 110 the lags tried are 105 to 115.
    long long a = (long long)std::floor(0.96 * period);
    if (a < 3)
        a = 2;
    const long long b = std::max((long long)std::ceil(1.04 * period), a + 1);
    long long window = (long long)(2.0 * period);
    if (window < 9)
        window = 8;
    // Near the ends of a short sound the window shrinks so that the longest
    // lag still reads inside [lo, hi).
    window = std::min(window, hi - lo - b - 1);
    if (window < kShortestRefineWindow)
        return period;
    // The stretch read is the window plus the longest lag; it is centred and then pushed back
    // inside the sound.
    long long start = std::min(hi - (window + b) - 1, centre - (window + b) / 2);
    start = std::max(start, lo);
    std::vector<double> c(size_t(b - a + 1), 0.0);
    const float* s = x + start;
    double self = 0.0;
    for (long long j = 0; j < window; ++j)
        self += double(s[j]) * s[j];
    for (long long lag = a; lag <= b; ++lag) {
        double cross = 0.0, other = 0.0;
        for (long long j = 0; j < window; ++j) {
            cross += double(s[j]) * s[j + lag];
            other += double(s[j + lag]) * s[j + lag];
        }
        // Dividing by both energies makes the match independent of level: a second cycle at half
        // the loudness still scores 1, so decaying notes are followed.
        c[size_t(lag - a)] = self > 0.0 && other > 0.0 ? cross / std::sqrt(self * other) : 0.0;
    }
    long long t = a;
    for (long long lag = a + 1; lag <= b; ++lag)
        if (c[size_t(lag - a)] > c[size_t(t - a)])
            t = lag;
    if (c[size_t(t - a)] < kRefineThreshold)
        return period;
    // A best lag at either edge has a neighbour on one side only, so it is returned as a whole
    // number.
    const double delta = t > a && t < b ? parabola(c.data(), t - a) : 0.0;
    return double(t) + delta;
}

// Measures amplitude and phase at multiples of an arbitrary, also fractional, period, which a
// fixed-size transform could not hit exactly. Results are indexed by harmonic with slot 0 left at
// zero, and window is scratch space the caller keeps between calls.
void harmonicsAt(const float* x, long long start, int length, double period, int harmonics,
                 std::vector<double>& magnitudes, std::vector<double>& phases, std::vector<double>& window)
{
    magnitudes.assign(size_t(std::max(harmonics, 0)) + 1, 0.0);
    phases.assign(size_t(std::max(harmonics, 0)) + 1, 0.0);
    if (!x || length < 1 || !(period > 0.0))
        return;
    window.resize(size_t(length));
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        // A Hann window fades the stretch in and out, so other harmonics leak less into the one
        // measured.
        window[size_t(i)] = 0.5 - 0.5 * std::cos(kTwoPi * i / length);
        sum += window[size_t(i)];
    }
    // A length of 1 gives a window of zero, which cannot be divided by below.
    if (!(sum > 0.0))
        return;
    // Phases are therefore relative to the start of this window, not to the start of the sound.
    const float* s = x + start;
    for (int h = 1; h <= harmonics; ++h) {
        // The exponential is stepped by rotation, renewed every 1024 samples
        // so rounding cannot build up.
        const double step = -kTwoPi * h / period;
        const std::complex<double> rotation = std::polar(1.0, step);
        std::complex<double> z = 1.0, acc = 0.0;
        for (int j = 0; j < length; ++j) {
            if ((j & 1023) == 0)
                z = std::polar(1.0, step * j);
            acc += z * (double(s[j]) * window[size_t(j)]);
            z *= rotation;
        }
        // Dividing by the window's sum and doubling gives the harmonic's amplitude: a sine of 1
        // reads about 1.
        magnitudes[size_t(h)] = 2.0 * std::abs(acc) / sum;
        phases[size_t(h)] = std::atan2(acc.imag(), acc.real());
    }
}

} // namespace detail

} // namespace ysynth::wtimport

namespace ysynth {

// The samples must hold 2048 values for each frame taken. Frames beyond the format's limit are
// dropped, and the result is empty when nothing is left above silence.
UserTableData makeUserTable(const float* samples, int frames, const std::string& name)
{
    if (!samples || frames <= 0)
        return {};
    const int count = std::min(frames, int(UserTableData::kMaxFrames));
    std::vector<double> work(samples, samples + size_t(count) * wtimport::kFrameLength);
    // A sample that is not a number is stored as silence rather than
    // spoiling its frame's mean.
    for (double& v : work)
        if (!std::isfinite(v))
            v = 0.0;
    double peak = 0.0;
    // The mean is removed per frame, but one peak is kept for the whole table, so frames keep
    // their loudness relative to each other.
    for (int f = 0; f < count; ++f) {
        double* frame = work.data() + size_t(f) * wtimport::kFrameLength;
        double mean = 0.0;
        for (int n = 0; n < wtimport::kFrameLength; ++n)
            mean += frame[n];
        mean /= wtimport::kFrameLength;
        for (int n = 0; n < wtimport::kFrameLength; ++n) {
            frame[n] -= mean;
            peak = std::max(peak, std::abs(frame[n]));
        }
    }
    // Also avoids dividing by zero below when the frames held only a constant level.
    if (peak < 1e-9)
        return {};
    UserTableData data;
    data.samples.resize(work.size());
    // The loudest sample reaches full scale in either direction: with a peak of 0.5, a sample of
    // 0.25 is stored as 16384.
    for (size_t i = 0; i < work.size(); ++i)
        data.samples[i] = int16_t(std::round(std::clamp(work[i] * 32767.0 / peak, -32767.0, 32767.0)));
    data.frames = uint32_t(count);
    data.name = blobName(name);
    return data;
}

} // namespace ysynth
