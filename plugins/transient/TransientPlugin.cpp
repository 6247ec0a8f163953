/*
 * Builds the plug-in on the effect skeleton, opens its editor through openEditor() and passes on
 * the engine's lookahead.
 */
#include "TransientPlugin.h"

#include "TransientEditor.h"

namespace zdtr {

TransientPlugin::TransientPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

QWidget* TransientPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new TransientEditor(this, parent); });
}

int TransientPlugin::latencySamples() const
{
    return dsp_.lookahead();
}

} // namespace zdtr
