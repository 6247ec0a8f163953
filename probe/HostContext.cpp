/*
 * Answers the plug-in's interface queries and its requests to resize the view. Both classes pass
 * queries for the run loop to one shared RunLoop, which is a separate object: asking it for the
 * host application or the frame fails. No references are counted, so the owner must keep these
 * objects alive.
 */
#include "HostContext.h"

namespace ondrel::probe {

vst3::tresult HostApplication::queryInterface(const vst3::TUID iid, void** obj)
{
    if (vst3::kHostApplicationIid.matches(iid) || vst3::kFUnknownIid.matches(iid)) {
        *obj = static_cast<vst3::IHostApplication*>(this);
        return vst3::kResultOk;
    }
    if (vst3::kRunLoopIid.matches(iid)) {
        *obj = static_cast<vst3::IRunLoop*>(&loop_);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

vst3::tresult HostApplication::getName(vst3::String128 name)
{
    const char16_t text[] = u"OndrelPluginProbe";
    // The size includes the terminator: 18 units of two bytes, 36 in all.
    std::memcpy(name, text, sizeof(text));
    return vst3::kResultOk;
}

vst3::tresult HostApplication::createInstance(vst3::TUID, vst3::TUID, void** obj)
{
    *obj = nullptr;
    return vst3::kResultFalse;
}

vst3::tresult PlugFrame::queryInterface(const vst3::TUID iid, void** obj)
{
    if (vst3::kPlugFrameIid.matches(iid) || vst3::kFUnknownIid.matches(iid)) {
        *obj = static_cast<vst3::IPlugFrame*>(this);
        return vst3::kResultOk;
    }
    if (vst3::kRunLoopIid.matches(iid)) {
        *obj = static_cast<vst3::IRunLoop*>(&loop_);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

vst3::tresult PlugFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize)
{
    int width = 0, height = 0;
    // The null tests come first because extents() is called through newSize.
    if (view == nullptr || newSize == nullptr || !newSize->extents(width, height))
        return vst3::kInvalidArgument;
    resizeWindow_(width, height);
    // The view's own result goes back to the caller.
    return view->onSize(newSize);
}

} // namespace ondrel::probe
