// System calls are counted with a seccomp-bpf filter on one thread: every call
// traps (SIGSYS) except those issued from our own syscall instruction below,
// which the handler uses to perform the trapped call after counting it. The
// thread therefore keeps working normally; only its calls become visible.
#include "SyscallTrap.h"

#include "RtGuard.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)

// long rtguardTrustedSyscall(long nr, long a1, ..., long a6): the one syscall
// instruction the filter lets through, recognised by the address after it.
asm(R"(
    .text
    .globl rtguardTrustedSyscall
    .hidden rtguardTrustedSyscall
    .type rtguardTrustedSyscall, @function
rtguardTrustedSyscall:
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
    .globl rtguardTrustedReturn
    .hidden rtguardTrustedReturn
rtguardTrustedReturn:
    ret
    .size rtguardTrustedSyscall, .-rtguardTrustedSyscall
)");

extern "C" long rtguardTrustedSyscall(long nr, long a1, long a2, long a3, long a4, long a5, long a6);
extern "C" const char rtguardTrustedReturn[];

namespace rtguard::detail {

namespace {

constinit thread_local bool tTrapped __attribute__((tls_model("initial-exec"))) = false;

bool startsProcessOrThread(long nr)
{
    return nr == SYS_clone || nr == SYS_clone3 || nr == SYS_fork || nr == SYS_vfork;
}

constexpr uint64_t bit(int signal)
{
    return uint64_t(1) << (signal - 1);
}

// rt_sigprocmask performed inside the handler would be undone by sigreturn, so
// it acts on the mask that sigreturn restores. SIGSYS stays unblocked whatever
// the caller asks (glibc blocks every signal before a thread exits), because a
// trap while SIGSYS is blocked kills the process.
long emulateSigprocmask(ucontext_t& uc, long how, const uint64_t* set, uint64_t* old, long setSize)
{
    if (setSize != sizeof(uint64_t))
        return -EINVAL;
    uint64_t mask;
    std::memcpy(&mask, &uc.uc_sigmask, sizeof mask);
    if (old)
        *old = mask;
    if (set) {
        if (how == SIG_BLOCK)
            mask |= *set;
        else if (how == SIG_UNBLOCK)
            mask &= ~*set;
        else if (how == SIG_SETMASK)
            mask = *set;
        else
            return -EINVAL;
        mask &= ~(bit(SIGKILL) | bit(SIGSTOP) | bit(SIGSYS));
        std::memcpy(&uc.uc_sigmask, &mask, sizeof mask);
    }
    return 0;
}

void onSigsys(int, siginfo_t* info, void* context)
{
    auto& uc = *static_cast<ucontext_t*>(context);
    auto* regs = uc.uc_mcontext.gregs;
    const long nr = info->si_syscall;
    if (RtScope* scope = activeScope())
        scope->addSyscall();
    if (nr == SYS_rt_sigprocmask)
        regs[REG_RAX] = emulateSigprocmask(uc, regs[REG_RDI], reinterpret_cast<const uint64_t*>(regs[REG_RSI]),
                                           reinterpret_cast<uint64_t*>(regs[REG_RDX]), regs[REG_R10]);
    else if (startsProcessOrThread(nr))
        // A thread or process cannot start inside a signal handler; refuse it
        // (the count above already shows the fault).
        regs[REG_RAX] = -EAGAIN;
    else
        regs[REG_RAX] = rtguardTrustedSyscall(nr, regs[REG_RDI], regs[REG_RSI], regs[REG_RDX], regs[REG_R10],
                                              regs[REG_R8], regs[REG_R9]);
}

bool installHandler(std::string& whyNot)
{
    static bool installed = false;
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onSigsys;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        installed = sigaction(SIGSYS, &sa, nullptr) == 0;
    });
    if (!installed)
        whyNot = std::string("cannot install the SIGSYS handler: ") + std::strerror(errno);
    return installed;
}

constexpr uint32_t kNrOffset = offsetof(seccomp_data, nr);
constexpr uint32_t kArchOffset = offsetof(seccomp_data, arch);
constexpr uint32_t kIpLowOffset = offsetof(seccomp_data, instruction_pointer);
constexpr uint32_t kIpHighOffset = kIpLowOffset + 4;

} // namespace

bool installSyscallTrap(std::string& whyNot)
{
    if (!installHandler(whyNot))
        return false;
    // A blocked SIGSYS would make the kernel kill the process instead.
    sigset_t sigsys;
    sigemptyset(&sigsys);
    sigaddset(&sigsys, SIGSYS);
    pthread_sigmask(SIG_UNBLOCK, &sigsys, nullptr);

    const auto site = reinterpret_cast<uint64_t>(rtguardTrustedReturn);
    // Allowed without a trap: sigreturn (ends every handler) and the thread's
    // own exit. Other architectures' calls pass unseen.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArchOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpLowOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(site), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpHighOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(site >> 32), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNrOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        whyNot = std::string("prctl(PR_SET_NO_NEW_PRIVS) failed: ") + std::strerror(errno);
        return false;
    }
    // Without SECCOMP_FILTER_FLAG_TSYNC the filter binds this thread only.
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) {
        whyNot = std::string("seccomp(SECCOMP_SET_MODE_FILTER) failed: ") + std::strerror(errno);
        return false;
    }
    tTrapped = true;
    return true;
}

bool syscallTrapActive()
{
    return tTrapped;
}

} // namespace rtguard::detail

#else

namespace rtguard::detail {

bool installSyscallTrap(std::string& whyNot)
{
    whyNot = "the system-call trap is implemented for x86-64 only";
    return false;
}

bool syscallTrapActive()
{
    return false;
}

} // namespace rtguard::detail

#endif

namespace rtguard {

AudioThreadReport runOnAudioThread(const std::function<void()>& fn)
{
    AudioThreadReport report;
    std::thread audio([&] {
        report.syscallsTrapped = detail::installSyscallTrap(report.whyNot);
        fn();
    });
    audio.join();
    return report;
}

} // namespace rtguard
