#include "SaturationPlugin.h"

#include "SaturationEditor.h"

namespace zdsa {

SaturationPlugin::SaturationPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* SaturationPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new SaturationEditor(this, parent); });
}

} // namespace zdsa
