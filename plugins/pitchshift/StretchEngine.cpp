#include "StretchEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

namespace zdps {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// An onset: a step of input whose energy, or first-difference energy, is
// this many times the loudest of the steps before it (9 dB), above a floor
// of -80 dBFS per sample.
constexpr double kOnsetRise = 8.0;
constexpr double kOnsetFloor = 1e-8;
// Or a step whose octave bands rise, summed in dB over each band's loudest
// of the steps before, by this much more than kFluxSpread times their mean
// flux over those steps: a soft onset inside a sound (a word over a drone,
// a legato note) lifts bands the sound left empty long before it lifts the
// energy 9 dB. Levels are held above the floor, so near-empty bands add
// no flux. The bands' centres, in cycles per block (150 Hz to 9.6 kHz at
// the shifter's block of 0.1 s), one octave wide.
constexpr double kFluxRise = 18.0;
constexpr double kFluxSpread = 2.0;
constexpr double kLowestBand = 15.0;
constexpr double kBandQ = std::numbers::sqrt2;
// An onset whose 10 ms before hold 40 dB less than its 10 ms after comes
// out of silence, whatever the noise floor.
constexpr double kQuietOnset = 1e-4;
// A step is silent below that floor or 60 dB under the loudest step of the
// last quarter second.
constexpr double kSilence = 1e-6;
// Where a frame places an onset, a peak restarts its phase from the input
// when its power is this many times what the last frame before the onset
// had there (6 dB): the attack's bins; a steady partial keeps its phase.
constexpr double kAttackRise = 4.0;
// A frame cut at an onset ahead fades out over this share of a block
// before the cut (5 ms at the shifter's block of 0.1 s).
constexpr int kCutFadeShare = 20;
// Formant correction boosts or cuts no bin by more than 100 dB, so a
// near-empty envelope region does not lift the noise floor.
constexpr double kMostFormantGain = 1e5;
// A frame's samples stay within this factor of its input's peak, windowed
// alike (4.1 dB): with the read-back's overshoot at a cut frame's edge the
// output stays within 6 dB of the input.
constexpr double kMostPeakRise = 1.6;
// The envelope is held at least this far below its loudest bin (100 dB) and
// above the smallest normal double: empty bins, denormals and the rounding
// left by the running sums must not pose as a level to correct from.
constexpr double kEnvelopeFloor = 1e-10;
constexpr double kLeastEnvelope = 1e-300;
// Peaks below the loudest bin by more than 120 dB are noise.
constexpr double kPeakFloor = 1e-12;
// A peak continues the last frame's peak nearest in frequency when they lie
// within this many bins plus this share of the frequency apart: a vibrato
// of +-80 cents at 5.5 Hz moves a partial up to 8 % over the longest hop.
constexpr double kMatchBins = 2.0;
constexpr double kMatchShare = 0.08;
// Where the brief analysis window takes over while partials move, in cycles
// per block (500 Hz at the shifter's block of 0.1 s, whatever the rate): a
// 5.5 Hz vibrato of +-40 cents moves a partial above it by up to 400 Hz per
// second, 40 Hz within the long window.
constexpr double kCrossover = 50.0;
// A partial gliding within the window tilts its phase at the peak. Under a
// Gaussian window the tilt is half the argument of minus the log spectrum's
// curvature there; measured on partials under vibrato, the long window's is
// twice that (a vibrato shifted an octave up keeps its depth within 0.5
// cents), the brief window's, whose glides are the fast ones, once.
constexpr double kLongTilt = 2.0;
constexpr double kBriefTilt = 1.0;
// A loud partial above half the crossover that moves more than this many
// bins per interval (about 230 Hz/s at 48 kHz) turns the brief window on for
// the next kMovingHold frames: long enough to span a slow vibrato's turns.
constexpr double kMovingBins = 1.0;
constexpr int kMovingHold = 12;
// Loud: within 40 dB of the frame's loudest bin.
constexpr double kMovingFloor = 1e-4;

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
    realFft_.prepare(fftSize_);
    window_.resize(size_t(block_));
    for (int m = 0; m < block_; ++m)
        window_[size_t(m)] = 0.5 - 0.5 * std::cos(kTwoPi * double(m) / double(block_));
    // Above the crossover the analysis window is a Hann of two intervals
    // divided by the synthesis window and scaled by the frames' summed
    // squared windows (3 block / 8 interval), so that after synthesis its
    // frames add to one: a partial moving fast in Hz changes less within it.
    // A frame that also writes the bins above the crossover midway back to
    // the last frame uses a Hann of one interval, which adds to one at half
    // an interval.
    const double sum = 3.0 * double(block_) / (8.0 * double(interval_));
    const auto briefWindow = [&](std::vector<double>& w, int span) {
        w.assign(size_t(block_), 0.0);
        for (int j = 0; j < span; ++j) {
            const int m = half_ - span / 2 + j;
            const double hann = 0.5 - 0.5 * std::cos(kTwoPi * double(j) / double(span));
            if (m > 0 && m < block_)
                w[size_t(m)] = sum * hann / window_[size_t(m)];
        }
    };
    briefWindow(brief_, std::min(2 * interval_, block_));
    briefWindow(halfBrief_, interval_);
    crossover_ = int(std::lround(kCrossover * double(fftSize_) / double(block_)));
    briefRe_.assign(size_t(fftSize_), 0.0);
    briefIm_.assign(size_t(fftSize_), 0.0);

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
        ch.cutRe.assign(size_t(fftSize_), 0.0);
        ch.cutIm.assign(size_t(fftSize_), 0.0);
        ch.midRe.assign(size_t(fftSize_), 0.0);
        ch.midIm.assign(size_t(fftSize_), 0.0);
        ch.midBriefRe.assign(size_t(bins_), 0.0);
        ch.midBriefIm.assign(size_t(bins_), 0.0);
        ch.midOutRe.assign(size_t(bins_), 0.0);
        ch.midOutIm.assign(size_t(bins_), 0.0);
        ch.outRe.assign(size_t(fftSize_), 0.0);
        ch.outIm.assign(size_t(fftSize_), 0.0);
        ch.power.assign(size_t(bins_), 0.0);
        ch.steady.assign(size_t(bins_), 0.0);
        ch.accum.assign(size_t(outSize), 0.0f);
        ch.peaks.reserve(size_t(bins_));
        ch.prevPeaks.reserve(size_t(bins_));
    }
    norm_.assign(size_t(outSize), 0.0f);
    segments_.assign(64, Segment{});
    envelope_.assign(size_t(bins_), 0.0);
    prefix_.assign(size_t(bins_ + 1), 0.0);
    // The formant correction is worked out on the even bins, its real
    // transforms of fftSize / 2 points as complex ones of half that.
    const int cepstrumSize = fftSize_ / 2;
    cepstrumFft_.prepare(cepstrumSize);
    cepstrumRe_.assign(size_t(cepstrumSize), 0.0);
    cepstrumIm_.assign(size_t(cepstrumSize / 2 + 1), 0.0);
    // Steps of about 0.7 ms at the shifter's block of 0.1 s.
    onsetStep_ = std::max(8, block_ / 150);
    onsets_.reserve(kMostOnsets);
    offsets_.reserve(kMostOnsets);
    for (int b = 0; b < kFluxBands; ++b)
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadBandPass, kLowestBand * std::exp2(b), 0.0, kBandQ, double(block_),
                             bands_[size_t(b)].coeffs);
    reset();
}

void StretchEngine::reset()
{
    for (Channel& ch : ch_) {
        std::fill(ch.input.begin(), ch.input.end(), 0.0f);
        std::fill(ch.accum.begin(), ch.accum.end(), 0.0f);
        ch.peaks.clear();
        ch.prevPeaks.clear();
        std::fill(ch.steady.begin(), ch.steady.end(), 0.0);
        ch.last = 0.0f;
        ch.fresh = true;
        ch.moving = 0;
    }
    std::fill(norm_.begin(), norm_.end(), 0.0f);
    segmentHead_ = 0;
    segmentCount_ = 0;
    inCount_ = 0;
    outCount_ = 0;
    nextFrame_ = 0;
    lastCentreIn_ = 0;
    lastNormal_ = 0;
    lastShift_ = 0;
    frame_ = Frame{};
    stepFill_ = 0;
    stepEnergy_ = 0.0;
    stepSlope_ = 0.0;
    energyHistory_.fill(0.0);
    slopeHistory_.fill(0.0);
    historyAt_ = 0;
    for (zdpdsp::Biquad& band : bands_)
        band.reset();
    bandEnergy_.fill(0.0);
    forgetBands();
    onsets_.clear();
    offsets_.clear();
    silent_ = true;
    loudHistory_.fill(0.0);
    loudAt_ = 0;
    loudest_ = 0.0;
    placedOnset_ = -1;
    lock_ = Lock::None;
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
    findOnsets(n);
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
            startFrame(end);
        }
        const bool due = frame_.centreOut + frame_.shift - half_ < end;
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

void StretchEngine::startFrame(int64_t end)
{
    frame_.centreOut = nextFrame_ * interval_;
    const int64_t normal = int64_t(std::floor(mapOut(frame_.centreOut - outputLatency()) + 0.5)) - inputLatency();
    const int64_t step = nextFrame_ == 0 ? interval_ : std::max<int64_t>(1, normal - lastNormal_);
    // Written no earlier than the first slot not yet emitted.
    placeFrame(normal, step, end - (frame_.centreOut - half_));
    frame_.hop = nextFrame_ == 0 ? interval_ : frame_.centreIn - lastCentreIn_;
    frame_.advance = interval_ + frame_.shift - lastShift_;
    frame_.transpose = transpose_;
    frame_.formant = formant_;
    frame_.fundamental = fundamental_;
    frame_.stage = 0;
    frame_.active = true;
    lastCentreIn_ = frame_.centreIn;
    lastNormal_ = normal;
    lastShift_ = frame_.shift;
    ++nextFrame_;
    // The first frames reach back before output 0, which is never emitted
    // and so never cleared: those slots stay empty.
    const int64_t start = frame_.centreOut + frame_.shift - half_;
    for (int m = std::max(firstEmitted(start), frame_.outFrom); m < frame_.outCut; ++m)
        norm_[size_t((start + m) & outMask_)] += float(window_[size_t(m)] * window_[size_t(m)]);
}

double StretchEngine::placeOf(int64_t in) const
{
    // The map rises with the output; halving the span between the last
    // frame's centre and this one's finds the output it puts `in` at.
    double lo = double(frame_.centreOut - interval_), hi = double(frame_.centreOut);
    for (int i = 0; i < 24; ++i) {
        const double mid = 0.5 * (lo + hi);
        (mapOut(int64_t(std::floor(mid)) - outputLatency()) - inputLatency() < double(in) ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

void StretchEngine::placeFrame(int64_t normal, int64_t step, int64_t earliest)
{
    while (!onsets_.empty() && onsets_.front().at < normal - block_)
        onsets_.erase(onsets_.begin());
    while (!offsets_.empty() && offsets_.front() < normal - block_)
        offsets_.erase(offsets_.begin());
    const double stretch = double(interval_) / double(step);
    int64_t centre = normal;
    frame_.shift = 0;
    frame_.onset = false;
    bool placing = false;
    if (nextFrame_ > 0) {
        // The loudest onset the map passed since the last frame.
        Onset* passed = nullptr;
        for (Onset& o : onsets_)
            if (o.at > placedOnset_ && o.at > lastNormal_ && o.at <= normal && (!passed || o.energy > passed->energy))
                passed = &o;
        placing = passed != nullptr;
        if (passed && !passed->quiet)
            passed->quiet = quietBefore(passed->at);
        if (passed) {
            // This frame places it where the map does, one to one around
            // it: compressing, it reads from nearer the onset and its
            // successors follow one to one; stretching, it is written
            // earlier, as far as the output not yet emitted allows.
            const int64_t t = passed->at;
            const double gap = double(frame_.centreOut) - placeOf(t);
            if (stretch > 1.0)
                frame_.shift = std::max(earliest, int64_t(std::lround(double(normal - t) - gap)));
            else
                centre = t + int64_t(std::lround(gap));
            frame_.onset = true;
            placedOnset_ = t;
            lock_ = stretch > 1.0 ? Lock::Stretched : Lock::OneToOne;
        }
        if (!frame_.onset && lock_ == Lock::Stretched) {
            // Later frames still holding the onset restart their phases
            // too, so that no phase advance smears it ahead of its place.
            frame_.onset = normal - placedOnset_ < half_;
            if (!frame_.onset)
                lock_ = Lock::None;
        }
        // Compressing, frames held one to one behind the map lay the sound
        // out late; with the next onset's place within this frame's reach
        // and no end of a sound before it, that sound's tail would land in
        // the onset's lead-in (a word's end in the pause before the next
        // word over a drone): the frame rejoins the map at once. Where a
        // sound ends first, the cut at its end keeps its tail in place.
        // With the formant stage on, frames start at every onset they reach
        // back over; there the jump lifted a voice 6.7 dB above its input's
        // peak (Formant +12 with Keep Formants, -3 st).
        if (!frame_.onset && (lock_ == Lock::OneToOne || lock_ == Lock::Rejoining) &&
            std::fabs(formant_ - 1.0) <= 1e-9 && nextOnsetWithin(normal, stretch))
            lock_ = Lock::None;
        if (!frame_.onset && lock_ == Lock::OneToOne) {
            centre = lastCentreIn_ + interval_;
            if (centre - placedOnset_ >= half_)
                lock_ = Lock::Rejoining;
        }
        if (!frame_.onset && lock_ == Lock::Rejoining) {
            // Half a step more or less per frame until the map is reached.
            const int64_t gap = normal - (lastCentreIn_ + step);
            centre = lastCentreIn_ + step + std::clamp(gap, -step / 2, step / 2);
            if (centre == normal)
                lock_ = Lock::None;
        }
        // Never ahead of the input, never back past the last frame.
        centre = std::max(std::min(centre, normal), lastCentreIn_ + 1);
    }
    frame_.centreIn = centre;

    // Stretching, the frame that placed the onset wrote the hit; a later
    // frame still holding it would write it again at its own, later place,
    // so it starts after the hit. A frame reaching back over the end of a
    // sound, or over an onset out of silence, starts there: no phase advance
    // carries the sound into the silence or the onset ahead of its place.
    // Compressing, the output starts where the map puts that point.
    const double scale = lock_ == Lock::OneToOne ? 1.0 : std::min(stretch, 1.0);
    frame_.inFrom = 0;
    frame_.outFrom = 0;
    frame_.quiet = false;
    const auto startAt = [&](int64_t at, double outScale) {
        if (at <= centre - half_ || at > centre)
            return;
        const int64_t d = at - centre;
        frame_.inFrom = std::max(frame_.inFrom, half_ + int(d));
        frame_.outFrom = std::max(frame_.outFrom, half_ + int(std::floor(outScale * double(d))));
    };
    if (lock_ == Lock::Stretched && !placing)
        startAt(placedOnset_ + onsetStep_, 1.0);
    // The frame placing an onset writes all of the sound it starts.
    for (const int64_t o : offsets_)
        if (!placing || o <= placedOnset_)
            startAt(o, scale);
    // With the formant stage on, one reaching back over any onset starts
    // there: its correction follows the envelope after the onset, which
    // would reshape the sound before it (a noise floor ahead of a word rose
    // 13 dB, up to the word), and the frames cut at the onset carry it.
    const bool shaping = std::fabs(formant_ - 1.0) > 1e-9;
    for (const Onset& o : onsets_)
        if (o.quiet && o.at <= centre) {
            startAt(o.at, scale);
            frame_.quiet = frame_.quiet || o.at > lastCentreIn_;
        } else if (shaping && o.at <= centre) {
            startAt(o.at, scale);
        }

    // The first onset or end of a sound ahead ends the frame; its output
    // stops there too, or where the stretch puts it if that comes first.
    int64_t onsetAhead = centre + half_, behind = centre - half_;
    for (const Onset& o : onsets_)
        if (o.at > centre) {
            onsetAhead = o.at;
            break;
        } else {
            behind = std::max(behind, o.at);
        }
    int64_t ahead = onsetAhead;
    for (const int64_t o : offsets_)
        if (o > centre) {
            ahead = std::min(ahead, o);
            break;
        } else {
            behind = std::max(behind, o);
        }
    frame_.inCut = block_;
    frame_.outCut = block_;
    frame_.fade = 0;
    if (ahead < centre + half_) {
        const int64_t d = ahead - centre;
        frame_.inCut = half_ + int(d);
        frame_.outCut = half_ + int(std::ceil(scale * double(d)));
        // Cut at an onset, the sound fades out, but not back over a sound's
        // start or end in the frame; at a sound's end nothing follows to
        // step to.
        if (ahead == onsetAhead)
            frame_.fade =
                int(std::min<int64_t>({block_ / kCutFadeShare, ahead - behind, int64_t(frame_.inCut - frame_.inFrom)}));
    }
    // Compressing, a frame held behind the map lays its sound out late:
    // none of it lands past the place the map gives the sound's end (one
    // within the map's window, which every host block size has seen).
    if (stretch < 1.0 && centre < normal)
        for (const int64_t o : offsets_)
            if (o > centre && o < normal + half_) {
                const double at = std::ceil(stretch * double(o - normal));
                if (at < double(frame_.outCut - half_))
                    frame_.outCut = half_ + int(std::max(at, 0.0));
                break;
            }
}

bool StretchEngine::nextOnsetWithin(int64_t normal, double stretch) const
{
    for (const Onset& o : onsets_) {
        if (o.at <= normal)
            continue;
        for (const int64_t end : offsets_)
            if (end > lastCentreIn_ && end < o.at)
                return false;
        return stretch * double(o.at - normal) < double(half_);
    }
    return false;
}

bool StretchEngine::quietBefore(int64_t at) const
{
    // 10 ms either side at the shifter's block of 0.1 s.
    const int64_t span = block_ / 10;
    double before = 0.0, after = 0.0;
    for (const Channel& ch : ch_)
        for (int64_t i = 0; i < span; ++i) {
            const double b = ch.input[size_t((at - span + i) & inMask_)];
            const double a = ch.input[size_t((at + i) & inMask_)];
            before += b * b;
            after += a * a;
        }
    return before <= kQuietOnset * after;
}

void StretchEngine::findOnsets(int n)
{
    for (int64_t i = inCount_ - n; i < inCount_; ++i) {
        double sum = 0.0;
        for (Channel& ch : ch_) {
            const float x = ch.input[size_t(i & inMask_)];
            const double d = double(x) - double(ch.last);
            ch.last = x;
            stepEnergy_ += double(x) * x;
            stepSlope_ += d * d;
            sum += x;
        }
        for (int b = 0; b < kFluxBands; ++b) {
            const double y = bands_[size_t(b)].processDouble(sum);
            bandEnergy_[size_t(b)] += y * y;
        }
        if (++stepFill_ == onsetStep_)
            endOnsetStep(i + 1);
    }
}

void StretchEngine::endOnsetStep(int64_t end)
{
    double energy = 0.0, slope = 0.0;
    for (int h = 0; h < kOnsetHistory; ++h) {
        energy = std::max(energy, energyHistory_[size_t(h)]);
        slope = std::max(slope, slopeHistory_[size_t(h)]);
    }
    const double floor = kOnsetFloor * onsetStep_;
    const auto power = [&](int64_t i) {
        double p = 0.0;
        for (const Channel& ch : ch_)
            p += double(ch.input[size_t(i & inMask_)]) * ch.input[size_t(i & inMask_)];
        return p;
    };
    const int64_t from = std::max<int64_t>(0, end - 2 * onsetStep_);
    // Silence is measured against the loudest step of the last quarter
    // second, so a sound's end is found above a noise floor too.
    double loud = energy;
    for (const double e : loudHistory_)
        loud = std::max(loud, e);
    const double below = std::max(floor, kSilence * loud);
    const bool silent = stepEnergy_ <= below;
    if (silent && !silent_) {
        // The sound ends after its last sample above the silence.
        const double least = below / onsetStep_;
        int64_t at = from;
        for (int64_t i = end - 1; i >= from; --i)
            if (power(i) > least) {
                at = i + 1;
                break;
            }
        if (offsets_.size() == kMostOnsets)
            offsets_.erase(offsets_.begin());
        offsets_.push_back(at);
    }
    const bool jump = stepEnergy_ > kOnsetRise * energy + floor || stepSlope_ > kOnsetRise * slope + floor;
    const bool flux = bandFlux() > kFluxRise;
    if ((jump || flux) && !silent) {
        // The first sample of this step or the last whose power stands out
        // from the steps before and reaches -20 dB of the loudest; a rise
        // in the bands alone, from the last step on, as the band-passes
        // are slow to rise and the energy tells nothing.
        double loudest = 0.0;
        for (int64_t i = from; i < end; ++i)
            loudest = std::max(loudest, power(i));
        const double threshold = std::max(kOnsetRise * energy / onsetStep_, 0.01 * loudest);
        int64_t at = jump ? end - 1 : from;
        for (int64_t i = from; jump && i < end; ++i)
            if (power(i) >= threshold) {
                at = i;
                break;
            }
        // An onset that started late in the last step is found again here.
        if (!onsets_.empty() && at <= onsets_.back().at + 2 * onsetStep_) {
            onsets_.back().energy = std::max(onsets_.back().energy, stepEnergy_);
        } else {
            if (onsets_.size() == kMostOnsets)
                onsets_.erase(onsets_.begin());
            onsets_.push_back({at, stepEnergy_, silent_});
        }
    }
    // Whatever came before a silence does not hide the sound after it.
    if (silent) {
        for (int h = 0; h < kOnsetHistory; ++h) {
            energyHistory_[size_t(h)] = 0.0;
            slopeHistory_[size_t(h)] = 0.0;
        }
        forgetBands();
    }
    silent_ = silent;
    energyHistory_[size_t(historyAt_)] = stepEnergy_;
    slopeHistory_[size_t(historyAt_)] = stepSlope_;
    historyAt_ = (historyAt_ + 1) % kOnsetHistory;
    loudest_ = std::max(loudest_, stepEnergy_);
    if (historyAt_ == 0) {
        loudHistory_[size_t(loudAt_)] = loudest_;
        loudAt_ = (loudAt_ + 1) % int(loudHistory_.size());
        loudest_ = 0.0;
    }
    stepEnergy_ = 0.0;
    stepSlope_ = 0.0;
    stepFill_ = 0;
}

double StretchEngine::bandFlux()
{
    const double floor = 10.0 * std::log10(kOnsetFloor * onsetStep_);
    double flux = 0.0, mean = 0.0;
    for (int h = 0; h < kOnsetHistory; ++h)
        mean += fluxHistory_[size_t(h)];
    mean /= double(kOnsetHistory);
    for (int b = 0; b < kFluxBands; ++b) {
        std::array<double, kOnsetHistory>& history = bandHistory_[size_t(b)];
        const double level = std::max(floor, 10.0 * std::log10(bandEnergy_[size_t(b)] + 1e-300));
        const double before = *std::max_element(history.begin(), history.end());
        flux += std::max(0.0, level - before);
        history[size_t(historyAt_)] = level;
        bandEnergy_[size_t(b)] = 0.0;
    }
    fluxHistory_[size_t(historyAt_)] = flux;
    return flux - kFluxSpread * mean;
}

void StretchEngine::forgetBands()
{
    const double floor = 10.0 * std::log10(kOnsetFloor * onsetStep_);
    for (std::array<double, kOnsetHistory>& history : bandHistory_)
        history.fill(floor);
    fluxHistory_.fill(0.0);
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
    const int mask = fftSize_ - 1;
    const auto load = [&](std::vector<double>& to, int64_t centre, int from, int cut, const std::vector<double>& w) {
        // In runs that neither the input ring nor the frame wraps within.
        const int64_t start = centre - half_;
        const auto ring = int64_t(ch.input.size());
        for (int m = from; m < cut;) {
            const int64_t at = (start + m) & inMask_;
            const int to0 = (m - half_) & mask;
            const int run = int(std::min<int64_t>({cut - m, ring - at, fftSize_ - to0}));
            const float* x = ch.input.data() + at;
            double* y = to.data() + to0;
            const double* v = w.data() + m;
            for (int i = 0; i < run; ++i)
                y[i] = double(x[i]) * v[i];
            m += run;
        }
        // Zeros from the cut round to the start: one run, wrapped at most once.
        const int gap = fftSize_ - std::max(0, cut - from);
        const int gapAt = (cut - half_) & mask;
        const int first = std::min(gap, fftSize_ - gapAt);
        std::fill_n(to.begin() + gapAt, first, 0.0);
        std::fill_n(to.begin(), gap - first, 0.0);
    };
    // Two real frames share one transform, the first loaded into re and the
    // second into im; their half spectra are parted by symmetry, the first
    // left in re and im, the second put in otherRe and otherIm.
    const auto transformTwo = [&](std::vector<double>& re, std::vector<double>& im, std::vector<double>& otherRe,
                                  std::vector<double>& otherIm) {
        fft_.transform(re.data(), im.data(), false);
        for (int k = 0; k < bins_; ++k) {
            const size_t a = size_t(k), b = size_t((fftSize_ - k) & mask);
            const double zr = re[a], zi = im[a], nr = re[b], ni = im[b];
            re[a] = 0.5 * (zr + nr);
            im[a] = 0.5 * (zi - ni);
            otherRe[a] = 0.5 * (zi + ni);
            otherIm[a] = 0.5 * (nr - zr);
        }
    };
    // Bins above the crossover from the brief window, through a crossfade
    // an octave wide.
    const int from = crossover_ / 2;
    const auto share = [&](int b) {
        return b < from ? 0.0 : std::min(1.0, double(b - from) / double(crossover_ - from));
    };
    const auto blend = [&](std::vector<double>& re, std::vector<double>& im) {
        for (int b = from; b < bins_; ++b) {
            const double t = share(b);
            re[size_t(b)] += t * (briefRe_[size_t(b)] - re[size_t(b)]);
            im[size_t(b)] += t * (briefIm_[size_t(b)] - im[size_t(b)]);
        }
    };
    // While partials move, in a whole frame on the regular grid, away from
    // onsets and the formant stage, the bins above the crossover come from the
    // brief window. Elsewhere the frames' brief windows would not add to one,
    // and a steady tone keeps the long window's lower leakage between its
    // partials. A frame whose hop differs from the interval (stretching, by
    // less than 5/3: an octave up partials keep their level without it, and it
    // costs a transform per frame) also writes the bins above the crossover
    // from a spectrum midway, half an interval back, both through the window of
    // one interval: a frame holds the input around its centre at its own pace,
    // so frames read a hop apart and written an interval apart disagree on a
    // moving partial away from their midpoint, by less the nearer they lie
    // (compressing an octave down, they cancel a partial at 2 kHz under a
    // vibrato of +-80 cents at 5.5 Hz by 4 dB; stretching a fifth up, a
    // violin's partials dip where they beat). Its hop is measured in two
    // halves, through midway: a partial moving fast in Hz changes its mean
    // frequency over a long hop by more than the phase advance can tell apart
    // (48000 / hop Hz at 48 kHz). Midway lies within a block of the frame,
    // which the input ring still holds.
    const bool cut = frame_.inFrom > 0 || frame_.inCut < block_;
    ch.brief = ch.moving > 0 && !cut && !frame_.onset && lock_ == Lock::None && frame_.shift == 0 &&
               std::fabs(frame_.formant - 1.0) <= 1e-9;
    ch.midway = ch.brief && frame_.hop != interval_ && 5 * frame_.hop > 3 * interval_ && frame_.hop <= block_ &&
                frame_.advance == interval_;
    const std::vector<double>& brief = ch.midway ? halfBrief_ : brief_;
    // A cut frame's phases still come from the whole window: the cut one's
    // are skewed by its lopsided shape, and its partials must line up with
    // the neighbouring frames'.
    load(ch.re, frame_.centreIn, 0, block_, window_);
    if (cut) {
        load(ch.im, frame_.centreIn, frame_.inFrom, frame_.inCut, window_);
        fadeCut(ch.im);
        transformTwo(ch.re, ch.im, ch.cutRe, ch.cutIm);
    } else if (ch.brief) {
        load(ch.im, frame_.centreIn, 0, block_, brief);
        transformTwo(ch.re, ch.im, briefRe_, briefIm_);
        blend(ch.re, ch.im);
    } else {
        realFft_.forward(ch.re.data(), ch.re.data(), ch.im.data());
    }
    if (ch.midway) {
        const int64_t midway = frame_.centreIn - frame_.hop / 2;
        load(ch.midRe, midway, 0, block_, window_);
        load(ch.midIm, midway, 0, block_, halfBrief_);
        transformTwo(ch.midRe, ch.midIm, briefRe_, briefIm_);
        // What the midway frame writes: the brief window's share of the
        // crossfade, so that with this frame's it adds to one.
        for (int b = 0; b < bins_; ++b) {
            ch.midBriefRe[size_t(b)] = share(b) * briefRe_[size_t(b)];
            ch.midBriefIm[size_t(b)] = share(b) * briefIm_[size_t(b)];
        }
        blend(ch.midRe, ch.midIm);
    }
    for (int b = 0; b < bins_; ++b)
        ch.power[size_t(b)] = ch.re[size_t(b)] * ch.re[size_t(b)] + ch.im[size_t(b)] * ch.im[size_t(b)];
}

void StretchEngine::fadeCut(std::vector<double>& frame) const
{
    // A sound cut off in full at an onset ahead steps at the cut: its
    // spectrum spreads over every bin, and the regions moved with other
    // peaks carry the step ahead of the onset (a drone under a word, cut
    // where the word starts, left it 20 dB under the word). Faded out
    // over the last few milliseconds, the cut leaves no step.
    const int mask = fftSize_ - 1;
    const int fade = frame_.fade;
    for (int j = 1; j <= fade; ++j)
        frame[size_t((frame_.inCut - j - half_) & mask)] *=
            0.5 - 0.5 * std::cos(std::numbers::pi * double(j) / double(fade + 1));
}

void StretchEngine::synthesise(Channel& ch)
{
    const bool formants = std::fabs(frame_.formant - 1.0) > 1e-9;
    // Around an onset the frames keep their steady partials' phases, which
    // the input's need not match.
    const bool identity = frame_.hop == interval_ && frame_.advance == interval_ && frame_.transpose == 1.0 &&
                          !formants && lock_ == Lock::None;
    // Out of silence nothing is steady: the onset restarts every phase.
    if (frame_.quiet)
        std::fill(ch.steady.begin(), ch.steady.end(), 0.0);
    remap(ch, identity);
    if (formants)
        shapeFormants(ch);

    // Both frames' spectra are those of real signals: the midway frame's
    // rides in the imaginary part of the one inverse transform; a frame
    // alone takes the real inverse.
    if (ch.midway) {
        const int nyquist = bins_ - 1;
        for (int b = 1; b < nyquist; ++b) {
            const double r1 = ch.outRe[size_t(b)], i1 = ch.outIm[size_t(b)];
            const double r2 = ch.midOutRe[size_t(b)], i2 = ch.midOutIm[size_t(b)];
            ch.outRe[size_t(b)] = r1 - i2;
            ch.outIm[size_t(b)] = i1 + r2;
            ch.outRe[size_t(fftSize_ - b)] = r1 + i2;
            ch.outIm[size_t(fftSize_ - b)] = r2 - i1;
        }
        ch.outIm[0] = ch.midOutRe[0];
        ch.outIm[size_t(nyquist)] = ch.midOutRe[size_t(nyquist)];
        fft_.transform(ch.outRe.data(), ch.outIm.data(), true);
    } else {
        realFft_.inverse(ch.outRe.data(), ch.outIm.data(), ch.outRe.data());
    }
    // Next to a cut a frame may be the only one writing, where the
    // overlap-add divides by a small window; a corrected frame may spread
    // into its window's tails. Every frame is held to its input's peak.
    boundPeak(ch, ch.outRe, frame_.centreIn, frame_.inCut, 0, frame_.outCut);
    const int64_t start = frame_.centreOut + frame_.shift - half_;
    const int mask = fftSize_ - 1;
    const double scale = 1.0 / double(fftSize_);
    for (int m = std::max(firstEmitted(start), frame_.outFrom); m < frame_.outCut; ++m)
        ch.accum[size_t((start + m) & outMask_)] +=
            float(ch.outRe[size_t((m - half_) & mask)] * window_[size_t(m)] * scale);
    if (ch.midway) {
        // Written half an interval back, where the window of one interval
        // reaches; the frame's own summed window already counts it.
        const int from = half_ - interval_ / 2;
        const int64_t midStart = start - interval_ / 2;
        boundPeak(ch, ch.outIm, frame_.centreIn - frame_.hop / 2, block_, from, from + interval_);
        for (int m = std::max(firstEmitted(midStart), from); m < from + interval_; ++m)
            ch.accum[size_t((midStart + m) & outMask_)] +=
                float(ch.outIm[size_t((m - half_) & mask)] * window_[size_t(m)] * scale);
    }

    ch.prevPeaks.swap(ch.peaks);
    if (!frame_.onset && frame_.inFrom == 0)
        keepSteady(ch);
    ch.fresh = false;
}

void StretchEngine::keepSteady(Channel& ch)
{
    if (frame_.inCut == block_) {
        ch.steady.swap(ch.power);
        return;
    }
    // A frame stopped at an onset ahead holds the sound just before it:
    // what the onset's frame must rise above. The part before the cut,
    // scaled to a whole window (it holds at least half the window's
    // energy, the cut lying past the centre), stands for it; the last
    // whole frame may be a word or a note ago.
    double kept = 0.0, whole = 0.0;
    for (int m = 0; m < block_; ++m) {
        const double w = window_[size_t(m)] * window_[size_t(m)];
        whole += w;
        kept += m < frame_.inCut ? w : 0.0;
    }
    const double scale = whole / kept;
    for (int b = 0; b < bins_; ++b)
        ch.steady[size_t(b)] =
            scale * (ch.cutRe[size_t(b)] * ch.cutRe[size_t(b)] + ch.cutIm[size_t(b)] * ch.cutIm[size_t(b)]);
}

void StretchEngine::remap(Channel& ch, bool identity)
{
    // Bins 0 .. Nyquist are synthesised; the transform back fills the rest.
    std::fill_n(ch.outRe.begin(), bins_, 0.0);
    std::fill_n(ch.outIm.begin(), bins_, 0.0);
    const std::vector<double>& p = ch.power;
    double loudest = 0.0;
    for (int b = 0; b < bins_; ++b)
        loudest = std::max(loudest, p[size_t(b)]);
    const double floor = std::max(loudest * kPeakFloor, 1e-30);
    ch.peaks.clear();
    int loudestBin = 0;
    // A peak tops the bins within a main lobe's half width, the brief
    // window's above the crossover when it was used (ties go to the lower
    // bin); a local maximum is checked first, as most bins are not.
    const int reach = (2 * fftSize_ + block_ - 1) / block_;
    const int briefSpan = ch.midway ? interval_ : 2 * interval_;
    const int briefReach = (2 * fftSize_ + briefSpan - 1) / briefSpan;
    for (int b = 1; b < bins_ - 1; ++b) {
        bool top = p[size_t(b)] > floor && p[size_t(b)] > p[size_t(b - 1)] && p[size_t(b)] >= p[size_t(b + 1)];
        const int lobe = ch.brief && b >= crossover_ ? briefReach : reach;
        for (int j = 1; top && j <= lobe; ++j)
            top =
                (b - j < 0 || p[size_t(b)] > p[size_t(b - j)]) && (b + j >= bins_ || p[size_t(b)] >= p[size_t(b + j)]);
        if (top)
            ch.peaks.push_back(peakAt(ch.re, ch.im, b, ch.brief));
        if (p[size_t(b)] > p[size_t(loudestBin)])
            loudestBin = b;
    }
    // A flat spectrum (a click) has no strict maximum: its loudest bin leads.
    if (ch.peaks.empty() && loudest > 0.0)
        ch.peaks.push_back(peakAt(ch.re, ch.im, loudestBin, ch.brief));

    // What is synthesised: the cut spectrum when the frame is cut.
    const bool cut = frame_.inFrom > 0 || frame_.inCut < block_;
    const std::vector<double>& fromRe = cut ? ch.cutRe : ch.re;
    const std::vector<double>& fromIm = cut ? ch.cutIm : ch.im;
    if (identity) {
        for (int b = 0; b < bins_; ++b) {
            ch.outRe[size_t(b)] = fromRe[size_t(b)];
            ch.outIm[size_t(b)] = fromIm[size_t(b)];
        }
        for (Peak& peak : ch.peaks)
            peak.synth = peak.phase;
        return;
    }

    const double q = frame_.transpose;
    const double hop = double(frame_.hop);
    const double advance = double(frame_.advance);
    const double toOmega = kTwoPi / double(fftSize_);
    if (ch.midway) {
        std::fill(ch.midOutRe.begin(), ch.midOutRe.end(), 0.0);
        std::fill(ch.midOutIm.begin(), ch.midOutIm.end(), 0.0);
    }
    size_t match = 0;
    int low = 0;
    bool moved = false;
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

        // The last frame's peak nearest in frequency is the same partial if
        // it lies within a partial's likely move over the hop. Its phase and
        // this one's, each the partial's phase at its frame's centre, give
        // the mean frequency over the hop, unwrapped against the mean of the
        // two interpolated frequencies (exact for a steady partial, and for
        // one moving at a constant rate).
        while (match + 1 < ch.prevPeaks.size() &&
               std::fabs(ch.prevPeaks[match + 1].freq - peak.freq) <= std::fabs(ch.prevPeaks[match].freq - peak.freq))
            ++match;
        const Peak* before = nullptr;
        if (!ch.fresh && hop > 0.0 && match < ch.prevPeaks.size() &&
            std::fabs(ch.prevPeaks[match].freq - peak.freq) <= kMatchBins + kMatchShare * peak.freq)
            before = &ch.prevPeaks[match];
        double omega = peak.freq * toOmega;
        if (before && peak.freq > 0.5 * double(crossover_) && p[size_t(bin)] > kMovingFloor * loudest &&
            std::fabs(peak.freq - before->freq) * double(interval_) > kMovingBins * hop)
            moved = true;
        // The partial midway, and its mean frequency over the first half of
        // the hop, which carries it from the last frame to the midway one.
        Peak mid;
        double toMid = 0.0;
        const double second = double(frame_.hop / 2);
        if (ch.midway && (before || high > crossover_ / 2))
            mid = midwayPeak(ch, before ? 0.5 * (before->freq + peak.freq) : peak.freq,
                             bin >= crossover_ ? briefReach : reach);
        if (before) {
            // The advance over a span between two measurements of the
            // partial, unwrapped against the mean of their frequencies.
            const auto advance = [&](const Peak& from, const Peak& to, double span) {
                const double expected = 0.5 * (from.freq + to.freq) * toOmega * span;
                return expected + wrapPhase(to.phase - from.phase - expected);
            };
            if (ch.midway) {
                toMid = advance(*before, mid, hop - second);
                omega = (toMid + advance(mid, peak, second)) / hop;
                toMid /= hop - second;
            } else {
                omega = advance(*before, peak, hop) / hop;
            }
        }
        const int shift = int(std::nearbyint((q - 1.0) * omega / toOmega));

        const bool restart = ch.fresh || (frame_.onset && p[size_t(bin)] > kAttackRise * ch.steady[size_t(bin)]);
        peak.synth = !restart && before ? wrapPhase(before->synth + q * omega * advance) : peak.phase;

        const auto rotate = [&](const std::vector<double>& re, const std::vector<double>& im, std::vector<double>& toRe,
                                std::vector<double>& toIm, int from, double by) {
            const double c = std::cos(by);
            const double s = std::sin(by);
            // The bins whose move lands within the spectrum.
            const int first = std::max(from, -shift), last = std::min(high, bins_ - shift);
            for (int b = first; b < last; ++b) {
                toRe[size_t(b + shift)] += re[size_t(b)] * c - im[size_t(b)] * s;
                toIm[size_t(b + shift)] += re[size_t(b)] * s + im[size_t(b)] * c;
            }
        };
        rotate(fromRe, fromIm, ch.outRe, ch.outIm, low, peak.synth - peak.phase);
        if (ch.midway && high > crossover_ / 2) {
            // Half an interval after the last frame's centre; a partial
            // with no past is set back from this frame's phase.
            const double toMidOut = double(interval_ / 2);
            const double synth = !restart && before ? before->synth + q * toMid * toMidOut
                                                    : peak.synth - q * omega * (advance - toMidOut);
            rotate(ch.midBriefRe, ch.midBriefIm, ch.midOutRe, ch.midOutIm, std::max(low, crossover_ / 2),
                   synth - mid.phase);
        }
        low = high;
    }
    ch.moving = moved ? kMovingHold : std::max(0, ch.moving - 1);
}

StretchEngine::Peak StretchEngine::midwayPeak(const Channel& ch, double freq, int reach) const
{
    // The loudest bin of the midway spectrum within a main lobe of where
    // the partial should be.
    const int centre = std::clamp(int(std::lround(freq)), 1, bins_ - 2);
    int best = centre;
    double loudest = -1.0;
    for (int b = std::max(1, centre - reach); b <= std::min(bins_ - 2, centre + reach); ++b) {
        const double p = ch.midRe[size_t(b)] * ch.midRe[size_t(b)] + ch.midIm[size_t(b)] * ch.midIm[size_t(b)];
        if (p > loudest) {
            loudest = p;
            best = b;
        }
    }
    return peakAt(ch.midRe, ch.midIm, best, true);
}

StretchEngine::Peak StretchEngine::peakAt(const std::vector<double>& re, const std::vector<double>& im, int bin,
                                          bool brief) const
{
    // A parabola through the complex log spectrum at the bin and its two
    // neighbours: its real part's vertex is the frequency. A partial
    // gliding within the window bends the phase away from the vertex and
    // tilts it at the vertex by a multiple of half the argument of minus the
    // curvature; both come off, so the phase is the partial's at
    // the frame's centre whatever its glide, and a steady partial's stays
    // the bin's.
    Peak peak;
    peak.bin = bin;
    peak.freq = double(bin);
    peak.phase = std::atan2(im[size_t(bin)], re[size_t(bin)]);
    if (bin == 0 || bin + 1 >= bins_)
        return peak;
    const auto logAt = [&](int b) {
        const double power = re[size_t(b)] * re[size_t(b)] + im[size_t(b)] * im[size_t(b)];
        // At the bin itself the argument less the phase wraps to +0.
        const double arg = b == bin ? 0.0 : wrapPhase(std::atan2(im[size_t(b)], re[size_t(b)]) - peak.phase);
        return std::complex<double>(0.5 * std::log(std::max(power, kLeastEnvelope)), peak.phase + arg);
    };
    const std::complex<double> below = logAt(bin - 1), at = logAt(bin), above = logAt(bin + 1);
    const std::complex<double> slope = 0.5 * (above - below);
    const std::complex<double> curve = 0.5 * (above + below) - at;
    if (curve.real() >= 0.0)
        return peak;
    const double offset = std::clamp(-0.5 * slope.real() / curve.real(), -0.5, 0.5);
    peak.freq += offset;
    peak.phase = at.imag() + slope.imag() * offset + curve.imag() * offset * offset -
                 (brief && bin >= crossover_ ? kBriefTilt : kLongTilt) * 0.5 * std::arg(-curve);
    return peak;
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

void StretchEngine::boundPeak(const Channel& ch, std::vector<double>& frame, int64_t centreIn, int inCut, int outFrom,
                              int outCut) const
{
    // The overlap-add divides by the summed squared windows, which expects
    // each frame to fade with its window; what a frame spreads into a
    // window's low tails comes out magnified where few frames overlap (a
    // kick at Formant +12 rose 9 dB with no frame's windowed peak 1.5 times
    // its input's; a voice shifted -7 st, 7 dB next to a word's end). Each
    // sample is held within kMostPeakRise of the input frame's peak,
    // windowed as the input is, so the overlap-add peaks no higher than
    // that over the input around it.
    // Both loops run over contiguous stretches: the input ring wraps at most
    // once, and the frame at the window's middle.
    const int64_t start = centreIn - half_;
    float in = 0.0f;
    const auto peakOf = [&](size_t from, size_t count) {
        const float* x = ch.input.data() + from;
        for (size_t i = 0; i < count; ++i)
            in = std::fabs(x[i]) > in ? std::fabs(x[i]) : in;
    };
    const auto first = size_t(start & inMask_);
    const size_t reach = std::min(size_t(std::max(inCut, 0)), ch.input.size() - first);
    peakOf(first, reach);
    peakOf(0, size_t(std::max(inCut, 0)) - reach);
    const double most = kMostPeakRise * double(in) * double(fftSize_);
    // Window index m sits at m - half_, wrapped.
    const auto bound = [&](int from, int to, int shift) {
        for (int m = from; m < to; ++m) {
            double& v = frame[size_t(m + shift)];
            const double limit = most * window_[size_t(m)];
            v = std::clamp(v, -limit, limit);
        }
    };
    bound(outFrom, std::min(outCut, half_), fftSize_ - half_);
    bound(std::max(outFrom, half_), outCut, -half_);
}

void StretchEngine::realSpectrum()
{
    cepstrumFft_.forward(cepstrumRe_.data(), cepstrumRe_.data(), cepstrumIm_.data());
}

void StretchEngine::minimumPhaseGain(double q, double qf)
{
    const int size = int(cepstrumRe_.size());
    const int points = size / 2;
    const int step = fftSize_ / size;
    const double most = std::log(kMostFormantGain);
    for (int k = 0; k <= points; ++k) {
        const double b = double(k * step);
        const double want = sampleAt(envelope_, bins_, b / qf);
        const double have = sampleAt(envelope_, bins_, b / q);
        cepstrumRe_[size_t(k)] = std::clamp(0.5 * std::log(want / have), -most, most);
    }
    for (int k = 1; k < points; ++k)
        cepstrumRe_[size_t(size - k)] = cepstrumRe_[size_t(k)];
    // The real cepstrum (an even sequence's transform is its inverse's),
    // folded onto its positive quefrencies: the same magnitude with a causal
    // response, so a correction rings after what it shapes and never ahead
    // of it. A zero-phase gain spreads each hit both ways, and whatever
    // lands ahead of an onset is heard as pre-echo.
    realSpectrum();
    const double scale = 1.0 / double(size);
    for (int n = 0; n < size; ++n)
        cepstrumRe_[size_t(n)] *= (n == 0 || n == points ? 1.0 : n < points ? 2.0 : 0.0) * scale;
    realSpectrum();
    // The complex gain on the even bins.
    for (int k = 0; k <= points; ++k) {
        const double gain = std::exp(cepstrumRe_[size_t(k)]);
        const double phase = cepstrumIm_[size_t(k)];
        cepstrumRe_[size_t(k)] = gain * std::cos(phase);
        cepstrumIm_[size_t(k)] = gain * std::sin(phase);
    }
}

void StretchEngine::shapeFormants(Channel& ch)
{
    const int width = frame_.fundamental > 0.0
                          ? std::clamp(int(std::lround(frame_.fundamental * fftSize_)), 2, fftSize_ / 16)
                          : fftSize_ / 256;
    // The envelope of what the frame synthesises: only what comes before
    // the cut when it is cut.
    if (frame_.inCut < block_) {
        for (int b = 0; b < bins_; ++b)
            envelope_[size_t(b)] =
                ch.cutRe[size_t(b)] * ch.cutRe[size_t(b)] + ch.cutIm[size_t(b)] * ch.cutIm[size_t(b)];
        smoothPower(envelope_, width);
    } else {
        smoothPower(ch.power, width);
    }
    double loudest = 0.0;
    for (int b = 0; b < bins_; ++b)
        loudest = std::max(loudest, envelope_[size_t(b)]);
    const double floor = std::max(loudest * kEnvelopeFloor, kLeastEnvelope);
    for (int b = 0; b < bins_; ++b)
        envelope_[size_t(b)] = std::max(envelope_[size_t(b)], floor);

    minimumPhaseGain(frame_.transpose, frame_.transpose * frame_.formant);
    // An odd bin takes the geometric mean of its neighbours' gains: their
    // magnitudes' and their phases' means.
    const auto gainAt = [&](int b, double& gr, double& gi) {
        const size_t k = size_t(b / 2);
        if (b % 2 == 0) {
            gr = cepstrumRe_[k];
            gi = cepstrumIm_[k];
            return;
        }
        const double ar = cepstrumRe_[k], ai = cepstrumIm_[k];
        const double br = cepstrumRe_[k + 1], bi = cepstrumIm_[k + 1];
        const double a = std::sqrt(ar * ar + ai * ai), c = std::sqrt(br * br + bi * bi);
        // The sum of the two unit vectors, times a c.
        const double ur = ar * c + br * a, ui = ai * c + bi * a;
        const double u = std::sqrt(ur * ur + ui * ui);
        const double m = u > 0.0 ? std::sqrt(a * c) / u : 0.0;
        gr = ur * m;
        gi = ui * m;
    };
    double before = 0.0;
    double after = 0.0;
    for (int b = 0; b < bins_; ++b) {
        double gr = 0.0, gi = 0.0;
        gainAt(b, gr, gi);
        const double re = ch.outRe[size_t(b)];
        const double im = ch.outIm[size_t(b)];
        before += re * re + im * im;
        ch.outRe[size_t(b)] = re * gr - im * gi;
        ch.outIm[size_t(b)] = re * gi + im * gr;
        after += (re * re + im * im) * (gr * gr + gi * gi);
    }
    // Stretching the envelope by the formant factor spreads its power over
    // that many times the bins; a frame gains no more than that, whatever a
    // steep or near-empty envelope makes of single bins.
    const double most = std::max(1.0, frame_.formant) * before;
    if (after > most) {
        const double scale = std::sqrt(most / after);
        for (int b = 0; b < bins_; ++b) {
            ch.outRe[size_t(b)] *= scale;
            ch.outIm[size_t(b)] *= scale;
        }
    }
}

} // namespace zdps
