// The guard must see what a bundle does inside its audio callback: the
// misbehaving fixture module is opened with RTLD_LOCAL, as the host opens a
// bundle, and called on the guard's audio thread inside a scope.
#include "RtGuard.h"
#include "BuiltPaths.h"

#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Owns the handle of the opened module and closes it at the end. A failed open leaves it null, and
// tests must check loaded() before get(), because dlsym takes a null handle on glibc as a search
// through the whole program.
class FixtureModule {
public:
    // RTLD_NOW binds all the module's symbols while it loads, so no binding is left to happen at a
    // first call inside a scope, where its work could be counted.
    FixtureModule()
        : handle_(dlopen(ondrel::testfix::besideProgram("rtguard_fixture.so").c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~FixtureModule()
    {
        if (handle_)
            dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    // The symbol carries no type, so the caller must name the exact signature of the function.
    template <typename Fn> Fn get(const char* name) const { return reinterpret_cast<Fn>(dlsym(handle_, name)); }

private:
    void* handle_;
};

// Opened on first use and shared by all tests until the program ends. Every test asks for it first
// outside a scope, so loading is never counted.
const FixtureModule& fixture()
{
    static FixtureModule module;
    return module;
}

// One fixture function and the least it must be seen to do.
struct Misdeed {
    const char* name;
    const char* symbol;
    uint64_t minAllocations;
    uint64_t minFrees;
    uint64_t minLocks;
};

// At least these counts; sanitizer builds count realloc as allocation plus free.
const Misdeed kMisdeeds[] = {
    {"malloc_free", "fixtureMalloc", 1, 1, 0},
    {"calloc_realloc", "fixtureCallocRealloc", 2, 1, 0},
    {"posix_memalign_aligned_alloc", "fixtureAligned", 2, 2, 0},
    {"operator_new", "fixtureNew", 2, 2, 0},
    {"std_mutex", "fixtureStdMutex", 0, 0, 1},
    {"pthread_mutex_trylock", "fixturePthreadTrylock", 0, 0, 1},
    {"std_shared_mutex", "fixtureSharedMutex", 0, 0, 1},
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const Misdeed& m, std::ostream* os)
{
    *os << m.name;
}

class GuardCatches : public testing::TestWithParam<Misdeed> {};

TEST_P(GuardCatches, MisdeedInsideScope)
{
    ASSERT_TRUE(fixture().loaded()) << dlerror();
    const Misdeed& m = GetParam();
    // Looked up before the scope opens, so that only the call itself is counted.
    auto fn = fixture().get<void (*)()>(m.symbol);
    ASSERT_NE(fn, nullptr);
    rtguard::Counts c;
    rtguard::runOnAudioThread([&] {
        // The scope has to open on the audio thread itself, because it counts only the thread it
        // is on. The counts are copied out before it closes.
        rtguard::RtScope scope;
        fn();
        c = scope.counts();
    });
    EXPECT_GE(c.allocations, m.minAllocations) << rtguard::describe(c);
    EXPECT_GE(c.frees, m.minFrees) << rtguard::describe(c);
    EXPECT_GE(c.locks, m.minLocks) << rtguard::describe(c);
    // Allocators never take a pthread lock, and locking never allocates.
    if (m.minLocks == 0)
        EXPECT_EQ(c.locks, 0u) << rtguard::describe(c);
    else
        EXPECT_EQ(c.allocations, 0u) << rtguard::describe(c);
}

// The names become part of the test names, as in MisdeedInsideScope/malloc_free, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixture, GuardCatches, testing::ValuesIn(kMisdeeds),
                         [](const testing::TestParamInfo<Misdeed>& info) { return std::string(info.param.name); });

TEST(RtGuard, ArithmeticCountsNothing)
{
    ASSERT_TRUE(fixture().loaded()) << dlerror();
    auto arithmetic = fixture().get<void (*)(float*, int)>("fixtureArithmetic");
    ASSERT_NE(arithmetic, nullptr);
    float data[256] = {};
    rtguard::Counts c;
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        rtguard::RtScope scope;
        for (int i = 0; i < 100; ++i)
            arithmetic(data, 256);
        c = scope.counts();
    });
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.locks, 0u);
    // Where the trap can't be installed both sides are false and the test still holds for
    // allocations and locks.
    EXPECT_EQ(c.syscallsCounted, report.syscallsTrapped);
    EXPECT_EQ(c.syscalls, 0u);
}

TEST(RtGuard, SystemCallIsCountedAndStillPerformed)
{
    ASSERT_TRUE(fixture().loaded()) << dlerror();
    auto parentPid = fixture().get<long (*)()>("fixtureParentPid");
    ASSERT_NE(parentPid, nullptr);
    long answer = 0;
    rtguard::Counts c;
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        rtguard::RtScope scope;
        answer = parentPid();
        c = scope.counts();
    });
    // Without the trap there is nothing to count, so the test is skipped rather than failed.
    if (!report.syscallsTrapped)
        GTEST_SKIP() << "System calls cannot be counted here: " << report.whyNot;
    EXPECT_TRUE(c.syscallsCounted);
    EXPECT_EQ(c.syscalls, 1u);
    // The parent is the same for every thread of the process, so the trapped call must give the
    // answer that the test thread gets.
    EXPECT_EQ(answer, long(getppid()));
}

TEST(RtGuard, WorkOutsideScopeOnTheAudioThreadRunsUncounted)
{
    // After the scope the trapped thread still allocates, locks and makes
    // system calls normally (the trap performs every call it sees).
    ASSERT_TRUE(fixture().loaded()) << dlerror();
    rtguard::Counts c;
    long answer = 0;
    rtguard::runOnAudioThread([&] {
        {
            rtguard::RtScope scope;
            c = scope.counts();
        }
        fixture().get<void (*)()>("fixtureMalloc")();
        fixture().get<void (*)()>("fixtureStdMutex")();
        answer = fixture().get<long (*)()>("fixtureParentPid")();
    });
    EXPECT_EQ(c.allocations + c.frees + c.locks + c.syscalls, 0u);
    EXPECT_EQ(answer, long(getppid()));
    EXPECT_EQ(rtguard::activeScope(), nullptr);
}

TEST(RtGuard, CountsOnlyTheScopedThread)
{
    ASSERT_TRUE(fixture().loaded()) << dlerror();
    auto allocate = fixture().get<void (*)()>("fixtureMalloc");
    // 0 waits, 1 tells the other thread to allocate, 2 tells the scoped thread that it has. The
    // scope is thus open during the whole allocation.
    std::atomic<int> stage{0};
    // Started before the scope and joined after it, since creating a thread allocates on the
    // thread that creates it.
    std::thread other([&] {
        while (stage.load() != 1) {
        }
        allocate();
        stage.store(2);
    });
    rtguard::Counts c;
    {
        rtguard::RtScope scope;
        stage.store(1);
        // Spins on the atomic, because waiting on a mutex or condition variable would itself take
        // a lock inside the scope.
        while (stage.load() != 2) {
        }
        c = scope.counts();
    }
    other.join();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.frees, 0u);
}

TEST(RtGuard, InnerScopeAddsToOuter)
{
    ASSERT_TRUE(fixture().loaded()) << dlerror();
    auto allocate = fixture().get<void (*)()>("fixtureMalloc");
    rtguard::Counts inner;
    rtguard::Counts outer;
    {
        // Only the inner scope sees the call directly. The outer one is read after the inner has
        // closed and must hold exactly the same counts: nothing lost and nothing counted twice.
        rtguard::RtScope outerScope;
        {
            rtguard::RtScope innerScope;
            allocate();
            inner = innerScope.counts();
        }
        outer = outerScope.counts();
    }
    EXPECT_GE(inner.allocations, 1u);
    EXPECT_EQ(outer.allocations, inner.allocations);
    EXPECT_EQ(outer.frees, inner.frees);
}

} // namespace
