// Lock counting: the executable defines the pthread locking entry points, so
// every module (bundles opened with RTLD_LOCAL and std::mutex inlined into
// them included) binds to these; each counts and forwards to the next
// definition (the sanitizer runtime's or glibc's).
#include "RtGuard.h"

#include <dlfcn.h>
#include <pthread.h>

// Default visibility keeps a wrapper exported even when the build hides symbols by default; a
// shared object cannot bind to a hidden definition.
#define RTGUARD_EXPORT __attribute__((visibility("default")))

namespace {

// Looks a function up on first use and caches it in the slot. RTLD_NEXT starts the search after
// the object holding this code, so it finds the library's definition; a search from the start
// would return the wrapper itself and recurse without end.
template <typename Fn> Fn next(Fn& slot, const char* name)
{
    if (!slot)
        slot = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    return slot;
}

// Counts on the innermost scope of the calling thread; threads without a scope go straight
// through. The wrappers call this before they forward, so attempts are counted, not acquisitions:
// a trylock that finds the lock busy still adds one.
void countLock()
{
    if (rtguard::RtScope* scope = rtguard::activeScope())
        scope->addLock();
}

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const timespec*);
using MutexClockFn = int (*)(pthread_mutex_t*, clockid_t, const timespec*);
using RwFn = int (*)(pthread_rwlock_t*);
using RwTimedFn = int (*)(pthread_rwlock_t*, const timespec*);
using RwClockFn = int (*)(pthread_rwlock_t*, clockid_t, const timespec*);
using SpinFn = int (*)(pthread_spinlock_t*);

// One slot per wrapped function. The slot's type carries the signature, from which next() deduces
// what to cast the looked-up address to.
struct Next {
    MutexFn mutexLock = nullptr;
    MutexFn mutexTrylock = nullptr;
    MutexTimedFn mutexTimedlock = nullptr;
    MutexClockFn mutexClocklock = nullptr;
    RwFn rdlock = nullptr;
    RwFn wrlock = nullptr;
    RwFn tryrdlock = nullptr;
    RwFn trywrlock = nullptr;
    RwTimedFn timedrdlock = nullptr;
    RwTimedFn timedwrlock = nullptr;
    RwClockFn clockrdlock = nullptr;
    RwClockFn clockwrlock = nullptr;
    SpinFn spinLock = nullptr;
    SpinFn spinTrylock = nullptr;
};
// Constant initialisation makes the slots null before any constructor runs. A run-time initialiser
// could wipe addresses that an earlier constructor's lock call had already cached.
constinit Next gNext;

// Resolved before main while the process is single-threaded; the lazy path in
// next() only serves calls made by earlier constructors.
[[gnu::constructor(101)]] void resolveAll()
{
    // The cast in next() is unchecked, so each name must fit its slot here and again in its
    // wrapper. A new wrapper needs a slot, a line here and the same pair in its body. Resolving
    // early also keeps the lookup's own work out of counted scopes.
    next(gNext.mutexLock, "pthread_mutex_lock");
    next(gNext.mutexTrylock, "pthread_mutex_trylock");
    next(gNext.mutexTimedlock, "pthread_mutex_timedlock");
    next(gNext.mutexClocklock, "pthread_mutex_clocklock");
    next(gNext.rdlock, "pthread_rwlock_rdlock");
    next(gNext.wrlock, "pthread_rwlock_wrlock");
    next(gNext.tryrdlock, "pthread_rwlock_tryrdlock");
    next(gNext.trywrlock, "pthread_rwlock_trywrlock");
    next(gNext.timedrdlock, "pthread_rwlock_timedrdlock");
    next(gNext.timedwrlock, "pthread_rwlock_timedwrlock");
    next(gNext.clockrdlock, "pthread_rwlock_clockrdlock");
    next(gNext.clockwrlock, "pthread_rwlock_clockwrlock");
    next(gNext.spinLock, "pthread_spin_lock");
    next(gNext.spinTrylock, "pthread_spin_trylock");
}

} // namespace

extern "C" {

// An uncontended mutex is taken without entering the kernel, so the system-call count would miss
// it. Unlocking has no wrapper, so a lock and unlock pair adds one.
RTGUARD_EXPORT int pthread_mutex_lock(pthread_mutex_t* m) noexcept
{
    countLock();
    return next(gNext.mutexLock, "pthread_mutex_lock")(m);
}

RTGUARD_EXPORT int pthread_mutex_trylock(pthread_mutex_t* m) noexcept
{
    countLock();
    return next(gNext.mutexTrylock, "pthread_mutex_trylock")(m);
}

// The deadline is passed on untouched; a wait that times out counts once, like one that succeeds.
RTGUARD_EXPORT int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t) noexcept
{
    countLock();
    return next(gNext.mutexTimedlock, "pthread_mutex_timedlock")(m, t);
}

RTGUARD_EXPORT int pthread_mutex_clocklock(pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept
{
    countLock();
    return next(gNext.mutexClocklock, "pthread_mutex_clocklock")(m, c, t);
}

// Readers count the same as writers, since a reader can also block behind a writer.
RTGUARD_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept
{
    countLock();
    return next(gNext.rdlock, "pthread_rwlock_rdlock")(l);
}

RTGUARD_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept
{
    countLock();
    return next(gNext.wrlock, "pthread_rwlock_wrlock")(l);
}

RTGUARD_EXPORT int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) noexcept
{
    countLock();
    return next(gNext.tryrdlock, "pthread_rwlock_tryrdlock")(l);
}

RTGUARD_EXPORT int pthread_rwlock_trywrlock(pthread_rwlock_t* l) noexcept
{
    countLock();
    return next(gNext.trywrlock, "pthread_rwlock_trywrlock")(l);
}

RTGUARD_EXPORT int pthread_rwlock_timedrdlock(pthread_rwlock_t* l, const timespec* t) noexcept
{
    countLock();
    return next(gNext.timedrdlock, "pthread_rwlock_timedrdlock")(l, t);
}

RTGUARD_EXPORT int pthread_rwlock_timedwrlock(pthread_rwlock_t* l, const timespec* t) noexcept
{
    countLock();
    return next(gNext.timedwrlock, "pthread_rwlock_timedwrlock")(l, t);
}

RTGUARD_EXPORT int pthread_rwlock_clockrdlock(pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
{
    countLock();
    return next(gNext.clockrdlock, "pthread_rwlock_clockrdlock")(l, c, t);
}

RTGUARD_EXPORT int pthread_rwlock_clockwrlock(pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
{
    countLock();
    return next(gNext.clockwrlock, "pthread_rwlock_clockwrlock")(l, c, t);
}

// Spinning makes no system call, so waiting here shows up in the lock count alone.
RTGUARD_EXPORT int pthread_spin_lock(pthread_spinlock_t* l) noexcept
{
    countLock();
    return next(gNext.spinLock, "pthread_spin_lock")(l);
}

RTGUARD_EXPORT int pthread_spin_trylock(pthread_spinlock_t* l) noexcept
{
    countLock();
    return next(gNext.spinTrylock, "pthread_spin_trylock")(l);
}

} // extern "C"
