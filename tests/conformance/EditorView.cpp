/*
 * Applies a host's palette and font application-wide for a scope, and opens a plug-in's editor in
 * its own window, draining Qt's events after each resize and before the plug-in goes.
 */
#include "EditorView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace conformance {

HostLookScope::HostLookScope(const HostLook& look) : oldPalette(QApplication::palette()), oldFont(QApplication::font())
{
    QApplication::setPalette(ondrel::testfix::hostPalette(look.dark));
    // Copied from the saved font, so family and weight stay and only the pixel size follows the
    // look.
    QFont font = oldFont;
    font.setPixelSize(look.fontPx);
    QApplication::setFont(font);
}

HostLookScope::~HostLookScope()
{
    QApplication::setPalette(oldPalette);
    QApplication::setFont(oldFont);
}

OpenEditor::OpenEditor() : OpenEditor(std::vector<std::pair<uint32_t, float>>()) {}

OpenEditor::OpenEditor(const std::vector<std::pair<uint32_t, float>>& values) : window(std::make_unique<QWidget>())
{
    if (!inst.plugin)
        return;
    inst->prepare(48000.0, 256);
    for (const auto& [id, v] : values)
        inst->setParameter(id, v);
    editor = inst->createEditor(window.get());
    if (!editor)
        return;
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
}

OpenEditor::~OpenEditor()
{
    // The window deletes the editor as its child while the plug-in still exists, so the editor's
    // destruction can still reach it.
    window.reset();
    settleEvents();
    inst.plugin.reset();
}

void OpenEditor::show(QSize size)
{
    window->resize(size);
    window->show();
    settleEvents();
}

void settleEvents()
{
    // Deferred deletions are asked for explicitly because processEvents alone may leave them
    // pending outside a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

std::string describe(const QWidget& editor, const QWidget& w)
{
    return ondrel::testfix::describe(&w, &editor);
}

} // namespace conformance
