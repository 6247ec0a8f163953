/*
 * Connects the plug-in to its editor by handing openEditor a callable that builds one.
 */
#include "ImagerPlugin.h"

#include "ImagerEditor.h"

namespace zdim {

ImagerPlugin::ImagerPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

QWidget* ImagerPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new ImagerEditor(this, parent); });
}

} // namespace zdim
