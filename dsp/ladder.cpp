#include "ladder.h"

#include "tanh_approx.h"

namespace zdpdsp {

namespace {

constexpr float kLinearBelow = 1e-4f;
// tanhRatioApprox's own bounds: from 0.5 to 9 it divides e^(2|y|) - 1 by
// (e^(2|y|) + 1) |y|, and the loop folds that division into its own.
constexpr float kExpFrom = 0.5f;
constexpr float kSaturatedFrom = 9.0f;
constexpr float kTwoLog2E = 2.8853900817779268f;

float flushed(float v, float threshold)
{
    return std::abs(v) < threshold ? 0.0f : v;
}

struct Gains {
    float power[4]; // G, G^2, G^3, G^4
    float oneMinusG, k, inputGain;
};

// One sample of the N-stage loop on local state. The loop's output is
// solved first, as (G^N u + S) / (1 + kk G^N) with S from the states alone,
// and is the next sample's feedback at once; the stages then take one
// multiply-add each off that chain (v_i = G^i x0 + c_i, x0 the first stage's
// input, c_i from the states). Between 0.5 and 9, kk = k tanh(y)/y is
// k (e - 1) / ((e + 1) |y|) with e = e^(2|y|), and its division is folded
// into the loop's: q = (G^N u + S) / ((e + 1) |y| + k (e - 1) G^N) gives the
// output (e + 1) |y| q and the feedback k (e - 1) q.
template <int N, bool Resonant> inline float ladderStep(const Gains& c, float (&s)[4], float& lastOut, float x)
{
    const float G = c.power[0], oneMinusG = c.oneMinusG, GN = c.power[N - 1];
    const float u = x * c.inputGain;

    float offset[N];
    offset[0] = oneMinusG * s[0];
    for (int i = 1; i < N; ++i)
        offset[i] = G * offset[i - 1] + oneMinusG * s[i];
    const float drive = GN * u + offset[N - 1];

    const float y = lastOut;
    const float a = std::abs(y);
    float out, feedback;
    if constexpr (!Resonant) {
        out = drive;
        feedback = 0.0f;
    } else if (a >= kExpFrom && a < kSaturatedFrom) {
        const float e = exp2Approx(a * kTwoLog2E);
        const float den = (e + 1.0f) * a;
        const float num = c.k * (e - 1.0f);
        const float q = drive / (den + num * GN);
        out = den * q;
        feedback = num * q;
    } else {
        // The polynomial below 0.5, 1 / |y| from 9 on; NaN stays NaN.
        const float kk = c.k * (a > kLinearBelow ? tanhRatioApprox(y) : 1.0f);
        out = drive / (1.0f + kk * GN);
        feedback = kk * out;
    }

    // Each stage's input comes straight from x0, and its state moves by
    // twice its integrator's step, as in the serial form.
    const float x0 = u - feedback;
    for (int i = 0; i < N; ++i) {
        const float in = i == 0 ? x0 : c.power[i - 1] * x0 + offset[i - 1];
        const float w = G * (in - s[i]);
        s[i] = flushed(s[i] + w + w, Ladder::kFlush);
    }
    lastOut = flushed(out, Ladder::kFlush);
    return out;
}

// Without feedback (k = 0) the loop's gain is 1 whatever tanh(y)/y is, so
// the output is the stages' own and nothing waits on the tanh.
template <int N> void run(const Gains& c, float (&s)[4], float& lastOut, float* samples, int frames)
{
    if (c.k == 0.0f)
        for (int i = 0; i < frames; ++i)
            samples[i] = ladderStep<N, false>(c, s, lastOut, samples[i]);
    else
        for (int i = 0; i < frames; ++i)
            samples[i] = ladderStep<N, true>(c, s, lastOut, samples[i]);
}

} // namespace

float Ladder::process(float x)
{
    process(&x, 1);
    return x;
}

void Ladder::process(float* samples, int frames)
{
    const Gains c{{G, G2, G3, G4}, oneMinusG, k, inputGain};
    // Local copies, so the loop's stores to the samples cannot alias them.
    float s[4] = {s1, s2, s3, s4};
    float last = lastOut;
    if (mode == kTwoStages)
        run<2>(c, s, last, samples, frames);
    else if (mode == kThreeStages)
        run<3>(c, s, last, samples, frames);
    else
        run<4>(c, s, last, samples, frames);
    s1 = s[0];
    s2 = s[1];
    s3 = s[2];
    s4 = s[3];
    lastOut = last;
}

} // namespace zdpdsp
