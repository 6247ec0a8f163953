#include "GlidingCut.h"

#include <algorithm>
#include <cmath>

namespace zdcv {

namespace {

constexpr double kButterworthQ = 0.7071067811865476;

// Corners stay between 10 Hz and 0.45 of the rate, where the design is well conditioned.
double cornerFor(float hz, double rate)
{
    return hz < 10.0f ? 10.0 : std::min(static_cast<double>(hz), 0.45 * rate);
}

} // namespace

void GlidingCut::prepare(double sampleRate) noexcept
{
    rate = sampleRate;
    logCorner.coeff = zdpdsp::Smoother::coefficientFor(kGlideSeconds, sampleRate / kGrid);
    designed = -1.0f;
    reset();
}

void GlidingCut::setCorner(float hz, bool atOnce) noexcept
{
    wanted = hz;
    logCorner.target = std::log(std::max(hz, 1.0f));
    if (atOnce)
        logCorner.settle();
}

void GlidingCut::reset() noexcept
{
    sectionL.reset();
    sectionR.reset();
    countdown = 0;
}

void GlidingCut::retune() noexcept
{
    countdown = kGrid;
    logCorner.step();
    // Settled, the corner is the knob's value itself, not its round trip
    // through the logarithm.
    const float hz = logCorner.settled() ? wanted : std::exp(logCorner.current);
    on = !bypassedAt(hz);
    if (on && hz != designed) {
        zdpdsp::biquadCoeffs(type, cornerFor(hz, rate), 0.0, kButterworthQ, rate, sectionL.coeffs);
        sectionR.coeffs = sectionL.coeffs;
        designed = hz;
    }
}

} // namespace zdcv
