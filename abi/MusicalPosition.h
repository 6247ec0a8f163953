// The host's musical-position service: a function published under
// "zdpHostMusicalPosition" that turns a transport's sample position into
// quarter notes. Bundles that follow the host's beat grid look it up and call
// it here, so they agree on what counts as a position.
#pragma once

#include "HostFunction.h"
#include "OndrelAbi.h"

#include <cmath>

namespace ondrel::zdp {

// (out[3], sample position, sample rate, tempo) -> non-zero on success, the
// position in quarter notes in out[0].
using MusicalPositionFn = int (*)(double*, double, double, double);

inline MusicalPositionFn musicalPositionFunction()
{
    return hostFunction<MusicalPositionFn>("zdpHostMusicalPosition");
}

// The quarter-note position of the transport, when `fn` exists, the
// transport has a rate and the function answers a finite one. Calls nothing
// but `fn`, so it runs on the audio thread.
inline bool musicalPositionOf(MusicalPositionFn fn, const ZdpTransport& transport, double& quarters)
{
    quarters = 0.0;
    if (fn == nullptr || !(transport.sampleRate > 0.0))
        return false;
    double position[3] = {0.0, 0.0, 0.0};
    if (fn(position, transport.samplePosition, transport.sampleRate, transport.tempo) == 0 ||
        !std::isfinite(position[0]))
        return false;
    quarters = position[0];
    return true;
}

} // namespace ondrel::zdp
