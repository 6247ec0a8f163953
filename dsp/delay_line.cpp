#include "delay_line.h"

namespace zdpdsp {

float DelayLine::readHermite(float delay) const
{
    // Catmull-Rom needs one sample newer and two older than the pair it
    // interpolates; shorter lines make do with the linear read.
    if (size <= 4)
        return readLinear(delay);
    float d = delay > 1.0f ? delay : 1.0f;
    const float maxDelay = static_cast<float>(size - 3);
    d = d < maxDelay ? d : maxDelay;
    const int i = static_cast<int>(d);
    const float t = d - static_cast<float>(i);
    const float ym1 = at(writeIndex - i);
    const float y0 = at(writeIndex - i - 1);
    const float y1 = at(writeIndex - i - 2);
    const float y2 = at(writeIndex - i - 3);
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

} // namespace zdpdsp
