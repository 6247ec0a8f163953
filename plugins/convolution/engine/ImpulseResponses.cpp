/*
 * Builds reverb responses from decaying noise, fits a response to a playback rate and the user's
 * settings, and reduces one to a picture for display. builtInIr takes a row of the space table,
 * fills each channel with its own noise tail, adds reflections and then feeds back an echo,
 * leaving the level as it falls out. shapeIr sets the level as its last step, because stretching,
 * decay, trimming and fading all change the energy. pictureOf only reads its input. Random state
 * lives in locals seeded from the space number, so calls share nothing that changes.
 */
#include "ImpulseResponses.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "fft.h"

namespace zdcv {

const char* const kSpaceNames[kSpaceCount] = {"Ambience", "Room", "Studio",    "Chamber",
                                              "Plate",    "Hall", "Cathedral", "Tunnel"};

namespace {

// The recipe for one space. The two ratios multiply decaySeconds to give the low and high bands
// their own decay times. A zero earlyCount or echoMs switches that stage off in builtInIr.
struct Space {
    float decaySeconds;
    float lowRatio;
    float highRatio;
    std::int32_t earlyCount;
    float earlySpreadMs;
    float attackMs;
    float toneHz;
    float echoMs;
    float echoGain;
};

// Rows are in the order of kSpaceNames, since one space number indexes both.
constexpr Space kSpaces[kSpaceCount] = {
    {0.28f, 1.0f, 0.6f, 14, 30.0f, 2.0f, 9000.0f, 0.0f, 0.0f},
    {0.5f, 1.1f, 0.55f, 12, 45.0f, 4.0f, 7500.0f, 0.0f, 0.0f},
    {0.8f, 1.0f, 0.6f, 10, 55.0f, 6.0f, 9000.0f, 0.0f, 0.0f},
    {1.3f, 1.15f, 0.5f, 9, 70.0f, 10.0f, 7000.0f, 0.0f, 0.0f},
    {1.9f, 0.8f, 0.75f, 0, 0.0f, 1.0f, 12000.0f, 0.0f, 0.0f},
    {2.6f, 1.25f, 0.42f, 9, 95.0f, 28.0f, 6000.0f, 0.0f, 0.0f},
    {5.2f, 1.4f, 0.35f, 7, 140.0f, 60.0f, 4800.0f, 0.0f, 0.0f},
    {2.2f, 1.1f, 0.5f, 6, 60.0f, 8.0f, 5200.0f, 9.1f, 0.72f},
};

// Also the fallback when a caller gives no usable rate. The split coefficients in diffuseTail are
// worked out for this value and would have to change with it.
constexpr double kBuiltInRate = 48000.0;
constexpr double kMaxSeconds = 8.0;
// ln(1000): a fall of 60 dB in amplitude.
constexpr double kLn1000 = 6.907755278982137;
constexpr double kPi = std::numbers::pi;

// 32-bit xorshift; draws are the top 24 bits scaled into [0, 1).
std::uint32_t stepXorshift(std::uint32_t& s)
{
    // Zero maps to zero here, so a seed must not be zero or every draw would be 0.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

double uniform(std::uint32_t s)
{
    // 24 bits convert exactly, and the largest result is 1 - 2^-24, so 1 is never returned.
    return static_cast<double>(s >> 8) * 0x1.0p-24;
}

void diffuseTail(std::vector<float>& taps, const Space& r, std::uint32_t seed)
{
    // Time each band takes to fall 60 dB. With decaySeconds 2.6 and ratios 1.25 and 0.42 these are
    // 3.25 s, 2.6 s and about 1.09 s.
    const double tLow = static_cast<double>(r.lowRatio) * r.decaySeconds;
    const double tMid = r.decaySeconds;
    const double tHigh = static_cast<double>(r.highRatio) * r.decaySeconds;
    // The floor of 0.5 ms keeps t / onset below from dividing by zero if a space has no attack.
    const double onset = std::max(0.0005, static_cast<double>(r.attackMs) * 0.001);
    const double tone = 1.0 - std::exp(-2.0 * kPi * r.toneHz / kBuiltInRate);
    // One-pole corners of 4000 Hz and 250 Hz at 48 kHz.
    constexpr double kSplitHigh = 0.40761515;
    constexpr double kSplitLow = 0.032195255;

    std::uint32_t s = seed;
    double a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const double u1 = uniform(stepXorshift(s));
        const double u2 = uniform(stepXorshift(s));
        const double u3 = uniform(stepXorshift(s));
        // Three uniform draws, centred and doubled, give roughly bell-shaped noise within -3 to 3
        // and with a variance of one.
        const double v = 2.0 * (u1 + u2 + u3 - 1.5);
        // Two one-pole low-passes in series at each corner, both pairs fed by the raw noise. b2 is
        // then the low band, a2 - b2 the middle and v - a2 the high band. The three add up to v
        // again, so the split itself colours nothing.
        a1 += (v - a1) * kSplitHigh;
        a2 += (a1 - a2) * kSplitHigh;
        b1 += (v - b1) * kSplitLow;
        b2 += (b1 - b2) * kSplitLow;
        const double t = static_cast<double>(i) / kBuiltInRate;
        // At t equal to a band's decay time the exponent is -ln(1000), a gain of 0.001.
        const double g = -kLn1000 * t;
        const double x = std::exp(g / tLow) * b2 + std::exp(g / tMid) * (a2 - b2) + std::exp(g / tHigh) * (v - a2);
        // The attack factor is 0 at t = 0, so the first tap is silent. The tone filter runs after
        // the envelopes and therefore smooths the onset as well.
        y1 += ((1.0 - std::exp(-t / onset)) * x - y1) * tone;
        y2 += (y1 - y2) * tone;
        taps[i] = static_cast<float>(y2);
    }
}

void earlyReflections(IrData& ir, const Space& r, std::uint32_t seed)
{
    const std::size_t n = ir.left.size();
    std::uint32_t s = seed;
    // Each round takes its four draws before it can be skipped, so a reflection that does not fit
    // leaves the later ones unchanged.
    for (int k = 0; k < r.earlyCount; ++k) {
        const double e1 = uniform(stepXorshift(s));
        const double e2 = uniform(stepXorshift(s));
        const double e3 = uniform(stepXorshift(s));
        const double e4 = uniform(stepXorshift(s));
        // Squaring the draw crowds reflections towards the start. With a spread of 45 ms, a draw
        // of 0.5 gives 0.25 * 45 + 3 = 14.25 ms, near tap 684.
        const double tau = e1 * e1 * r.earlySpreadMs + 3.0;
        const auto p = static_cast<std::size_t>(tau * 0.001 * kBuiltInRate);
        // The delay between the two channels is under 0.6 ms, at most 28 taps.
        const auto d = static_cast<std::size_t>(e4 * 0.0006 * kBuiltInRate);
        // The later channel writes at p + d, so this bound covers both writes.
        if (p + d + 1 >= n)
            continue;
        const double q = e3;
        // Later reflections are weaker: 4.0 at 3 ms, 2.5 at 12 ms. About half of them are inverted
        // by the draw that follows.
        double a = 5.0 / (tau / 12.0 + 1.0);
        if (e2 < 0.5)
            a = -a;
        // The louder side arrives first.
        const std::size_t leftAt = q > 0.5 ? p + d : p;
        const std::size_t rightAt = q > 0.5 ? p : p + d;
        // Equal-power panning: the squares of cosine and sine add up to one, so q moves a
        // reflection from left (0) to right (1) without changing its energy.
        ir.left[leftAt] += static_cast<float>(a * std::cos(q * kPi / 2.0));
        ir.right[rightAt] += static_cast<float>(a * std::sin(q * kPi / 2.0));
    }
}

// Runs a channel through tap[i] += gain * tap[i - D] in place, so earlier
// echoes echo again.
void recirculate(std::vector<float>& taps, std::size_t delay, float gain)
{
    // The loop must run upwards, because it reads taps it has already updated. With a gain of 0.72
    // a single tap returns as 0.72 after one delay and about 0.52 after two. Starting at `delay`
    // keeps the index from going below zero.
    for (std::size_t i = delay; i < taps.size(); ++i)
        taps[i] += gain * taps[i - delay];
}

// shapeIr sizes its padding from this and the next constant, so kernel and padding change
// together.
constexpr double kPassBand = 0.96;
constexpr double kKernelCrossings = 16.0;

// Windowed-sinc rate conversion to `ratio` times the source rate: cut-off at
// 0.96 of the lower Nyquist, a Blackman window over 16 zero crossings each
// side. The sine and cosines of the kernel advance by rotation from tap to
// tap instead of a libm call per tap: 8 s of stereo at 44.1 kHz is tens of
// millions of kernel values.
std::vector<float> resample(const std::vector<float>& taps, double ratio, std::int32_t maxLength)
{
    // An empty input has to leave here, as taps.size() - 1 below would wrap around.
    if (taps.empty() || maxLength <= 0)
        return {};
    const auto cap = static_cast<std::size_t>(maxLength);
    if (std::abs(ratio - 1.0) < 1e-9)
        return std::vector<float>(taps.begin(), taps.begin() + static_cast<std::ptrdiff_t>(std::min(taps.size(), cap)));

    // In double before any integer conversion: a huge ratio must not overflow.
    const double wanted = std::floor(static_cast<double>(taps.size()) * ratio);
    const std::size_t outLength = static_cast<std::size_t>(std::min(std::max(1.0, wanted), static_cast<double>(cap)));
    // Cut-off as a share of the source's Nyquist. Halving the rate gives 0.48 and a kernel
    // reaching about 33.3 source taps to each side, so the kernel widens as the ratio falls.
    const double e = kPassBand * std::min(ratio, 1.0);
    const double half = kKernelCrossings / e;
    const double last = static_cast<double>(taps.size() - 1);
    const double sincStep = kPi * e;
    const double windowStep = kPi / half;
    const double sinSincStep = std::sin(sincStep), cosSincStep = std::cos(sincStep);
    const double sinWindowStep = std::sin(windowStep), cosWindowStep = std::cos(windowStep);

    std::vector<float> out(outLength);
    for (std::size_t i = 0; i < outLength; ++i) {
        // Position of this output among the source taps, usually between two of them.
        const double f = static_cast<double>(i) / ratio;
        // The kernel is clipped to the taps that exist, so everything outside the response counts
        // as silence.
        const double first = std::max(0.0, std::ceil(f - half));
        const double end = std::min(last, std::floor(f + half));
        double sum = 0.0;
        if (first <= end) {
            const double x0 = first - f;
            // Both angles start from libm again for every output, so rounding errors from the
            // rotation last for one kernel only.
            double sinS = std::sin(sincStep * x0), cosS = std::cos(sincStep * x0);
            double sinW = std::sin(windowStep * x0), cosW = std::cos(windowStep * x0);
            const auto jEnd = static_cast<std::size_t>(end);
            for (auto j = static_cast<std::size_t>(first); j <= jEnd; ++j) {
                const double arg = sincStep * (static_cast<double>(j) - f);
                // At the centre sine and argument both reach zero, and the limit of one stands in
                // for 0 / 0.
                const double sinc = std::abs(arg) < 1e-9 ? 1.0 : sinS / arg;
                // The last term is cos(2w) written through cos(w), which saves a third rotation.
                // The window is 0.42 + 0.5 + 0.08 = 1 at the centre and 0.42 - 0.5 + 0.08 = 0 at
                // its ends.
                const double window = 0.42 + 0.5 * cosW + 0.08 * (2.0 * cosW * cosW - 1.0);
                sum += static_cast<double>(taps[j]) * sinc * window;
                // Sine and cosine both need the old pair, so the new sine waits until the cosine
                // is done.
                const double nextSinS = sinS * cosSincStep + cosS * sinSincStep;
                cosS = cosS * cosSincStep - sinS * sinSincStep;
                sinS = nextSinS;
                const double nextSinW = sinW * cosWindowStep + cosW * sinWindowStep;
                cosW = cosW * cosWindowStep - sinW * sinWindowStep;
                sinW = nextSinW;
            }
        }
        // The kernel's sum grows as 1 / e, and this factor brings the pass band back to a gain of
        // one.
        out[i] = static_cast<float>(e * sum);
    }
    return out;
}

// Indexes `right` by the length of `left`, so `right` must be at least as long.
double energyOf(const std::vector<float>& left, const std::vector<float>& right)
{
    double energy = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i)
        energy += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
    return energy;
}

} // namespace

IrData builtInIr(int space)
{
    const int k = std::clamp(space, 0, kSpaceCount - 1);
    const Space& r = kSpaces[k];
    const auto ku = static_cast<std::uint32_t>(k);

    // Sized by the slowest band: 1.2 decay times take it 72 dB down, plus 50 ms. A decay of 0.28 s
    // gives 0.386 s; 5.2 s with a ratio of 1.4 would need 8.79 s and is cut to 8 s.
    const double m = std::max(static_cast<double>(r.highRatio), std::max(static_cast<double>(r.lowRatio), 1.0));
    const double seconds = std::min(kMaxSeconds, m * r.decaySeconds * 1.2 + 0.05);
    const auto n = static_cast<std::size_t>(seconds * kBuiltInRate);

    IrData ir;
    ir.sampleRate = kBuiltInRate;
    ir.left.assign(n, 0.0f);
    ir.right.assign(n, 0.0f);
    // The channels use different seeds, so their tails are unrelated noise and sound wide.
    diffuseTail(ir.left, r, ku * 0x9E3779B9u + 0x1D81F5CEu);
    diffuseTail(ir.right, r, ku * 0x9E3779B9u + 0x9CCC71E3u);
    // Reflections go in before the echo stage, so the echoes repeat them too.
    if (r.earlyCount > 0)
        earlyReflections(ir, r, ku * 0xC2B2AE35u + 0x48180A9Fu);
    if (r.echoMs > 0.0f) {
        // 9.1 ms becomes 436 taps. The minimum of one keeps recirculate from adding a tap to
        // itself.
        const auto delay = std::max<std::size_t>(1, static_cast<std::size_t>(r.echoMs * 0.001 * kBuiltInRate));
        if (delay < n) {
            recirculate(ir.left, delay, r.echoGain);
            recirculate(ir.right, delay, r.echoGain);
        }
    }
    return ir;
}

IrData shapeIr(const IrData& source, double rate, float size, float decay, bool reverse)
{
    const double target = rate > 0.0 ? rate : kBuiltInRate;
    IrData out;
    out.sampleRate = target;
    if (source.left.empty())
        return out;

    const double stretch = size < 25.0f ? 0.25 : std::min(static_cast<double>(size), 400.0) * 0.01;
    // Size and rate change share one resampling. A 48 kHz source at 96 kHz and size 50 gives 2 *
    // 0.5 = 1, a plain copy. Stretching this way shifts the spectrum along with the length.
    const double ratio = target / std::max(source.sampleRate, 1.0) * stretch;
    const auto maxLength = static_cast<std::int32_t>(kMaxSeconds * target);
    out.left = resample(source.left, ratio, maxLength);
    out.right = resample(source.isStereo() ? source.right : source.left, ratio, maxLength);
    const std::size_t n = std::min(out.left.size(), out.right.size());
    if (n < 1) {
        out.left.clear();
        out.right.clear();
        return out;
    }
    out.left.resize(n);
    out.right.resize(n);

    const double d = decay < 5.0f ? 0.05 : std::min(static_cast<double>(decay), 100.0) * 0.01;
    if (d < 0.999) {
        // A further fall of 60 (1/D - 1) dB by the end.
        const double w = (1.0 / d - 1.0) * -kLn1000 / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto gain = static_cast<float>(std::exp(static_cast<double>(i) * w));
            out.left[i] *= gain;
            out.right[i] *= gain;
        }
    }

    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max({peak, std::abs(out.left[i]), std::abs(out.right[i])});
    // A silent response has no peak to trim against and no level to scale by. It becomes 64 zero
    // taps, the shortest length pictureOf will draw.
    if (!(peak > 0.0f)) {
        out.left.assign(64, 0.0f);
        out.right.assign(64, 0.0f);
        return out;
    }

    // Trim what lies 80 dB under the peak, then keep 10 ms of it back.
    const float floor = peak * 0.0001f;
    std::size_t length = n;
    // Both channels must be quiet for a tap to go, and trimming stops at 65 taps.
    while (length >= 66 && std::abs(out.left[length - 1]) < floor && std::abs(out.right[length - 1]) < floor)
        --length;
    const std::size_t m = std::min(n, length + static_cast<std::size_t>(0.01 * target));
    out.left.resize(m);
    out.right.resize(m);

    // At 48 kHz 8 ms is 384 taps, but a short response fades over no more than its last quarter.
    const std::size_t fade = std::min(static_cast<std::size_t>(0.008 * target), m / 4);
    for (std::size_t l = 0; l < fade; ++l) {
        const auto gain =
            static_cast<float>(0.5 - 0.5 * std::cos(static_cast<double>(l) * kPi / static_cast<double>(fade)));
        out.left[m - 1 - l] *= gain;
        out.right[m - 1 - l] *= gain;
    }

    // Reversal follows trim and fade, which work on the quiet end. That faded end then becomes a
    // soft start.
    if (reverse) {
        std::reverse(out.left.begin(), out.left.end());
        std::reverse(out.right.begin(), out.right.end());
    }

    // The level is the mean power gain over 0-24 kHz, the band every rate
    // carries. Up to 48 kHz that is the energy of the taps. Above, the taps
    // sample the same response more densely, so their energy grows with the
    // rate: the level is then the energy of the taps brought down to 48 kHz,
    // times the square of the rate ratio.
    double level = energyOf(out.left, out.right);
    if (target > kBuiltInRate && level * 0.5 > 1e-20) {
        // At 96 kHz this is 0.5, and the tail below comes to 34 + 1 = 35 taps.
        const double down = kBuiltInRate / target;
        // Room for the kernel's tail past the last tap: a short response
        // keeps all of its energy.
        const auto tail = static_cast<std::size_t>(std::ceil(kKernelCrossings / (kPassBand * down))) + 1;
        std::vector<float> left(m + tail, 0.0f), right(m + tail, 0.0f);
        std::copy(out.left.begin(), out.left.end(), left.begin());
        std::copy(out.right.begin(), out.right.end(), right.begin());
        const auto cap = static_cast<std::int32_t>(kMaxSeconds * kBuiltInRate) + 1;
        level = energyOf(resample(left, down, cap), resample(right, down, cap)) / (down * down);
    }
    // A level this close to zero would need an enormous gain, so such a response keeps its level.
    if (level * 0.5 > 1e-20) {
        // One gain for both channels keeps their balance. A level of 4 gives 0.5.
        const auto gain = static_cast<float>(1.0 / std::sqrt(level));
        for (std::size_t i = 0; i < m; ++i) {
            out.left[i] *= gain;
            out.right[i] *= gain;
        }
    }
    return out;
}

// Cuts 220 windows of 512 taps from the mono mix for the cells and the envelope, while the
// reverberation time comes from every tap. Under 64 taps the vectors stay empty, so a caller must
// check before indexing them.
IrPicture pictureOf(const IrData& ir)
{
    IrPicture picture;
    const std::size_t n = ir.left.size();
    if (n < 64)
        return picture;
    const double rate = ir.sampleRate > 0.0 ? ir.sampleRate : kBuiltInRate;
    picture.seconds = static_cast<float>(static_cast<double>(n) / rate);

    const std::vector<float>& right = ir.isStereo() ? ir.right : ir.left;
    std::vector<double> mono(n);
    for (std::size_t i = 0; i < n; ++i)
        mono[i] = (static_cast<double>(ir.left[i]) + right[i]) * 0.5;

    constexpr int kSize = 512;
    zdpdsp::Fft fft;
    fft.prepare(kSize);

    const double top = std::min(0.47 * rate, 18000.0);
    const double span = top / 50.0;
    int lo[IrPicture::kBands], hi[IrPicture::kBands];
    for (int b = 0; b < IrPicture::kBands; ++b) {
        // Bin at band edge k, log-spaced from 50 Hz. At 48 kHz edge 0 falls in bin 0 and is raised
        // to 1, which leaves out DC, and edge 44 is bin 192.
        const auto edge = [&](int k) {
            return static_cast<int>(50.0 * std::pow(span, static_cast<double>(k) / IrPicture::kBands) * kSize / rate);
        };
        lo[b] = std::clamp(edge(b), 1, kSize / 2 - 1);
        // Never below lo, so each band holds at least one bin; narrow low bands may share one.
        hi[b] = std::clamp(edge(b + 1), lo[b], kSize / 2 - 1);
    }

    std::vector<double> power(static_cast<std::size_t>(IrPicture::kColumns * IrPicture::kBands));
    std::vector<double> energy(IrPicture::kColumns);
    std::vector<double> re(kSize), im(kSize);
    for (int c = 0; c < IrPicture::kColumns; ++c) {
        // Centres run evenly from the first tap to the last. Over 8 s at 48 kHz they lie about
        // 1753 taps apart, so the windows leave gaps.
        const auto centre = static_cast<std::ptrdiff_t>(static_cast<double>(c) * static_cast<double>(n - 1) /
                                                        (IrPicture::kColumns - 1));
        double e = 0.0;
        for (int k = 0; k < kSize; ++k) {
            const std::ptrdiff_t at = centre - kSize / 2 + k;
            const double x = at >= 0 && at < static_cast<std::ptrdiff_t>(n) ? mono[static_cast<std::size_t>(at)] : 0.0;
            // Energy is summed before the Hann window, so the envelope weighs all taps of a column
            // alike.
            e += x * x;
            re[static_cast<std::size_t>(k)] = x * (0.5 - 0.5 * std::cos(2.0 * kPi * k / kSize));
            im[static_cast<std::size_t>(k)] = 0.0;
        }
        energy[static_cast<std::size_t>(c)] = e;
        fft.transform(re.data(), im.data(), false);
        for (int b = 0; b < IrPicture::kBands; ++b) {
            // The strongest bin rather than the sum, so wide high bands do not look brighter for
            // holding more bins.
            double strongest = 0.0;
            for (int bin = lo[b]; bin <= hi[b]; ++bin) {
                const auto k = static_cast<std::size_t>(bin);
                strongest = std::max(strongest, re[k] * re[k] + im[k] * im[k]);
            }
            power[static_cast<std::size_t>(c * IrPicture::kBands + b)] = strongest;
        }
    }

    const double pMax = std::max(1e-12, *std::max_element(power.begin(), power.end()));
    picture.cells.resize(power.size());
    for (std::size_t i = 0; i < power.size(); ++i) {
        // Maps kFloorDb to 0 dB onto 0 to 1. A cell 39 dB under the loudest gives 0.5 and is
        // stored as 127.
        const double v = (10.0 * std::log10(std::max(1e-12, power[i] / pMax)) - IrPicture::kFloorDb) /
                         -static_cast<double>(IrPicture::kFloorDb);
        picture.cells[i] = v < 0.0 ? 0 : static_cast<std::uint8_t>(255.0 * std::min(1.0, v));
    }
    const double eMax = std::max(1e-12, *std::max_element(energy.begin(), energy.end()));
    picture.envelopeDb.resize(IrPicture::kColumns);
    for (int c = 0; c < IrPicture::kColumns; ++c)
        picture.envelopeDb[static_cast<std::size_t>(c)] = static_cast<float>(
            std::max(static_cast<double>(IrPicture::kFloorDb),
                     10.0 * std::log10(std::max(1e-12, energy[static_cast<std::size_t>(c)] / eMax))));

    // Backward-integrated energy; its fall from -5 to -35 dB, doubled.
    std::vector<double> integral(n + 1, 0.0);
    // integral[i] is the energy from tap i to the end, so it never rises with i and each threshold
    // is crossed once.
    for (std::size_t i = n; i-- > 0;)
        integral[i] = integral[i + 1] + mono[i] * mono[i];
    if (integral[0] > 0.0) {
        std::ptrdiff_t i5 = -1, i35 = -1;
        for (std::size_t i = 0; i < n && i35 < 0; ++i) {
            const double db = 10.0 * std::log10(std::max(1e-12, integral[i] / integral[0]));
            if (i5 < 0 && db <= -5.0)
                i5 = static_cast<std::ptrdiff_t>(i);
            if (db <= -35.0)
                i35 = static_cast<std::ptrdiff_t>(i);
        }
        // Crossings at 0.1 s and 1.1 s give 2 s. If -35 dB is not reached, or both fall on one
        // tap, rt60 stays 0.
        if (i5 >= 0 && i35 > i5)
            picture.rt60 = static_cast<float>(2.0 * static_cast<double>(i35 - i5) / rate);
    }
    return picture;
}

} // namespace zdcv
