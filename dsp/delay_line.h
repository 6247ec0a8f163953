#pragma once

#include <vector>

namespace zdpdsp {

// Circular float buffer with fractional reads, for delay effects. Drive it
// with resize(n) from the owner's prepare (the only call that allocates), then
// push one sample and read any number of taps per sample. Delays count back
// from the most recently pushed sample (delay 0). readLinear covers delays
// 0..size-2; readHermite (4-point Catmull-Rom) covers 1..size-3 and falls back
// to the linear read on lines of 1 to 4 samples; an empty line reads 0.
// Measured on sines against the exact fractional delay, worst error of full
// scale at 0.01 / 0.05 / 0.1 cycles per sample: Hermite 4e-6 / 5.1e-4 /
// 4.3e-3, linear 4.9e-4 / 1.2e-2 / 4.9e-2; integer delays are exact.
// Copying is deleted (the buffer can be seconds long); moves are kept.
class DelayLine {
public:
    DelayLine() = default;
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;
    DelayLine(DelayLine&&) noexcept = default;
    DelayLine& operator=(DelayLine&&) noexcept = default;

    void resize(int n)
    {
        size = n > 0 ? n : 0;
        buffer.assign(static_cast<std::size_t>(size), 0.0f);
        writeIndex = 0;
    }

    void push(float x)
    {
        if (size < 1)
            return;
        buffer[static_cast<std::size_t>(writeIndex)] = x;
        if (++writeIndex >= size)
            writeIndex = 0;
    }

    float readHermite(float delay) const;

    float readLinear(float delay) const
    {
        if (size < 1)
            return 0.0f;
        if (size == 1)
            return buffer[0];
        // Written so that NaN lands on 0.
        float d = delay > 0.0f ? delay : 0.0f;
        const float maxDelay = static_cast<float>(size - 2);
        d = d < maxDelay ? d : maxDelay;
        const int i = static_cast<int>(d);
        const float t = d - static_cast<float>(i);
        return (1.0f - t) * at(writeIndex - 1 - i) + t * at(writeIndex - 2 - i);
    }

    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;

private:
    // Valid for -size <= i < 2*size, which every clamped read stays within.
    float at(int i) const
    {
        if (i < 0)
            i += size;
        else if (i >= size)
            i -= size;
        return buffer[static_cast<std::size_t>(i)];
    }
};

} // namespace zdpdsp
