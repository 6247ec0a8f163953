#pragma once

// A clock for the wrapper's hand-over wait that only the test moves, and a
// guard that turns a wait that never ends into a failure after a minute.
// Hand-over tests then wait on events (a load sitting in its wait, a call
// returning), never on how long the machine takes.

#include "SfzEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sfzengine_test {

// Until `done()` holds; false after a minute (a hang).
template <class Done> bool eventually(Done done)
{
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > hang)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Moves `step` ms at each read (standing still at 0) and by hand, and counts
// its reads: a load reads it once on entering the wait and once per turn.
class TestClock {
public:
    explicit TestClock(int step) : step_(step) {}

    ondrel::sfzengine::HandOverClock source()
    {
        return [this] {
            reads_.fetch_add(1);
            const int64_t ms = ms_.fetch_add(step_.load());
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
        };
    }
    void setStep(int ms) { step_.store(ms); }
    void advance(int64_t ms) { ms_.fetch_add(ms); }
    uint64_t reads() const { return reads_.load(); }
    // Until it has been read `count` times in all, or `stop()` holds.
    template <class Stop> bool awaitReads(uint64_t count, Stop stop) const
    {
        return eventually([&] { return reads() >= count || stop(); });
    }
    bool awaitReads(uint64_t count) const
    {
        return awaitReads(count, [] { return false; });
    }

private:
    std::atomic<int64_t> ms_{0};
    std::atomic<int> step_;
    std::atomic<uint64_t> reads_{0};
};

// Sets the clock moving an hour at each read when `end()` has not come
// within a minute, so a load or call that waits where it must not ends, and
// the test fails on `fired()` instead of hanging.
class HangGuard {
public:
    explicit HangGuard(TestClock& clock)
        : thread_([this, &clock] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!wake_.wait_for(lock, std::chrono::minutes(1), [this] { return ended_; })) {
                  fired_.store(true);
                  clock.setStep(3'600'000);
              }
          })
    {
    }
    ~HangGuard() { end(); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool fired() const { return fired_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_; // last: starts once the members above exist
};

} // namespace sfzengine_test
