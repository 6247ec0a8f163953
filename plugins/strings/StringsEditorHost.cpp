// The plug-in's side of its editor.
#include "StringsPlugin.h"

namespace ystrings {

QWidget* StringsPlugin::createEditor(QWidget*)
{
    return nullptr;
}

void StringsPlugin::closeEditor()
{
    editor = nullptr;
}

} // namespace ystrings
