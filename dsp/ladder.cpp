#include "ladder.h"

namespace zdpdsp {

namespace {

constexpr float kLinearBelow = 1e-4f;

float flushed(float v, float threshold)
{
    return std::abs(v) < threshold ? 0.0f : v;
}

} // namespace

float Ladder::process(float x)
{
    const float y = lastOut;
    const float nl = std::abs(y) > kLinearBelow ? std::tanh(y) / y : 1.0f;
    const float kk = k * nl;
    const float u = x * inputGain;

    float yN;
    if (mode == kTwoStages)
        yN = (G2 * u + oneMinusG * (G * s1 + s2)) / (1.0f + kk * G2);
    else if (mode == kThreeStages)
        yN = (G3 * u + oneMinusG * (G2 * s1 + G * s2 + s3)) / (1.0f + kk * G3);
    else
        yN = (G4 * u + oneMinusG * (G3 * s1 + G2 * s2 + G * s3 + s4)) / (1.0f + kk * G4);

    const int stages = mode == kTwoStages ? 2 : mode == kThreeStages ? 3 : 4;
    float* const state[4] = {&s1, &s2, &s3, &s4};
    float in = u - kk * yN;
    for (int i = 0; i < stages; ++i) {
        float& s = *state[i];
        const float w = G * (in - s);
        in = s + w;
        s = flushed(in + w, kFlush);
    }
    lastOut = flushed(in, kFlush);
    return in;
}

} // namespace zdpdsp
