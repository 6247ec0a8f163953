/*
 * Builds the delay plug-in on its host and leaves opening the editor to the shared frame.
 */
#include "DelayPlugin.h"

#include "DelayEditor.h"

namespace zddl {

DelayPlugin::DelayPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* DelayPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new DelayEditor(this, parent); });
}

} // namespace zddl
