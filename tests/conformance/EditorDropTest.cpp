// Refused files dropped on the editor change nothing: every widget of the
// editor at its size hint that accepts drops gets, at four points along its
// diagonal (a pad in each row and column of a 4 x 4 grid), the drag enter,
// move and drop a host's window delivers for each file of RefusedFiles. The
// saved state stays byte for byte what it was, also once any background load
// has settled; the editor stays open; a FIFO blocks nobody. The host's
// services are there, its audio decoding among them. Message boxes a refusal
// opens are answered at once. Bundles without drop targets pass without a
// drop.
#include "EditorView.h"
#include "HostServices.h"
#include "Loaders.h"
#include "RefusedFiles.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>

namespace conformance::editor {
namespace {

using ondrel::testfix::FifoWatch;
using ondrel::testfix::RefusedFile;

// Rejects every dialog as soon as it shows: a refusal may explain itself in a
// modal box, which nobody would close here.
class DialogDismisser : public QObject {
public:
    DialogDismisser() { qApp->installEventFilter(this); }
    ~DialogDismisser() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }
};

// Enter, move and drop, each only when the one before was accepted, as Qt's
// drag manager delivers them (a move starts as the enter was answered); a
// drag that is not taken ends with a leave.
void dropOnto(QWidget& target, QPoint at, const QMimeData& mime)
{
    const QPointer<QWidget> w(&target);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    bool taken = w && enter.isAccepted();
    if (taken) {
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(true);
        QCoreApplication::sendEvent(w, &move);
        taken = w && move.isAccepted();
    }
    if (taken) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
    } else if (w) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(w, &leave);
    }
}

// Background loads a drop started have finished, and what they posted back
// has been delivered.
void awaitLoaders()
{
    settleEvents();
    EXPECT_TRUE(awaitLoadersQuiet()) << "the loads a drop started never finished";
    settleEvents();
}

std::string firstDifference(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after)
{
    std::ostringstream s;
    s << "state of " << before.size() << " bytes became " << after.size() << " bytes";
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i]) {
            s << ", first difference at byte " << i;
            break;
        }
    return s.str();
}

TEST(EditorDrop, RefusedFilesChangeNothing)
{
    // A host decodes audio files for the bundles that ask it to.
    const ondrel::testhost::HostServices services;
    OpenEditor open;
    ASSERT_TRUE(open.inst.plugin);
    if (!open.editor)
        GTEST_SKIP() << subject().id() << " has no editor (createEditor answers null).";
    open.show(open.editor->sizeHint());
    QList<QPointer<QWidget>> targets;
    QList<QWidget*> widgets = open.editor->findChildren<QWidget*>();
    widgets.prepend(open.editor);
    for (QWidget* w : widgets)
        if (w->acceptDrops() && w->isVisible())
            targets.append(w);
    if (targets.isEmpty())
        return;

    const ondrel::testfix::RefusedFiles refused;
    ASSERT_TRUE(refused.valid());
    const DialogDismisser dismisser;
    awaitLoaders();
    const std::vector<unsigned char> before = savedState(*open.inst.plugin);
    for (const RefusedFile& file : refused.files()) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.path))});
        std::unique_ptr<FifoWatch> watch;
        if (file.fifo)
            watch = std::make_unique<FifoWatch>(file.path, std::chrono::seconds(60));
        for (const QPointer<QWidget>& target : targets) {
            if (!target)
                continue;
            const std::string where = describe(*open.editor, *target);
            for (int i = 0; i < 4 && target; ++i) {
                const QPoint at(target->width() * (2 * i + 1) / 8, target->height() * (2 * i + 1) / 8);
                dropOnto(*target, at, mime);
            }
            ASSERT_TRUE(open.editor) << subject().id() << ": the editor closed on a drop of " << file.what;
            settleEvents();
            const std::vector<unsigned char> after = savedState(*open.inst.plugin);
            EXPECT_TRUE(after == before) << subject().id() << ": a drop of " << file.what << " on " << where
                                         << " changed the saved state: " << firstDifference(before, after);
        }
        if (watch) {
            EXPECT_FALSE(watch->released()) << subject().id() << ": a drop of " << file.what << " blocked on it";
        }
    }
    awaitLoaders();
    const std::vector<unsigned char> settled = savedState(*open.inst.plugin);
    EXPECT_TRUE(settled == before) << subject().id()
                                   << ": once background loads settled after the refused drops, the saved state "
                                      "had changed: "
                                   << firstDifference(before, settled);
}

} // namespace
} // namespace conformance::editor
