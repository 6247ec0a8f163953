/*
 * Turns single-cycle waveforms into band-limited tables and plays them with a gliding unison
 * oscillator. Building goes from harmonic amplitudes through an inverse FFT to a frame, then
 * through that frame's spectrum to a series of levels, four to the octave, with fewer and fewer
 * harmonics. Finished banks are shared between callers that ask for the same rounded sample rate.
 * In rendering, a unison voice turns its frequency into a level position and blends the
 * neighbouring levels and frames, so a table without a successful build plays silence. Frequency
 * and position glide from their current to their target values over a span that several calls may
 * render piece by piece.
 */
#include "Wavetable.h"

#include "fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>

namespace ysynth {

namespace {

constexpr int kTopHarmonic = Wavetable::kFrameLength / 2 - 1; // 1023
constexpr int kLongestLevel = 8192;
constexpr double kGoldenFraction = 0.6180339887498949;

// The length is a power of two because the readers wrap their index with length - 1 as a bit mask.
// With oversample 8 and minLength 1024, 861 harmonics want 6888 samples and get 8192, while 53
// want 424 and get 1024. Past kLongestLevel the oversampling shrinks instead of the table growing.
int levelLengthFor(int harmonics, int oversample, int minLength)
{
    const int64_t wanted = std::max<int64_t>(minLength, int64_t(harmonics) * oversample);
    int length = 1;
    while (length < wanted && length < kLongestLevel)
        length *= 2;
    return length;
}

// Reads take a non-negative index: truncation is its floor, without a libm call.
// Inlined into the render loop, where they are most of a voice's time.
[[gnu::always_inline]] inline float cubic(const float* s, int mask, double index)
{
    // The mask makes the cycle circular: at i = 0 the tap before it is the last sample, and at the
    // end the two taps after it are the first ones. No guard samples are stored.
    const int i = int(index);
    const float t = float(index - i);
    const float p0 = s[(i - 1) & mask];
    const float p1 = s[i & mask];
    const float p2 = s[(i + 1) & mask];
    const float p3 = s[(i + 2) & mask];
    // A Catmull-Rom cubic in Horner form: it passes through p1 at t = 0 and p2 at t = 1, and
    // halfway it gives (9 (p1 + p2) - p0 - p3) / 16.
    return ((((p3 - p0) * 0.5f + 1.5f * (p1 - p2)) * t + p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) * t +
            (p2 - p0) * 0.5f) *
               t +
           p1;
}

[[gnu::always_inline]] inline float linear(const float* s, int mask, double index)
{
    const int i = int(index);
    const float t = float(index - i);
    const float p1 = s[i & mask];
    return p1 + (s[(i + 1) & mask] - p1) * t;
}

// One level of frame A, blended toward frame B when it exists.
[[gnu::always_inline]] inline float readFrames(const Wavetable& t, int lvl, int frameA, int frameB, float frameMix,
                                               double phase, bool cubicRead)
{
    const int length = t.levelLength[lvl];
    const int mask = length - 1;
    const double index = phase * length;
    const float* a = t.level(lvl, frameA);
    float s = cubicRead ? cubic(a, mask, index) : linear(a, mask, index);
    // A mix of zero skips the second read, which would add nothing.
    if (frameB != frameA && frameMix > 0.0f) {
        const float* b = t.level(lvl, frameB);
        s += ((cubicRead ? cubic(b, mask, index) : linear(b, mask, index)) - s) * frameMix;
    }
    return s;
}

// Into [0, 1); phases stay within a few cycles, so truncation with a step
// down for negatives is the floor.
double wrapped(double p)
{
    // NaN, infinities and huge values end here as phase 0, since converting them to int64_t would
    // be undefined. The modulated read phase relies on this, as its depth is not limited in this
    // code.
    if (!(std::abs(p) < 1e9))
        return 0.0;
    double whole = double(int64_t(p));
    // For -0.25 truncation gives 0, which is above p, so whole becomes -1 and the result 0.75.
    if (whole > p)
        whole -= 1.0;
    p -= whole;
    // A tiny negative such as -1e-20 rounds to exactly 1.0 when 1 is added; returning 0 keeps the
    // range half open.
    return p < 1.0 ? p : 0.0;
}

} // namespace

// Expects count frames of kFrameLength samples back to back. The stored samples do not depend on
// the rate, which enters only through sampleRate and levelBias. A rejected argument leaves the
// table empty, even if it held data before.
bool Wavetable::build(const float* frames, int count, double rate, int oversample, int minLength)
{
    data.clear();
    frameCount = 0;
    levelCount = 0;
    if (count < 1 || count > kMaxFrames || !frames || !(rate > 0.0))
        return false;
    oversample = std::max(oversample, 2);
    // Four samples is the shortest cycle in which the cubic's four taps are all different.
    if (minLength < 5)
        minLength = 4;

    int64_t total = 0;
    int levels = 0;
    for (int f = 0; f < kMaxLevels; ++f) {
        // Level f keeps 1024 * 2^(-f/4) harmonics, rounded down: 1024, 861, 724, 608, 512 and so
        // on. The series stops at the first level left with the fundamental alone, f = 37, unless
        // kMaxLevels ends it sooner.
        const int g = int(std::floor(1024.0 * std::exp2(-f / 4.0)));
        const int h = std::max(1, g);
        levelHarmonics[f] = h;
        levelLength[f] = levelLengthFor(h, oversample, minLength);
        // Storage runs level by level, and within a level frame by frame, so frame j of level f
        // starts at levelOffset[f] + j * levelLength[f].
        levelOffset[f] = total;
        total += int64_t(levelLength[f]) * count;
        levels = f + 1;
        if (g < 2)
            break;
    }
    sampleRate = rate;
    levelsPerLn = float(4.0 / std::numbers::ln2);
    // Together with levelsPerLn this gives 4 log2(1024 f / Nyquist) + 1. The extra 1 makes even
    // the lower of the two blended levels fit below Nyquist. At 48 kHz and 375 Hz, 64 harmonics
    // would just reach 24 kHz; the position is 17, whose 53 harmonics end at 19875 Hz.
    levelBias = float(4.0 * std::log2(1024.0 / (rate / 2.0)) + 1.0);
    data.assign(size_t(total), 0.0f);

    float peak = 0.0f;
    for (int64_t i = 0; i < int64_t(count) * kFrameLength; ++i)
        peak = std::max(peak, std::abs(frames[i]));
    // One peak serves all frames, so their loudness relative to each other survives. A silent set
    // keeps a scale of 1 instead of dividing by zero.
    const double scale = peak > 1e-12f ? 1.0 / peak : 1.0;

    zdpdsp::Fft forward;
    forward.prepare(kFrameLength);
    // One transform per distinct level length (8192 down to the shortest).
    zdpdsp::Fft inverse[14];
    // Frames are real, so they go through every transform in pairs: frame j
    // as the real part and frame j + 1 as the imaginary part, split apart by
    // the spectra's conjugate symmetry on the way in and joined as A + iB on
    // the way out. Half the transforms of one frame at a time.
    std::vector<double> re(kFrameLength), im(kFrameLength), lre(kLongestLevel), lim(kLongestLevel);
    std::vector<double> aRe(kFrameLength / 2 + 1), aIm(kFrameLength / 2 + 1), bRe(kFrameLength / 2 + 1),
        bIm(kFrameLength / 2 + 1);
    for (int j = 0; j < count; j += 2) {
        const bool pair = j + 1 < count;
        const float* in = frames + int64_t(j) * kFrameLength;
        for (int n = 0; n < kFrameLength; ++n) {
            re[size_t(n)] = in[n] * scale;
            im[size_t(n)] = pair ? in[kFrameLength + n] * scale : 0.0;
        }
        forward.transform(re.data(), im.data(), false);
        // Bin 0 is left out here and stays zero in every level, which removes any DC offset of the
        // input frame.
        for (int k = 1; k <= kFrameLength / 2; ++k) {
            const size_t p = size_t(k), q = size_t(kFrameLength - k);
            aRe[p] = 0.5 * (re[p] + re[q]);
            aIm[p] = 0.5 * (im[p] - im[q]);
            bRe[p] = 0.5 * (im[p] + im[q]);
            bIm[p] = -0.5 * (re[p] - re[q]);
        }
        for (int f = 0; f < levels; ++f) {
            const int length = levelLength[f];
            // The trailing zero count of a power of two is its exponent, so 8192 uses slot 13.
            // Each slot is prepared at its first use and then serves all later levels and frame
            // pairs of that length.
            zdpdsp::Fft& fft = inverse[std::countr_zero(unsigned(length))];
            if (fft.size() != length)
                fft.prepare(length);
            // Both buffers are shared by all levels and hold the previous inverse transform's
            // output, so bins above this level's top harmonic must be zeroed.
            std::fill(lre.begin(), lre.begin() + length, 0.0);
            std::fill(lim.begin(), lim.begin() + length, 0.0);
            // The spectrum comes from 2048 points but the result is divided by length, so the bins
            // are rescaled to keep the amplitude. At length 8192 the gain is 4.
            const double gain = double(length) / kFrameLength;
            // Stays below the middle bin, where k and length - k would be the same. With
            // oversample 2, level 0 has 2048 samples and 1024 harmonics, so top is 1023.
            const int top = std::min(levelHarmonics[f], length / 2 - 1);
            for (int k = 1; k <= top; ++k) {
                const size_t p = size_t(k), q = size_t(length - k);
                lre[p] = (aRe[p] - bIm[p]) * gain;
                lim[p] = (aIm[p] + bRe[p]) * gain;
                // The mirrored bin holds conj(A) + i conj(B). That symmetry puts frame j entirely
                // in the real output and frame j + 1 in the imaginary one.
                lre[q] = (aRe[p] + bIm[p]) * gain;
                lim[q] = (bRe[p] - aIm[p]) * gain;
            }
            fft.transform(lre.data(), lim.data(), true);
            float* out = data.data() + levelOffset[f] + int64_t(j) * length;
            for (int n = 0; n < length; ++n)
                out[n] = float(lre[size_t(n)] / length);
            // With an odd count the last frame has no partner and no row after it; writing one
            // would run into the next level, or past the end of data at the last level.
            if (pair)
                for (int n = 0; n < length; ++n)
                    out[length + n] = float(lim[size_t(n)] / length);
        }
    }
    // Set only once the samples are complete, since readers take a levelCount below 1 as an empty
    // table.
    frameCount = count;
    levelCount = levels;
    return true;
}

// The integer part selects the lower of two neighbouring levels and the fraction their blend.
// Zero, negative and NaN frequencies give level 0; high ones stop at the last level.
float Wavetable::levelPosition(float frequency) const
{
    if (!(frequency > 1e-6f))
        return 0.0f;
    const float x = std::log(frequency) * levelsPerLn + levelBias;
    if (!(x > 0.0f))
        return 0.0f;
    return std::min(x, float(std::max(levelCount - 1, 0)));
}

// Gives the amplitude of sin(kx), negative for an inverted partial: the triangle runs 1, 0, -1/9,
// 0, 1/25. Overall scale is free, because Wavetable::build normalizes the peak.
double shapeHarmonic(Shape shape, int k)
{
    if (k <= 0)
        return 0.0;
    switch (shape) {
    case Shape::Sine:
        return k == 1 ? 1.0 : 0.0;
    case Shape::Triangle:
        return k % 2 == 0 ? 0.0 : (k % 4 == 1 ? 1.0 : -1.0) / (double(k) * k);
    case Shape::Square:
        return k % 2 == 0 ? 0.0 : 1.0 / k;
    case Shape::Saw:
        return 1.0 / k;
    }
    return 0.0;
}

double pulseHarmonic(int k, double width)
{
    if (k <= 0)
        return 0.0;
    const double kpi = k * std::numbers::pi;
    // At width 0.5 the even harmonics vanish up to rounding, while k = 1 gives about 0.637 and k =
    // 3 about -0.212. Narrower widths bring the even ones in.
    return 2.0 * std::sin(kpi * width) / kpi;
}

// amplitudes[0] belongs to harmonic 1, and out must hold kFrameLength samples. Harmonics past 1023
// are dropped, and a count of zero yields silence.
void synthesizeFrame(const double* amplitudes, int count, float* out)
{
    if (!amplitudes || !out)
        return;
    constexpr int n = Wavetable::kFrameLength;
    // Built per call: a bank makes five frames, and a per-thread transform
    // would pin the bundle in memory for as long as its thread lives.
    zdpdsp::Fft fft;
    fft.prepare(n);
    std::vector<double> re(n, 0.0), im(n, 0.0);
    const int top = std::min(count, kTopHarmonic);
    for (int k = 1; k <= top; ++k) {
        // A sine of amplitude A has the bins -iAn/2 at k and +iAn/2 at n - k. The pair is
        // conjugate, so the output is real and only re is read, and the division by n below leaves
        // A.
        im[size_t(k)] = -amplitudes[k - 1] * (n / 2);
        im[size_t(n - k)] = amplitudes[k - 1] * (n / 2);
    }
    fft.transform(re.data(), im.data(), true);
    for (int i = 0; i < n; ++i)
        out[i] = float(re[size_t(i)] / n);
}

// Any earlier content is dropped first. A name is added only after its table has been built, so
// names and usable tables stay in step.
bool WavetableBank::build(double rate)
{
    tables.clear();
    names.clear();
    if (!(rate > 0.0))
        return false;
    tables.resize(kTableCount);
    static const char* const kNames[kTableCount] = {"Sine", "Triangle", "Square", "Saw", "PWM"};
    std::vector<double> amplitudes(kTopHarmonic);
    std::vector<float> frame(Wavetable::kFrameLength);
    for (int t = 0; t < 4; ++t) {
        // Shape is taken from the loop index, so the enumerators' values, kNames and the table
        // order have to agree.
        for (int k = 1; k <= kTopHarmonic; ++k)
            amplitudes[size_t(k - 1)] = shapeHarmonic(Shape(t), k);
        synthesizeFrame(amplitudes.data(), kTopHarmonic, frame.data());
        if (!tables[size_t(t)].build(frame.data(), 1, rate, 8, 1024))
            return false;
        names.push_back(kNames[t]);
    }
    constexpr int kPwmFrames = 32;
    std::vector<float> pwm(size_t(kPwmFrames) * Wavetable::kFrameLength);
    for (int j = 0; j < kPwmFrames; ++j) {
        // Runs evenly from 0.5 at frame 0 to 0.05 at frame 31, so a higher table position means a
        // narrower width.
        const double width = 0.5 - 0.45 * j / (kPwmFrames - 1);
        for (int k = 1; k <= kTopHarmonic; ++k)
            amplitudes[size_t(k - 1)] = pulseHarmonic(k, width);
        synthesizeFrame(amplitudes.data(), kTopHarmonic, pwm.data() + size_t(j) * Wavetable::kFrameLength);
    }
    // All 32 frames go through one build, so they share one normalizing peak and become neighbours
    // that the oscillator can blend.
    const bool built = tables[4].build(pwm.data(), kPwmFrames, rate, 8, 1024);
    if (built)
        names.push_back(kNames[4]);
    return built;
}

namespace {

// Holds weak references, so a bank lives only as long as its users keep it. The mutex guards the
// list, not the banks.
struct BankRegistry {
    std::mutex mutex;
    std::vector<std::pair<long, std::weak_ptr<const WavetableBank>>> entries;
};

BankRegistry& registry()
{
    static BankRegistry r;
    return r;
}

} // namespace

std::shared_ptr<const WavetableBank> sharedWavetableBank(double rate)
{
    if (!(rate > 0.0))
        return nullptr;
    // Rates that round to the same whole number share a bank, built with the rate that came first.
    const long key = std::lround(rate);
    BankRegistry& r = registry();
    // Held through the build, so two threads asking for one rate do not both build it. The price
    // is that a caller may wait for a whole build, even of another rate.
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [](const auto& e) { return e.second.expired(); });
    for (const auto& e : r.entries)
        if (e.first == key)
            if (auto bank = e.second.lock())
                return bank;
    auto bank = std::make_shared<WavetableBank>();
    if (!bank->build(rate))
        return nullptr;
    r.entries.emplace_back(key, bank);
    return bank;
}

// Counts banks handed out by sharedWavetableBank and still owned somewhere. Expired entries may
// remain in the list until the next request, so they are filtered out here.
int liveWavetableBankCount()
{
    BankRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return int(std::count_if(r.entries.begin(), r.entries.end(), [](const auto& e) { return !e.second.expired(); }));
}

// Taking the targets as current values makes the first render start there without a glide. An
// unusable rate falls back to 48 kHz.
void WavetableOsc::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    currentFrequency = frequency;
    currentPosition = position;
    resetPhases();
    layoutDirty = true;
}

void WavetableOsc::resetPhases()
{
    // Golden-ratio steps spread the start phases without repeats: 0, 0.618, 0.236, 0.854. All
    // kMaxUnison are set, so voices added later by setUnison have a defined phase too.
    for (int k = 0; k < kMaxUnison; ++k)
        phase[k] = wrapped(k * kGoldenFraction);
}

void WavetableOsc::reset()
{
    resetPhases();
    currentFrequency = frequency;
    currentPosition = position;
    layoutDirty = true;
}

void WavetableOsc::setUnison(int count, float detuneCents, float spreadAmount)
{
    count = std::clamp(count, 1, kMaxUnison);
    spreadAmount = spreadAmount > 0.0f ? std::min(spreadAmount, 1.0f) : 0.0f;
    // The gains and ratios are only marked stale here and recomputed by the next render that has a
    // table, so repeating the same settings costs no exp2, sin or cos.
    if (count != unison || detuneCents != detune || spreadAmount != spread) {
        unison = count;
        detune = detuneCents;
        spread = spreadAmount;
        layoutDirty = true;
    }
}

void WavetableOsc::layout()
{
    const int n = unison;
    // Each voice has gainLeft^2 + gainRight^2 = 1/n, so the summed power of uncorrelated voices
    // does not grow with their number.
    const float norm = 1.0f / std::sqrt(float(n));
    for (int k = 0; k < n; ++k) {
        // Spreads the voices evenly from -1 to 1, so detune is the distance in cents from the
        // centre to the outermost voice. Three voices at 10 cents get the ratios 0.9942, 1 and
        // 1.0058. A single voice is set apart to avoid 0 / 0.
        const float t = n == 1 ? 0.0f : 2.0f * k / float(n - 1) - 1.0f;
        ratio[k] = std::exp2(t * detune / 1200.0f);
        const float p = std::clamp(t * spread, -1.0f, 1.0f);
        // Constant-power panning: p from -1 to 1 maps to an angle from 0 to pi/2, and the centre
        // gives about 0.707 on both sides before norm.
        const float theta = (p + 1.0f) * 0.5f * std::numbers::pi_v<float> * 0.5f;
        gainLeft[k] = std::cos(theta) * norm;
        gainRight[k] = std::sin(theta) * norm;
    }
    layoutDirty = false;
}

// The phase must not be negative, as truncation serves as the floor; frameA and frameB must be
// valid frames of the table.
float WavetableOsc::readLevel(int lvl, int frameA, int frameB, float frameMix, double ph) const
{
    const int length = table->levelLength[lvl];
    const int mask = length - 1;
    const double index = ph * length;
    auto read = interpolation == 1 ? cubic : linear;
    const float a = read(table->level(lvl, frameA), mask, index);
    if (frameB == frameA || !(frameMix > 0.0f))
        return a;
    const float b = read(table->level(lvl, frameB), mask, index);
    return a + (b - a) * frameMix;
}

// Reads a single point with the level and frame blending of the render loops. The level position
// is clamped here, but the phase is not wrapped and the frames are not checked.
float WavetableOsc::readTable(double ph, float levelPos, int frameA, int frameB, float frameMix) const
{
    if (!table || table->levelCount < 1)
        return 0.0f;
    const float top = float(table->levelCount - 1);
    const float lp = levelPos > 0.0f ? std::min(levelPos, top) : 0.0f;
    const int lower = int(lp);
    const float fraction = lp - float(lower);
    const float a = readLevel(lower, frameA, frameB, frameMix, ph);
    if (lower >= table->levelCount - 1 || !(fraction > 0.0f))
        return a;
    return a + (readLevel(lower + 1, frameA, frameB, frameMix, ph) - a) * fraction;
}

// Overwrites left and right with samples offset .. offset + frames of a glide lasting span
// samples. Pieces of one glide must come in order with the same span and targets, because the
// phases carry on from call to call while the ramps are recomputed from offset.
void WavetableOsc::render(float* left, float* right, int frames, const float* fm, float fmDepth, int offset, int span)
{
    if (frames < 1 || !left || !right)
        return;
    // Without a span the call is a complete glide of its own.
    if (span < 1) {
        offset = 0;
        span = frames;
    }
    if (!table || table->levelCount < 1) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    } else {
        if (layoutDirty)
            layout();
        if (fm && fmDepth != 0.0f)
            renderVoices<true>(left, right, frames, fm, fmDepth, offset, span);
        else
            renderVoices<false>(left, right, frames, nullptr, 0.0f, offset, span);
        for (int i = 0; i < frames; ++i) {
            if (std::abs(left[i]) < 1e-25f)
                left[i] = 0.0f;
            if (std::abs(right[i]) < 1e-25f)
                right[i] = 0.0f;
        }
    }
    // Only the piece that reaches the end moves the current values to the targets. Doing so
    // earlier would make the remaining pieces start their ramps from the wrong point. This happens
    // without a table too, so a table set later does not begin with an old glide.
    if (offset + frames >= span) {
        currentFrequency = frequency;
        currentPosition = position;
    }
}

// One unison voice over a glide in which the frame position stays put and
// the lower level read does not change, so the table rows are found once:
// the same reads and blends as the general loop, without its per-sample
// bookkeeping. Frame blending and cubic reading are template switches.
namespace {

// The rows are borrowed from the table, which must outlive the run. The b rows are read only with
// TwoFrames, and the upper rows only when a1 is not null.
template <bool Fm, bool Cubic, bool TwoFrames> struct SteadyVoice {
    const float* a0; // lower level, frames A and B
    const float* b0;
    const float* a1; // upper level, null when the lower one is the last
    const float* b1;
    double length0, length1;
    int mask0, mask1;
    float frameMix;

    [[gnu::always_inline]] float read(const float* a, const float* b, int mask, double index) const
    {
        float s = Cubic ? cubic(a, mask, index) : linear(a, mask, index);
        if constexpr (TwoFrames)
            s += ((Cubic ? cubic(b, mask, index) : linear(b, mask, index)) - s) * frameMix;
        return s;
    }

    // Samples offset .. offset + m of the glide.
    void run(float* left, float* right, int m, int offset, bool first, double& phase, double inc0, double incStep,
             float lp0, float lpStep, float lower, float lastLevel, float gl, float gr, const float* fm,
             float fmDepth) const
    {
        // The phase is worked on in a local copy and stored back after the loop, ready for the
        // next piece.
        double ph = phase;
        for (int i = 0; i < m; ++i) {
            const int at = offset + i;
            // Computed from the sample's place in the glide instead of accumulated, so cutting the
            // glide into pieces leaves the values unchanged.
            const float levelMix = std::clamp(lp0 + lpStep * float(at), 0.0f, lastLevel) - lower;
            double readPhase = ph;
            if constexpr (Fm)
                readPhase = wrapped(ph + double(fm[i]) * fmDepth);
            float s = read(a0, b0, mask0, readPhase * length0);
            if (a1 && levelMix > 0.0f)
                s += (read(a1, b1, mask1, readPhase * length1) - s) * levelMix;
            left[i] = (first ? 0.0f : left[i]) + s * gl;
            right[i] = (first ? 0.0f : right[i]) + s * gr;
            // Counting from at + 1 makes the last step of the glide use exactly the target
            // increment, inc0 + incStep * span, from which the next glide starts. Modulation
            // shifts only readPhase, so it does not detune the running phase.
            ph += inc0 + incStep * (at + 1);
            if (ph >= 1.0 || ph < 0.0)
                ph = wrapped(ph);
        }
        phase = ph;
    }
};

} // namespace

template <bool Fm>
void WavetableOsc::renderVoices(float* left, float* right, int m, const float* fm, float fmDepth, int offset, int span)
{
    const Wavetable& t = *table;
    const int lastFrame = t.frameCount - 1;
    const int lastLevel = t.levelCount - 1;
    // Position 0..1 covers the frames from first to last: with 32 frames, 0.5 gives 15.5, an equal
    // mix of frames 15 and 16. A single-frame table gives 0 throughout, so its frame step is zero.
    const float framePos0 = std::clamp(currentPosition, 0.0f, 1.0f) * float(lastFrame);
    const float framePos1 = std::clamp(position, 0.0f, 1.0f) * float(lastFrame);
    const float frameStep = (framePos1 - framePos0) / float(span);
    const bool cubicRead = interpolation == 1;
    // Beyond Nyquist a voice could only alias; NaN (an infinite ratio times 0) is silence.
    const float nyquist = float(0.5 * sampleRate);
    auto audible = [nyquist](float f) { return f > 0.0f ? std::min(f, nyquist) : 0.0f; };
    for (int k = 0; k < unison; ++k) {
        const float f0 = audible(currentFrequency * ratio[k]);
        const float f1 = audible(frequency * ratio[k]);
        const double inc0 = f0 / sampleRate;
        const double incStep = (f1 / sampleRate - inc0) / span;
        // With mipmapping off every pitch reads level 0 with its full set of harmonics.
        const float lp0 = mipmapping ? t.levelPosition(f0) : 0.0f;
        const float lp1 = mipmapping ? t.levelPosition(f1) : 0.0f;
        const float lpStep = (lp1 - lp0) / float(span);
        const float gl = gainLeft[k];
        const float gr = gainRight[k];

        // The level position moves monotonically, so its first and last
        // samples tell whether the lower level changes inside the glide; the
        // whole glide decides, so every piece of it takes the same path.
        const int lowerFirst = int(std::clamp(lp0, 0.0f, float(lastLevel)));
        const int lowerLast = int(std::clamp(lp0 + lpStep * float(span - 1), 0.0f, float(lastLevel)));
        if (frameStep == 0.0f && lowerFirst == lowerLast) {
            const float framePos = std::clamp(framePos0, 0.0f, float(lastFrame));
            const int frameA = int(framePos);
            const int frameB = frameA < lastFrame ? frameA + 1 : frameA;
            const float frameMix = framePos - float(frameA);
            const bool twoFrames = frameB != frameA && frameMix > 0.0f;
            const int lower = lowerFirst;
            // The last level has nothing above it; null rows then stop run from reading past the
            // table.
            const bool upper = lower < lastLevel;
            const SteadyVoice<Fm, true, true> v{t.level(lower, frameA),
                                                t.level(lower, frameB),
                                                upper ? t.level(lower + 1, frameA) : nullptr,
                                                upper ? t.level(lower + 1, frameB) : nullptr,
                                                double(t.levelLength[lower]),
                                                upper ? double(t.levelLength[lower + 1]) : 0.0,
                                                t.levelLength[lower] - 1,
                                                upper ? t.levelLength[lower + 1] - 1 : 0,
                                                frameMix};
            // The switches are chosen once per voice and glide piece, so the sample loop carries
            // no test for them. The other variants copy the rows found for v.
            const auto run = [&](const auto& voice) {
                voice.run(left, right, m, offset, k == 0, phase[k], inc0, incStep, lp0, lpStep, float(lower),
                          float(lastLevel), gl, gr, fm, fmDepth);
            };
            if (cubicRead && twoFrames)
                run(v);
            else if (cubicRead)
                run(SteadyVoice<Fm, true, false>{v.a0, v.b0, v.a1, v.b1, v.length0, v.length1, v.mask0, v.mask1,
                                                 frameMix});
            else if (twoFrames)
                run(SteadyVoice<Fm, false, true>{v.a0, v.b0, v.a1, v.b1, v.length0, v.length1, v.mask0, v.mask1,
                                                 frameMix});
            else
                run(SteadyVoice<Fm, false, false>{v.a0, v.b0, v.a1, v.b1, v.length0, v.length1, v.mask0, v.mask1,
                                                  frameMix});
            continue;
        }

        double ph = phase[k];
        for (int i = 0; i < m; ++i) {
            const int at = offset + i;
            const float framePos = std::clamp(framePos0 + frameStep * float(at), 0.0f, float(lastFrame));
            const int frameA = int(framePos);
            const int frameB = frameA < lastFrame ? frameA + 1 : frameA;
            const float frameMix = framePos - float(frameA);
            const float lp = std::clamp(lp0 + lpStep * float(at), 0.0f, float(lastLevel));
            // When lp crosses a whole number the lower level changes without a jump: just below 17
            // the blend is almost entirely level 17, and at 17 that level is read alone.
            const int lower = int(lp);
            const float levelMix = lp - float(lower);
            double readPhase = ph;
            if constexpr (Fm)
                readPhase = wrapped(ph + double(fm[i]) * fmDepth);
            float s = readFrames(t, lower, frameA, frameB, frameMix, readPhase, cubicRead);
            if (lower < lastLevel && levelMix > 0.0f)
                s += (readFrames(t, lower + 1, frameA, frameB, frameMix, readPhase, cubicRead) - s) * levelMix;
            // The first voice writes, the others add: no clearing pass.
            left[i] = (k == 0 ? 0.0f : left[i]) + s * gl;
            right[i] = (k == 0 ? 0.0f : right[i]) + s * gr;
            ph += inc0 + incStep * (at + 1);
            if (ph >= 1.0 || ph < 0.0)
                ph = wrapped(ph);
        }
        phase[k] = ph;
    }
}

} // namespace ysynth
