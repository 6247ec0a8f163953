// Test-only module, opened with RTLD_LOCAL like a bundle, that does on purpose
// what a bundle's audio callback must never do.
#include <cstdlib>
#include <mutex>
#include <new>
#include <pthread.h>
#include <shared_mutex>
#include <unistd.h>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex gMutex;
std::shared_mutex gShared;
pthread_mutex_t gPthreadMutex = PTHREAD_MUTEX_INITIALIZER;
} // namespace

FIXTURE_EXPORT void fixtureMalloc()
{
    void* volatile p = std::malloc(48);
    std::free(p);
}

FIXTURE_EXPORT void fixtureCallocRealloc()
{
    void* p = std::calloc(4, 16);
    p = std::realloc(p, 4096);
    std::free(p);
}

FIXTURE_EXPORT void fixtureAligned()
{
    void* p = nullptr;
    if (posix_memalign(&p, 64, 256) == 0)
        std::free(p);
    void* volatile q = std::aligned_alloc(64, 256);
    std::free(q);
}

FIXTURE_EXPORT void fixtureNew()
{
    auto* volatile values = new float[32];
    delete[] values;
    auto* volatile aligned = new (std::align_val_t(64)) float[16];
    ::operator delete[](aligned, std::align_val_t(64));
}

FIXTURE_EXPORT void fixtureStdMutex()
{
    std::lock_guard lock(gMutex);
}

FIXTURE_EXPORT void fixturePthreadTrylock()
{
    if (pthread_mutex_trylock(&gPthreadMutex) == 0)
        pthread_mutex_unlock(&gPthreadMutex);
}

FIXTURE_EXPORT void fixtureSharedMutex()
{
    std::shared_lock lock(gShared);
}

FIXTURE_EXPORT long fixtureParentPid()
{
    return long(getppid());
}

// Plain arithmetic over a caller's buffer: what an audio callback should do.
FIXTURE_EXPORT void fixtureArithmetic(float* data, int n)
{
    for (int i = 0; i < n; ++i)
        data[i] = data[i] * 0.5f + float(i) * 1e-3f;
}
