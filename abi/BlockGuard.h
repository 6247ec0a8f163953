// What stands between the host's audio calls and an effect's engine, shared
// by the skeleton and the frame so that every bundle keeps the same rules.
//
// The host may prepare at any rate and may pass a null input array, null
// channels, null outputs and samples that are not finite numbers. Behind the
// guard an engine always gets two input and two output channels of finite
// samples, and the host always gets every output it passed written and
// finite:
//  - a missing input array or left channel reads as silence, a missing right
//    channel as the left (a mono source);
//  - an output the host leaves out is rendered into scratch, so each output
//    it passes carries its own channel, exactly as in stereo;
//  - non-finite input and sidechain samples read as silence, so no filter,
//    follower or delay line of the engine ever takes one in;
//  - an output sample that still comes out non-finite (a state that
//    overflowed on huge finite input) reaches the host as silence, and run()
//    answers true so that the owner clears the engine's running state.
// A block that needs none of this reaches the engine as the host gave it,
// after one scan of its samples. Scratch is sized by prepare() (and for
// kDefaultFrames at construction, for a host that processes before it
// prepares); a longer block that needs scratch runs through the engine in
// pieces. Nothing in run() allocates, locks, calls the system or throws.
// Standard library only.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ondrel::zdp {

// Rates at or below this are no audio rate (a near-zero or denormal rate
// only overflows the coefficients and buffer lengths derived from it).
constexpr double kLowestRate = 1000.0;
// Rates are held here so that buffers sized from them stay bounded.
constexpr double kHighestRate = 768000.0;

// The rate the skeleton hands its engine: a finite rate above kLowestRate,
// held at kHighestRate, or 0 for any other, which every engine reads as its
// own fallback rate.
inline double heldRate(double sampleRate)
{
    return sampleRate > kLowestRate && std::isfinite(sampleRate) ? std::min(sampleRate, kHighestRate) : 0.0;
}

class BlockGuard {
public:
    static constexpr int kDefaultFrames = 512;
    // Scratch for longer prepared blocks stops here; such blocks run in
    // pieces when they need scratch at all.
    static constexpr int kLargestFrames = 1 << 16;

    BlockGuard() { size(kDefaultFrames); }

    // UI thread, before processing: scratch for blocks of `maxBlock` frames.
    void prepare(int maxBlock) { size(maxBlock > 0 ? std::min(maxBlock, kLargestFrames) : kDefaultFrames); }

    // Whether a block has anything to write: an output channel and a frame.
    static bool hasWork(float* const* out, int frames) { return out && frames > 0 && (out[0] || out[1]); }

    // Runs `engine(in, out, sidechain, frames)` over the host's block, in one
    // piece or several, with both channels of `in` and `out` present and
    // every present sample finite. `sidechain` reaches the engine null when
    // the host gave none, else with the host's null channels still null.
    // Answers whether an output came out non-finite.
    template <typename Engine>
    bool run(const float* const* in, float* const* out, const float* const* sidechain, int frames, Engine&& engine)
    {
        if (!hasWork(out, frames))
            return false;
        if (asGiven(in, out, sidechain, frames)) {
            engine(in, out, sidechain, frames);
            const bool leftClean = cleanOutput(out[0], frames);
            return !cleanOutput(out[1], frames) || !leftClean;
        }
        bool poisoned = false;
        for (int at = 0; at < frames; at += capacity_) {
            const int n = std::min(capacity_, frames - at);
            const float* inPiece[2] = {copy(in ? in[0] : nullptr, at, n, 0), nullptr};
            inPiece[1] = in && in[1] ? copy(in[1], at, n, 1) : inPiece[0];
            const float* scPiece[2] = {nullptr, nullptr};
            for (int c = 0; c < 2 && sidechain; ++c)
                scPiece[c] = sidechain[c] ? copy(sidechain[c], at, n, 2 + c) : nullptr;
            float* outPiece[2];
            for (int c = 0; c < 2; ++c)
                outPiece[c] = out[c] ? out[c] + at : channel(4 + c);
            engine(inPiece, outPiece, sidechain ? scPiece : nullptr, n);
            const bool leftClean = cleanOutput(outPiece[0], n);
            poisoned = !cleanOutput(outPiece[1], n) || !leftClean || poisoned;
        }
        return poisoned;
    }

private:
    // Inputs left and right, sidechain left and right, outputs left and right.
    static constexpr int kChannels = 6;

    static bool isFinite(float x) { return (std::bit_cast<uint32_t>(x) & 0x7f800000u) != 0x7f800000u; }

    // Four lanes at a time without an early exit: GCC's -O2 cost model does
    // not vectorise a scalar scan of unknown length on its own.
    static bool allFinite(const float* x, int n)
    {
        using Lanes = uint32_t __attribute__((vector_size(16)));
        constexpr uint32_t kExponent = 0x7f800000u;
        Lanes hits = {};
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            Lanes v;
            std::memcpy(&v, x + i, sizeof v);
            hits |= (v & kExponent) == kExponent;
        }
        bool finite = (hits[0] | hits[1] | hits[2] | hits[3]) == 0;
        for (; i < n; ++i)
            finite &= isFinite(x[i]);
        return finite;
    }

    // Whether the block can reach the engine untouched.
    static bool asGiven(const float* const* in, float* const* out, const float* const* sidechain, int frames)
    {
        if (!in || !in[0] || !in[1] || !out[0] || !out[1])
            return false;
        if (!allFinite(in[0], frames) || !allFinite(in[1], frames))
            return false;
        for (int c = 0; c < 2 && sidechain; ++c)
            if (sidechain[c] && !allFinite(sidechain[c], frames))
                return false;
        return true;
    }

    // Silences the non-finite samples of an output; false when there were any.
    static bool cleanOutput(float* x, int n)
    {
        if (allFinite(x, n))
            return true;
        for (int i = 0; i < n; ++i)
            if (!isFinite(x[i]))
                x[i] = 0.0f;
        return false;
    }

    void size(int frames)
    {
        capacity_ = frames;
        scratch_.assign(size_t(kChannels) * size_t(frames), 0.0f);
    }

    float* channel(int c) { return scratch_.data() + size_t(c) * size_t(capacity_); }

    // Frames at .. at + n of `from` into scratch channel `c`, non-finite
    // samples and a missing channel as silence.
    const float* copy(const float* from, int at, int n, int c)
    {
        float* to = channel(c);
        for (int i = 0; i < n; ++i)
            to[i] = from && isFinite(from[at + i]) ? from[at + i] : 0.0f;
        return to;
    }

    std::vector<float> scratch_;
    int capacity_ = 0;
};

} // namespace ondrel::zdp
