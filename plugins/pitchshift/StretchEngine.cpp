#include "StretchEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace zdps {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A frame whose energy rises by more than this over the last one restarts
// its phases from the input (about 3 dB).
constexpr double kOnsetRise = 2.0;
// Formant correction boosts no bin by more than 100 dB, so a near-empty
// envelope region does not lift the noise floor.
constexpr double kMostFormantGain = 1e5;
// Peaks below the loudest bin by more than 120 dB are noise.
constexpr double kPeakFloor = 1e-12;

double wrapPhase(double x)
{
    return x - kTwoPi * std::nearbyint(x / kTwoPi);
}

// Linear interpolation into v at a fractional index, held at both ends.
double sampleAt(const std::vector<double>& v, int count, double x)
{
    if (x <= 0.0)
        return v[0];
    if (x >= double(count - 1))
        return v[size_t(count - 1)];
    const int i = int(x);
    const double t = x - double(i);
    return v[size_t(i)] + (v[size_t(i + 1)] - v[size_t(i)]) * t;
}

// The first window index whose output position, from `start`, is not
// negative.
int firstEmitted(int64_t start)
{
    return start < 0 ? int(-start) : 0;
}

} // namespace

void StretchEngine::configure(int channels, int block, int interval, bool split)
{
    channels_ = std::max(1, channels);
    block_ = std::max(16, block);
    half_ = block_ / 2;
    interval_ = std::clamp(interval, 1, half_);
    split_ = split;
    fftSize_ = int(std::bit_ceil(unsigned(block_)));
    bins_ = fftSize_ / 2 + 1;
    fft_.prepare(fftSize_);
    window_.resize(size_t(block_));
    for (int m = 0; m < block_; ++m)
        window_[size_t(m)] = 0.5 - 0.5 * std::cos(kTwoPi * double(m) / double(block_));

    // The input must reach back over a frame, both latencies and the input
    // consumed while a spread frame waits; the output over a frame and two
    // intervals of frames started ahead.
    const int64_t inSize = int64_t(std::bit_ceil(unsigned(4 * (block_ + interval_) + 4096)));
    const int64_t outSize = int64_t(std::bit_ceil(unsigned(2 * block_ + 4 * interval_ + 1024)));
    inMask_ = inSize - 1;
    outMask_ = outSize - 1;
    ch_.clear();
    ch_.resize(size_t(channels_));
    for (Channel& ch : ch_) {
        ch.input.assign(size_t(inSize), 0.0f);
        ch.re.assign(size_t(fftSize_), 0.0);
        ch.im.assign(size_t(fftSize_), 0.0);
        ch.outRe.assign(size_t(fftSize_), 0.0);
        ch.outIm.assign(size_t(fftSize_), 0.0);
        ch.prevRe.assign(size_t(bins_), 0.0);
        ch.prevIm.assign(size_t(bins_), 0.0);
        ch.power.assign(size_t(bins_), 0.0);
        ch.accum.assign(size_t(outSize), 0.0f);
        ch.peaks.reserve(size_t(bins_));
        ch.prevPeaks.reserve(size_t(bins_));
    }
    norm_.assign(size_t(outSize), 0.0f);
    segments_.assign(64, Segment{});
    envelope_.assign(size_t(bins_), 0.0);
    prefix_.assign(size_t(bins_ + 1), 0.0);
    reset();
}

void StretchEngine::reset()
{
    for (Channel& ch : ch_) {
        std::fill(ch.input.begin(), ch.input.end(), 0.0f);
        std::fill(ch.accum.begin(), ch.accum.end(), 0.0f);
        ch.peaks.clear();
        ch.prevPeaks.clear();
        ch.prevEnergy = 0.0;
        ch.fresh = true;
        ch.attack = false;
    }
    std::fill(norm_.begin(), norm_.end(), 0.0f);
    segmentHead_ = 0;
    segmentCount_ = 0;
    inCount_ = 0;
    outCount_ = 0;
    nextFrame_ = 0;
    lastCentreIn_ = 0;
    frame_ = Frame{};
}

void StretchEngine::setTranspose(double q)
{
    transpose_ = std::isfinite(q) ? std::clamp(q, kLowestTranspose, 1.0) : 1.0;
}

void StretchEngine::setFormant(double f, double fundamental)
{
    formant_ = std::isfinite(f) ? std::clamp(f, 0.1, 10.0) : 1.0;
    fundamental_ = std::isfinite(fundamental) ? std::clamp(fundamental, 0.0, 0.5) : 0.0;
}

void StretchEngine::process(const float* const* in, int n, float* const* out, int k)
{
    if (ch_.empty())
        return;
    n = std::max(0, n);
    k = std::max(0, k);
    for (int c = 0; c < channels_; ++c)
        for (int i = 0; i < n; ++i)
            ch_[size_t(c)].input[size_t((inCount_ + i) & inMask_)] = in[c][i];
    inCount_ += n;
    if (k > 0) {
        segmentHead_ = (segmentHead_ + 1) % int(segments_.size());
        segments_[size_t(segmentHead_)] = {outCount_, inCount_ - n, k, n};
        segmentCount_ = std::min(segmentCount_ + 1, int(segments_.size()));
    }

    // Frames whose input the map now reaches; one stage per call while
    // spreading, everything a frame still owes once its output is due.
    const int64_t end = outCount_ + k;
    bool worked = false;
    for (;;) {
        if (!frame_.active) {
            if (nextFrame_ * interval_ - outputLatency() >= end)
                break;
            startFrame();
        }
        const bool due = frame_.centreOut - half_ < end;
        if (!due && worked)
            break;
        runStage();
        worked = true;
    }

    for (int i = 0; i < k; ++i) {
        const size_t slot = size_t((outCount_ + i) & outMask_);
        const float sum = norm_[slot];
        const float gain = sum > 1e-6f ? 1.0f / sum : 0.0f;
        for (int c = 0; c < channels_; ++c) {
            out[c][i] = ch_[size_t(c)].accum[slot] * gain;
            ch_[size_t(c)].accum[slot] = 0.0f;
        }
        norm_[slot] = 0.0f;
    }
    outCount_ = end;
}

double StretchEngine::mapOut(int64_t out) const
{
    const int size = int(segments_.size());
    for (int back = 0; back < segmentCount_; ++back) {
        const Segment& s = segments_[size_t((segmentHead_ - back + size) % size)];
        if (out < s.outStart)
            continue;
        if (out < s.outStart + s.outLength)
            return double(s.inStart) + double(out - s.outStart) * double(s.inLength) / double(s.outLength);
        return double(s.inStart + s.inLength + (out - s.outStart - s.outLength));
    }
    // Before everything recorded: one input per output, as at the start.
    if (segmentCount_ == 0)
        return double(out);
    const Segment& oldest = segments_[size_t((segmentHead_ - segmentCount_ + 1 + size) % size)];
    return double(oldest.inStart + (out - oldest.outStart));
}

void StretchEngine::startFrame()
{
    frame_.centreOut = nextFrame_ * interval_;
    frame_.centreIn = int64_t(std::floor(mapOut(frame_.centreOut - outputLatency()) + 0.5)) - inputLatency();
    frame_.hop = nextFrame_ == 0 ? interval_ : frame_.centreIn - lastCentreIn_;
    frame_.transpose = transpose_;
    frame_.formant = formant_;
    frame_.fundamental = fundamental_;
    frame_.stage = 0;
    frame_.active = true;
    lastCentreIn_ = frame_.centreIn;
    ++nextFrame_;
    // The first frames reach back before output 0, which is never emitted
    // and so never cleared: those slots stay empty.
    const int64_t start = frame_.centreOut - half_;
    for (int m = firstEmitted(start); m < block_; ++m)
        norm_[size_t((start + m) & outMask_)] += float(window_[size_t(m)] * window_[size_t(m)]);
}

void StretchEngine::runStage()
{
    Channel& ch = ch_[size_t(frame_.stage / 2)];
    if (frame_.stage % 2 == 0)
        analyse(ch);
    else
        synthesise(ch);
    if (++frame_.stage == 2 * channels_)
        frame_.active = false;
}

void StretchEngine::analyse(Channel& ch)
{
    // The frame's centre goes to index 0, so a steady partial's phase is
    // flat across its peak and measured at the centre.
    std::fill(ch.re.begin(), ch.re.end(), 0.0);
    std::fill(ch.im.begin(), ch.im.end(), 0.0);
    const int64_t start = frame_.centreIn - half_;
    const int mask = fftSize_ - 1;
    for (int m = 0; m < block_; ++m)
        ch.re[size_t((m - half_) & mask)] = double(ch.input[size_t((start + m) & inMask_)]) * window_[size_t(m)];
    fft_.transform(ch.re.data(), ch.im.data(), false);
    for (int b = 0; b < bins_; ++b)
        ch.power[size_t(b)] = ch.re[size_t(b)] * ch.re[size_t(b)] + ch.im[size_t(b)] * ch.im[size_t(b)];
}

void StretchEngine::synthesise(Channel& ch)
{
    double energy = 0.0;
    for (int b = 0; b < bins_; ++b)
        energy += ch.power[size_t(b)];
    const bool formants = std::fabs(frame_.formant - 1.0) > 1e-9;
    const bool identity = frame_.hop == interval_ && frame_.transpose == 1.0 && !formants;
    // An onset restarts the phases once it has reached the frame's centre,
    // where the frame weighs it most; restarted there and moved to its
    // stretched place, it lands where the map puts it.
    if (energy > kOnsetRise * ch.prevEnergy)
        ch.attack = true;
    bool onset = ch.fresh;
    if (ch.attack && !identity) {
        const double centroid = energyCentroid(ch);
        if (centroid <= 0.5 * double(frame_.hop)) {
            placeOnset(ch, centroid);
            onset = true;
            ch.attack = false;
        }
    } else if (identity) {
        ch.attack = false;
    }
    remap(ch, identity, onset);
    if (formants)
        shapeFormants(ch);

    for (int b = 1; b < bins_ - 1; ++b) {
        ch.outRe[size_t(fftSize_ - b)] = ch.outRe[size_t(b)];
        ch.outIm[size_t(fftSize_ - b)] = -ch.outIm[size_t(b)];
    }
    fft_.transform(ch.outRe.data(), ch.outIm.data(), true);
    const int64_t start = frame_.centreOut - half_;
    const int mask = fftSize_ - 1;
    const double scale = 1.0 / double(fftSize_);
    for (int m = firstEmitted(start); m < block_; ++m)
        ch.accum[size_t((start + m) & outMask_)] +=
            float(ch.outRe[size_t((m - half_) & mask)] * window_[size_t(m)] * scale);

    for (int b = 0; b < bins_; ++b) {
        ch.prevRe[size_t(b)] = ch.re[size_t(b)];
        ch.prevIm[size_t(b)] = ch.im[size_t(b)];
    }
    ch.prevEnergy = energy;
    ch.prevPeaks.swap(ch.peaks);
    ch.fresh = false;
}

double StretchEngine::energyCentroid(const Channel& ch) const
{
    // Neighbouring bins of a frame whose energy sits d samples after its
    // centre differ in phase by -2 pi d / N; summing their products weighs
    // each bin by its power.
    double re = 0.0;
    double im = 0.0;
    for (int b = 0; b + 1 < bins_; ++b) {
        const double ar = ch.re[size_t(b + 1)], ai = ch.im[size_t(b + 1)];
        const double br = ch.re[size_t(b)], bi = ch.im[size_t(b)];
        re += ar * br + ai * bi;
        im += ai * br - ar * bi;
    }
    return -std::atan2(im, re) * double(fftSize_) / kTwoPi;
}

void StretchEngine::placeOnset(Channel& ch, double centroid)
{
    // Moves the frame's content from `centroid` after its centre to the
    // stretched distance, centroid x interval / hop: a linear phase.
    const double stretch = frame_.hop > 0 ? double(interval_) / double(frame_.hop) : 1.0;
    const double step = -kTwoPi * (stretch - 1.0) * centroid / double(fftSize_);
    const double stepC = std::cos(step), stepS = std::sin(step);
    double c = 1.0, s = 0.0;
    for (int b = 0; b < bins_; ++b) {
        const double re = ch.re[size_t(b)], im = ch.im[size_t(b)];
        ch.re[size_t(b)] = re * c - im * s;
        ch.im[size_t(b)] = re * s + im * c;
        const double next = c * stepC - s * stepS;
        s = c * stepS + s * stepC;
        c = next;
    }
}

void StretchEngine::remap(Channel& ch, bool identity, bool onset)
{
    std::fill(ch.outRe.begin(), ch.outRe.end(), 0.0);
    std::fill(ch.outIm.begin(), ch.outIm.end(), 0.0);
    const std::vector<double>& p = ch.power;
    double loudest = 0.0;
    for (int b = 0; b < bins_; ++b)
        loudest = std::max(loudest, p[size_t(b)]);
    const double floor = std::max(loudest * kPeakFloor, 1e-30);
    ch.peaks.clear();
    int loudestBin = 0;
    for (int b = 1; b < bins_ - 1; ++b) {
        if (p[size_t(b)] > floor && p[size_t(b)] > p[size_t(b - 1)] && p[size_t(b)] >= p[size_t(b + 1)])
            ch.peaks.push_back({b, 0.0});
        if (p[size_t(b)] > p[size_t(loudestBin)])
            loudestBin = b;
    }
    // A flat spectrum (a click) has no strict maximum: its loudest bin leads.
    if (ch.peaks.empty() && loudest > 0.0)
        ch.peaks.push_back({loudestBin, 0.0});

    if (identity) {
        for (int b = 0; b < bins_; ++b) {
            ch.outRe[size_t(b)] = ch.re[size_t(b)];
            ch.outIm[size_t(b)] = ch.im[size_t(b)];
        }
        for (Peak& peak : ch.peaks)
            peak.phase = std::atan2(ch.im[size_t(peak.bin)], ch.re[size_t(peak.bin)]);
        return;
    }

    const double q = frame_.transpose;
    const double hop = double(frame_.hop);
    const double advance = double(interval_);
    size_t match = 0;
    int low = 0;
    for (size_t i = 0; i < ch.peaks.size(); ++i) {
        Peak& peak = ch.peaks[i];
        const int bin = peak.bin;
        // The region ends at the quietest bin before the next peak.
        int high = bins_;
        if (i + 1 < ch.peaks.size()) {
            high = bin + 1;
            for (int b = bin + 1; b < ch.peaks[i + 1].bin; ++b)
                if (p[size_t(b)] < p[size_t(high)])
                    high = b;
        }
        const double phase = std::atan2(ch.im[size_t(bin)], ch.re[size_t(bin)]);
        const double centre = kTwoPi * double(bin) / double(fftSize_);
        double omega = centre;
        if (!ch.fresh && hop > 0.0) {
            const double before = std::atan2(ch.prevIm[size_t(bin)], ch.prevRe[size_t(bin)]);
            omega += wrapPhase(phase - before - centre * hop) / hop;
        }
        const int shift = int(std::nearbyint((q - 1.0) * omega * double(fftSize_) / kTwoPi));

        // The last frame's peak nearest this one carries the partial's phase.
        while (match + 1 < ch.prevPeaks.size() &&
               std::abs(ch.prevPeaks[match + 1].bin - bin) <= std::abs(ch.prevPeaks[match].bin - bin))
            ++match;
        double synth = phase;
        if (!onset && match < ch.prevPeaks.size() && std::abs(ch.prevPeaks[match].bin - bin) <= 2)
            synth = wrapPhase(ch.prevPeaks[match].phase + q * omega * advance);
        peak.phase = synth;

        const double c = std::cos(synth - phase);
        const double s = std::sin(synth - phase);
        for (int b = low; b < high; ++b) {
            const int to = b + shift;
            if (to < 0 || to >= bins_)
                continue;
            const double re = ch.re[size_t(b)];
            const double im = ch.im[size_t(b)];
            ch.outRe[size_t(to)] += re * c - im * s;
            ch.outIm[size_t(to)] += re * s + im * c;
        }
        low = high;
    }
}

void StretchEngine::smoothPower(const std::vector<double>& power, int width)
{
    // Two centred running means: a triangle about one fundamental wide on
    // each side, which spans the gaps between harmonics.
    const int h = std::max(1, width / 2);
    const std::vector<double>* source = &power;
    for (int pass = 0; pass < 2; ++pass) {
        prefix_[0] = 0.0;
        for (int b = 0; b < bins_; ++b)
            prefix_[size_t(b + 1)] = prefix_[size_t(b)] + (*source)[size_t(b)];
        for (int b = 0; b < bins_; ++b) {
            const int lo = std::max(0, b - h);
            const int hi = std::min(bins_, b + h + 1);
            envelope_[size_t(b)] = (prefix_[size_t(hi)] - prefix_[size_t(lo)]) / double(hi - lo);
        }
        source = &envelope_;
    }
}

void StretchEngine::shapeFormants(Channel& ch)
{
    const int width = frame_.fundamental > 0.0
                          ? std::clamp(int(std::lround(frame_.fundamental * fftSize_)), 2, fftSize_ / 16)
                          : fftSize_ / 256;
    smoothPower(ch.power, width);
    const double q = frame_.transpose;
    const double qf = q * frame_.formant;
    for (int b = 0; b < bins_; ++b) {
        const double want = sampleAt(envelope_, bins_, double(b) / qf);
        const double have = sampleAt(envelope_, bins_, double(b) / q);
        const double gain = have > 0.0 ? std::min(std::sqrt(want / have), kMostFormantGain) : 0.0;
        ch.outRe[size_t(b)] *= gain;
        ch.outIm[size_t(b)] *= gain;
    }
}

} // namespace zdps
