/*
 * Estimates a tempo from how regularly a sound's attacks recur. Samples become an onset envelope
 * of about 200 frames per second, whose autocorrelation scores any tempo by the strength of its
 * beat lag and the multiples of it. A scan finds the strongest tempo, which is then refined and
 * settled against a tempo read from the name, the beat counts that fit the length of a loop, and
 * related tempos such as half and double. The name parser is separate and works on text alone; its
 * result reaches the detection through the options.
 */
#include "TempoDetect.h"

#include "autocorrelation.h"
#include "biquad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

namespace tempodetect {

namespace {

constexpr double kFramesPerSecond = 200.0;
constexpr double kScanStepBpm = 0.25;
constexpr double kPreferredBpm = 120.0;
constexpr double kScanWidthOctaves = 1.2;
// A tempo needs rhythm: at least this many distinct attacks (envelope peaks
// of this log-level rise, each the largest within 50 ms) ...
constexpr int kMinOnsetPeaks = 4;
constexpr double kOnsetPeakRise = 1.0;
constexpr double kOnsetPeakRadiusSeconds = 0.05;
// ... and onsets that recur: the strongest periodicity carries at least this
// share of the envelope's energy. Speech stays near 0.1, steady tones and
// noise far below; drum loops reach 0.5 and more, a groove over a held tone
// about 0.3.
constexpr double kMinPeriodicity = 0.2;

// Beat counts tried as the whole length of a loop, in ascending order.
constexpr std::array<int, 15> kNice{2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};

// Matched as substrings of lower-cased names, so "melod" covers both melody and melodic.
constexpr std::array<std::string_view, 20> kLoopWords{"loop", "drum",  "beat",     "break",  "groove", "perc",  "top",
                                                      "full", "fill",  "melod",    "chord",  "riff",   "hook",  "arp",
                                                      "vox",  "vocal", "bassline", "sample", "stem",   "phrase"};

struct Cand {
    double tempo;
    int32_t beats;
    double value;
};

// One band of the onset envelope: a cookbook section and its follower.
struct Band {
    zdpdsp::Biquad filter;
    double envelope = 0.0;
    // The log level at the end of the previous frame. It starts at 0, the level of silence, so
    // sound present from the outset registers as a rise in the first frame.
    double level = 0.0;
    double weight = 1.0;
};

// Everything one detection derives from the envelope; the scores read it.
class Analysis {
public:
    // Needs a non-empty envelope and a maxLag below its length, which detect ensures. The sum at
    // lag k has only n - k products, so each is divided by that count; otherwise long lags would
    // look weak. Dividing by lag 0 then makes scores comparable between sounds.
    Analysis(std::vector<double> envelope, double frameRate, double lo, double hi, int maxLag)
        : e_(std::move(envelope)), f_(frameRate), lo_(lo), hi_(hi), maxLag_(maxLag)
    {
        const int n = static_cast<int>(e_.size());
        double sum = 0.0;
        for (double v : e_)
            sum += v;
        meanE_ = std::max(sum / n, 1e-12);
        a_ = zdpdsp::autocorrelation(e_.data(), n, maxLag_);
        a_.resize(static_cast<std::size_t>(maxLag_) + 1, 0.0);
        for (int k = 0; k < n && k <= maxLag_; ++k)
            a_[k] /= n - k;
        const double norm = a_[0] > 0.0 ? a_[0] : 1.0;
        for (double& v : a_)
            v /= norm;
    }

    // Periodicity of a tempo: the autocorrelation over the multiples of its
    // beat lag, each multiple also allowed a frame of slack.
    double score(double bpm) const
    {
        // At 200 frames per second 120 BPM has a lag of 100 frames, and with maxLag at 2400 the
        // mean runs over 24 multiples. A lag under two frames or beyond maxLag scores 0.
        const double lag = 60.0 / bpm * f_;
        if (!(lag >= 2.0) || lag > maxLag_)
            return 0.0;
        const int k = std::max(1, static_cast<int>(std::trunc(maxLag_ / lag)));
        double sum = 0.0;
        for (int m = 1; m <= k; ++m) {
            const double x = m * lag;
            const double at = acf(x);
            // Half the weight goes to the best of three neighbouring lags, which forgives slight
            // timing drift; the other half stays on the exact lag, so that refine can still tell
            // close tempos apart.
            sum += 0.5 * std::max({acf(x - 1.0), at, acf(x + 1.0)}) + 0.5 * at;
        }
        return sum / k;
    }

    // Searches in three passes of 13 tempos, each centred on the best so far: 0.6 BPM either way,
    // then 0.12, then 0.03. The result can thus move 0.75 BPM at the most, and the start is kept
    // unless something scores strictly higher.
    double refine(double bpm) const
    {
        double centre = bpm;
        double bestTempo = bpm;
        double best = score(bpm);
        for (double step : {0.1, 0.02, 0.005}) {
            for (int j = -6; j <= 6; ++j) {
                const double t = centre + j * step;
                // The wider bounds leave room for refining the half and double tempos, so a result
                // may fall just outside lo to hi.
                if (t < 0.5 * lo_ || t > 2.0 * hi_)
                    continue;
                const double s = score(t);
                if (s > best) {
                    best = s;
                    bestTempo = t;
                }
            }
            centre = bestTempo;
        }
        return bestTempo;
    }

    // Strongest beat-phase alignment over 24 offsets within one beat.
    double beatPhase(double bpm) const
    {
        const double period = 60.0 / bpm * f_;
        double best = 0.0;
        for (int k = 0; k < 24; ++k) {
            const double offset = k * period / 24.0;
            if (offset < last())
                best = std::max(best, grid(offset, period / 4.0));
        }
        return best;
    }

    // Like beatPhase, but tries only the first four frames as the downbeat. It therefore rewards
    // material whose grid begins at the start of the sample, as a cut loop's does.
    double metre(double bpm) const
    {
        const double period = 60.0 / bpm * f_;
        double best = 0.0;
        for (int o = 0; o < 4 && o < last(); ++o)
            best = std::max(best, grid(o, period / 4.0));
        return best;
    }

private:
    double last() const { return static_cast<double>(e_.size()) - 1.0; }

    // Reads between lags by linear interpolation. Just past maxLag it returns the last value
    // instead of reading beyond the array, and further out or below zero it returns 0.
    double acf(double x) const
    {
        if (x < 0.0)
            return 0.0;
        const double i = std::trunc(x);
        if (i > maxLag_)
            return 0.0;
        const auto k = static_cast<std::size_t>(i);
        if (k == static_cast<std::size_t>(maxLag_))
            return a_[k];
        return a_[k] + (x - i) * (a_[k + 1] - a_[k]);
    }

    // Mean onset strength on a sixteenth grid, beats weighted 1, off-beat
    // eighths 0.5 and the other sixteenths 0.25, against the envelope's mean.
    double grid(double offset, double step) const
    {
        const int n = static_cast<int>(e_.size());
        // The peak is taken within 20 ms of each grid point, four frames at 200 per second, so
        // played timing need not sit exactly on the grid.
        const int radius = std::max(1, static_cast<int>(std::round(0.02 * f_)));
        double sum = 0.0;
        double weights = 0.0;
        // Ends only because step is positive, which requires a positive tempo from the callers.
        for (int64_t h = 0;; ++h) {
            const double t = offset + static_cast<double>(h) * step;
            if (!(t < last()))
                break;
            const int centre = static_cast<int>(std::round(t));
            double peak = 0.0;
            for (int j = std::max(0, centre - radius); j <= std::min(n - 1, centre + radius); ++j)
                peak = std::max(peak, e_[j]);
            const double w = h % 4 == 0 ? 1.0 : (h % 4 == 2 ? 0.5 : 0.25);
            sum += w * peak;
            weights += w;
        }
        return weights > 0.0 ? sum / weights / meanE_ : 0.0;
    }

    std::vector<double> e_;
    std::vector<double> a_;
    double f_;
    double lo_;
    double hi_;
    int maxLag_;
    double meanE_ = 1e-12;
};

int onsetPeaks(const std::vector<double>& e, double frameRate)
{
    const int n = static_cast<int>(e.size());
    const int radius = std::max(1, static_cast<int>(std::round(kOnsetPeakRadiusSeconds * frameRate)));
    int peaks = 0;
    for (int j = 0; j < n; ++j) {
        if (!(e[j] >= kOnsetPeakRise))
            continue;
        bool largest = true;
        // Of equal neighbours the first counts.
        for (int k = std::max(0, j - radius); k <= std::min(n - 1, j + radius) && largest; ++k)
            largest = e[k] < e[j] || (e[k] == e[j] && k >= j);
        peaks += largest ? 1 : 0;
    }
    return peaks;
}

// Takes the best score within 1.5 percent of a tempo, since one read from a name or derived from a
// length is seldom exactly the one played.
double bestNear(const Analysis& an, double bpm)
{
    double best = 0.0;
    for (int i = -15; i <= 15; ++i)
        best = std::max(best, an.score((1.0 + 0.001 * i) * bpm));
    return best;
}

// A bell curve over octaves, so half and double the centre are penalised alike: with centre 120
// and width 1.2, both 60 and 240 BPM get about 0.71.
double prior(double bpm, double centre, double widthOctaves)
{
    const double o = std::log2(bpm / centre) / widthOctaves;
    return std::exp(-0.5 * o * o);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isJoiner(char c)
{
    return c == ' ' || c == '-' || c == '_';
}

// The number of a whole digit run [begin, end) of 1 to 3 digits in 40..300, or 0.
int tempoOfRun(std::string_view s, std::size_t begin, std::size_t end, std::size_t minDigits)
{
    // An empty run has length 0 and fails the minimum, so callers may pass begin equal to end.
    // Longer runs are rejected whole, so "1992bpm" does not turn into 992 or 92.
    const std::size_t len = end - begin;
    if (len < minDigits || len > 3)
        return 0;
    int v = 0;
    for (std::size_t i = begin; i < end; ++i)
        v = v * 10 + (s[i] - '0');
    return v >= 40 && v <= 300 ? v : 0;
}

// "92bpm", "92 bpm", "bpm-92", then "pl_92_" style tags.
int namedTempo(std::string_view c)
{
    // Expects lower-case text. In "92 bpm" the tag is at 3, the joiner is skipped back to 2 and
    // the digits start at 0. The number before the tag is tried first, then the one after.
    for (std::size_t p = c.find("bpm"); p != std::string_view::npos; p = c.find("bpm", p + 1)) {
        std::size_t end = p;
        while (end > 0 && isJoiner(c[end - 1]))
            --end;
        std::size_t begin = end;
        while (begin > 0 && isDigit(c[begin - 1]))
            --begin;
        if (const int v = tempoOfRun(c, begin, end, 1))
            return v;
        begin = p + 3;
        while (begin < c.size() && isJoiner(c[begin]))
            ++begin;
        end = begin;
        while (end < c.size() && isDigit(c[end]))
            ++end;
        if (const int v = tempoOfRun(c, begin, end, 1))
            return v;
    }
    for (std::size_t p = c.find("pl_"); p != std::string_view::npos; p = c.find("pl_", p + 1)) {
        // The tag must not continue a word, needs two or three digits, and must be followed by an
        // underscore or a space; the end of the text does not count as one.
        if (p > 0 && isAlnum(c[p - 1]))
            continue;
        const std::size_t begin = p + 3;
        std::size_t end = begin;
        while (end < c.size() && isDigit(c[end]))
            ++end;
        if (end >= c.size() || (c[end] != '_' && c[end] != ' '))
            continue;
        if (const int v = tempoOfRun(c, begin, end, 2))
            return v;
    }
    return 0;
}

// A lone bare number in 60..200 in a file name that says it is a loop.
int bareTempo(std::string_view name)
{
    int found = 0;
    int count = 0;
    for (std::size_t i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && isDigit(name[end]))
            ++end;
        const std::size_t len = end - i;
        const char before = i > 0 ? name[i - 1] : '\0';
        const char after = end < name.size() ? name[end] : '\0';
        const bool startOk = i == 0 || before == ' ' || before == '(' || before == '-' || before == '_';
        const bool endOk =
            end == name.size() || after == ' ' || after == ')' || after == '-' || after == '.' || after == '_';
        // In "90-120" both numbers are refused, the first for the dash and digit after it, the
        // second for those before it, so ranges and dates are not read as tempos.
        const bool dashDigitAfter = after == '-' && end + 1 < name.size() && isDigit(name[end + 1]);
        const bool digitDashBefore = before == '-' && i >= 2 && isDigit(name[i - 2]);
        if ((len == 2 || len == 3) && name[i] != '0' && startOk && endOk && !dashDigitAfter && !digitDashBefore) {
            int v = 0;
            for (std::size_t k = i; k < end; ++k)
                v = v * 10 + (name[k] - '0');
            if (v >= 60 && v <= 200) {
                found = v;
                ++count;
            }
        }
        i = end;
    }
    // Two qualifying numbers leave no way to choose, so the result is 0. A single one still needs
    // a loop word: "loop_120.wav" gives 120.
    if (count != 1)
        return 0;
    for (std::string_view w : kLoopWords)
        if (name.find(w) != std::string_view::npos)
            return found;
    return 0;
}

} // namespace

// Returns one rise value per frame and reports the real frame rate through frameRate. At 44100 Hz
// the hop rounds to 221 samples, which makes about 199.5 frames per second, so lags must be
// computed from the reported rate. Samples after the last whole hop are ignored.
std::vector<double> onsetStrength(const float* samples, int64_t count, int32_t sampleRate, double& frameRate)
{
    frameRate = 0.0;
    if (sampleRate <= 0 || count < 2 || !samples)
        return {};
    const double fs = sampleRate;
    const int64_t hop = std::max<int64_t>(1, static_cast<int64_t>(std::round(fs / kFramesPerSecond)));
    frameRate = fs / static_cast<double>(hop);
    const int64_t frames = count / hop;
    if (frames < 8)
        return {};

    std::array<Band, 4> bands;
    const auto design = [&](Band& b, int type, double hz, double q, double weight) {
        // The cap keeps the corner below half the sample rate: at 8000 Hz the 5000 Hz band is
        // designed at 3600 Hz.
        zdpdsp::biquadCoeffs(type, std::min(hz, 0.45 * fs), 0.0, q, fs, b.filter.coeffs);
        b.weight = weight;
    };
    // alpha = sin(w) / 1.414 and sin(w) / 1.5 are Q 0.707 and 0.75.
    design(bands[0], zdpdsp::kBiquadLowPass, 200.0, 0.707, 1.0);
    design(bands[1], zdpdsp::kBiquadBandPass, 550.0, 0.75, 1.0);
    design(bands[2], zdpdsp::kBiquadBandPass, 2750.0, 0.75, 0.8);
    design(bands[3], zdpdsp::kBiquadHighPass, 5000.0, 0.707, 0.6);
    // The follower rises in about 0.5 ms and decays over 70 ms. The quick rise keeps an attack
    // within a frame or so, and the slow fall keeps the ripple of a waveform from looking like new
    // attacks.
    const double attack = 1.0 - std::exp(-1.0 / (0.0005 * fs));
    const double release = std::exp(-1.0 / (0.07 * fs));

    std::vector<double> novelty(static_cast<std::size_t>(frames));
    const float* x = samples;
    // Frames must be processed in order, as x, the filters and the followers all carry on from one
    // frame to the next.
    for (int64_t f = 0; f < frames; ++f) {
        for (int64_t i = 0; i < hop; ++i, ++x) {
            for (Band& b : bands) {
                const double y = std::fabs(b.filter.process(*x));
                if (y > b.envelope)
                    b.envelope += (y - b.envelope) * attack;
                else
                    b.envelope *= release;
            }
        }
        double rise = 0.0;
        for (Band& b : bands) {
            // On a log scale a soft hit after silence can count nearly as much as a loud one; an
            // envelope of 0.01 gives ln(11), about 2.4. Falling bands add nothing, so one band's
            // decay cannot cancel another's attack.
            const double level = std::log(1.0 + 1000.0 * b.envelope);
            rise += b.weight * std::max(0.0, level - b.level);
            b.level = level;
        }
        novelty[f] = rise;
    }

    // Subtract the local mean over +-150 ms, from running sums.
    const int64_t w = std::max<int64_t>(1, static_cast<int64_t>(std::round(0.15 * frameRate)));
    std::vector<double> prefix(novelty.size() + 1, 0.0);
    for (std::size_t i = 0; i < novelty.size(); ++i)
        prefix[i + 1] = prefix[i] + novelty[i];
    std::vector<double> envelope(novelty.size());
    for (int64_t j = 0; j < frames; ++j) {
        // At the edges the window is cut and the divisor shrinks with it, so the mean stays a true
        // mean. What lies below it becomes 0, which removes steady activity and leaves peaks.
        const int64_t a = std::max<int64_t>(0, j - w);
        const int64_t b = std::min(frames - 1, j + w);
        const double mean = (prefix[b + 1] - prefix[a]) / static_cast<double>(b - a + 1);
        envelope[j] = std::max(0.0, novelty[j] - mean);
    }
    return envelope;
}

// Returns early with valid unset when the envelope is too short, flat, has too few attacks or
// lacks periodicity. After that there are three ways to a tempo, tried in order: the name, a loop
// whose length fits a beat count, and the tempos related to the scan's winner.
Result detect(const float* samples, int64_t count, int32_t sampleRate, const Options& options)
{
    Result r;
    double frameRate = 0.0;
    std::vector<double> e = onsetStrength(samples, count, sampleRate, frameRate);
    double sum = 0.0;
    for (double v : e)
        sum += v;
    const int n = static_cast<int>(e.size());
    if (n < 16 || !(frameRate > 0.0) || !(sum > 1e-9) || onsetPeaks(e, frameRate) < kMinOnsetPeaks)
        return r;

    const double duration = static_cast<double>(count) / sampleRate;
    // The lower bound is at least 20 BPM and the upper at least 1 BPM above it, whatever the
    // options hold.
    const double lo = options.minBpm > 20.0 ? options.minBpm : 20.0;
    const double hi = options.maxBpm > lo + 1.0 ? options.maxBpm : lo + 1.0;
    // Lags stop at 12 s or half the duration, so that at least about half the envelope overlaps
    // itself at the longest one. This also bounds how many beats score can average.
    const int maxLag = std::min(n - 1, static_cast<int>(std::trunc(std::min(12.0, duration / 2.0) * frameRate)));
    // The envelope is moved away here, so e must not be read after this line; n and the onset
    // count were taken before.
    const Analysis an(std::move(e), frameRate, lo, hi, maxLag);

    // Above 30 times the frame rate a beat is shorter than two frames and would score 0.
    const double top = std::min(hi, 30.0 * frameRate) + 1e-9;
    if (lo > top)
        return r;
    std::vector<double> scores;
    double bestScan = lo;
    double bestWeighted = -1.0;
    double maxRaw = 0.0;
    for (int i = 0;; ++i) {
        const double b = lo + i * kScanStepBpm;
        if (b > top)
            break;
        const double s = an.score(b);
        scores.push_back(s);
        // The prior only steers which tempo is picked. The rhythm test below uses the unweighted
        // maximum, so a strong pulse far from 120 BPM still counts.
        const double weighted = s * prior(b, kPreferredBpm, kScanWidthOctaves);
        if (weighted > bestWeighted) {
            bestWeighted = weighted;
            bestScan = b;
        }
        maxRaw = std::max(maxRaw, s);
    }
    if (!(maxRaw >= kMinPeriodicity))
        return r;

    const double t0 = an.refine(bestScan);
    const double s0 = an.score(t0);
    r.rawBpm = t0;
    std::sort(scores.begin(), scores.end());
    const double median = scores[scores.size() / 2];
    // Measures how far the winner stands above a typical tempo: a score of 0.6 over a median of
    // 0.15 gives 0.75, and a flat scan gives about 0.
    r.confidence = std::clamp((s0 - median) / std::max(s0, 1e-9), 0.0, 1.0);

    const bool loopTest = options.loopCheck && duration <= options.maxLoopSeconds;
    const double name = options.nameBpm;
    // A named tempo wins outright once the sound supports it with 30 percent of the strongest
    // periodicity.
    if (name > 0.0 && bestNear(an, name) >= 0.3 * maxRaw) {
        r.valid = true;
        r.bpm = name;
        r.fromName = true;
        if (loopTest) {
            const double beats = std::round(duration * name / 60.0);
            // A 7.95 s file named 120 holds 15.9 beats, rounded to 16, which makes 120.75 BPM.
            // That is within 2 percent, so the tempo that fits the length exactly replaces the
            // name's.
            if (beats >= 2.0 && std::fabs((beats * 60.0 / duration) / name - 1.0) < 0.02) {
                r.bpm = beats * 60.0 / duration;
                r.isLoop = true;
                r.loopBeats = static_cast<int32_t>(beats);
            }
        }
        return r;
    }

    const bool hinted = options.hintBpm > 0.0;
    const double centre = hinted ? options.hintBpm : kPreferredBpm;
    // A hint from the host narrows the preference around its tempo but also lowers the share a
    // weaker candidate must reach, so the hint can pull the choice to it.
    const double width = hinted ? 0.4 : 1.0;
    const double rel = hinted ? 0.35 : 0.6;

    bool chosen = false;
    double bpm = t0;
    if (loopTest) {
        // The strength of the freely found tempo, which the loop candidates must come close enough
        // to.
        const double pulse = (s0 / maxRaw) * an.beatPhase(t0);
        std::vector<Cand> cands;
        double bestLoop = 0.0;
        for (int c : kNice) {
            const double t = c * 60.0 / duration;
            if (t < lo || t > hi)
                continue;
            // Counts that are 4 times a power of two weigh 1, other multiples of 4 such as 12 and
            // 24 weigh 0.85, and 2, 3 and 6 weigh 0.6.
            const double weight = c % 4 != 0 ? 0.6 : ((c / 4) & (c / 4 - 1)) == 0 ? 1.0 : 0.85;
            const double value = bestNear(an, t) / maxRaw * an.metre(t) * weight;
            cands.push_back({t, c, value});
            bestLoop = std::max(bestLoop, value);
        }
        // Under 8 s a loop reading needs 0.35 of the pulse, otherwise 0.6.
        if (!cands.empty() && bestLoop >= pulse * (duration < 8.0 ? 0.35 : 0.6)) {
            const Cand* pick = nullptr;
            // A name that failed the periodicity test above can still select a loop tempo within 4
            // percent of it; the tempo reported is then the loop's, not the name's.
            if (name > 0.0) {
                for (const Cand& c : cands) {
                    if (c.value >= 0.3 * bestLoop && std::fabs(c.tempo / name - 1.0) < 0.04) {
                        pick = &c;
                        r.fromName = true;
                        break;
                    }
                }
            }
            if (!pick) {
                double best = -1.0;
                for (const Cand& c : cands) {
                    if (c.value < rel * bestLoop)
                        continue;
                    const double v = c.value * prior(c.tempo, centre, width);
                    if (v > best) {
                        best = v;
                        pick = &c;
                    }
                }
            }
            if (pick) {
                bpm = pick->tempo;
                r.isLoop = true;
                r.loopBeats = pick->beats;
                chosen = true;
            }
        }
    }

    if (!chosen) {
        std::vector<double> cands;
        const auto inRange = [&](double t) { return t >= lo - 1e-9 && t <= hi + 1e-9; };
        const auto relative = [&](double factor) {
            if (!inRange(factor * t0))
                return;
            // The related tempo is refined before it is judged, as an error in t0 grows with the
            // factor.
            const double c = an.refine(factor * t0);
            if (an.score(c) >= rel * s0)
                cands.push_back(c);
        };
        relative(0.5);
        relative(2.0 / 3.0);
        if (inRange(t0))
            cands.push_back(t0);
        relative(1.5);
        relative(2.0);
        // Refining may have moved t0 out of range; adding it anyway guarantees at least one
        // candidate.
        if (cands.empty())
            cands.push_back(t0);
        bool named = false;
        if (name > 0.0) {
            for (double c : cands) {
                if (std::fabs(c / name - 1.0) < 0.04) {
                    bpm = c;
                    r.fromName = true;
                    named = true;
                    break;
                }
            }
        }
        if (!named) {
            double best = -1.0;
            for (double c : cands) {
                // Combines periodicity, alignment with a beat grid and closeness to the preferred
                // tempo, as half and double tempos often score alike on periodicity alone.
                const double v = an.score(c) * an.beatPhase(c) * prior(c, centre, width);
                if (v > best) {
                    best = v;
                    bpm = c;
                }
            }
        }
    }

    // Snaps 119.97 to 120 if the score hardly suffers. A loop's tempo is left alone, because
    // rounding would break its fit to the length.
    if (!r.isLoop) {
        const double whole = std::round(bpm);
        if (std::fabs(whole - bpm) <= 0.05 && an.score(whole) >= 0.99 * an.score(bpm))
            bpm = whole;
    }
    r.bpm = bpm;
    r.valid = true;
    return r;
}

// Splits the path at both kinds of slash and looks for a tagged tempo in the last part first, then
// in its folders outwards. "/Kits/92bpm/kick.wav" gives 92. An untagged number is considered in
// the last part only.
double bpmFromName(const std::string& path)
{
    std::string lower = path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    std::vector<std::string_view> parts;
    // The parts are views into lower, which must stay unchanged while they are in use.
    const std::string_view all(lower);
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed like the others; empty parts from
    // doubled slashes are dropped.
    for (std::size_t i = 0; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == '/' || all[i] == '\\') {
            if (i > start)
                parts.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.empty())
        return 0.0;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (const int v = namedTempo(*it))
            return v;
    return bareTempo(parts.back());
}

} // namespace tempodetect
