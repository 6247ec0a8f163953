#include "Loaders.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace conformance {
namespace {

struct Look {
    char state = '?';
    long blocks = -1; // voluntary context switches: how often it has gone to sleep
    bool waitsForever = false;
    bool qts = false; // a thread Qt started and named, not one of the plug-ins'
};

using Looks = std::map<long, Look>;

std::string slurp(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

// A futex wait without a timeout ends only when another thread wakes it,
// which makes it runnable at once: such a thread has nothing in hand.
bool waitsForever(const std::string& task)
{
    long number = -1;
    unsigned long args[4] = {};
    return std::sscanf(slurp(task + "/syscall").c_str(), "%ld %lx %lx %lx %lx", &number, &args[0], &args[1], &args[2],
                       &args[3]) == 5 &&
           number == SYS_futex && args[3] == 0;
}

Look look(const std::string& task, const std::string& programName)
{
    Look l;
    l.qts = slurp(task + "/comm") != programName;
    const std::string stat = slurp(task + "/stat");
    // The name in parentheses may hold anything; the state follows the last ')'.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size())
        l.state = stat[close + 2];
    const std::string status = slurp(task + "/status");
    const size_t at = status.find("\nvoluntary_ctxt_switches:");
    if (at != std::string::npos)
        l.blocks = std::strtol(status.c_str() + at + std::strlen("\nvoluntary_ctxt_switches:"), nullptr, 10);
    if (l.state == 'S')
        l.waitsForever = waitsForever(task);
    return l;
}

Looks lookAtOthers()
{
    Looks looks;
    const long self = long(syscall(SYS_gettid));
    static const std::string programName = slurp("/proc/self/comm");
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir)) {
            const long tid = std::strtol(e->d_name, nullptr, 10);
            if (tid > 0 && tid != self)
                looks[tid] = look(std::string("/proc/self/task/") + e->d_name, programName);
        }
        closedir(dir);
    }
    return looks;
}

// A plug-in's thread that polls for work sleeps with a timeout between
// passes, and work may be asked of it without waking it, so one look at it
// asleep says nothing. It is settled once it has been seen asleep so, and
// then woken and gone back to sleep: a whole pass began after the wait did.
// A thread asleep on a futex without a timeout is settled while it sleeps,
// as is a sleeping thread of Qt's (a pool thread sleeps 30 s before it
// expires); one running, waiting to run or reading a file is not. The
// plug-ins' threads are std::threads, which keep the program's name; Qt
// names each thread it starts.
class Settling {
public:
    bool settled(const Looks& now)
    {
        bool all = true;
        for (const auto& [tid, l] : now) {
            if (l.state == 'R' || l.state == 'D' || l.state == '?') {
                all = false;
            } else if (l.state == 'S' && !l.waitsForever && !l.qts) {
                const auto seen = idleAt_.try_emplace(tid, l.blocks).first;
                all = all && l.blocks > seen->second;
            }
        }
        return all;
    }

private:
    std::map<long, long> idleAt_; // sleep count when first seen asleep between passes
};

// Two looks alike in every thread's state and sleep count: no thread moved
// between reading one file and the next.
bool same(const Looks& a, const Looks& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [tid, l] : a) {
        const auto it = b.find(tid);
        if (it == b.end() || it->second.state != l.state || it->second.blocks != l.blocks)
            return false;
    }
    return true;
}

} // namespace

bool awaitLoadersQuiet()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    Settling settling;
    Looks last;
    while (std::chrono::steady_clock::now() < deadline) {
        Looks now = lookAtOthers();
        if (settling.settled(now) && same(now, last))
            return true;
        last = std::move(now);
        // A millisecond between looks adds little to a wait; spinning would
        // take a core from the threads waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace conformance
