#include "MultibandPlugin.h"

#include "MultibandEditor.h"

namespace zdmb {

// The engine's constructor has built the parameter table, so describe and
// paramInfo find it ready on any thread.
MultibandPlugin::MultibandPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

QWidget* MultibandPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new MultibandEditor(this, parent); });
}

int MultibandPlugin::latencySamples() const
{
    return dsp_.latencySamples();
}

} // namespace zdmb
