// The editor's life between plug-in and host window: reuse, a new editor
// after the host closed one, deletion by destroy, a parent widget that goes
// first, and a closed editor the host keeps showing after destroy.
// AddressSanitizer turns any touch of a freed editor or plug-in into a
// failure. Bundles without an editor skip these checks.
#include "Subject.h"
#include "TimerTick.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>

namespace conformance::editor {
namespace {

// These plug-ins build a new editor on every createEditor call and keep only
// the newest; all others answer a second call with the open editor.
const std::set<std::string> kEditorPerCall = {"ondrel.qm1", "ondrel.ondsynth", "ondrel.reverb"};

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The pointer crossing every visible widget of the editor: it enters, moves
// over a grid of points and leaves, as a hovering user's mouse would.
void hoverEveryEditorWidget(QWidget& editor)
{
    QList<QWidget*> widgets = editor.findChildren<QWidget*>();
    widgets.prepend(&editor);
    constexpr double kAcross[] = {0.05, 0.3, 0.5, 0.7, 0.95};
    for (const QPointer<QWidget> w : widgets) {
        if (!w || !w->isVisible())
            continue;
        const QPointF first(w->width() * kAcross[0], w->height() * kAcross[0]);
        QEnterEvent enter(first, first, w->mapToGlobal(first));
        QCoreApplication::sendEvent(w, &enter);
        for (double fx : kAcross)
            for (double fy : kAcross) {
                if (!w)
                    break;
                const QPointF at(w->width() * fx, w->height() * fy);
                QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &move);
            }
        if (!w)
            continue;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
    }
}

class Editor : public testing::Test {
protected:
    Editor() : parent(std::make_unique<QWidget>()) {}
    // The host window goes first here; the orders in which the plug-in goes
    // first are checks of their own below.
    ~Editor() override
    {
        parent.reset();
        settle();
        inst.plugin.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(inst.plugin);
        editor = inst->createEditor(parent.get());
        if (!editor)
            GTEST_SKIP() << subject().id() << " has no editor (createEditor answers null).";
    }

    Instance inst;
    std::unique_ptr<QWidget> parent;
    QPointer<QWidget> editor;
};

TEST_F(Editor, OpensAsChildOfTheHostWidget)
{
    EXPECT_EQ(editor->parentWidget(), parent.get());
}

TEST_F(Editor, SecondCreateAnswersTheOpenEditor)
{
    QPointer<QWidget> second = inst->createEditor(parent.get());
    ASSERT_TRUE(second);
    if (kEditorPerCall.count(subject().id()))
        EXPECT_NE(second, editor);
    else
        EXPECT_EQ(second, editor);
}

TEST_F(Editor, AfterEditorClosedCreateBuildsANewEditor)
{
    inst->editorClosed();
    QPointer<QWidget> second = inst->createEditor(parent.get());
    ASSERT_TRUE(second);
    EXPECT_NE(second, editor);
    EXPECT_TRUE(editor) << "the plug-in must not delete a closed editor; its parent owns it";
}

TEST_F(Editor, DestroyDeletesTheOpenEditor)
{
    inst.plugin.reset();
    settle();
    EXPECT_FALSE(editor);
}

TEST_F(Editor, ParentDeletedAfterEditorClosedThenDestroy)
{
    inst->editorClosed();
    parent.reset();
    settle();
    EXPECT_FALSE(editor);
    inst.plugin.reset();
}

TEST_F(Editor, ParentDeletedWhileOpenThenDestroy)
{
    // The editor's own destruction clears the plug-in's pointer, so destroy
    // must not touch it afterwards.
    parent.reset();
    settle();
    EXPECT_FALSE(editor);
    inst.plugin.reset();
}

// An editor the host closed still lives under its parent; the plug-in must
// not leave it pointing back at a plug-in that no longer exists, since its
// destruction after destroy() would then write into freed memory.
TEST_F(Editor, DestroyAfterEditorClosedThenParentDeleted)
{
    inst->editorClosed();
    inst.plugin.reset();
    parent.reset();
    settle();
    EXPECT_FALSE(editor);
}

// A host may keep showing a closed editor until it tears its window down:
// after editorClosed and destroy the editor must still repaint (at its size
// and at a new one) and take a hovering mouse without reaching into the freed
// plug-in or its engine, that is no view of it may keep such a pointer.
TEST_F(Editor, RepaintsAndTakesTheMouseAfterEditorClosedThenDestroy)
{
    const QSize size = editor->sizeHint().expandedTo(QSize(320, 240));
    parent->resize(size);
    editor->resize(size);
    parent->show();
    settle();
    inst->editorClosed();
    inst.plugin.reset();
    settle();
    ASSERT_TRUE(editor) << "the closed editor belongs to its parent";

    EXPECT_FALSE(editor->grab().isNull());
    hoverEveryEditorWidget(*editor);
    settle();
    ASSERT_TRUE(editor);
    editor->resize(size + QSize(37, 23));
    settle();
    EXPECT_FALSE(editor->grab().isNull());
    hoverEveryEditorWidget(*editor);
    settle();
}

// The same for editors that a later createEditor replaced.
TEST_F(Editor, DestroyAfterRepeatedCreateThenParentDeleted)
{
    ASSERT_TRUE(inst->createEditor(parent.get()));
    inst.plugin.reset();
    parent.reset();
    settle();
    EXPECT_FALSE(editor);
}

// An editor a later createEditor replaced may stay on screen too: after
// destroy it must repaint, let each of its timers run out once and take a
// hovering mouse without reaching the freed plug-in. Bundles that answer the
// open editor lose it with the plug-in.
TEST_F(Editor, OlderEditorLivesOnAfterRepeatedCreateThenDestroy)
{
    const QSize size = editor->sizeHint().expandedTo(QSize(320, 240));
    parent->resize(size);
    editor->resize(size);
    parent->show();
    settle();
    ASSERT_TRUE(inst->createEditor(parent.get()));
    inst.plugin.reset();
    settle();
    if (!editor)
        return;
    EXPECT_FALSE(editor->grab().isNull());
    for (QTimer* timer : editor->findChildren<QTimer*>())
        ondrel::testfix::tickTimer(*timer);
    hoverEveryEditorWidget(*editor);
    settle();
}

} // namespace
} // namespace conformance::editor
