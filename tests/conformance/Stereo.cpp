/*
 * Keeps two sample vectors together with arrays of pointers into them, the form block-wise callers
 * need. The constructors, assignment and append() all finish with bind(), because each may give a
 * vector new storage and leave the old pointers dangling. Copies and appends share one growth
 * helper.
 */
#include "Stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

namespace conformance {
namespace {

// Copies go through memcpy: a vector's own copy and growth use memmove,
// which the address sanitizer's runtime performs a byte at a time, and a
// long take is copied block by block as it is rendered.
void appendTo(std::vector<float>& to, const float* from, size_t count)
{
    const size_t had = to.size();
    // Capacity at least doubles, so repeated small appends stay cheap: a full 512 plus 64 reserves
    // 1024, and seven more blocks of 64 fit without moving.
    if (to.capacity() < had + count) {
        std::vector<float> grown;
        grown.reserve(std::max(2 * to.capacity(), had + count));
        grown.resize(had);
        if (had > 0)
            std::memcpy(grown.data(), to.data(), had * sizeof(float));
        // The old storage is freed at the end of this block, so `from` must not point into `to`.
        to.swap(grown);
    }
    to.resize(had + count);
    if (count > 0)
        std::memcpy(to.data() + had, from, count * sizeof(float));
}

std::vector<float> copyOf(const std::vector<float>& from)
{
    std::vector<float> to;
    appendTo(to, from.data(), from.size());
    return to;
}

} // namespace

Stereo::Stereo(int frames, float fill) : left(size_t(frames), fill), right(size_t(frames), fill)
{
    bind();
}

Stereo::Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r))
{
    bind();
}

// A memberwise copy would leave the pointer arrays aimed at the other object's samples.
Stereo::Stereo(const Stereo& other) : left(copyOf(other.left)), right(copyOf(other.right))
{
    bind();
}

Stereo& Stereo::operator=(const Stereo& other)
{
    if (this != &other) {
        left = copyOf(other.left);
        right = copyOf(other.right);
    }
    bind();
    return *this;
}

void Stereo::bind()
{
    ptrs[0] = left.data();
    ptrs[1] = right.data();
    constPtrs[0] = left.data();
    constPtrs[1] = right.data();
}

void Stereo::window(int offset, const float* (&in)[2]) const
{
    in[0] = left.data() + offset;
    in[1] = right.data() + offset;
}

void Stereo::window(int offset, float* (&out)[2])
{
    out[0] = left.data() + offset;
    out[1] = right.data() + offset;
}

bool Stereo::allFinite() const
{
    auto finite = [](float v) { return std::isfinite(v); };
    return std::all_of(left.begin(), left.end(), finite) && std::all_of(right.begin(), right.end(), finite);
}

// Pointers are left out, as they differ between equal takes; a NaN sample makes a take unequal
// even to itself.
bool Stereo::operator==(const Stereo& other) const
{
    return left == other.left && right == other.right;
}

void Stereo::append(const Stereo& other, int frames)
{
    appendTo(left, other.left.data(), size_t(frames));
    appendTo(right, other.right.data(), size_t(frames));
    bind();
}

Stereo noise(int frames, uint32_t seed)
{
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    // Channels draw alternately from one generator, so a shorter take matches the start of a
    // longer one with the same seed.
    for (int i = 0; i < frames; ++i) {
        s.left[size_t(i)] = dist(rng);
        s.right[size_t(i)] = dist(rng);
    }
    return s;
}

} // namespace conformance
