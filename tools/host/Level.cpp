/*
 * Scans every channel of a rendered buffer for non-finite samples and for its peak level.
 */
#include "Level.h"

#include <cmath>
#include <limits>

namespace ondrel::host {

bool allFinite(const testhost::Audio& audio)
{
    for (const auto& ch : audio.channels)
        for (float s : ch)
            if (!std::isfinite(s))
                return false;
    return true;
}

double peakDb(const testhost::Audio& audio)
{
    float peak = 0.0f;
    // std::fmax drops a NaN operand, so NaN samples leave the peak unchanged; only allFinite
    // reveals them.
    for (const auto& ch : audio.channels)
        for (float s : ch)
            peak = std::fmax(peak, std::fabs(s));
    return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -std::numeric_limits<double>::infinity();
}

} // namespace ondrel::host
