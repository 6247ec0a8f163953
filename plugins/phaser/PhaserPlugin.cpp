/*
 * Passes the host to the effect frame and builds the editor when asked.
 */
#include "PhaserPlugin.h"

#include "PhaserEditor.h"

namespace zdph {

PhaserPlugin::PhaserPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* PhaserPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new PhaserEditor(this, parent); });
}

} // namespace zdph
