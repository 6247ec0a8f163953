// The per-thread system-call trap behind runOnAudioThread.
#pragma once

#include <string>

namespace rtguard::detail {

// Installs the seccomp filter on the calling thread (for the rest of its life).
// False with a reason when the kernel or the platform does not allow it.
bool installSyscallTrap(std::string& whyNot);

// Whether the calling thread has the trap installed.
bool syscallTrapActive();

} // namespace rtguard::detail
