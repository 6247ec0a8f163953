/*
 * Passes the host's transport to the engine ahead of each block, writes presets through a caller's
 * setter and opens the editor.
 */
#include "AutoPanPlugin.h"

#include "AutoPanEditor.h"

namespace zdap {

// Writes all 31 values, so nothing from the previous sound remains.
bool AutoPanTraits::applyPreset(int row, const std::function<void(uint32_t, float)>& set)
{
    if (row < 0 || row >= kPresetCount)
        return false;
    const auto& preset = zdap::presetTable()[size_t(row)];
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        set(id, preset.values[id]);
    return true;
}

AutoPanPlugin::AutoPanPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host)
{
    musicalPosition_ = ondrel::zdp::musicalPositionFunction();
}

void AutoPanPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!ondrel::zdp::BlockGuard::hasWork(out, frames))
        return;
    // Must come before runBlock(), so that the block is rendered with its own transport. Without a
    // host the engine gets no transport from here.
    if (host_) {
        ondrel::zdp::ZdpTransport transport{};
        host_->transport(transport);
        double quarters = 0.0;
        const bool valid = ondrel::zdp::musicalPositionOf(musicalPosition_, transport, quarters);
        dsp_.setTransport(transport.tempo, transport.samplePosition, transport.playing != 0, valid, quarters);
    }
    runBlock(in, out, nullptr, frames);
}

QWidget* AutoPanPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new AutoPanEditor(this, parent); });
}

} // namespace zdap
