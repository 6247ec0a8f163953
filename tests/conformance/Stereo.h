// Two channels of audio as the checks hand them to process() and read them
// back: every take of every check passes through here sample by sample, so
// it lives in the optimised library beside the measures.
#pragma once

#include <cstdint>
#include <vector>

namespace conformance {

// Two channels of `frames` samples with the pointer arrays process() takes.
struct Stereo {
    explicit Stereo(int frames, float fill = 0.0f);
    Stereo(std::vector<float> left, std::vector<float> right);
    Stereo(const Stereo& other);
    Stereo& operator=(const Stereo& other);

    int frames() const { return int(left.size()); }
    const float* const* in() const { return constPtrs; }
    float* const* out() { return ptrs; }
    // Pointers to frame `offset` of each channel, for block-wise processing.
    void window(int offset, const float* (&in)[2]) const;
    void window(int offset, float* (&out)[2]);
    bool allFinite() const;
    bool operator==(const Stereo& other) const;
    // Appends the first `frames` frames of `other`.
    void append(const Stereo& other, int frames);

    std::vector<float> left;
    std::vector<float> right;

private:
    void bind();
    float* ptrs[2];
    const float* constPtrs[2];
};

// Seeded uniform noise in [-0.5, 0.5).
Stereo noise(int frames, uint32_t seed);

} // namespace conformance
