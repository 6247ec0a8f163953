#pragma once
// The probe's two jobs. Each answers the program's exit code.

#include <string>

namespace ondrel::probe {

inline constexpr int kExitShotWritten = 0;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitCrashed = 3;
inline constexpr int kExitNoEditor = 4;
inline constexpr int kExitNoImage = 5;
inline constexpr int kExitInstrument = 10;
inline constexpr int kExitEffects = 11;

// Classifies a VST3 bundle by its factory's class descriptions alone; a
// bundle that cannot be loaded gets one line on standard error.
int runProbe(const std::string& bundlePath);

// Settle time in milliseconds from the command line's text (null when absent).
double shotSettleMs(const char* text);
// Writes a PNG of the target's editor and ends the process with the exit
// code; silent.
[[noreturn]] void runShot(const std::string& target, const std::string& outPath, double settleMs);

} // namespace ondrel::probe
