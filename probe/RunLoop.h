#pragma once
// The run loop the probe lends a plug-in's editor: its timers and file
// descriptors run only while the probe waits, in slices of at most 10 ms.

#include "Vst3Abi.h"

#include <chrono>
#include <vector>

namespace ondrel::probe {

class RunLoop : public vst3::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    // Lives as long as the process: the plug-in may hold it until exit.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, int fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, std::uint64_t milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Runs due timers and ready descriptors until the deadline; `extraFd`
    // (the probe's own display connection, or -1) wakes a slice as well and
    // `drainExtra` is called after every slice.
    void runUntil(Clock::time_point deadline, int extraFd, void (*drainExtra)(void*), void* context);

private:
    struct Timer {
        vst3::ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point due;
    };
    struct Watch {
        vst3::IEventHandler* handler;
        int fd;
    };
    void runSlice(Clock::time_point sliceEnd, int extraFd);
    std::vector<Timer> timers_;
    std::vector<Watch> watches_;
};

} // namespace ondrel::probe
