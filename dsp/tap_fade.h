#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zdpdsp {

// Moves a delay line's read tap to a new whole-frame delay without a click:
// the output cross-fades from the old tap to the new one along a smoothstep,
// so neither the level nor its slope jumps. The compressor, multiband and gate
// move their look-ahead this way; one copy keeps their fades alike. A change
// asked for during a fade waits and starts on the frame that fade ends, so at
// most two taps are ever read. Set the fade time in prepare, reset(tap) on
// reset, then per frame call step(wanted) and read tap(); while step answers
// true, also read from() and blend(old, new). Adds no latency; a fading frame
// costs one division. A plain value; copies freely.
class TapFade {
public:
    void prepare(double sampleRate, double seconds) { frames_ = std::max(1, int(std::lround(seconds * sampleRate))); }

    // Lands on `tap` with no fade running.
    void reset(int32_t tap)
    {
        tap_ = tap;
        left_ = 0;
    }

    // Advances one frame toward `wanted`; true while this frame cross-fades.
    bool step(int32_t wanted)
    {
        if (left_ == 0 && wanted != tap_) {
            from_ = tap_;
            tap_ = wanted;
            left_ = frames_;
        }
        if (left_ == 0)
            return false;
        const float u = 1.0f - float(left_--) / float(frames_);
        weight_ = u * u * (3.0f - 2.0f * u);
        return true;
    }

    int32_t tap() const { return tap_; }
    int32_t from() const { return from_; }
    float blend(float was, float now) const { return was + (now - was) * weight_; }

private:
    int32_t tap_ = 0, from_ = 0, left_ = 0, frames_ = 1;
    // The new tap's share on the frame step last faded.
    float weight_ = 0.0f;
};

} // namespace zdpdsp
