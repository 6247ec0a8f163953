#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdpdsp {

// Whole-sample delay that writes and reads in one call, for aligning audio
// with a detector that runs ahead of it (look-ahead, pre-open). Size it in
// prepare (the only call that allocates), clear() on reset, push() per
// sample. Integer delays only, so it is exact: push(x, d) answers the sample
// pushed d calls earlier (0 answers x itself), 0 before anything was pushed
// there. Delays are held to 0..size-1; an unsized line reads silence. For
// fractional taps use DelayLine. Copying is deleted; moves are kept.
class LookaheadDelay {
public:
    LookaheadDelay() = default;
    LookaheadDelay(const LookaheadDelay&) = delete;
    LookaheadDelay& operator=(const LookaheadDelay&) = delete;
    LookaheadDelay(LookaheadDelay&&) noexcept = default;
    LookaheadDelay& operator=(LookaheadDelay&&) noexcept = default;

    // Silent line of n samples (the longest delay is n - 1).
    void prepare(std::size_t n)
    {
        buffer_.assign(n, 0.0f);
        write_ = 0;
    }

    void clear()
    {
        std::fill(buffer_.begin(), buffer_.end(), 0.0f);
        write_ = 0;
    }

    int32_t size() const { return int32_t(buffer_.size()); }

    float push(float x, int32_t delay)
    {
        const int32_t length = size();
        if (length == 0)
            return 0.0f;
        const int32_t newest = write_;
        buffer_[std::size_t(newest)] = x;
        write_ = newest + 1 == length ? 0 : newest + 1;
        const int32_t read = newest - std::clamp(delay, int32_t(0), length - 1);
        return buffer_[std::size_t(read < 0 ? read + length : read)];
    }

private:
    std::vector<float> buffer_;
    int32_t write_ = 0;
};

} // namespace zdpdsp
