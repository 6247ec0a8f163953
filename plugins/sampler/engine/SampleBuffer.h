#pragma once

// A decoded sample prepared for band-limited playback at speeds 1/64..63:
// up to six copies, each low-passed and decimated by two from the one before,
// stored planar with 40 zeros either side so a 64-tap kernel centred anywhere
// from frame -8 to frames + 7 reads inside the vectors without a bounds check.
// Built once off the audio thread, then shared read-only through a pointer to
// const. The sinc table is the matching set of 64-tap kernels (16 cut-offs x
// 257 phases, Kaiser-windowed), built once per process.

#include <cstdint>
#include <memory>
#include <vector>

namespace ysampler {

class SampleBuffer {
public:
    static constexpr int kPad = 40;
    static constexpr int kTaps = 64;
    static constexpr int kMaxLevels = 6;

    struct Level {
        int64_t frames = 0;
        std::vector<float> left;  // frames + 2 * kPad values, frame f at f + kPad
        std::vector<float> right; // same layout; empty for a mono buffer
    };

    int32_t channels = 1;
    double rate = 44100.0;
    std::vector<Level> levels;

    static std::shared_ptr<const SampleBuffer> build(const float* interleaved, int channels, int64_t frames,
                                                     double rate, int levelCount);

    int64_t frames() const { return levels.empty() ? 0 : levels.front().frames; }

    void read(int level, double position, int table, float& left, float& right) const;
    void readLooped(int level, double position, int table, double loopStart, double loopEnd, int direction, float& left,
                    float& right) const;

    static void dot(const float* left, const float* right, const float* kernelA, const float* kernelB, float fraction,
                    float& outLeft, float& outRight);
};

class SincTable {
public:
    static constexpr int kTables = 16;
    static constexpr int kPhases = 257;
    static constexpr int kTaps = 64;

    // The table is built on first use; engines call get() in their
    // constructors so the audio thread never pays for it.
    static const SincTable& get();

    const float* row(int table, int phase) const
    {
        return values.data() + (static_cast<size_t>(table) * kPhases + static_cast<size_t>(phase)) * kTaps;
    }

    std::vector<float> values;

private:
    SincTable();
};

// Cut-off of kernel table b as a fraction of Nyquist.
double sincCutoff(int table);

} // namespace ysampler
