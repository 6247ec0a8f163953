#pragma once

// Four floats or four 32-bit integers side by side: arithmetic, comparisons
// and ?: work lane by lane, and a C-style cast between the two reinterprets
// the bits. Loads and stores go through memcpy, so they need no alignment
// and alias nothing.

#include <cstdint>
#include <cstring>

namespace zdpdsp {

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef uint32_t Uint4 __attribute__((vector_size(16)));

inline Float4 loadFloat4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeFloat4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace zdpdsp
