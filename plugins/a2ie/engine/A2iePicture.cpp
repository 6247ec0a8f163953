/*
 * Turns rendered audio into the curves and grids of a Picture. renderPicture drives the rest: it
 * renders the whole note for the envelope and band grid, then altered copies of the patch for the
 * harmonic levels, noise bands and wave cycle. Spectra come from powerAt and end in normalise, so
 * raw FFT power needs no absolute scaling; the two band displays also share bandEdge. twoCycles
 * stays in the time domain and scales by its peak instead. No state survives a call.
 */
#include "A2iePicture.h"

#include "fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace a2iei::picture {

namespace {

constexpr float kFloorDb = -96.0f;

// The cut-off keeps log10 away from zero. Tiny powers above it can still read below the floor,
// such as 1e-12 giving -120; normalise clamps them after its shift.
float powerDb(double power)
{
    return power <= 1e-20 ? kFloorDb : float(10.0 * std::log10(power));
}

// Shifts a set so that its loudest value (at least the floor) reads 0.
void normalise(float* values, size_t n)
{
    float peak = kFloorDb;
    for (size_t i = 0; i < n; ++i)
        peak = std::max(peak, values[i]);
    for (size_t i = 0; i < n; ++i)
        values[i] = std::max(values[i] - peak, kFloorDb);
}

// Edges are evenly spaced in log frequency, from 40 Hz at k = 0 to 16 kHz at k = bands. With 32
// bands edge 16 is 40 * sqrt(400) = 800 Hz.
double bandEdge(int k, int bands)
{
    return 40.0 * std::pow(400.0, double(k) / bands);
}

} // namespace

namespace detail {

std::vector<float> powerAt(const float* samples, int n, int start, int size)
{
    zdpdsp::Fft fft;
    fft.prepare(size);
    if (fft.size() == 0)
        return {};
    std::vector<double> re(size_t(size), 0.0), im(size_t(size), 0.0);
    for (int i = 0; i < size; ++i) {
        const int64_t at = int64_t(start) + i;
        if (at < 0 || at >= n)
            continue;
        re[size_t(i)] = samples[at] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (size - 1)));
    }
    fft.transform(re.data(), im.data(), false);
    std::vector<float> power(size_t(size / 2));
    for (int i = 0; i < size / 2; ++i)
        power[size_t(i)] = float(re[size_t(i)] * re[size_t(i)] + im[size_t(i)] * im[size_t(i)]);
    return power;
}

} // namespace detail

Analysis analyse(const float* samples, int n, double rate)
{
    Analysis a;
    if (!samples || n < 256 || !(rate > 0.0))
        return a;
    const auto count = uint64_t(n);
    for (int j = 0; j < kLevels; ++j) {
        // Integer limits make the slices meet without gaps or overlaps: with 48000 samples slice 1
        // covers 300 to 599. The product with up to 160 would overflow 32 bits on long renders.
        const uint64_t start = count * uint64_t(j) / kLevels;
        const uint64_t end = std::max(count * uint64_t(j + 1) / kLevels, start + 1);
        double sum = 0.0;
        for (uint64_t i = start; i < end; ++i)
            sum += double(samples[i]) * samples[i];
        a.levels[size_t(j)] = powerDb(sum / double(end - start));
    }
    normalise(a.levels.data(), a.levels.size());

    int frame = 2048;
    while (frame > n)
        frame /= 2;
    const int bins = frame / 2;
    const double binWidth = rate / frame;
    for (int c = 0; c < kColumns; ++c) {
        // Centres the frame on the middle of its column. With 48000 samples column 0 is centred on
        // sample 500 and starts at -524, where powerAt reads zeros.
        const int start = int((c + 0.5) / kColumns * n) - bins;
        const std::vector<float> power = detail::powerAt(samples, n, start, frame);
        for (int k = 0; k < kBands; ++k) {
            // Bin 0 is left out so that a constant offset does not count as bass. Low bands can be
            // narrower than a bin and share one: at 48 kHz a 2048-sample frame has bins of 23.4
            // Hz, so band 0 takes bins 1 and 2 and band 1 takes bin 2.
            const int lo = std::clamp(int(std::floor(bandEdge(k, kBands) / binWidth)), 1, bins - 1);
            int hi = int(std::ceil(bandEdge(k + 1, kBands) / binWidth));
            hi = hi <= lo ? lo + 1 : std::min(hi, bins);
            double sum = 0.0;
            for (int b = lo; b < hi; ++b)
                sum += power[size_t(b)];
            a.grid[size_t(c * kBands + k)] = powerDb(sum);
        }
    }
    normalise(a.grid.data(), a.grid.size());
    a.valid = true;
    return a;
}

std::vector<float> harmonicLevels(const float* samples, int n, double rate, double f0, int harmonics,
                                  double startSeconds)
{
    std::vector<float> levels(size_t(std::max(harmonics, 0)), kFloorDb);
    if (!samples || n < 512 || !(rate > 0.0) || !(f0 > 0.0))
        return levels;
    int frame = 1024;
    while (frame * 2 <= std::min(n, 8192))
        frame *= 2;
    const int bins = frame / 2;
    const double binWidth = rate / frame;
    const double at = startSeconds * rate;
    const int start = at > 0.0 ? int(std::min(at, double(std::max(n - frame, 0)))) : 0;
    const std::vector<float> power = detail::powerAt(samples, n, start, frame);
    // Searching a third of the harmonic spacing to either side catches partials off the exact
    // multiple without reaching into the neighbour's range. For 261.6 Hz at 48 kHz and 8192
    // samples the spacing is 44.6 bins and half is 14.
    const int half = std::max(int(f0 / binWidth / 3.0), 1);
    for (int m = 1; m <= harmonics; ++m) {
        if (m * f0 > 0.45 * rate)
            break;
        const int centre = int(std::round(m * f0 / binWidth));
        const int lo = std::max(centre - half, 1);
        const int hi = std::min(centre + half, bins - 1);
        float loudest = 0.0f;
        for (int b = lo; b <= hi; ++b)
            loudest = std::max(loudest, power[size_t(b)]);
        levels[size_t(m - 1)] = powerDb(loudest);
    }
    normalise(levels.data(), levels.size());
    return levels;
}

std::vector<float> averageSpectrum(const float* samples, int n, double rate, int bands)
{
    constexpr int kFrame = 2048;
    constexpr int kBins = kFrame / 2;
    std::vector<float> levels(size_t(std::max(bands, 0)), kFloorDb);
    if (!samples || n < kFrame || !(rate > 0.0))
        return levels;
    std::vector<double> sum(kBins, 0.0);
    int frames = 0;
    // Frames overlap by half and a tail shorter than a frame is ignored. n >= kFrame was checked
    // above, so frames is at least 1 when it divides below.
    for (int offset = 0; offset + kFrame <= n; offset += kBins, ++frames) {
        const std::vector<float> power = detail::powerAt(samples, n, offset, kFrame);
        for (int b = 0; b < kBins; ++b)
            sum[size_t(b)] += power[size_t(b)];
    }
    const double binWidth = rate / kFrame;
    for (int k = 0; k < bands; ++k) {
        const int lo = std::clamp(int(bandEdge(k, bands) / binWidth), 1, kBins - 1);
        int hi = int(std::ceil(bandEdge(k + 1, bands) / binWidth));
        hi = hi <= lo ? lo + 1 : std::min(hi, kBins);
        double total = 0.0;
        for (int b = lo; b < hi; ++b)
            total += sum[size_t(b)];
        // Divides by the bin count, unlike the grid in analyse, so that flat noise reads level
        // although higher bands span more bins.
        levels[size_t(k)] = powerDb(total / frames / (hi - lo));
    }
    normalise(levels.data(), levels.size());
    return levels;
}

std::vector<float> twoCycles(const float* samples, int n, double rate, double f0, int points, double startSeconds)
{
    std::vector<float> out(size_t(std::max(points, 0)), 0.0f);
    if (!samples || n < 64 || !(rate > 0.0) || !(f0 > 0.0) || points < 2)
        return out;
    const double period = rate / f0;
    const double s = std::min(std::max(n - 2.2 * period, 0.0), startSeconds * rate);
    double start = s;
    const auto i0 = int64_t(s);
    const auto i1 = int64_t(s + period);
    if (i0 < i1 && i0 + 1 < n) {
        // Looks one period ahead for a rising zero crossing, so that the drawn wave starts at a
        // steady point of its cycle; if there is none, the start stays at s.
        for (int64_t i = i0 + 1; i < n && i <= i1; ++i) {
            if (samples[i - 1] <= 0.0f && samples[i] > 0.0f) {
                start = double(i - 1);
                break;
            }
        }
    }
    // The tiny non-zero start keeps the division below defined for a silent buffer.
    float peak = 1e-9f;
    for (int k = 0; k < points; ++k) {
        // Both ends are included, so 200 points make 199 steps: at 261.6 Hz and 48 kHz (183.5
        // samples per period) they lie 1.84 samples apart.
        const double x = start + k * 2.0 * period / (points - 1);
        const auto whole = int64_t(x);
        const int64_t j0 = whole < 0 ? 0 : std::min<int64_t>(whole, n - 1);
        const int64_t j1 = std::min<int64_t>(j0 + 1, n - 1);
        const auto frac = float(x - std::floor(x));
        out[size_t(k)] = samples[j1] * frac + samples[j0] * (1.0f - frac);
        peak = std::max(peak, std::abs(out[size_t(k)]));
    }
    for (float& v : out)
        v /= peak;
    return out;
}

Picture renderPicture(const a2ie::Patch& patch, const a2ie::RenderConfig& config)
{
    Picture p;
    const double rate = config.sampleRate > 0.0 ? config.sampleRate : 48000.0;
    p.fundamentalHz = 440.0 * std::exp2((config.note - 69) / 12.0);
    const int64_t held = a2ie::renderUnits(rate, config.holdMs);
    p.keyUpSec = double(held) / rate;
    p.lengthSec = double(held + a2ie::renderUnits(rate, config.tailMs)) / rate;

    const std::vector<float> whole = a2ie::renderMono(patch, config);
    const Analysis a = analyse(whole.data(), int(whole.size()), rate);
    p.levelDb.assign(a.levels.begin(), a.levels.end());
    p.spectrum.assign(a.grid.begin(), a.grid.end());

    // The probes ignore the note's own hold and tail, so a very short note still gives enough
    // samples to measure: 19200 + 4864 = 24064 at 48 kHz.
    a2ie::RenderConfig probe = config;
    probe.holdMs = 400.0;
    probe.tailMs = 100.0;
    const auto& table = a2ie::knobTable();
    const auto toneRow = std::find_if(table.begin(), table.end(), [](const a2ie::KnobSpec& r) { return r.id == 32; });
    // One substitute serves knobs 32, 64 and 96, which therefore need the same normalised value at
    // native 0. The table must hold a row with id 32, as the iterator is dereferenced directly.
    const float full = a2ie::fromNative(*toneRow, 0.0);

    a2ie::Patch tone = patch;
    tone.values[64] = 0.0f;
    tone.values[96] = 0.0f;
    // The substitute steps in only where the level is 0 or not a number, so a switched-off layer
    // still shows its spectrum.
    if (!(tone.values[32] > 0.0f))
        tone.values[32] = full;
    const std::vector<float> toneSamples = a2ie::renderMono(tone, probe);
    p.harmonicsDb =
        harmonicLevels(toneSamples.data(), int(toneSamples.size()), rate, p.fundamentalHz, kHarmonics, 0.05);

    a2ie::Patch noise = patch;
    noise.values[32] = 0.0f;
    noise.values[96] = 0.0f;
    if (!(noise.values[64] > 0.0f))
        noise.values[64] = full;
    noise.values[71] = 1.0f;
    const std::vector<float> noiseSamples = a2ie::renderMono(noise, probe);
    p.noiseBandsDb = averageSpectrum(noiseSamples.data(), int(noiseSamples.size()), rate, kNoiseBands);

    a2ie::Patch layer = patch;
    if (!(layer.values[96] > 0.0f))
        layer.values[96] = full;
    const std::vector<float> layerSamples = a2ie::renderSynthMono(layer, probe, true);
    p.cycle = twoCycles(layerSamples.data(), int(layerSamples.size()), rate, p.fundamentalHz, kCyclePoints, 0.06);
    p.valid = true;
    return p;
}

} // namespace a2iei::picture
