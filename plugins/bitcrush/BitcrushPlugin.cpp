#include "BitcrushPlugin.h"

#include "BitcrushEditor.h"

namespace zdbc {

BitcrushPlugin::BitcrushPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* BitcrushPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new BitcrushEditor(this, parent); });
}

} // namespace zdbc
