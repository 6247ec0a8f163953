// The effect skeleton's side of the editor's life, on the gate's traits with
// a minimal editor: one editor per plug-in, a new one after the host closed
// it, detached before the plug-in lets go of it, deleted by destroy, cleared
// when its parent deletes it first, refreshed by a load. AddressSanitizer
// turns any call into a freed plug-in or editor into a failure.
#include "App.h"
#include "EffectSkeleton.h"
#include "GateBundleFixture.h"
#include "OndrelGatePlugin.h"

#include <QPointer>
#include <QWidget>
#include <stdexcept>

namespace zdg::test {
namespace {

// Walks an effect built on the skeleton through opening, closing, loading and destruction, and
// watches what happens to its editor. open() goes through createEditor into openEditor, which is
// handed a lambda that builds the probe or throws. The probe holds a raw pointer back to its
// plug-in; detachFromPlugin clears it, and every later step depends on whether it is still set.
// QPointers turn null when their widget is deleted, so the tests can ask who deleted an editor and
// when.
class EditorGate;

class ProbeEditor final : public QWidget, public ondrel::zdp::EffectEditor {
public:
    ProbeEditor(EditorGate* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin) {}
    ~ProbeEditor() override;
    QWidget* widget() override { return this; }
    void refreshFromPlugin() override
    {
        // A refresh that arrives after the detach leaves the count alone, so refreshes counts
        // those received while attached.
        if (plugin_)
            ++refreshes;
    }
    void detachFromPlugin() override { plugin_ = nullptr; }

    bool attached() const { return plugin_ != nullptr; }
    int refreshes = 0;

private:
    EditorGate* plugin_;
};

class EditorGate final : public ondrel::zdp::EffectSkeleton<EditorGate, GateTraits> {
public:
    explicit EditorGate(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}
    QWidget* createEditor(QWidget* parent) override
    {
        return openEditor([&]() -> ProbeEditor* {
            if (failBuild)
                throw std::runtime_error("no editor");
            return new ProbeEditor(this, parent);
        });
    }
    bool failBuild = false;

private:
    using Skeleton = ondrel::zdp::EffectSkeleton<EditorGate, GateTraits>;
    // The destructor below is private, so a test cannot delete the plug-in directly; friendship
    // gives the skeleton base access to it.
    friend Skeleton;
    ~EditorGate() = default;
};

// Defined here because it needs the complete EditorGate. An attached editor must report its own
// deletion, or the plug-in would keep a dangling pointer; a detached one must not, since its
// plug-in may already be gone.
ProbeEditor::~ProbeEditor()
{
    if (plugin_)
        plugin_->editorDestroyed(this);
}

class SkeletonEditor : public ::testing::Test {
protected:
    SkeletonEditor()
    {
        // Qt needs the application object before the first widget is constructed.
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        plugin.reset(new EditorGate(&host));
    }
    EditorGate& gate() { return static_cast<EditorGate&>(*plugin); }
    ProbeEditor* open() { return static_cast<ProbeEditor*>(plugin->createEditor(parent.get())); }

    // Members die in reverse order: the plug-in first, while the parent widget and the host it was
    // given still exist.
    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
};

TEST_F(SkeletonEditor, SecondCreateAnswersTheOpenEditor)
{
    QPointer<ProbeEditor> first = open();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), parent.get());
    EXPECT_EQ(open(), first.data());
}

TEST_F(SkeletonEditor, EditorClosedDetachesAndTheNextCreateBuildsANewOne)
{
    QPointer<ProbeEditor> first = open();
    plugin->editorClosed();
    ASSERT_TRUE(first) << "the parent owns a closed editor";
    EXPECT_FALSE(first->attached());
    QPointer<ProbeEditor> second = open();
    ASSERT_TRUE(second);
    // The first editor is still alive here, so a new one cannot reuse its address and the
    // comparison is meaningful.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->attached());
}

TEST_F(SkeletonEditor, DestroyDeletesTheOpenEditor)
{
    QPointer<ProbeEditor> editor = open();
    plugin.reset();
    EXPECT_FALSE(editor);
}

TEST_F(SkeletonEditor, ClosedEditorOutlivingThePluginStaysHarmless)
{
    QPointer<ProbeEditor> editor = open();
    plugin->editorClosed();
    plugin.reset();
    ASSERT_TRUE(editor);
    parent.reset();
    EXPECT_FALSE(editor);
}

TEST_F(SkeletonEditor, ParentDeletingTheEditorFirstUnregistersIt)
{
    QPointer<ProbeEditor> editor = open();
    // The editor is still attached, so its destructor calls editorDestroyed; otherwise the next
    // open() would answer a freed widget.
    parent.reset();
    EXPECT_FALSE(editor);
    parent = std::make_unique<QWidget>();
    QPointer<ProbeEditor> fresh = open();
    ASSERT_TRUE(fresh);
    plugin.reset();
    EXPECT_FALSE(fresh);
}

TEST_F(SkeletonEditor, LoadRefreshesTheOpenEditorAndARefusedLoadDoesNot)
{
    ProbeEditor* editor = open();
    const Bytes blob = saved(*plugin);
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(editor->refreshes, 1);
    EXPECT_FALSE(plugin->loadState(blob.data(), 15));
    EXPECT_EQ(editor->refreshes, 1);
    EXPECT_TRUE(host.changes.empty()) << "a load is not reported to the host";
}

TEST_F(SkeletonEditor, FailedBuildAnswersNullAndRegistersNothing)
{
    gate().failBuild = true;
    EXPECT_EQ(open(), nullptr);
    gate().failBuild = false;
    EXPECT_NE(open(), nullptr);
}

} // namespace
} // namespace zdg::test
