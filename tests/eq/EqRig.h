// Driving the equaliser engine headless: stereo buffers through process(),
// impulse responses, DTFT probes and the band-parameter shorthand.
#pragma once

#include "EqDsp.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace zdq::test {

using Complex = std::complex<double>;

inline void setBand(EqDsp& dsp, int band, ParamOffset offset, float value)
{
    dsp.setParameter(bandParam(band, offset), value);
}

// Every band off: the engine is then a straight wire times Output.
inline void allBandsOff(EqDsp& dsp)
{
    for (int b = 0; b < kBandCount; ++b)
        setBand(dsp, b, kOn, 0.0f);
}

// One block of `frames` through both channels; answers {left, right}.
inline std::pair<std::vector<float>, std::vector<float>> runStereo(EqDsp& dsp, const std::vector<float>& left,
                                                                   const std::vector<float>& right)
{
    std::vector<float> outL(left.size()), outR(left.size());
    const float* in[] = {left.data(), right.data()};
    float* out[] = {outL.data(), outR.data()};
    dsp.process(in, out, int(left.size()));
    return {outL, outR};
}

inline std::vector<float> impulse(int frames)
{
    std::vector<float> x(size_t(frames), 0.0f);
    x[0] = 1.0f;
    return x;
}

inline Complex dtft(const std::vector<float>& h, double hz, double rate)
{
    const Complex rotate = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    Complex phasor = 1.0, sum = 0.0;
    for (float v : h) {
        sum += double(v) * phasor;
        phasor *= rotate;
    }
    return sum;
}

inline double dbOf(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

} // namespace zdq::test
