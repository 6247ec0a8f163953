#include "FmLegibility.h"

#include "FmEditor.h"
#include "LegibleText.h"
#include "Material.h"

#include <QApplication>
#include <QWidget>

namespace ondrelfm {

void keepTextLegible(QWidget* editor)
{
    if (!editor)
        return;
    const QPalette inherited =
        editor->parentWidget() ? editor->parentWidget()->palette() : QApplication::palette(editor);
    const auto group = QPalette::Current;
    QColor bright = zdpui::legibleBrightText(inherited.color(group, QPalette::BrightText),
                                             inherited.color(group, QPalette::WindowText),
                                             inherited.color(group, QPalette::Window));
    QColor muted = inherited.color(group, QPalette::PlaceholderText);
    const zdpui::Material m = zdpui::materialFrom(inherited, kAccent);
    if (zdpui::luma(m.base) > 127) {
        // The editor's dithered fill at its darker end, the readout's well and
        // the carrier boxes, the algorithm view's under a full level fill.
        const QColor fill = zdpui::darken(m.base, 0.95);
        const QColor matrixCarrier = zdpui::lighten(m.raised, 0.05);
        const QColor graphCarrier = zdpui::over(zdpui::withAlpha(kAccent, 58), zdpui::lighten(m.raised, 0.06));
        bright = zdpui::legibleTint(bright, {fill, m.shade, matrixCarrier, graphCarrier});
        muted = zdpui::legibleTint(muted, {fill});
    }
    QPalette own = editor->palette();
    if (own.color(group, QPalette::BrightText) == bright && own.color(group, QPalette::PlaceholderText) == muted)
        return;
    // All groups alike: the kit paints from the Current group, and a
    // deactivated window must not bring the white back.
    own.setColor(QPalette::BrightText, bright);
    own.setColor(QPalette::PlaceholderText, muted);
    editor->setPalette(own);
}

} // namespace ondrelfm
