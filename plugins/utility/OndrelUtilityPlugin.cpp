#include "OndrelUtilityPlugin.h"

#include "OndrelUtilityEditor.h"

namespace zdu {

OndrelUtilityPlugin::OndrelUtilityPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

QWidget* OndrelUtilityPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new OndrelUtilityEditor(this, parent); });
}

} // namespace zdu
