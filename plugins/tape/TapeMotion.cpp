/*
 * Moves a wobble's deviation and period towards their targets in bounded steps.
 */
#include "TapeMotion.h"

#include <algorithm>
#include <numbers>

namespace zdtp {

double slew(double current, double target, double maxStep)
{
    return std::clamp(target, current - maxStep, current + maxStep);
}

void Wobble::step(double targetSpeed, double targetPeriod, double fullSpeed, double seconds)
{
    // The old period divides here: at 2 s, a 0.01 s step covers 0.5 % of fullSpeed.
    speed = slew(speed, targetSpeed, fullSpeed * seconds / period);
    period = slew(period, targetPeriod, kPeriodSlew * seconds);
}

double Wobble::depth(double rate, double cap) const
{
    return std::min(cap, speed * rate * period / (2.0 * std::numbers::pi));
}

} // namespace zdtp
