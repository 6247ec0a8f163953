// The beat-repeat effect's patterns: the editable form the editor and the
// state blob work on, and the fixed-size compiled form the audio thread
// reads without allocating, pointer chasing or strings. Positions are in
// beats (quarter notes) from the pattern start; a time pattern's value is how
// many beats behind live the effect plays, a volume pattern's value is a gain.
// Standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zdshuffle {

enum class Lane : int { Time = 0, Volume = 1 };

constexpr int kSlots = 12;
constexpr int kMaxPoints = 512;
constexpr float kMaxBehind = 8.0f;

// A point starts the segment to the next one; `curve` bends that segment
// with the exponent 2^(2 curve).
struct Point {
    float x = 0.0f;
    float y = 0.0f;
    float curve = 0.0f;
};

struct Pattern {
    std::string name; // UTF-8
    float length = 4.0f;
    std::vector<Point> points; // any order; equal x makes a vertical jump
};

struct Bank {
    std::array<Pattern, kSlots> time;
    std::array<Pattern, kSlots> volume;
};

// Points sorted by x (stable), values clamped to the lane, at least one point.
struct CompiledPattern {
    double length = 4.0;
    int32_t count = 1;
    std::array<Point, kMaxPoints> points{};
    std::array<float, kMaxPoints> power{};
    bool neutral = true;
};

// Index lane × 12 + slot. About 200 kB: always on the heap.
struct CompiledBank {
    std::array<CompiledPattern, 2 * kSlots> patterns;
};

float neutralValue(Lane lane);

void compile(const Pattern& pattern, Lane lane, CompiledPattern& out);
void compile(const Bank& bank, CompiledBank& out);

// The value at `x` beats. `cursor` remembers the segment last used, so that
// rising positions cost constant time; a caller keeps one per pattern and sets
// it to 0 when it switches patterns.
double evaluate(const CompiledPattern& pattern, double x, int& cursor);

namespace factory {

Bank defaultBank();
// Slots outside 0 to 11 give slot 0.
Pattern timePattern(int slot);
Pattern volumePattern(int slot);
// Each beat plays its first `slice` beats again and again.
Pattern repeatEachBeat(const char* name, float slice);
// Four beats in steps: `levels` (cycled) for `duty` of each step, then `floor`.
Pattern gate(const char* name, float step, float duty, std::vector<float> levels, float floor);

} // namespace factory

} // namespace zdshuffle
