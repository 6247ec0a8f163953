/*
 * Passes the editor flag between the plug-in, its open editor and the saved state: a new editor
 * receives it, and a closing or destroyed one gives it back.
 */
#include "ChorusPlugin.h"

#include "ChorusEditor.h"

namespace zdch {

ChorusPlugin::ChorusPlugin(ondrel::zdp::IOndrelHost* host) : Frame(host) {}

ChorusEditor* ChorusPlugin::openChorusEditor() const
{
    // The only editor this plug-in ever registers.
    return static_cast<ChorusEditor*>(editor_);
}

QWidget* ChorusPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] {
        auto* editor = new ChorusEditor(this, parent);
        editor->setEditorFlag(editorFlag_);
        return editor;
    });
}

void ChorusPlugin::editorClosed()
{
    if (ChorusEditor* editor = openChorusEditor())
        editorFlag_ = editor->editorFlag();
    Frame::editorClosed();
}

void ChorusPlugin::editorDestroyed(ondrel::zdp::EffectEditor* editor)
{
    // Only the registered editor may hand back its flag; another one being destroyed leaves the
    // stored value alone.
    if (editor && editor == editor_)
        editorFlag_ = openChorusEditor()->editorFlag();
    Frame::editorDestroyed(editor);
}

bool ChorusPlugin::editorFlag() const
{
    const ChorusEditor* editor = openChorusEditor();
    return editor ? editor->editorFlag() : editorFlag_;
}

uint32_t ChorusPlugin::stateHeaderWord() const
{
    return editorFlag() ? 1u : 0u;
}

void ChorusPlugin::loadHeaderWord(uint32_t word)
{
    // Both copies are written, since editorFlag() prefers the open editor's and a later close
    // copies that one back.
    editorFlag_ = (word & 1u) != 0;
    if (ChorusEditor* editor = openChorusEditor())
        editor->setEditorFlag(editorFlag_);
}

} // namespace zdch
