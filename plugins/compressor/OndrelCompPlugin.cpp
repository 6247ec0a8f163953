/*
 * Answers the sidechain and latency queries straight from the engine, and hands openEditor a
 * factory, so an editor is constructed only if openEditor calls it.
 */
#include "OndrelCompPlugin.h"

#include "OndrelCompEditor.h"

namespace zdc {

OndrelCompPlugin::OndrelCompPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

int OndrelCompPlugin::sidechainSourceChannel() const
{
    return dsp_.sidechainSource();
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
