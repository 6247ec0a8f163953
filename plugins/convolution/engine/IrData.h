#pragma once

#include <vector>

namespace zdcv {

// An impulse response: a plain value. When `right` does not hold exactly as
// many taps as `left` (empty in particular) the response is mono and `left`
// serves both channels.
struct IrData {
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 48000.0;

    bool isStereo() const noexcept { return right.size() == left.size(); }
};

} // namespace zdcv
