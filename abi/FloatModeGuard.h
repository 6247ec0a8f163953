// Flush-to-zero and denormals-are-zero for the span of one host call, the
// caller's floating-point mode given back on the way out. Engines behind it
// need no per-sample flush of their decaying states: a result or an input in
// the subnormal range reads as 0, so a tail ends in true zeros at full speed
// whatever the host has set. Two register accesses, no system call.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>

namespace ondrel::zdp {

// The SSE control register (MXCSR) rules every float and double operation
// the engines compile to on x86-64.
class FloatModeGuard {
public:
    static constexpr uint32_t kFlushToZero = 1u << 15;
    static constexpr uint32_t kDenormalsAreZero = 1u << 6;

    FloatModeGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FloatModeGuard() { _mm_setcsr(saved_); }
    FloatModeGuard(const FloatModeGuard&) = delete;
    FloatModeGuard& operator=(const FloatModeGuard&) = delete;

private:
    uint32_t saved_;
};

} // namespace ondrel::zdp
#else
namespace ondrel::zdp {

// Elsewhere the engines run in the host's mode.
class FloatModeGuard {};

} // namespace ondrel::zdp
#endif
