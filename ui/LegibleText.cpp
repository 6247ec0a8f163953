#include "LegibleText.h"

#include "Material.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

namespace zdpui {

QColor legibleBrightText(const QColor& bright, const QColor& text, const QColor& window)
{
    const double windowLuma = luma(window);
    const double brightGap = std::abs(luma(bright) - windowLuma);
    const double textGap = std::abs(luma(text) - windowLuma);
    return brightGap * 2 >= textGap ? bright : text;
}

void keepBrightTextLegible(QWidget* root)
{
    if (!root)
        return;
    const QPalette inherited = root->parentWidget() ? root->parentWidget()->palette() : QApplication::palette(root);
    const auto group = QPalette::Current;
    const QColor want =
        legibleBrightText(inherited.color(group, QPalette::BrightText), inherited.color(group, QPalette::WindowText),
                          inherited.color(group, QPalette::Window));
    QPalette own = root->palette();
    if (own.color(group, QPalette::BrightText) == want)
        return;
    // All groups alike: the kit paints from the Current group, and a
    // deactivated window must not bring the white back.
    own.setColor(QPalette::BrightText, want);
    root->setPalette(own);
}

} // namespace zdpui
