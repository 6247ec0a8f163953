// The sixteen sound models: set-up per hit (the only place with tanf, powf
// and exp), then per-sample sines, band-limited squares, xorshift noise,
// exponential envelopes and trapezoidal SVFs.
#include "DrumEngine.h"

#include <algorithm>
#include <cmath>

namespace drumsynth {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

// Per-sample factor that falls 60 dB over ms.
float fall60(double ms, double rate)
{
    // 6.907755 is ln(1000), so after ms of samples the envelope stands at 0.001: 100 ms at 48 kHz
    // is 4800 samples and a factor of about 0.99856. A time of zero or less gives 0, an envelope
    // gone after one sample.
    return ms <= 0.0 ? 0.0f : float(std::exp(-6.907755279 / (0.001 * ms * rate)));
}

// Per-sample factor of a time constant of ms.
float timeConstant(double ms, double rate)
{
    return ms <= 0.0 ? 0.0f : float(std::exp(-1.0 / (0.001 * ms * rate)));
}

// Rounds off the square's jump for one sample on either side of a phase wrap, with u the phase and
// dt its increment. It goes from 0 at u = 1 - dt up to 1 just before the wrap, then from -1 at u =
// 0 back to 0 at u = dt. A dt of 0 takes neither branch, so nothing divides by zero.
float squareBlep(float u, float dt)
{
    if (u < dt) {
        const float v = u / dt;
        return 2.0f * v - v * v - 1.0f;
    }
    if (u > 1.0f - dt) {
        const float v = (u - 1.0f) / dt;
        return v * v + 2.0f * v + 1.0f;
    }
    return 0.0f;
}

// The rising edge lies at phase 0 and the falling one at 0.5, which half moves to its own wrap. At
// phase 0 the sum is 1 - 1 = 0, the middle of the step. One subtraction wraps the phase because
// squareIncrement never exceeds 0.45.
float squareStep(SquareOsc& s)
{
    const float t = s.phase;
    float half = t + 0.5f;
    if (half >= 1.0f)
        half -= 1.0f;
    const float y = (t < 0.5f ? 1.0f : -1.0f) + squareBlep(t, s.inc) - squareBlep(half, s.inc);
    s.phase += s.inc;
    if (s.phase >= 1.0f)
        s.phase -= 1.0f;
    return y;
}

float squareIncrement(double hz, double rate)
{
    return float(std::clamp(hz / rate, 0.0, 0.45));
}

// f0 is the resting pitch in Hz before tuning, and depth sets how far above it the sweep starts: 1
// means twice f0. A band above 0.5 makes renderSwept take its click from the band-pass output
// instead of the high-pass.
struct SweptShape {
    float f0, depth, pitchMs, filterHz, filterQ, clickStart, clickMs, band;
};

constexpr float kMetalHz[6] = {304.4f, 205.3f, 369.6f, 522.7f, 540.0f, 800.0f};

} // namespace

// A xorshift generator, whose state must not be 0 because 0 maps to itself; trigger replaces a
// zero seed. The factor is 2^-31, which brings the signed state into -1..1, and float rounding can
// yield exactly 1.
float Voice::nextNoise()
{
    uint32_t x = noise;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise = x;
    return float(int32_t(x)) * 4.656612873077393e-10f;
}

float Voice::whiteNoise()
{
    return nextNoise() * noiseGain;
}

// Reads pitchEnv without advancing it, so that two sines in one sample share the same sweep; the
// caller applies pitchCoef once per sample. Models that leave depth at 0 get a steady pitch.
float Voice::sweptSine(int index)
{
    phase[index] += freq[index] * (1.0f + depth * pitchEnv) * invRate;
    phase[index] -= std::floor(phase[index]);
    return std::sin(float(kTwoPi) * phase[index]);
}

// Returns the model state to neutral before the switch, so each case sets only what it needs and
// nothing of the voice's last hit leaks in. The sample is kept as a bare pointer and must outlive
// the hit.
void Voice::trigger(int padIndex, const PadParams& params, float amp, double rate, uint32_t seed, uint32_t hitStamp,
                    const SampleData* sampleData)
{
    active = true;
    fading = false;
    pad = padIndex;
    choke = params.choke;
    model = std::clamp(int(params.sound), 0, kModelCount - 1);
    stamp = hitStamp;
    sampleRate = rate > 0.0 ? rate : 48000.0;
    invRate = float(1.0 / sampleRate);
    amplitude = amp;
    age = 0;
    fade = 1.0f;
    fadeStep = 0.0f;
    noise = seed != 0 ? seed : 0x9e3779b9u;
    // White noise spreads its power up to half the sample rate, so the same amplitude is thinner
    // at higher rates. The root makes up for it: 1.414 at 96 kHz.
    noiseGain = float(std::sqrt(sampleRate / 48000.0));
    phase[0] = phase[1] = 0.0f;
    freq[0] = freq[1] = 0.0f;
    for (SquareOsc& s : square)
        s = {};
    depth = pitchEnv = pitchCoef = 0.0f;
    body = 1.0f;
    bodyCoef = second = secondCoef = transient = transientCoef = 0.0f;
    mixA = mixB = mixC = 0.0f;
    ramp = 1.0f;
    rampStep = 0.0f;
    burstSpacing = nextBurst = burstIndex = 0;
    filterA = filterB = filterC = SvfCoef{};
    aIc1 = aIc2 = bIc1 = bIc2 = cIc1 = cIc2 = padIc1 = padIc2 = 0.0f;
    sample = nullptr;
    samplePos = sampleInc = 0.0;
    sampleNorm = samplePeak = 1.0f;
    sampleTone = 0.0f;

    const double sr = sampleRate;
    const double r = params.tune < -24.0f ? 0.25 : std::exp2(double(std::min(params.tune, 24.0f)) / 12.0);
    const float g = std::clamp(params.tone, 0.0f, 1.0f);
    const float m = std::clamp(params.snap, 0.0f, 1.0f);
    const ModelSpec& spec = modelSpec(model);
    // Geometric interpolation, so equal knob moves scale the time by equal factors: a range of 50
    // to 800 ms would give 200 ms at 0.5.
    const double T = double(spec.decayMinMs) * std::pow(double(spec.decayMaxMs) / double(spec.decayMinMs),
                                                        double(std::clamp(params.decay, 0.0f, 1.0f)));
    bodyCoef = fall60(T, sr);
    // After 2 T the main envelope is 120 dB down, and 400 ms are added: T = 200 ms at 48 kHz
    // allows 38400 samples. The sample model replaces this limit.
    maxAge = int32_t((2.0 * T + 400.0) * 0.001 * sr);
    pitchEnv = 1.0f;

    auto swept = [&](const SweptShape& s) {
        // Tuning moves only the sine; the click's filter keeps its cutoff.
        freq[0] = float(s.f0 * r);
        depth = s.depth;
        pitchCoef = timeConstant(s.pitchMs, sr);
        filterA.set(s.filterHz, s.filterQ, sr);
        transient = s.clickStart;
        transientCoef = timeConstant(s.clickMs, sr);
        mixC = s.band;
    };

    switch (model) {
    case 0:
        swept({48.0f, 0.5f + 5.5f * g, 14.0f - 7.0f * g, 2500.0f, 0.7f, 0.9f * m, 1.2f, 0.0f});
        break;
    case 1:
        // This depth starts the sweep g octaves above the resting pitch: g = 0.5 gives 0.414, six
        // semitones up.
        swept({43.654f, float(std::exp2(double(g)) - 1.0), 30.0f, 2500.0f, 0.7f, 0.5f * m, 1.0f, 0.0f});
        break;
    case 9:
        swept({110.0f, 0.35f + 0.9f * g, 22.0f, 1500.0f, 0.7f, 0.5f * m, 3.0f, 0.0f});
        break;
    case 10:
        swept({240.0f, 0.08f + 0.4f * g, 6.0f, 2200.0f, 1.5f, 0.7f * m, 5.0f, 1.0f});
        break;
    case 14:
        swept({180.0f, 1.0f + 15.0f * g, 10.0f, 2500.0f, 0.7f, 0.5f * m, 1.0f, 0.0f});
        break;
    case 2:
        freq[0] = float(185.0 * r);
        freq[1] = float(330.0 * r);
        depth = 0.25f;
        pitchCoef = timeConstant(10.0, sr);
        // The tones fade faster than the noise, though never in under 50 ms: T = 200 ms gives them
        // 90 ms and the noise the full 200.
        bodyCoef = fall60(std::max(0.45 * T, 50.0), sr);
        second = 1.0f;
        secondCoef = fall60(T, sr);
        transient = 1.4f * m;
        transientCoef = timeConstant(4.0, sr);
        filterA.set(1000.0f, 0.7f, sr);
        filterB.set(5000.0f + 9000.0f * g, 0.7f, sr);
        mixA = 1.0f - 0.45f * g;
        mixB = 0.35f + 0.75f * g;
        break;
    case 3:
        filterA.set(900.0f + 1600.0f * g, 1.6f, sr);
        filterB.set(400.0f, 0.7f, sr);
        burstSpacing = int32_t((11.0 - 5.0 * double(m)) * 0.001 * sr);
        // renderClap waits for an exact match with nextBurst. A spacing of 0 would match once at
        // sample 0 and never again, and the tail would not start.
        if (burstSpacing < 2)
            burstSpacing = 1;
        nextBurst = burstSpacing;
        transient = 1.0f;
        transientCoef = timeConstant(2.5, sr);
        secondCoef = fall60(T, sr);
        // renderClap takes its level from transient and second instead of body; second stays 0
        // until the last burst.
        body = 0.0f;
        break;
    case 4:
        freq[0] = float(480.0 * r);
        freq[1] = float(1720.0 * r);
        bodyCoef = fall60(0.7 * T, sr);
        second = 1.0f;
        secondCoef = fall60(T, sr);
        filterA.set(2500.0f, 0.7f, sr);
        filterB.set(250.0f, 0.7f, sr);
        transient = 0.8f * m;
        transientCoef = timeConstant(1.0, sr);
        mixA = 0.7f - 0.4f * g;
        mixB = 0.5f + 0.5f * g;
        break;
    case 5:
    case 6:
    case 7:
    case 8: {
        const double ride = model == 8 ? 1.12 : 1.0;
        for (int i = 0; i < 6; ++i) {
            square[i].inc = squareIncrement(double(kMetalHz[i]) * r * ride, sr);
            // Start phases drawn from the hit's noise keep the six squares from lining up. A noise
            // value of exactly 1 maps to phase 1 and is wrapped, as squareStep expects a phase
            // below 1.
            square[i].phase = (nextNoise() + 1.0f) * 0.5f;
            if (square[i].phase >= 1.0f)
                square[i].phase -= 1.0f;
        }
        // Ceiling for cutoffs that tone could push towards half the rate: at 22.05 kHz it is 9261
        // Hz, below the 11000 Hz model 5 asks for at full tone.
        const float a42 = float(0.42 * sr);
        if (model == 5) {
            filterA.set(std::min(7000.0f + 4000.0f * g, a42), 1.2f, sr);
            filterB.set(6000.0f, 0.7f, sr);
            mixA = 0.75f;
            mixB = 0.35f;
        } else if (model == 6) {
            filterA.set(std::min(6500.0f + 4000.0f * g, a42), 1.0f, sr);
            filterB.set(5500.0f, 0.7f, sr);
            mixA = 0.7f;
            mixB = 0.35f;
        } else if (model == 7) {
            filterA.set(3200.0f + 2500.0f * g, 0.9f, sr);
            filterC.set(std::min(8000.0f + 3000.0f * g, a42), 0.8f, sr);
            filterB.set(2500.0f, 0.7f, sr);
            mixA = 0.6f;
            mixB = 0.55f;
            mixC = 0.6f;
        } else {
            filterA.set(4500.0f + 3000.0f * g, 2.2f, sr);
            filterB.set(3000.0f, 0.7f, sr);
            mixA = 0.8f;
            mixB = 0.15f;
            mixC = 0.18f + 0.3f * m;
            freq[0] = float(1290.0 * r);
            freq[1] = float(1830.0 * r);
            second = 1.0f;
            secondCoef = fall60(0.6 * T, sr);
        }
        // Model 8 has already spent snap on mixC, the level of its two sines, so its noise gets no
        // transient.
        if (model != 8) {
            transient = m;
            transientCoef = timeConstant(3.0, sr);
        }
        break;
    }
    case 11:
        square[0].inc = squareIncrement(540.0 * r, sr);
        square[1].inc = squareIncrement(800.0 * r, sr);
        filterA.set(1100.0f + 1500.0f * g, 1.4f, sr);
        filterB.set(400.0f, 0.7f, sr);
        body = 0.45f;
        transient = 0.3f + 0.5f * m;
        transientCoef = timeConstant(6.0, sr);
        break;
    case 12:
        freq[0] = float(2450.0 * r);
        depth = 0.04f;
        pitchCoef = timeConstant(1.5, sr);
        // Tuned to the sine's resting pitch, so the noise rings on the same note.
        filterA.set(freq[0], 12.0f, sr);
        filterB.set(3000.0f, 0.7f, sr);
        transient = 0.4f * m;
        transientCoef = timeConstant(0.5, sr);
        mixA = 0.6f * g;
        break;
    case 13:
        filterA.set(3500.0f + 5000.0f * g, 0.7f, sr);
        filterB.set(float(std::min(14000.0, 0.42 * sr)), 0.7f, sr);
        ramp = 0.0f;
        // The attack lasts 12 ms at snap 0 and 1 ms at snap 1, or 576 and 48 samples at 48 kHz.
        rampStep = float(1.0 / std::max(1.0, (1.0 + 11.0 * (1.0 - double(m))) * 0.001 * sr));
        break;
    case kSampleModel: {
        const SampleData* s = sampleData;
        // renderSample uses its pointer unchecked, so a hit without usable data must end here,
        // inactive. The negated comparison also turns away a NaN rate.
        if (s == nullptr || s->samples.size() < 5 || !(s->sampleRate > 0.0)) {
            active = false;
            return;
        }
        sample = s;
        // Source samples per output sample: a 44.1 kHz recording at 48 kHz advances by 0.91875,
        // and by 1.8375 an octave up.
        sampleInc = r * s->sampleRate / sr;
        sampleNorm = 1.0f / std::max(s->peak, 1e-6f);
        samplePeak = std::max(s->peak, 1e-6f);
        if (params.decay >= 0.98f)
            bodyCoef = 1.0f;
        sampleTone = (g - 0.5f) * 2.0f;
        // Below the centre a low-pass closes from 20 kHz towards 500 Hz, passing about 3162 Hz
        // halfway. Above it the filter only splits at 2 kHz, for renderSample to boost the upper
        // part.
        if (sampleTone < -0.01f)
            filterA.set(float(20000.0 * std::pow(0.025, double(-sampleTone))), 0.6f, sr);
        else if (sampleTone > 0.01f)
            filterA.set(2000.0f, 0.6f, sr);
        // Snap is neutral at 0.3. Above, it adds up to 1.5 to the opening gain; below, it fades
        // the start in over up to 12 ms.
        if (m > 0.3f) {
            transient = (m - 0.3f) / 0.7f * 1.5f;
            transientCoef = timeConstant(4.0, sr);
        } else if (m < 0.3f) {
            ramp = 0.0f;
            rampStep = float(1.0 / std::max(1.0, sr * (0.3 - double(m)) / 0.3 * 12.0 * 0.001));
        }
        // Playing time at the current speed plus half a second: one second of audio at its own
        // pitch gives 72000 samples at 48 kHz.
        maxAge = int32_t(std::min(60.0 * sr, 0.5 * sr + double(s->samples.size()) / sampleInc));
        break;
    }
    default:
        break;
    }
}

// Kick, 808, Tom, Conga and Perc: a swept sine and a filtered noise click.
void Voice::renderSwept(float* out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const float s = sweptSine(0);
        pitchEnv *= pitchCoef;
        const SvfOut f = svfStep(filterA, aIc1, aIc2, whiteNoise());
        const float click = mixC > 0.5f ? 2.0f * f.band : f.high;
        out[i] = s * body + click * transient;
        body *= bodyCoef;
        transient *= transientCoef;
    }
}

void Voice::renderSnare(float* out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const float s1 = sweptSine(0);
        const float s2 = sweptSine(1);
        pitchEnv *= pitchCoef;
        const float hp = svfStep(filterA, aIc1, aIc2, whiteNoise()).high;
        const float n = svfStep(filterB, bIc1, bIc2, hp).low;
        out[i] = mixA * body * (0.6f * s1 + 0.4f * s2) + n * (transient + mixB * second);
        body *= bodyCoef;
        second *= secondCoef;
        transient *= transientCoef;
    }
}

// The attack set up by trigger and the three restarts here make four, one spacing apart; the last
// also starts the tail. age must equal the samples rendered before this call, or the restarts
// shift or get missed.
void Voice::renderClap(float* out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        if (burstIndex < 4 && age + i == nextBurst) {
            transient = 1.0f;
            nextBurst += burstSpacing;
            if (++burstIndex >= 3) {
                burstIndex = 4;
                second = 0.75f;
            }
        }
        const float band = svfStep(filterA, aIc1, aIc2, whiteNoise()).band;
        const float f = svfStep(filterB, bIc1, bIc2, band).high;
        out[i] = 2.0f * f * (transient + second);
        transient *= transientCoef;
        second *= secondCoef;
    }
}

void Voice::renderRim(float* out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const float s1 = sweptSine(0);
        const float s2 = sweptSine(1);
        const float click = svfStep(filterA, aIc1, aIc2, whiteNoise()).high * transient;
        const float x = click + mixA * body * s1 + mixB * second * s2;
        out[i] = svfStep(filterB, bIc1, bIc2, x).high;
        body *= bodyCoef;
        second *= secondCoef;
        transient *= transientCoef;
    }
}

// The averaged squares and the noise share one band-pass and high-pass chain. transient lifts only
// the noise, so snap sharpens the attack without making the squares louder.
void Voice::renderMetal(float* out, int frames)
{
    const bool crash = model == 7;
    const bool ride = model == 8;
    for (int i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (SquareOsc& s : square)
            sum += squareStep(s);
        const float source = mixA * sum / 6.0f + (mixB + transient) * whiteNoise();
        float band = svfStep(filterA, aIc1, aIc2, source).band;
        if (crash)
            band += mixC * svfStep(filterC, cIc1, cIc2, source).band;
        float y = 3.0f * body * svfStep(filterB, bIc1, bIc2, band).high;
        if (ride)
            y += (sweptSine(0) + 0.7f * sweptSine(1)) * second * mixC;
        out[i] = y;
        body *= bodyCoef;
        second *= secondCoef;
        transient *= transientCoef;
    }
}

void Voice::renderCowbell(float* out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const float source = (squareStep(square[0]) + squareStep(square[1])) * 0.5f;
        const float band = svfStep(filterA, aIc1, aIc2, source).band;
        const float f = svfStep(filterB, bIc1, bIc2, band).high;
        out[i] = 1.6f * f * (body + transient);
        body *= bodyCoef;
        transient *= transientCoef;
    }
}

void Voice::renderClave(float* out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const float s = sweptSine(0);
        pitchEnv *= pitchCoef;
        const float n = whiteNoise();
        const float ring = svfStep(filterA, aIc1, aIc2, n).band;
        const float click = svfStep(filterB, bIc1, bIc2, n).high;
        out[i] = (s + 4.0f * mixA * filterA.k * ring) * body + click * transient;
        body *= bodyCoef;
        transient *= transientCoef;
    }
}

void Voice::renderShaker(float* out, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const float hp = svfStep(filterA, aIc1, aIc2, whiteNoise()).high;
        const float f = svfStep(filterB, bIc1, bIc2, hp).low;
        float gain;
        // body is held while the ramp climbs, so the decay starts from full level once the attack
        // has reached 1, without a jump.
        if (ramp < 1.0f) {
            ramp = std::min(1.0f, ramp + rampStep);
            gain = ramp;
        } else {
            gain = body;
            body *= bodyCoef;
        }
        out[i] = 1.5f * f * gain;
    }
}

void Voice::renderSample(float* out, int frames)
{
    const float* s = sample->samples.data();
    const int64_t count = int64_t(sample->samples.size());
    for (int i = 0; i < frames; ++i) {
        const int64_t k = int64_t(samplePos);
        // Interpolation needs the sample after k. At the end the rest of the span is silenced, and
        // since samplePos stays put, later calls stop here too.
        if (k + 1 >= count) {
            std::fill(out + i, out + frames, 0.0f);
            body = 0.0f;
            transient = 0.0f;
            return;
        }
        const float p0 = s[k > 0 ? k - 1 : 0];
        const float p1 = s[k];
        const float p2 = s[k + 1];
        const float p3 = k + 2 < count ? s[k + 2] : 0.0f;
        const float h = float(samplePos - double(k));
        samplePos += sampleInc;
        // A cubic through four neighbours that meets p1 at h = 0 and p2 at h = 1, so successive
        // segments join without a step.
        const float c1 = 0.5f * (p2 - p0);
        const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
        float y = (((c3 * h + c2) * h + c1) * h + p1) * sampleNorm;
        if (sampleTone < -0.01f) {
            y = svfStep(filterA, aIc1, aIc2, y).low;
        } else if (sampleTone > 0.01f) {
            const float low = svfStep(filterA, aIc1, aIc2, y).low;
            y += 1.5f * sampleTone * (y - low);
        }
        if (ramp < 1.0f)
            ramp = std::min(1.0f, ramp + rampStep);
        out[i] = y * (transient + 1.0f) * body * ramp;
        body *= bodyCoef;
        transient *= transientCoef;
    }
}

} // namespace drumsynth
