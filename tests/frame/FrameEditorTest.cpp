// The editor skeleton on the probe effect: one editor per plug-in, detached
// before the plug-in lets go of it, refreshed by a load, presets applied
// through the push path (the kept id left alone) and shown by name until a
// value moves, and host automation followed on the paced timer's tick.
// AddressSanitizer turns any call into a freed plug-in or editor into a
// failure.
#include "Dropdown.h"
#include "FrameProbe.h"
#include "TestHost.h"
#include "TimerTick.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace framecheck {
namespace {

class FrameEditorTest : public ::testing::Test {
protected:
    FrameEditorTest() : parent(std::make_unique<QWidget>()), plugin(new ProbePlugin(&host)) {}
    ~FrameEditorTest() override
    {
        if (plugin)
            plugin->destroy();
    }
    ProbeEditor* open() { return static_cast<ProbeEditor*>(plugin->createEditor(parent.get())); }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ProbePlugin* plugin;
};

TEST_F(FrameEditorTest, OneEditorAtATimeUntilTheHostClosesIt)
{
    ProbeEditor* first = open();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), "ProbeRoot");
    EXPECT_EQ(first->parentWidget(), parent.get());
    EXPECT_EQ(open(), first);
    EXPECT_TRUE(first->timer()->isActive());

    plugin->editorClosed();
    EXPECT_FALSE(first->attached()) << "closing detaches the editor";
    EXPECT_FALSE(first->timer()->isActive());
    ProbeEditor* second = open();
    EXPECT_NE(second, first);
    delete first; // the host's widget goes later; the new editor stays registered
    EXPECT_EQ(open(), second);
}

TEST_F(FrameEditorTest, DestroyDeletesTheOpenEditorAndAParentDeletingItFirstIsForgotten)
{
    QPointer<QWidget> editor = open();
    plugin->destroy();
    plugin = nullptr;
    EXPECT_TRUE(editor.isNull());

    plugin = new ProbePlugin(&host);
    QPointer<QWidget> again = open();
    parent.reset();
    EXPECT_TRUE(again.isNull());
    parent = std::make_unique<QWidget>();
    EXPECT_NE(open(), nullptr) << "the plug-in forgot the deleted editor";
}

TEST_F(FrameEditorTest, KnobsAreTaggedAndALoadRefreshesThemWithoutReportingBack)
{
    ProbeEditor* editor = open();
    ASSERT_EQ(editor->knobs().size(), 2);
    EXPECT_EQ(editor->knobs()[0]->property("zdpParamId").toUInt(), kGain);
    EXPECT_EQ(editor->knobs()[1]->property("zdpParamId").toUInt(), kMode);

    const int before = editor->refreshes;
    const unsigned char blob[] = {'Z', 'D', 'P', 'R', 1,     0, 0, 0, 1, 0, 0,    0,
                                  0,   0,   0,   0,   kGain, 0, 0, 0, 0, 0, 0x10, 0x41}; // 9.0f
    ASSERT_TRUE(plugin->loadState(blob, sizeof blob));
    EXPECT_EQ(editor->refreshes, before + 1);
    EXPECT_EQ(editor->knobs()[0]->value, 9.0f);
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(FrameEditorTest, APresetGoesThroughThePushPathAndShowsUntilAValueMoves)
{
    plugin->setParameter(kRoute, 5.0f);
    ProbeEditor* editor = open();
    zdpui::Dropdown* presets = editor->presetDropdown();
    ASSERT_EQ(presets->items.size(), 2);
    EXPECT_EQ(presets->current, 0) << "the defaults are Init";

    presets->onSelect(1);
    ASSERT_EQ(host.changes.size(), 3u);
    EXPECT_EQ(host.changes[0].id, kGain);
    EXPECT_EQ(host.changes[0].value, 12.0f);
    EXPECT_EQ(host.changes[1].id, kMode);
    EXPECT_EQ(host.changes[2].id, kLate);
    EXPECT_EQ(plugin->getParameter(kRoute), 5.0f) << "presets keep the route";
    EXPECT_EQ(presets->current, 1);
    EXPECT_EQ(editor->knobs()[0]->value, 12.0f);

    editor->knobs()[0]->onChange(kGain, 11.0f);
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
    EXPECT_GT(editor->dependentUpdates, 0);

    host.changes.clear();
    editor->applyPreset(2);
    editor->applyPreset(-1);
    EXPECT_TRUE(host.changes.empty());
}

// The host's automation arrives through setParameter; the shown editor takes
// it on the next tick of its own timer, controls and preset name alike, and
// tells the host nothing back.
TEST_F(FrameEditorTest, TheTickFollowsHostAutomationWithoutReportingBack)
{
    ProbeEditor* editor = open();
    parent->show();
    editor->show();
    ASSERT_TRUE(editor->timer()->isActive());
    const int before = editor->refreshes;
    ondrel::testfix::tickTimer(*editor->timer());
    EXPECT_EQ(editor->refreshes, before) << "nothing moved, nothing refreshed";

    plugin->setParameter(kGain, 7.5f);
    plugin->setParameter(kMode, 2.0f);
    EXPECT_EQ(editor->knobs()[0]->value, 0.0f) << "not before the tick";
    ondrel::testfix::tickTimer(*editor->timer());
    EXPECT_EQ(editor->refreshes, before + 1);
    EXPECT_EQ(editor->knobs()[0]->value, 7.5f);
    EXPECT_EQ(editor->knobs()[1]->value, 2.0f);
    EXPECT_EQ(editor->presetDropdown()->current, -1) << "Custom";
    EXPECT_TRUE(host.changes.empty());

    // A preset's values set by the host show its name again.
    for (uint32_t id : {kGain, kMode, kLate})
        plugin->setParameter(id, kProbePresets[1].values[id]);
    ondrel::testfix::tickTimer(*editor->timer());
    EXPECT_EQ(editor->presetDropdown()->current, 1);

    // The editor's own edit needs no refresh.
    editor->knobs()[0]->onChange(kGain, 3.0f);
    const int afterEdit = editor->refreshes;
    ondrel::testfix::tickTimer(*editor->timer());
    EXPECT_EQ(editor->refreshes, afterEdit);
    EXPECT_EQ(host.changes.size(), 1u) << "only the editor's own edit was reported";

    // A hidden editor waits until it is shown again.
    editor->hide();
    plugin->setParameter(kMode, 1.0f);
    ondrel::testfix::tickTimer(*editor->timer());
    EXPECT_EQ(editor->knobs()[1]->value, kProbePresets[1].values[kMode]);
    editor->show();
    ondrel::testfix::tickTimer(*editor->timer());
    EXPECT_EQ(editor->knobs()[1]->value, 1.0f);
}

TEST_F(FrameEditorTest, ADetachedEditorSendsNothing)
{
    ProbeEditor* editor = open();
    plugin->editorClosed();
    editor->pushParam(kGain, 3.0f);
    editor->applyPreset(1);
    editor->refreshFromPlugin();
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(plugin->getParameter(kGain), 0.0f);
}

} // namespace
} // namespace framecheck
