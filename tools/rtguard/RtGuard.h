// Real-time safety guard for the thread that runs a plug-in's audio callbacks.
// While an RtScope is active on a thread, every heap allocation and free, every
// mutex, rwlock or spinlock acquisition and (on a thread started by
// runOnAudioThread) every system call made on that thread is counted, whether
// the caller is the executable or a bundle loaded with RTLD_LOCAL.
//
// The guard interposes libc symbols, so it may only be linked into executables
// (ondrel_link_rtguard enforces that).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace rtguard {

struct Counts {
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t locks = 0;
    uint64_t syscalls = 0;
    // False when the scope ran on a thread without the system-call trap, so
    // `syscalls` says nothing.
    bool syscallsCounted = false;
};

std::string describe(const Counts& c);

// Counts what the current thread does from construction to destruction. Scopes
// nest; an inner scope's counts are added to the outer one when it ends.
class RtScope {
public:
    RtScope();
    ~RtScope();
    RtScope(const RtScope&) = delete;
    RtScope& operator=(const RtScope&) = delete;

    Counts counts() const;

    // Called by the hooks; public so that they need no friendship.
    void addAllocation() { allocations_.fetch_add(1, std::memory_order_relaxed); }
    void addFree() { frees_.fetch_add(1, std::memory_order_relaxed); }
    void addLock() { locks_.fetch_add(1, std::memory_order_relaxed); }
    void addSyscall() { syscalls_.fetch_add(1, std::memory_order_relaxed); }

private:
    // Written by the hooks and by the SIGSYS handler, which interrupts this
    // same thread: lock-free atomics are safe there and never cached.
    std::atomic<uint64_t> allocations_{0};
    std::atomic<uint64_t> frees_{0};
    std::atomic<uint64_t> locks_{0};
    std::atomic<uint64_t> syscalls_{0};
    RtScope* outer_;
};

// The scope active on the calling thread, or null. Used by the hooks.
RtScope* activeScope();

struct AudioThreadReport {
    bool syscallsTrapped = false;
    std::string whyNot; // set when the trap could not be installed
};

// Runs `fn` to completion on a new thread that traps every system call it makes
// (seccomp SECCOMP_RET_TRAP); the SIGSYS handler counts the call when a scope is
// active and then performs it, so the thread behaves normally otherwise. Where
// the kernel refuses the filter, `fn` still runs, without syscall counting.
// The thread must not start threads or processes of its own.
AudioThreadReport runOnAudioThread(const std::function<void()>& fn);

} // namespace rtguard
