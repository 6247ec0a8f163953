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

    // n pushes at once: out[i] is what push(in[i], delay) would answer, and
    // the line ends as after them. The first `delay` outputs come from the
    // line, the rest straight from `in`, all as contiguous copies; `out` must
    // not overlap `in`.
    void run(const float* in, float* out, int32_t n, int32_t delay)
    {
        const int32_t length = size();
        if (length == 0) {
            std::fill(out, out + n, 0.0f);
            return;
        }
        const int32_t d = std::clamp(delay, int32_t(0), length - 1);
        const int32_t fromLine = std::min(d, n);
        // push(x, d) reads d samples behind the write index it just used.
        const int32_t read = write_ - d < 0 ? write_ - d + length : write_ - d;
        const int32_t first = std::min(fromLine, length - read);
        std::copy_n(buffer_.data() + read, first, out);
        std::copy_n(buffer_.data(), fromLine - first, out + first);
        std::copy(in, in + (n - fromLine), out + fromLine);
        // Only the last `length` inputs can still be read later.
        const int32_t keep = std::min(n, length);
        const int32_t w = int32_t((int64_t(write_) + (n - keep)) % length);
        const int32_t head = std::min(keep, length - w);
        std::copy_n(in + (n - keep), head, buffer_.data() + w);
        std::copy_n(in + (n - keep) + head, keep - head, buffer_.data());
        write_ = int32_t((int64_t(w) + keep) % length);
    }

private:
    std::vector<float> buffer_;
    int32_t write_ = 0;
};

} // namespace zdpdsp
