#pragma once

#include "biquad.h"
#include "smoother.h"

namespace zdcv {

// A stereo second-order Butterworth cut (high-pass for the low cut, low-pass
// for the high cut) whose corner glides instead of stepping: the corner moves
// as a 20 ms one-pole in log frequency and the section is designed anew every
// kGrid frames, counted from reset, so a moved knob sweeps without a click and
// every host block size gives the same samples. Past its end stop the cut is
// bypassed, and its state follows the signal as a flat section's would, so
// coming back in makes no step. Drive: prepare(rate) and setCorner(hz,
// at once) from the owner's prepare, setCorner per block, run per sample,
// reset with the owner. A plain value; copies freely.
class GlidingCut {
public:
    static constexpr int kGrid = 32;
    static constexpr double kGlideSeconds = 0.02;

    // type: zdpdsp::kBiquadHighPass or kBiquadLowPass; the cut is bypassed at
    // a corner at or below (high-pass) or at or above (low-pass) endStopHz.
    GlidingCut(int type, float endStopHz) noexcept : type(type), endStop(endStopHz) {}

    void prepare(double sampleRate) noexcept;
    // At once: no glide towards it (after prepare, or for a new rate).
    void setCorner(float hz, bool atOnce) noexcept;
    void reset() noexcept;

    void run(double& left, double& right) noexcept
    {
        if (countdown == 0)
            retune();
        --countdown;
        if (on) {
            left = sectionL.processDouble(left);
            right = sectionR.processDouble(right);
        } else {
            follow(sectionL, left);
            follow(sectionR, right);
        }
    }

private:
    static void follow(zdpdsp::Biquad& s, double x) noexcept
    {
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = x;
    }
    void retune() noexcept;
    bool bypassedAt(float hz) const noexcept { return type == zdpdsp::kBiquadHighPass ? hz <= endStop : hz >= endStop; }

    int type;
    float endStop;
    double rate = 48000.0;
    float wanted = 0.0f;
    float designed = -1.0f;
    zdpdsp::Smoother logCorner;
    zdpdsp::Biquad sectionL, sectionR;
    int countdown = 0;
    bool on = false;
};

} // namespace zdcv
