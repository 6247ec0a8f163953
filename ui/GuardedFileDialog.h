// Asks for one existing file in a modal dialog run from inside an editor.
// The host may close the editor or end the plug-in while the dialog's own
// event loop runs, which deletes the owner and every child of it; Qt's static
// getters keep their dialog on the stack and so free it twice then. Here it
// lives on the heap as the owner's child and is guarded.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace zdpui {

// The chosen file's path, or empty when the dialog was cancelled or deleted
// with its owner; the caller checks its own guard before touching the owner.
inline QString chooseExistingFile(QWidget* owner, const QString& title, const QString& folder, const QString& filter)
{
    const QPointer<QFileDialog> dialog = new QFileDialog(owner, title, folder, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (dialog.isNull())
        return {};
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    return accepted && !files.isEmpty() ? files.front() : QString();
}

} // namespace zdpui
