// The plug-in's side of its editor.
#include "StringsEditor.h"
#include "StringsPlugin.h"

namespace ystrings {

QWidget* StringsPlugin::createEditor(QWidget* parent)
{
    if (!editor) {
        editor = new StringsEditor(this, parent);
        std::erase_if(editorsMade, [](const QPointer<QObject>& e) { return e.isNull(); });
        editorsMade.emplace_back(editor);
    }
    return editor;
}

void StringsPlugin::closeEditor()
{
    for (const QPointer<QObject>& made : editorsMade)
        if (made)
            static_cast<StringsEditor*>(made.data())->plugin = nullptr;
    editorsMade.clear();
    StringsEditor* open = editor;
    editor = nullptr;
    delete open;
}

} // namespace ystrings
