// One cycle of the sine in `Steps` steps, read with linear interpolation: a
// per-sample oscillator without a libm call. The error stays within
// (2 pi / Steps)^2 / 8 of the exact sine (1.2e-6 at 2048 steps, 3e-7 at
// 4096) plus float rounding. Built once, at construction; a read is a
// multiply, two loads and a multiply-add. Phases are in cycles, 0 to 1.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace zdpdsp {

template <int Steps> class SineCycle {
public:
    SineCycle()
    {
        for (int i = 0; i <= Steps; ++i)
            table_[size_t(i)] = float(std::sin(2.0 * std::numbers::pi * double(i) / double(Steps)));
    }

    // sin(2 pi phase) for a phase kept in double, as a slow sweep's is.
    float at(double phase) const
    {
        const double x = phase * Steps;
        const int i = std::clamp(int(x), 0, Steps - 1);
        const float a = table_[size_t(i)];
        return a + (table_[size_t(i) + 1] - a) * float(x - double(i));
    }

    // sin(2 pi phase) in single precision throughout.
    float at(float phase) const
    {
        const float x = phase * float(Steps);
        const int i = std::clamp(int(x), 0, Steps - 1);
        const float a = table_[size_t(i)];
        return a + (x - float(i)) * (table_[size_t(i) + 1] - a);
    }

private:
    std::array<float, Steps + 1> table_{};
};

} // namespace zdpdsp
