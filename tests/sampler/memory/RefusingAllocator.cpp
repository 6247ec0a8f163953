/*
 * Replaces the unaligned forms of new and delete with malloc and free behind one size limit. Each
 * new goes through allocate(), which answers null at or above the limit; the throwing forms turn
 * that into std::bad_alloc, the nothrow forms return it. A RefuseAllocations sets the limit when
 * built and lifts it when destroyed.
 */
#include "RefusingAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace sampler_memory_test {
namespace {

// Initialised at compile time, so allocations made by other static constructors already find it
// set.
std::atomic<size_t> g_refusedFrom{SIZE_MAX};

void* allocate(size_t size)
{
    if (size >= g_refusedFrom.load(std::memory_order_relaxed))
        return nullptr;
    // malloc(0) may return null, which would read as a refusal.
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

RefuseAllocations::RefuseAllocations(size_t fromBytes)
{
    g_refusedFrom.store(fromBytes, std::memory_order_relaxed);
}

RefuseAllocations::~RefuseAllocations()
{
    g_refusedFrom.store(SIZE_MAX, std::memory_order_relaxed);
}

} // namespace sampler_memory_test

// Every form that pairs with free(); the aligned forms stay the runtime's own,
// which pair with each other.
void* operator new(size_t size)
{
    if (void* p = sampler_memory_test::allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return sampler_memory_test::allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return sampler_memory_test::allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
