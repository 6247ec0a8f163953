#include "RunLoop.h"

#include <algorithm>
#include <poll.h>

namespace ondrel::probe {

vst3::tresult RunLoop::queryInterface(const vst3::TUID iid, void** obj)
{
    if (vst3::kRunLoopIid.matches(iid) || vst3::kFUnknownIid.matches(iid)) {
        *obj = static_cast<vst3::IRunLoop*>(this);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

vst3::tresult RunLoop::registerEventHandler(vst3::IEventHandler* handler, int fd)
{
    if (handler == nullptr || fd < 0)
        return vst3::kInvalidArgument;
    watches_.push_back({handler, fd});
    return vst3::kResultOk;
}

vst3::tresult RunLoop::unregisterEventHandler(vst3::IEventHandler* handler)
{
    const auto before = watches_.size();
    std::erase_if(watches_, [handler](const Watch& w) { return w.handler == handler; });
    return watches_.size() < before ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult RunLoop::registerTimer(vst3::ITimerHandler* handler, std::uint64_t milliseconds)
{
    if (handler == nullptr)
        return vst3::kInvalidArgument;
    // A zero interval would spin: the slice is the finest step anyway. A day
    // is longer than any run, and keeps the plug-in's interval from
    // overflowing the clock's arithmetic.
    constexpr std::uint64_t longest = 24 * 60 * 60 * 1000;
    const auto interval = std::chrono::milliseconds(std::clamp<std::uint64_t>(milliseconds, 1, longest));
    timers_.push_back({handler, interval, Clock::now() + interval});
    return vst3::kResultOk;
}

vst3::tresult RunLoop::unregisterTimer(vst3::ITimerHandler* handler)
{
    const auto before = timers_.size();
    std::erase_if(timers_, [handler](const Timer& t) { return t.handler == handler; });
    return timers_.size() < before ? vst3::kResultOk : vst3::kInvalidArgument;
}

void RunLoop::runUntil(Clock::time_point deadline, int extraFd, void (*drainExtra)(void*), void* context)
{
    constexpr auto slice = std::chrono::milliseconds(10);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        runSlice(std::min(deadline, now + slice), extraFd);
        if (drainExtra != nullptr)
            drainExtra(context);
    }
}

void RunLoop::runSlice(Clock::time_point sliceEnd, int extraFd)
{
    auto wakeAt = sliceEnd;
    for (const Timer& t : timers_)
        wakeAt = std::min(wakeAt, t.due);
    std::vector<pollfd> fds;
    for (const Watch& w : watches_)
        fds.push_back({w.fd, POLLIN, 0});
    if (extraFd >= 0)
        fds.push_back({extraFd, POLLIN, 0});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now());
    poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));

    // A handler may register or unregister others while it runs: work on a
    // copy and skip entries that have gone meanwhile.
    const std::vector<Watch> watches = watches_;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        // A descriptor closed under its watch would end every poll at once
        // and the loop would spin: nothing can come of it, so it is dropped.
        if ((fds[i].revents & POLLNVAL) != 0) {
            std::erase_if(watches_,
                          [&](const Watch& w) { return w.handler == watches[i].handler && w.fd == watches[i].fd; });
            continue;
        }
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        const bool live = std::any_of(watches_.begin(), watches_.end(), [&](const Watch& w) {
            return w.handler == watches[i].handler && w.fd == watches[i].fd;
        });
        if (live)
            watches[i].handler->onFDIsSet(watches[i].fd);
    }
    const auto now = Clock::now();
    std::vector<vst3::ITimerHandler*> due;
    for (Timer& t : timers_) {
        if (t.due <= now) {
            due.push_back(t.handler);
            t.due = now + t.interval;
        }
    }
    for (vst3::ITimerHandler* handler : due) {
        const bool live =
            std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
        if (live)
            handler->onTimer();
    }
}

} // namespace ondrel::probe
