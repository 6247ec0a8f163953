#include "ladder.h"

#include "tanh_approx.h"

namespace zdpdsp {

namespace {

constexpr float kLinearBelow = 1e-4f;

float flushed(float v, float threshold)
{
    return std::abs(v) < threshold ? 0.0f : v;
}

} // namespace

template <int Stages> float Ladder::step(float x)
{
    const float y = lastOut;
    const float nl = std::abs(y) > kLinearBelow ? tanhRatioApprox(y) : 1.0f;
    const float kk = k * nl;
    const float u = x * inputGain;

    float yN;
    if constexpr (Stages == 2)
        yN = (G2 * u + oneMinusG * (G * s1 + s2)) / (1.0f + kk * G2);
    else if constexpr (Stages == 3)
        yN = (G3 * u + oneMinusG * (G2 * s1 + G * s2 + s3)) / (1.0f + kk * G3);
    else
        yN = (G4 * u + oneMinusG * (G3 * s1 + G2 * s2 + G * s3 + s4)) / (1.0f + kk * G4);

    float* const state[4] = {&s1, &s2, &s3, &s4};
    float in = u - kk * yN;
    for (int i = 0; i < Stages; ++i) {
        float& s = *state[i];
        const float w = G * (in - s);
        in = s + w;
        s = flushed(in + w, kFlush);
    }
    lastOut = flushed(in, kFlush);
    return in;
}

float Ladder::process(float x)
{
    if (mode == kTwoStages)
        return step<2>(x);
    if (mode == kThreeStages)
        return step<3>(x);
    return step<4>(x);
}

void Ladder::process(float* samples, int frames)
{
    if (mode == kTwoStages)
        for (int i = 0; i < frames; ++i)
            samples[i] = step<2>(samples[i]);
    else if (mode == kThreeStages)
        for (int i = 0; i < frames; ++i)
            samples[i] = step<3>(samples[i]);
    else
        for (int i = 0; i < frames; ++i)
            samples[i] = step<4>(samples[i]);
}

} // namespace zdpdsp
