#include "BitcrushDsp.h"

#include "dynamics.h"
#include "float4.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace zdbc {

namespace {

constexpr uint32_t kLeftSeed = 0x9E3779B9u;
constexpr uint32_t kRightSeed = 0x85EBCA6Bu;
constexpr uint32_t kPreviewSeed = 0x2468ACE1u;
constexpr double kGlideSeconds = 0.005;
constexpr double kPreviewHz = 500.0;
// Frames a settled block runs at a time.
constexpr int kChunk = 64;

// Both filters' coefficient: the corner at half the hold rate, at most
// 0.475 of the sample rate.
float filterCoef(double rateHz, double fs)
{
    const double corner = std::max(1.0, std::min(0.95 * fs / 2.0, rateHz / 2.0));
    return float(std::min(0.9999, std::exp(-2.0 * std::numbers::pi * corner / fs)));
}

float stepFor(float levels)
{
    return 2.0f / std::max(2.0f, levels);
}

} // namespace

float levelsForBits(float bits)
{
    return bits < 1.0f ? 2.0f : std::exp2(std::min(bits, 24.0f));
}

float clipSample(float x, int mode)
{
    switch (mode) {
    case 1:
        return ((x + 1.0f) - 2.0f * std::floor((x + 1.0f) / 2.0f)) - 1.0f;
    case 2: {
        // The triangle of |x|, signed as x: odd, like the other two modes.
        float t = std::fabs(x) + 1.0f;
        t = t - 4.0f * std::trunc(t / 4.0f);
        const float y = (t > 2.0f ? 4.0f - t : t) - 1.0f;
        return x < 0.0f ? -y : y;
    }
    default:
        return std::clamp(x, -1.0f, 1.0f);
    }
}

float nextUniform(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(state >> 8) * 0x1p-24f;
}

float quantiseSample(float x, float levels, float dither, uint32_t& state)
{
    const float step = stepFor(levels);
    if (dither > 0.0f) {
        const float u1 = nextUniform(state);
        const float u2 = nextUniform(state);
        x += (u1 + u2 - 1.0f) * step * 0.5f * dither;
    }
    return std::clamp(std::floor(x / step + 0.5f) * step, -1.0f, 1.0f);
}

// Whether any lane holds: one sign-bit gather where SSE has it.
bool anyLane(Mask m)
{
#if defined(__SSE2__)
    return _mm_movemask_ps(__m128(m)) != 0;
#else
    return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// Each stage's state drops to 0 below 1e-25, as every recursive state here.
// The magnitude is the sign bit cleared, and the test branches (silence is
// rare and predictable), so the stages' recursion waits on no mask.
Lanes flushLanes(Lanes s)
{
    using Bits = uint32_t __attribute__((vector_size(16)));
    const Lanes magnitude = (Lanes)((Bits)s & 0x7fffffffu);
    const Mask tiny = magnitude < zdpdsp::kFlushLevel;
    if (__builtin_expect(anyLane(tiny), 0))
        return tiny ? Lanes{} : s;
    return s;
}

namespace {

Lanes laneMagnitude(Lanes s)
{
    using Bits = uint32_t __attribute__((vector_size(16)));
    return (Lanes)((Bits)s & 0x7fffffffu);
}

Lanes laneMin(Lanes x, Lanes y)
{
    return x < y ? x : y;
}

// The hard clip lane by lane, NaN passing as in clipSample.
Lanes clampLanes(Lanes v)
{
#if defined(__SSE2__)
    // minps keeps its second operand and maxps likewise when a lane is NaN.
    return Lanes(_mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), __m128(v))));
#else
    return v < -1.0f ? Lanes{} - 1.0f : (v > 1.0f ? Lanes{} + 1.0f : v);
#endif
}

// floor() lane by lane: below 2^23 in magnitude the truncation, one less
// where that rounded up; above, every float (and NaN) is its own floor.
Lanes floorLanes(Lanes y)
{
    const Mask small = laneMagnitude(y) < 0x1p23f;
    const Lanes truncated = __builtin_convertvector(__builtin_convertvector(small ? y : Lanes{}, Mask), Lanes);
    return small ? (truncated > y ? truncated - 1.0f : truncated) : y;
}

// quantiseSample without dither, lane by lane.
Lanes quantiseLanes(Lanes x, float step)
{
    const Lanes q = floorLanes(x / step + 0.5f) * step;
    return q < -1.0f ? Lanes{} - 1.0f : (1.0f < q ? Lanes{} + 1.0f : q);
}

} // namespace

Lanes BitcrushDsp::Converters::antiAlias(Lanes c, Lanes a)
{
    Lanes s = c;
    for (Lanes& stage : in) {
        stage = flushLanes(s + (stage - s) * a);
        s = stage;
    }
    return s;
}

Lanes BitcrushDsp::Converters::reconstruct(Lanes a)
{
    Lanes s = held;
    for (Lanes& stage : out) {
        stage = flushLanes(s + (stage - s) * a);
        s = stage;
    }
    return s;
}

void BitcrushDsp::Converters::clear()
{
    std::fill(std::begin(in), std::end(in), Lanes{});
    std::fill(std::begin(out), std::end(out), Lanes{});
    held = Lanes{};
}

BitcrushDsp::BitcrushDsp() : params_(paramTable())
{
    converters_.dither[0] = kLeftSeed;
    converters_.dither[1] = kRightSeed;
}

void BitcrushDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    fs_ = zdpdsp::preparedRate(sampleRate);
    // The restarted smoothers drop their targets, and the rate may be new.
    coefRate_ = -1.0f;
    driveDb_ = outputDb_ = std::numeric_limits<float>::quiet_NaN();
    const float coef = zdpdsp::timeCoef(kGlideSeconds, fs_);
    const std::pair<zdpdsp::Glide*, float> starts[] = {{&rate_, 6000.0f}, {&bits_, 12.0f}, {&dither_, 0.0f},
                                                       {&adc_, 1.0f},     {&dac_, 1.0f},   {&drive_, 1.0f},
                                                       {&mix_, 1.0f},     {&output_, 1.0f}};
    for (const auto& [glide, start] : starts) {
        glide->settle(start);
        glide->coef = coef;
    }
    reset();
    updateBlock();
}

void BitcrushDsp::reset()
{
    converters_.clear();
    phase_ = 1.0f;
    for (std::atomic<float>& s : scope_)
        s.store(0.0f, std::memory_order_relaxed);
    scopeIndex_.store(0, std::memory_order_relaxed);
}

void BitcrushDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

void BitcrushDsp::updateBlock()
{
    float p[kParamCount];
    params_.snapshot(p);
    rate_.target = std::clamp(p[kRate], 200.0f, 48000.0f);
    bits_.target = std::clamp(p[kBits], 1.0f, 24.0f);
    dither_.target = std::clamp(p[kDither], 0.0f, 1.0f);
    adc_.target = std::clamp(p[kAdcQ], 0.0f, 1.0f);
    dac_.target = std::clamp(p[kDacQ], 0.0f, 1.0f);
    if (!(p[kDrive] == driveDb_)) {
        drive_.target = std::pow(10.0f, p[kDrive] / 20.0f);
        driveDb_ = p[kDrive];
    }
    mix_.target = std::clamp(p[kMix], 0.0f, 100.0f) * 0.01f;
    if (!(p[kOutput] == outputDb_)) {
        output_.target = std::pow(10.0f, p[kOutput] / 20.0f);
        outputDb_ = p[kOutput];
    }
    clipMode_ = int(std::clamp(std::lround(p[kClip]), 0L, 2L));
    followRate();
}

void BitcrushDsp::followRate()
{
    const float rate = std::min(rate_.current, rate_.target);
    if (rate != coefRate_) {
        coef_ = filterCoef(rate, fs_);
        coefRate_ = rate;
    }
}

void BitcrushDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    const std::array<zdpdsp::Glide*, 8> glides{&rate_, &bits_, &dither_, &adc_, &dac_, &drive_, &mix_, &output_};
    const bool gliding =
        std::any_of(glides.begin(), glides.end(), [](const zdpdsp::Glide* g) { return g->current != g->target; });
    if (gliding)
        runGliding(inL, inR, outL, outR, frames);
    else
        runSettled(inL, inR, outL, outR, frames);
}

void BitcrushDsp::runSettled(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    // All sixteen stages share one coefficient, so the anti-alias chain of
    // frame t (lanes 0, 1) and the reconstruction chain of frame t - 1
    // (lanes 2, 3) run as one step t: lane by lane the same operations as the
    // per-frame loop, in half the instructions. Step 0 runs the anti-alias
    // lanes alone and step `frames` the reconstruction lanes alone. In
    // between, a chunk of steps at a time: the clipping before and the mix
    // after run four frames abreast, so the steps hold only the recursion
    // and the holds.
    const int mode = clipMode_;
    const float levels = levelsForBits(bits_.current);
    const float step = stepFor(levels);
    // Divided, not multiplied by a reciprocal: a rate equal to the sample
    // rate must reach exactly 1 every sample.
    const float advance = rate_.current / float(fs_);
    const float adc = adc_.current, dac = dac_.current, d = dither_.current, drive = drive_.current;
    const float m = mix_.current, gain = output_.current;
    const float* right = inR ? inR : inL;
    int index = scopeIndex_.load(std::memory_order_relaxed);
    Converters& c = converters_;
    float phase = phase_;
    const Lanes a = {coef_, coef_, coef_, coef_};
    const Mask front = {-1, -1, 0, 0};
    const Mask back = ~front;
    // The four stages, each lane by lane s = in + (s - in) a, flushed.
    Lanes s0 = {c.in[0][0], c.in[0][1], c.out[0][0], c.out[0][1]};
    Lanes s1 = {c.in[1][0], c.in[1][1], c.out[1][0], c.out[1][1]};
    Lanes s2 = {c.in[2][0], c.in[2][1], c.out[2][0], c.out[2][1]};
    Lanes s3 = {c.in[3][0], c.in[3][1], c.out[3][0], c.out[3][1]};
    // The held pair in lanes 2 and 3, where the reconstruction reads it.
    Lanes held = {0.0f, 0.0f, c.held[0], c.held[1]};
    uint32_t ditherL = c.dither[0], ditherR = c.dither[1];

    const auto stages = [&](Lanes in) {
        s0 = flushLanes(in + (s0 - in) * a);
        s1 = flushLanes(s0 + (s1 - s0) * a);
        s2 = flushLanes(s1 + (s2 - s1) * a);
        s3 = flushLanes(s2 + (s3 - s2) * a);
    };
    // The chain unflushed, and again stage by stage only when some state
    // came out small enough to flush: above the flush level the flush is
    // the identity, so the result is the same.
    const auto stagesChecked = [&](Lanes in) {
        const Lanes o0 = s0, o1 = s1, o2 = s2, o3 = s3;
        s0 = in + (s0 - in) * a;
        s1 = s0 + (s1 - s0) * a;
        s2 = s1 + (s2 - s1) * a;
        s3 = s2 + (s3 - s2) * a;
        const Lanes smallest =
            laneMin(laneMin(laneMagnitude(s0), laneMagnitude(s1)), laneMin(laneMagnitude(s2), laneMagnitude(s3)));
        if (__builtin_expect(anyLane(smallest < zdpdsp::kFlushLevel), 0)) {
            s0 = o0;
            s1 = o1;
            s2 = o2;
            s3 = o3;
            stages(in);
        }
    };
    // The edges of the block run half the lanes: the others keep theirs.
    const auto edge = [&](Lanes in, Mask keep) {
        const Lanes o0 = s0, o1 = s1, o2 = s2, o3 = s3;
        stages(in);
        s0 = keep ? o0 : s0;
        s1 = keep ? o1 : s1;
        s2 = keep ? o2 : s2;
        s3 = keep ? o3 : s3;
    };
    const auto hold = [&](Lanes in) {
        phase += advance;
        if (phase >= 1.0f) {
            phase -= std::floor(phase);
            const Lanes v = s3 * adc + in * (1.0f - adc);
            if (d > 0.0f)
                held = Lanes{0.0f, 0.0f, quantiseSample(v[0], levels, d, ditherL),
                             quantiseSample(v[1], levels, d, ditherR)};
            else
                held = __builtin_shuffle(held, quantiseLanes(v, step), Mask{0, 1, 4, 5});
        }
    };
    const auto clipped = [&](int t) {
        const float vL = drive * inL[t], vR = drive * right[t];
        return Lanes{clipSample(vL, mode), clipSample(vR, mode), 0.0f, 0.0f};
    };
    // Both dry samples are read before either output is written: a mono
    // source may be the left output's own buffer.
    const auto emit = [&](int j, float wetL, float wetR) {
        const float dryL = inL[j], dryR = right[j];
        outL[j] = (dryL * (1.0f - m) + m * wetL) * gain;
        if (outR)
            outR[j] = gain * (dryR * (1.0f - m) + m * wetR);
        scope_[size_t(index)].store(wetL, std::memory_order_relaxed);
        index = (index + 1) & (kScopeSize - 1);
    };

    {
        const Lanes in = clipped(0);
        edge(in, back);
        hold(in);
    }
    // Per step of a chunk: its input (the clipped frame, then the held pair
    // beside it) and the last stage's state.
    Lanes ins[kChunk], ends[kChunk];
    float wetL[kChunk], wetR[kChunk];
    for (int first = 1; first < frames; first += kChunk) {
        const int n = std::min(kChunk, frames - first);
        const float* xl = inL + first;
        const float* xr = right + first;
        int k = 0;
        if (mode == 0) {
            for (; k + 4 <= n; k += 4) {
                Lanes l = zdpdsp::loadFloat4(xl + k) * drive, r = zdpdsp::loadFloat4(xr + k) * drive;
                l = clampLanes(l);
                r = clampLanes(r);
                const Lanes low = __builtin_shuffle(l, r, Mask{0, 4, 1, 5});
                const Lanes high = __builtin_shuffle(l, r, Mask{2, 6, 3, 7});
                ins[k] = low;
                ins[k + 1] = __builtin_shuffle(low, Mask{2, 3, 0, 1});
                ins[k + 2] = high;
                ins[k + 3] = __builtin_shuffle(high, Mask{2, 3, 0, 1});
            }
        }
        for (; k < n; ++k)
            ins[k] = clipped(first + k);

        for (k = 0; k < n; ++k) {
            const Lanes in = __builtin_shuffle(ins[k], held, Mask{0, 1, 6, 7});
            ins[k] = in;
            stagesChecked(in);
            ends[k] = s3;
            hold(in);
        }

        // Step k emitted frame first + k - 1 from the held pair it ran on.
        k = 0;
        for (; k + 4 <= n; k += 4) {
            const Lanes e01 = __builtin_shuffle(ends[k], ends[k + 1], Mask{2, 3, 6, 7});
            const Lanes e23 = __builtin_shuffle(ends[k + 2], ends[k + 3], Mask{2, 3, 6, 7});
            const Lanes h01 = __builtin_shuffle(ins[k], ins[k + 1], Mask{2, 3, 6, 7});
            const Lanes h23 = __builtin_shuffle(ins[k + 2], ins[k + 3], Mask{2, 3, 6, 7});
            const Lanes endL = __builtin_shuffle(e01, e23, Mask{0, 2, 4, 6});
            const Lanes endR = __builtin_shuffle(e01, e23, Mask{1, 3, 5, 7});
            const Lanes hL = __builtin_shuffle(h01, h23, Mask{0, 2, 4, 6});
            const Lanes hR = __builtin_shuffle(h01, h23, Mask{1, 3, 5, 7});
            zdpdsp::storeFloat4(wetL + k, endL * dac + hL * (1.0f - dac));
            zdpdsp::storeFloat4(wetR + k, endR * dac + hR * (1.0f - dac));
        }
        for (; k < n; ++k) {
            wetL[k] = ends[k][2] * dac + ins[k][2] * (1.0f - dac);
            wetR[k] = ends[k][3] * dac + ins[k][3] * (1.0f - dac);
        }
        const int at = first - 1;
        const Lanes dry = Lanes{} + (1.0f - m), wet = Lanes{} + m, g = Lanes{} + gain;
        for (k = 0; k + 4 <= n; k += 4) {
            const Lanes xL = zdpdsp::loadFloat4(inL + at + k), xR = zdpdsp::loadFloat4(right + at + k);
            zdpdsp::storeFloat4(outL + at + k, (xL * dry + wet * zdpdsp::loadFloat4(wetL + k)) * g);
            if (outR)
                zdpdsp::storeFloat4(outR + at + k, g * (xR * dry + wet * zdpdsp::loadFloat4(wetR + k)));
        }
        for (int j = 0; j < k; ++j) {
            scope_[size_t(index)].store(wetL[j], std::memory_order_relaxed);
            index = (index + 1) & (kScopeSize - 1);
        }
        for (; k < n; ++k)
            emit(at + k, wetL[k], wetR[k]);
    }
    edge(held, front);
    emit(frames - 1, s3[2] * dac + held[2] * (1.0f - dac), s3[3] * dac + held[3] * (1.0f - dac));

    for (int k = 0; k < 4; ++k) {
        const Lanes st = k == 0 ? s0 : k == 1 ? s1 : k == 2 ? s2 : s3;
        c.in[k] = Lanes{st[0], st[1], 0.0f, 0.0f};
        c.out[k] = Lanes{st[2], st[3], 0.0f, 0.0f};
    }
    c.held = Lanes{held[2], held[3], 0.0f, 0.0f};
    c.dither[0] = ditherL;
    c.dither[1] = ditherR;
    scopeIndex_.store(index, std::memory_order_relaxed);
    phase_ = phase;
}

void BitcrushDsp::runGliding(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    const int mode = clipMode_;
    // Divided, not multiplied by a reciprocal: a rate equal to the sample
    // rate must reach exactly 1 every sample.
    const float fs = float(fs_);
    int index = scopeIndex_.load(std::memory_order_relaxed);
    // Local copies, so the states stay in registers across the output stores.
    Converters c = converters_;
    float phase = phase_;

    for (int i = 0; i < frames; ++i) {
        for (zdpdsp::Glide* glide : {&rate_, &bits_, &dither_, &adc_, &dac_, &drive_, &mix_, &output_})
            glide->step();
        followRate();
        const Lanes a = {coef_, coef_, coef_, coef_};
        const float levels = levelsForBits(bits_.current);
        const float advance = rate_.current / fs;
        const float xL = inL[i];
        const float xR = inR ? inR[i] : xL;
        const float drive = drive_.current;
        Lanes clipped = {drive * xL, drive * xR, 0.0f, 0.0f};
        if (mode == 0)
            clipped = clipped < -1.0f ? Lanes{} - 1.0f : (clipped > 1.0f ? Lanes{} + 1.0f : clipped);
        else
            clipped = Lanes{clipSample(clipped[0], mode), clipSample(clipped[1], mode), 0.0f, 0.0f};
        const Lanes filtered = c.antiAlias(clipped, a);

        phase += advance;
        if (phase >= 1.0f) {
            phase -= std::floor(phase);
            const float adc = adc_.current, d = dither_.current;
            const Lanes v = filtered * adc + clipped * (1.0f - adc);
            c.held = Lanes{quantiseSample(v[0], levels, d, c.dither[0]), quantiseSample(v[1], levels, d, c.dither[1]),
                           0.0f, 0.0f};
        }

        const float dac = dac_.current;
        const Lanes wet = c.reconstruct(a) * dac + c.held * (1.0f - dac);
        const float m = mix_.current, gain = output_.current;
        outL[i] = (xL * (1.0f - m) + m * wet[0]) * gain;
        if (outR)
            outR[i] = gain * (xR * (1.0f - m) + m * wet[1]);
        scope_[size_t(index)].store(wet[0], std::memory_order_relaxed);
        index = (index + 1) & (kScopeSize - 1);
    }
    scopeIndex_.store(index, std::memory_order_relaxed);
    converters_ = c;
    phase_ = phase;
}

void BitcrushDsp::readScope(float* dst, int count) const
{
    if (!dst || count <= 0)
        return;
    const int n = std::min(count, kScopeSize);
    const int end = scopeIndex_.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        dst[i] = scope_[size_t((end - n + i) & (kScopeSize - 1))].load(std::memory_order_relaxed);
}

void BitcrushDsp::renderPreview(float* dst, int count, float cycles) const
{
    if (!dst || count < 1)
        return;
    cycles = std::max(0.25f, cycles);
    const float rate = std::clamp(getParameter(kRate), 200.0f, 48000.0f);
    const float levels = levelsForBits(std::clamp(getParameter(kBits), 1.0f, 24.0f));
    const float dither = std::clamp(getParameter(kDither), 0.0f, 1.0f);
    const float adc = std::clamp(getParameter(kAdcQ), 0.0f, 1.0f);
    const float dac = std::clamp(getParameter(kDacQ), 0.0f, 1.0f);
    const float drive = std::pow(10.0f, getParameter(kDrive) / 20.0f);
    const int mode = int(std::clamp(std::lround(getParameter(kClip)), 0L, 2L));

    const double seconds = std::max(double(cycles) / kPreviewHz, 6.0 / rate);
    double virtualRate = count / seconds;
    if (!(virtualRate > 0.0))
        virtualRate = 48000.0;
    const float a = filterCoef(rate, virtualRate);
    Converters c;
    c.dither[0] = kPreviewSeed;
    const Lanes lanes = {a, a, a, a};
    float phase = 1.0f;
    const float advance = float(rate / virtualRate);
    for (int i = 0; i < count; ++i) {
        const float x = float(std::sin(i * 2.0 * std::numbers::pi * cycles / count)) * drive;
        const float clipped = clipSample(x, mode);
        const float filtered = c.antiAlias(Lanes{clipped}, lanes)[0];
        phase += advance;
        if (phase >= 1.0f) {
            phase -= std::floor(phase);
            c.held[0] = quantiseSample(filtered * adc + clipped * (1.0f - adc), levels, dither, c.dither[0]);
        }
        dst[i] = c.reconstruct(lanes)[0] * dac + (1.0f - dac) * c.held[0];
    }
}

} // namespace zdbc
