#pragma once
// What a plug-in's component, controller and editor see of the probe: the
// host application object they are initialised with and the frame their view
// sits in. Both lend the run loop, as Linux plug-ins expect.

#include "RunLoop.h"
#include "Vst3Abi.h"

#include <functional>

namespace ondrel::probe {

class HostApplication : public vst3::IHostApplication {
public:
    explicit HostApplication(RunLoop& loop) : loop_(loop) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    // Lives as long as the process: the plug-in may hold it until exit.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3::tresult getName(vst3::String128 name) override;
    // The probe makes no host-side objects (messages, attribute lists).
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

private:
    RunLoop& loop_;
};

class PlugFrame : public vst3::IPlugFrame {
public:
    // `resizeWindow` resizes the window around the view before the view is
    // told its new size.
    PlugFrame(RunLoop& loop, std::function<void(int, int)> resizeWindow)
        : loop_(loop), resizeWindow_(std::move(resizeWindow))
    {
    }
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

private:
    RunLoop& loop_;
    std::function<void(int, int)> resizeWindow_;
};

} // namespace ondrel::probe
