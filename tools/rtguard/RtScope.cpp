/*
 * Keeps a per-thread stack of counting scopes, linked through outer_ with tActive as its top.
 * Construction pushes a scope; destruction pops it and folds its totals into the enclosing one, so
 * an event is added to the innermost scope alone. Scopes must therefore end in reverse order, on
 * the thread that made them.
 */
#include "RtGuard.h"

#include "SyscallTrap.h"

namespace rtguard {

namespace {
// initial-exec: the hooks run inside malloc, where a lazily allocated TLS block
// would recurse into the allocator.
constinit thread_local RtScope* tActive __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace

RtScope* activeScope()
{
    return tActive;
}

RtScope::RtScope() : outer_(tActive)
{
    tActive = this;
}

RtScope::~RtScope()
{
    tActive = outer_;
    if (outer_) {
        outer_->allocations_ += allocations_;
        outer_->frees_ += frees_;
        outer_->locks_ += locks_;
        outer_->syscalls_ += syscalls_;
    }
}

Counts RtScope::counts() const
{
    // Inner scopes still running are not included; their totals arrive when they end.
    Counts c;
    c.allocations = allocations_;
    c.frees = frees_;
    c.locks = locks_;
    c.syscalls = syscalls_;
    c.syscallsCounted = detail::syscallTrapActive();
    return c;
}

std::string describe(const Counts& c)
{
    std::string s = std::to_string(c.allocations) + " allocations, " + std::to_string(c.frees) + " frees, " +
                    std::to_string(c.locks) + " locks, ";
    s += c.syscallsCounted ? std::to_string(c.syscalls) + " system calls" : "system calls not counted";
    return s;
}

} // namespace rtguard
