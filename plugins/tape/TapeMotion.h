// How the transport's speed wobbles (wow, flutter) follow their settings.
// A wobble of peak relative speed deviation A and period P moves the read
// position by A fs P / (2 pi) samples, so changing A or P changes that
// depth, and a depth that moves quickly bends the pitch far beyond A (a
// 25 ms change of full wow threw a 1 kHz tone to 1.5 kHz). Here A crosses
// its whole range in no less than one period and P moves by at most
// kPeriodSlew seconds per second; the depth's own motion then adds at most
// A_full / (2 pi) and A kPeriodSlew / (2 pi) to the speed, a quarter-period
// apart from the wobble's own peak. Step once per control step; a plain
// value, copies freely.
#pragma once

namespace zdtp {

// current moved towards target by at most maxStep.
double slew(double current, double target, double maxStep);

struct Wobble {
    static constexpr double kPeriodSlew = 2.0;

    double speed = 0.0;  // peak relative speed deviation
    double period = 1.0; // seconds

    void settle(double targetSpeed, double targetPeriod)
    {
        speed = targetSpeed;
        period = targetPeriod;
    }
    // One control step of `seconds` towards the targets; fullSpeed is the
    // deviation at 100 %.
    void step(double targetSpeed, double targetPeriod, double fullSpeed, double seconds);
    // The read position's swing in samples at `rate`, at most `cap`.
    double depth(double rate, double cap) const;
};

} // namespace zdtp
