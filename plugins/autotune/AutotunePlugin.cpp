#include "AutotunePlugin.h"

#include "AutotuneEditor.h"
#include "AutotunePresets.h"
#include "HostFunction.h"

namespace zdat {

AutotunePlugin::AutotunePlugin(ondrel::zdp::IOndrelHost* host) : EffectSkeleton(host)
{
    dsp_.setProjectKeyFunction(ondrel::zdp::hostFunction<ProjectKeyFn>("zdpHostProjectKey"));
    if (PresetChooser::suppressed()) {
        const int row = PresetChooser::rememberedPreset();
        if (row >= 0)
            for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
                dsp_.setParameter(id, presetTable()[size_t(row)].values[id]);
    }
}

void AutotunePlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!ondrel::zdp::BlockGuard::hasWork(out, frames))
        return;
    if (host_) {
        ondrel::zdp::ZdpTransport transport{};
        host_->transport(transport);
        dsp_.setTransportPlaying(transport.playing != 0);
    }
    guardedBlock(in, out, nullptr, frames);
}

bool AutotunePlugin::loadState(const void* data, int size)
{
    if (!EffectSkeleton::loadState(data, size))
        return false;
    stateRestored_ = true;
    if (editor_)
        static_cast<AutotuneEditor*>(editor_)->noteStateRestored();
    return true;
}

QWidget* AutotunePlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new AutotuneEditor(this, parent); });
}

} // namespace zdat
