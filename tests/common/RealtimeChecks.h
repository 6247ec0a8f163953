// What a real-time scope may count on the audio thread: no allocation, free
// or lock, and no system call where the guard could trap them. Shared by the
// conformance suite and the engines' own real-time tests.
#pragma once

#include "RtGuard.h"

#include <gtest/gtest.h>

namespace ondrel::testfix {

// Answers whether system calls were counted at all.
inline bool expectRealtimeSafe(const rtguard::Counts& c, bool syscallsTrapped)
{
    EXPECT_EQ(c.allocations, 0u) << rtguard::describe(c);
    EXPECT_EQ(c.frees, 0u) << rtguard::describe(c);
    EXPECT_EQ(c.locks, 0u) << rtguard::describe(c);
    if (syscallsTrapped) {
        EXPECT_EQ(c.syscalls, 0u) << rtguard::describe(c);
    }
    return syscallsTrapped;
}

} // namespace ondrel::testfix
