// The editor's life between plug-in and host window: reuse, a new editor
// after the host closed one, deletion by destroy, and a parent widget that
// goes first. AddressSanitizer turns any touch of a freed editor into a
// failure. Bundles without an editor skip these checks.
#include "Subject.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>

namespace conformance {
namespace {

// These plug-ins build a new editor on every createEditor call and keep only
// the newest; all others answer a second call with the open editor.
const std::set<std::string> kEditorPerCall = {"ondrel.qm1", "ondrel.ondsynth", "ondrel.reverb"};

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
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

// The same for editors that a later createEditor replaced.
TEST_F(Editor, DestroyAfterRepeatedCreateThenParentDeleted)
{
    ASSERT_TRUE(inst->createEditor(parent.get()));
    inst.plugin.reset();
    parent.reset();
    settle();
    EXPECT_FALSE(editor);
}

} // namespace
} // namespace conformance
