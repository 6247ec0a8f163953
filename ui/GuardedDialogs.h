// Modal dialogs run from inside an editor. The host may close the editor or
// end the plug-in while a dialog's own event loop runs, which deletes the
// owner and every child of it; Qt's static getters keep their dialog on the
// stack and so free it twice then. Here each dialog lives on the heap as the
// owner's child and is guarded; the caller checks its own guard before
// touching the owner again.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace zdpui {

// The chosen file's path, or empty when the dialog was cancelled or deleted
// with its owner.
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

// The path to save to, or empty when the dialog was cancelled or deleted with
// its owner. `suggested` is the file name (or path) the dialog starts with;
// replacing an existing file is confirmed by the dialog itself.
inline QString chooseSaveFile(QWidget* owner, const QString& title, const QString& suggested, const QString& filter)
{
    const QPointer<QFileDialog> dialog = new QFileDialog(owner, title, suggested, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (dialog.isNull())
        return {};
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    return accepted && !files.isEmpty() ? files.front() : QString();
}

// The standard button the user pressed, or NoButton when the box was deleted
// with its owner.
inline QMessageBox::StandardButton showMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    const QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, owner);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    box->exec();
    if (box.isNull())
        return QMessageBox::NoButton;
    const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
    delete box.data();
    return pressed;
}

} // namespace zdpui
