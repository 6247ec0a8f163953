/*
 * Reacts to an editor root's change events: a palette change runs isolation first and legibility
 * second, while a style or parent change runs just one.
 */
#include "HostPalette.h"

#include "LegibleText.h"
#include "ParamBinding.h"

namespace zdpui {

void followHostPalette(QWidget* root, QEvent::Type type)
{
    if (!root)
        return;
    const bool paletteChange = type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange;
    if (paletteChange || type == QEvent::StyleChange)
        isolateFromHostStyle(root);
    if (paletteChange || type == QEvent::ParentChange)
        keepBrightTextLegible(root);
}

} // namespace zdpui
