// Following a partial, built optimised whoever includes MovingPitch.h: test
// programs are built at -O0, where its complex arithmetic would cost more
// than the shifting it measures.
#include "MovingPitch.h"

namespace ondrel::movingpitch {

std::vector<std::complex<double>> followPartial(const std::vector<float>& y, const std::vector<double>& phase, int h,
                                                double spacing, long lag, double rate)
{
    const size_t length = followLength(spacing, rate);
    const size_t step = stepOf(rate);
    std::vector<double> window(length);
    double sum = 0.0;
    for (size_t m = 0; m < length; ++m) {
        const double p = 2.0 * std::numbers::pi * double(m) / double(length - 1);
        window[m] = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        sum += window[m];
    }
    const size_t n = phase.size();
    const size_t from = size_t(kSettle * rate);
    // The phase must hold more samples than settling, run-out and one window together, or the
    // unsigned subtraction wraps: at 48 kHz and 220 Hz spacing, 14400 + 7200 + 1309.
    const size_t to = n - size_t(kRunOut * rate) - length;
    // Mixed down once because neighbouring windows overlap; the extra length keeps the last
    // window, which starts before to, inside the buffer.
    std::vector<std::complex<double>> mixed(to + length - from);
    for (size_t i = from; i < to + length; ++i) {
        const long at = long(i) + lag;
        // Samples that the lag puts outside y count as silence.
        const double v = at >= 0 && at < long(y.size()) ? double(y[size_t(at)]) : 0.0;
        mixed[i - from] = v * std::polar(1.0, -h * phase[i]);
    }
    std::vector<std::complex<double>> z;
    for (size_t at = from; at < to; at += step) {
        std::complex<double> acc = 0.0;
        for (size_t m = 0; m < length; ++m)
            acc += window[m] * mixed[at - from + m];
        // Mixing a real sine down leaves half its amplitude at zero frequency, so the 2 restores
        // it: 0.25 becomes 0.125, then 0.25 again.
        z.push_back(acc * (2.0 / sum));
    }
    return z;
}

} // namespace ondrel::movingpitch
