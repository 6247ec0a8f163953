#include "CaptureWindow.h"
#include "HostContext.h"
#include "PngFile.h"
#include "Probe.h"
#include "RunLoop.h"
#include "Vst3Module.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace ondrel::probe {

namespace {

constexpr int kMinCaptureWidth = 80;
constexpr int kMinCaptureHeight = 60;
constexpr auto kRetryWait = std::chrono::milliseconds(1200);

// An Audio Unit identity is three four-character codes, "type:subt:manu".
bool shotIsAudioUnitId(const std::string& text)
{
    return text.size() == 14 && text[4] == ':' && text[9] == ':';
}

// Once the result is known the process ends at once: the plug-in's component,
// controller and view are still alive, and static destructors, ModuleExit and
// unloading the module under them could crash after the file is written.
[[noreturn]] void shotFinish(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

template <class Interface>
Interface* shotCreate(vst3::IPluginFactory* factory, const vst3::Uid& cid, const vst3::Uid& iid)
{
    void* obj = nullptr;
    if (factory->createInstance(cid.bytes, iid.bytes, &obj) != vst3::kResultOk || obj == nullptr)
        return nullptr;
    return static_cast<Interface*>(obj);
}

// Up to three attempts, the first after the settle time and the others 1.2 s
// apart, each pumping the run loop while it waits; a target smaller than
// 80 x 60 or one flat colour is not a capture.
std::optional<RgbImage> shotCaptureWithRetry(CaptureWindow& window, RunLoop& loop, double settleMs)
{
    const auto settle =
        std::chrono::duration_cast<RunLoop::Clock::duration>(std::chrono::duration<double, std::milli>(settleMs));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto wait = attempt == 0 ? settle : RunLoop::Clock::duration(kRetryWait);
        loop.runUntil(RunLoop::Clock::now() + wait, window.connectionFd(), &CaptureWindow::drainEvents, &window);
        int width = 0, height = 0;
        window.targetSize(width, height);
        if (width < kMinCaptureWidth || height < kMinCaptureHeight)
            continue;
        RgbImage image;
        if (window.capture(image) && !image.uniform())
            return image;
    }
    return std::nullopt;
}

[[noreturn]] void shotVst3(const std::string& path, const std::string& outPath, double settleMs)
{
    std::string error;
    std::unique_ptr<Vst3Module> module = Vst3Module::load(path, error);
    if (!module)
        shotFinish(kExitFailed);
    vst3::IPluginFactory* factory = module->factory();
    RunLoop loop;
    HostApplication hostContext(loop);

    vst3::IComponent* component = nullptr;
    for (const ClassInfo& info : module->classInfos()) {
        if (info.category != vst3::kAudioModuleClass)
            continue;
        auto* candidate = shotCreate<vst3::IComponent>(factory, info.cid, vst3::kComponentIid);
        if (candidate == nullptr)
            continue;
        if (candidate->initialize(&hostContext) == vst3::kResultOk) {
            component = candidate;
            break;
        }
        candidate->release();
    }
    if (component == nullptr)
        shotFinish(kExitFailed);

    auto* controller = vst3::queryAs<vst3::IEditController>(component, vst3::kEditControllerIid);
    if (controller == nullptr) {
        vst3::Uid controllerId{};
        if (component->getControllerClassId(controllerId.bytes) == vst3::kResultOk)
            controller = shotCreate<vst3::IEditController>(factory, controllerId, vst3::kEditControllerIid);
        // A controller that failed to initialise is in no state to make views.
        if (controller != nullptr && controller->initialize(&hostContext) != vst3::kResultOk) {
            controller->release();
            controller = nullptr;
        }
    }
    if (controller == nullptr)
        shotFinish(kExitNoEditor);

    vst3::IPlugView* view = controller->createView(vst3::kViewTypeEditor);
    if (view == nullptr)
        shotFinish(kExitNoEditor);
    if (view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultTrue)
        shotFinish(kExitNoEditor);

    vst3::ViewRect size{};
    int width = 0, height = 0;
    if (view->getSize(&size) != vst3::kResultOk || !size.extents(width, height)) {
        width = 800;
        height = 600;
    }
    std::unique_ptr<CaptureWindow> window = CaptureWindow::create(width, height);
    if (!window)
        shotFinish(kExitFailed);
    PlugFrame frame(loop, [&window](int w, int h) { window->resize(w, h); });
    // Linux editors find the run loop through the frame, so it comes first.
    view->setFrame(&frame);
    if (view->attached(reinterpret_cast<void*>(window->windowId()), vst3::kPlatformTypeX11EmbedWindowID) !=
        vst3::kResultOk)
        shotFinish(kExitNoEditor);
    size = {};
    if (view->getSize(&size) == vst3::kResultOk && size.extents(width, height))
        window->resize(width, height);

    const std::optional<RgbImage> image = shotCaptureWithRetry(*window, loop, settleMs);
    shotFinish(image && writePngAtomically(*image, outPath) ? kExitShotWritten : kExitNoImage);
}

} // namespace

double shotSettleMs(const char* text)
{
    constexpr double fallback = 1500.0;
    if (text == nullptr)
        return fallback;
    const double value = std::atof(text);
    return value >= 200.0 && value <= 10000.0 ? value : fallback;
}

void runShot(const std::string& target, const std::string& outPath, double settleMs)
{
    // Audio Units exist only on macOS: an identity names no component here.
    if (shotIsAudioUnitId(target))
        shotFinish(kExitFailed);
    shotVst3(target, outPath, settleMs);
}

} // namespace ondrel::probe
