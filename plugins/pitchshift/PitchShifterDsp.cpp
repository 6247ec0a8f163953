#include "PitchShifterDsp.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zdps {
namespace {

constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;
constexpr float kDetectLow = 40.0f;
constexpr float kDetectHigh = 1500.0f;
constexpr float kLeastConfidence = 0.55f;
constexpr float kLeastLevel = 0.0006f;
// A held fundamental survives this many failed estimates.
constexpr int kMostMisses = 8;
constexpr double kSmoothingSeconds = 0.015;
constexpr double kLargestStretch = 4.25;
constexpr double kSmallestStretch = 0.5;

} // namespace

PitchShifterDsp::PitchShifterDsp()
{
    for (int id = 0; id < kParamCount; ++id)
        params_[id].store(paramTable()[id].defaultValue, std::memory_order_relaxed);
}

float PitchShifterDsp::requestedSemis(float pitch, float fine)
{
    return std::clamp(pitch + fine * 0.01f, -25.0f, 25.0f);
}

void PitchShifterDsp::setParameter(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount))
        return;
    const ondrel::zdp::ZdpParamInfo& row = paramTable()[id];
    if (!std::isfinite(value))
        value = row.defaultValue;
    value = std::clamp(value, row.minValue, row.maxValue);
    if (row.flags & ondrel::zdp::kParamStepped)
        value = std::round(value);
    params_[id].store(value, std::memory_order_relaxed);
}

float PitchShifterDsp::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? params_[id].load(std::memory_order_relaxed) : 0.0f;
}

void PitchShifterDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    if (!configured_ || sampleRate != rate_)
        configure(sampleRate);
    reset();
}

void PitchShifterDsp::configure(double rate)
{
    // Outside 8 kHz .. 768 kHz the stretch block would be empty or the
    // latency would outrun the chunk tables.
    rate_ = rate > 0.0 && std::isfinite(rate) ? std::clamp(rate, kLowestRate, kHighestRate) : 48000.0;
    detector_.prepare(rate_, kDetectLow, kDetectHigh);
    resampler_.prepare(rate_, 0);
    latency_ =
        resampler_.inputLatency() + int(std::ceil((resampler_.outputLatency() + 24) * 2.0)) + StretchResampler::kChunk;
    resampler_.prepare(rate_, latency_);
    const auto size = int(std::bit_ceil(unsigned(latency_ + 1)));
    for (DryLine& line : dry_) {
        line.ring.assign(size_t(size), 0.0f);
        line.mask = size - 1;
        line.index = 0;
    }
    chunks_.assign(StretchResampler::kChunkSlots, ChunkValues{});
    smoothing_ = 1.0 - std::exp(-double(StretchResampler::kChunk) / (kSmoothingSeconds * rate_));
    sampleSmoothing_ = 1.0 - std::exp(-1.0 / (kSmoothingSeconds * rate_));
    configured_ = true;
}

void PitchShifterDsp::reset()
{
    if (!configured_)
        configure(rate_);
    count_ = 0;
    resampler_.reset();
    detector_.setRange(kDetectLow, kDetectHigh);
    for (DryLine& line : dry_) {
        std::fill(line.ring.begin(), line.ring.end(), 0.0f);
        line.index = 0;
    }
    heldHz_ = 0.0f;
    misses_ = 0;
    firstChunk_ = true;
    inputHz_.store(0.0f, std::memory_order_relaxed);
}

float PitchShifterDsp::DryLine::step(float x, int delay)
{
    ring[size_t(index)] = x;
    const float out = ring[size_t((index - delay) & mask)];
    index = (index + 1) & mask;
    return out;
}

const PitchShifterDsp::ChunkValues& PitchShifterDsp::chunkAt(int64_t sample) const
{
    return chunks_[size_t((std::max<int64_t>(0, sample) / StretchResampler::kChunk) &
                          (StretchResampler::kChunkSlots - 1))];
}

void PitchShifterDsp::pushChunk(int64_t chunkStart)
{
    // The values that were current when the samples now leaving the
    // stretch engine's input came in.
    const ChunkValues& v = chunkAt(chunkStart - resampler_.inputLatency());
    const double whole = std::exp2(v.semis / 12.0);
    const double ratio = whole < kSmallestStretch ? kSmallestStretch : std::min(whole, kLargestStretch);
    const double residual = whole / ratio;
    // The formant factor is relative to the transposed spectrum, which the
    // read-back moves by `ratio` again: F / whole keeps the formants at F
    // times where they were, F lets them move with the pitch.
    const double formant = std::exp2(v.formant / 12.0);
    const double factor = v.keep != 0 ? formant / whole : formant;
    const double fundamental = heldHz_ > 0.0f ? double(heldHz_) / rate_ : 0.0;
    resampler_.push(chunkL_, chunkR_, StretchResampler::kChunk, chunkStart, ratio, residual, factor, fundamental);
}

void PitchShifterDsp::process(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (!inL || !outL || n < 1)
        return;
    if (!inR)
        inR = inL;
    if (!configured_) {
        std::copy(inL, inL + n, outL);
        if (outR)
            std::copy(inR, inR + n, outR);
        return;
    }

    ChunkValues target;
    target.semis = requestedSemis(getParameter(kPitch), getParameter(kFine));
    target.formant = getParameter(kFormant);
    target.keep = int(getParameter(kKeepFormants));
    target.mix = getParameter(kMix) * 0.01;
    target.gain = std::pow(10.0, getParameter(kOutput) / 20.0);

    for (int i = 0; i < n; ++i) {
        const int64_t c = count_;
        const int offset = int(c & (StretchResampler::kChunk - 1));
        if (offset == 0) {
            if (firstChunk_) {
                smooth_ = target;
                heardMix_ = target.mix;
                heardGain_ = target.gain;
                firstChunk_ = false;
            } else {
                smooth_.semis += (target.semis - smooth_.semis) * smoothing_;
                smooth_.formant += (target.formant - smooth_.formant) * smoothing_;
                smooth_.mix = target.mix;
                smooth_.gain = target.gain;
                if (std::fabs(target.semis - smooth_.semis) < 1e-4)
                    smooth_.semis = target.semis;
            }
            smooth_.keep = target.keep;
            chunks_[size_t((c / StretchResampler::kChunk) & (StretchResampler::kChunkSlots - 1))] = smooth_;
        }

        const float l = inL[i];
        const float r = inR[i];
        chunkL_[offset] = l;
        chunkR_[offset] = r;
        if (detector_.push((l + r) * 0.5f)) {
            if (detector_.pitchHz > 1.0f && detector_.confidence >= kLeastConfidence && detector_.rms > kLeastLevel) {
                heldHz_ = detector_.pitchHz;
                misses_ = 0;
            } else if (heldHz_ > 0.0f && ++misses_ > kMostMisses) {
                heldHz_ = 0.0f;
                misses_ = 0;
            }
        }
        if (offset == StretchResampler::kChunk - 1)
            pushChunk(c - offset);

        float wetL;
        float wetR;
        resampler_.read(c, latency_, wetL, wetR);
        const float dryL = dry_[0].step(l, latency_);
        const float dryR = dry_[1].step(r, latency_);
        // Mix and Output glide sample by sample (15 ms) towards the values
        // asked for in the chunk heard now: a change is heard one latency
        // later, with the wet signal it was asked for, and never steps.
        const int64_t heardAt = c - latency_;
        if (heardAt >= 0) {
            const ChunkValues& heard = chunkAt(heardAt);
            heardMix_ += (heard.mix - heardMix_) * sampleSmoothing_;
            heardGain_ += (heard.gain - heardGain_) * sampleSmoothing_;
        }
        const auto mix = float(heardMix_);
        const auto gain = float(heardGain_);
        outL[i] = ((wetL - dryL) * mix + dryL) * gain;
        if (outR)
            outR[i] = ((wetR - dryR) * mix + dryR) * gain;
        count_ = c + 1;
    }
    inputHz_.store(heldHz_, std::memory_order_relaxed);
    heardSemis_.store(float(chunkAt(count_ - latency_).semis), std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace zdps
