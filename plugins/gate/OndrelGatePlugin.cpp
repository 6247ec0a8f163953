/*
 * Connects the gate to its editor and answers the host's questions about key channel and latency
 * straight from the engine, keeping no copy here.
 */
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

int OndrelGatePlugin::latencySamples() const
{
    return dsp_.latencySamples();
}

} // namespace zdg
