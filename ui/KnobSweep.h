// The arc every knob of the kit turns through, shared so a machined knob and
// a flat one point the same way at the same value.
#pragma once

namespace zdpui {

inline constexpr double kKnobSweepStart = 240.0; // degrees counter-clockwise from 3 o'clock
inline constexpr double kKnobSweep = 298.8;      // leaves a 61.2 degree gap at the bottom

// The pointer's angle in degrees for a position 0..1 along the sweep.
inline double knobAngleOf(double position)
{
    return kKnobSweepStart - kKnobSweep * position;
}

} // namespace zdpui
