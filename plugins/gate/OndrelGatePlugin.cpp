#include "OndrelGatePlugin.h"

#include "OndrelGateEditor.h"

namespace zdg {

OndrelGatePlugin::OndrelGatePlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

QWidget* OndrelGatePlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new OndrelGateEditor(this, parent); });
}

int OndrelGatePlugin::sidechainSourceChannel() const
{
    return dsp_.sidechainSource();
}

void OndrelGatePlugin::processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                                        int frames)
{
    runPendingReset();
    dsp_.process(in, out, sidechain, frames);
}

int OndrelGatePlugin::latencySamples() const
{
    return dsp_.latencySamples();
}

} // namespace zdg
