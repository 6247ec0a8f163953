#include "OndrelCompPlugin.h"

#include "OndrelCompEditor.h"

namespace zdc {

OndrelCompPlugin::OndrelCompPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

int OndrelCompPlugin::sidechainSourceChannel() const
{
    return dsp_.sidechainSource();
}

void OndrelCompPlugin::processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                                        int frames)
{
    runPendingReset();
    dsp_.process(in, out, sidechain, frames);
}

int OndrelCompPlugin::latencySamples() const
{
    return dsp_.latencySamples();
}

QWidget* OndrelCompPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new OndrelCompEditor(this, parent); });
}

} // namespace zdc
