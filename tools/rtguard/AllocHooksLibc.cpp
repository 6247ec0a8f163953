// Allocation counting in a normal build: the executable defines the C
// allocator, which the dynamic linker then binds for every module, bundles
// opened with RTLD_LOCAL included (global scope is searched first). Each entry
// counts and forwards to glibc's own allocator. operator new and the C++
// aligned forms reach these through libstdc++.
#if defined(__SANITIZE_ADDRESS__)
#error "Under AddressSanitizer allocations are counted through AllocHooksSanitizer.cpp"
#endif

#include "RtGuard.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

#define RTGUARD_EXPORT __attribute__((visibility("default")))

namespace {

void countAllocation()
{
    if (rtguard::RtScope* scope = rtguard::activeScope())
        scope->addAllocation();
}

bool validAlignment(size_t alignment)
{
    return alignment >= sizeof(void*) && (alignment & (alignment - 1)) == 0;
}

} // namespace

extern "C" {

RTGUARD_EXPORT void* malloc(size_t size) noexcept
{
    countAllocation();
    return __libc_malloc(size);
}

RTGUARD_EXPORT void free(void* p) noexcept
{
    if (p)
        if (rtguard::RtScope* scope = rtguard::activeScope())
            scope->addFree();
    __libc_free(p);
}

RTGUARD_EXPORT void* calloc(size_t n, size_t size) noexcept
{
    countAllocation();
    return __libc_calloc(n, size);
}

RTGUARD_EXPORT void* realloc(void* p, size_t size) noexcept
{
    countAllocation();
    return __libc_realloc(p, size);
}

// glibc's own reallocarray calls its internal realloc, so it needs its own entry.
RTGUARD_EXPORT void* reallocarray(void* p, size_t n, size_t size) noexcept
{
    countAllocation();
    size_t bytes;
    if (__builtin_mul_overflow(n, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, bytes);
}

RTGUARD_EXPORT void* memalign(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

RTGUARD_EXPORT void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

RTGUARD_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    countAllocation();
    if (!validAlignment(alignment))
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

RTGUARD_EXPORT void* valloc(size_t size) noexcept
{
    countAllocation();
    return __libc_valloc(size);
}

RTGUARD_EXPORT void* pvalloc(size_t size) noexcept
{
    countAllocation();
    return __libc_pvalloc(size);
}

} // extern "C"
