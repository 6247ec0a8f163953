// Allocation counting under AddressSanitizer, which owns malloc and operator
// new itself: its public hook interface reports every allocation and free of
// the process, whichever module made it.
#if !defined(__SANITIZE_ADDRESS__)
#error "Without AddressSanitizer allocations are counted through AllocHooksLibc.cpp"
#endif

#include "RtGuard.h"

#include <cstdio>
#include <cstdlib>

// The public hook entry of the sanitizer runtime (<sanitizer/allocator_interface.h>,
// which gcc's packages do not ship): answers non-zero when the hooks were taken.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

void onMalloc(const volatile void*, size_t)
{
    if (rtguard::RtScope* scope = rtguard::activeScope())
        scope->addAllocation();
}

void onFree(const volatile void*)
{
    if (rtguard::RtScope* scope = rtguard::activeScope())
        scope->addFree();
}

// Before main, so that no scope can run uncounted.
[[gnu::constructor]] void installHooks()
{
    if (!__sanitizer_install_malloc_and_free_hooks(onMalloc, onFree)) {
        std::fputs("rtguard: AddressSanitizer refused the allocation hooks\n", stderr);
        std::abort();
    }
}

} // namespace
