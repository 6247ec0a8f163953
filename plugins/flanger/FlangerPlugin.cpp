/*
 * Hands the host to the effect frame and gives it a factory for the editor.
 */
#include "FlangerPlugin.h"

#include "FlangerEditor.h"

namespace zdfl {

FlangerPlugin::FlangerPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* FlangerPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new FlangerEditor(this, parent); });
}

} // namespace zdfl
