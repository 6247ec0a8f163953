#include "PitchShifterPlugin.h"

#include "PitchShifterEditor.h"

namespace zdps {

namespace {
constexpr double kStartRate = 48000.0;
constexpr int kStartBlock = 512;
} // namespace

// Configured at once, so the host reads the true latency before it prepares.
PitchShifterPlugin::PitchShifterPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host)
{
    dsp_.prepare(kStartRate, kStartBlock);
}

QWidget* PitchShifterPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new PitchShifterEditor(this, parent); });
}

} // namespace zdps
