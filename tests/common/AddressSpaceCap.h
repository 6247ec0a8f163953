// Caps a process's address space a little above what it has mapped, so that a
// test's child process can show that some work stays within that headroom:
// beyond it an allocation fails, which under AddressSanitizer ends the process.
#pragma once

#include <fstream>
#include <string>

#include <sys/resource.h>

namespace ondrel::testfix {

// False when the mapped size could not be read or the cap not set.
inline bool capAddressSpace(unsigned long long headroomBytes)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long mappedKb = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            mappedKb = std::stoull(line.substr(7));
    if (mappedKb == 0)
        return false;
    const rlim_t cap = mappedKb * 1024 + headroomBytes;
    const rlimit limit{cap, cap};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace ondrel::testfix
