// The limiter's editor under the offscreen platform, built by the plug-in's
// createEditor: lifecycle and tags, gestures reaching the plug-in and the
// host, refresh after a load, frame pacing and the meter tick that feeds the
// meters and the gauge. The conformance suite opens it through the bundle.
#include "App.h"
#include "BundleFixture.h"
#include "Button.h"
#include "Dropdown.h"
#include "Gestures.h"
#include "Knob.h"
#include "LimiterGauge.h"
#include "MenuDriver.h"
#include "Meter.h"
#include "SegmentedControl.h"
#include "StockLimiterEditor.h"
#include "StockLimiterPlugin.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <memory>

namespace zdl::test {
namespace {

using namespace ondrel::testfix;

template <typename T> T* tagged(QWidget* root, uint32_t id)
{
    T* found = nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant tag = w->property("zdpParamId");
        if (!tag.isValid() || tag.toUInt() != id)
            continue;
        if (found)
            return nullptr;
        found = dynamic_cast<T*>(w);
        if (!found)
            return nullptr;
    }
    return found;
}

void click(QWidget& w, QPointF at)
{
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

// Opens the drop-down with a press and picks entry `index` in its menu.
void chooseFromMenu(zdpui::Dropdown& d, int index)
{
    MenuDriver driver{choose(index)};
    driver.arm();
    mouse(d, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_EQ(driver.opened, 1);
}

const char* const kNames[] = {"Input",     "Threshold", "Ceiling",      "Release", "Lookahead",
                              "Sidechain", "Key HPF",   "Auto Release", "Output",  "Style"};

class LimiterEditor : public ::testing::Test {
protected:
    LimiterEditor()
    {
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        plugin.reset(new StockLimiterPlugin(&host));
        editor = static_cast<StockLimiterEditor*>(plugin->createEditor(parent.get()));
        parent->resize(editor->sizeHint());
        parent->show();
        QApplication::processEvents();
    }

    StockLimiterPlugin& limiter() { return static_cast<StockLimiterPlugin&>(*plugin); }

    // Runs `frames` of a constant `level` through the plug-in.
    void feed(float level, int frames)
    {
        const auto n = static_cast<size_t>(frames);
        std::vector<float> in(n, level), l(n), r(n);
        const float* src[2] = {in.data(), in.data()};
        float* dst[2] = {l.data(), r.data()};
        plugin->process(src, dst, frames);
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
    QPointer<StockLimiterEditor> editor;
};

// One editor at a time, a new one after editorClosed, an open editor deleted
// by destroy(); every parameter has exactly one tagged control.
TEST_F(LimiterEditor, LifecycleAndTags)
{
    EXPECT_EQ(editor->parent(), parent.get());
    EXPECT_EQ(editor->objectName(), "LimiterRoot");
    EXPECT_EQ(plugin->createEditor(parent.get()), editor.data());
    EXPECT_GE(editor->minimumWidth(), 700);
    EXPECT_GE(editor->minimumHeight(), 400);
    EXPECT_GE(editor->width(), 760);
    EXPECT_GE(editor->height(), 440);

    for (uint32_t id = 0; id < 10; ++id) {
        int count = 0;
        for (QWidget* w : editor->findChildren<QWidget*>())
            if (w->property("zdpParamId").isValid() && w->property("zdpParamId").toUInt() == id) {
                ++count;
                EXPECT_EQ(w->property("zdpParamName").toString(), kNames[id]);
            }
        EXPECT_EQ(count, 1) << id;
    }

    plugin->editorClosed();
    QPointer<QWidget> second = plugin->createEditor(parent.get());
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), editor.data());
    delete editor.data();
    EXPECT_EQ(plugin->createEditor(parent.get()), second.data());

    plugin.reset(); // destroy() with the editor open deletes it
    EXPECT_TRUE(second.isNull());
}

TEST_F(LimiterEditor, ControlsShowTheDefaults)
{
    for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 6u, 8u}) {
        auto* knob = tagged<zdpui::Knob>(editor, id);
        ASSERT_TRUE(knob) << id;
        EXPECT_EQ(knob->value, plugin->getParameter(id)) << id;
    }
    EXPECT_TRUE(tagged<zdpui::Knob>(editor, kKeyHpf)->logarithmic);
    EXPECT_TRUE(tagged<zdpui::Button>(editor, kAutoRelease)->checked);
    EXPECT_EQ(tagged<zdpui::SegmentedControl>(editor, kStyle)->currentIndex, 0);
    auto* key = tagged<zdpui::Dropdown>(editor, kSidechain);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->items.size(), 129);
    EXPECT_EQ(key->items[0].text, "Internal");
    EXPECT_EQ(key->items[128].text, "Track 128");
    EXPECT_EQ(key->items[128].data.toInt(), 127);
    EXPECT_EQ(key->current, 0);
}

// Gestures on the real controls reach the plug-in and the host's recorder
// with the stored values.
TEST_F(LimiterEditor, GesturesReachPluginAndHost)
{
    auto* autoRelease = tagged<zdpui::Button>(editor, kAutoRelease);
    click(*autoRelease, QPointF(5, 5));
    click(*autoRelease, QPointF(5, 5));
    auto* style = tagged<zdpui::SegmentedControl>(editor, kStyle);
    click(*style, QPointF(style->width() * 0.75, style->height() / 2.0));
    ASSERT_EQ(host.changes.size(), 3u);
    EXPECT_EQ(host.changes[0].id, kAutoRelease);
    EXPECT_EQ(host.changes[0].value, 0.0f);
    EXPECT_EQ(host.changes[1].value, 1.0f);
    EXPECT_EQ(host.changes[2].id, kStyle);
    EXPECT_EQ(host.changes[2].value, 1.0f);
    EXPECT_EQ(plugin->getParameter(kStyle), 1.0f);

    auto* key = tagged<zdpui::Dropdown>(editor, kSidechain);
    chooseFromMenu(*key, 5);
    ASSERT_EQ(host.changes.size(), 4u);
    EXPECT_EQ(host.changes[3].id, kSidechain);
    EXPECT_EQ(host.changes[3].value, 4.0f);
    EXPECT_EQ(plugin->sidechainSourceChannel(), 4);
    chooseFromMenu(*key, 0);
    EXPECT_EQ(host.changes.back().value, -1.0f);

    auto* ceiling = tagged<zdpui::Knob>(editor, kCeiling);
    dragBy(*ceiling, QPointF(ceiling->width() / 2.0, ceiling->height() / 2.0), {40, 40});
    mouse(*ceiling, QEvent::MouseButtonRelease, QPointF(ceiling->width() / 2.0, ceiling->height() / 2.0 + 80));
    EXPECT_EQ(host.changes.back().id, kCeiling);
    EXPECT_LT(host.changes.back().value, -0.3f);
    EXPECT_EQ(host.changes.back().value, plugin->getParameter(kCeiling));
    EXPECT_EQ(ceiling->value, plugin->getParameter(kCeiling));
}

// A load refreshes every control without reporting to the host; Sidechain
// 200 clamps to 127 and selects the last track.
TEST_F(LimiterEditor, RefreshAfterLoadReportsNothing)
{
    const Bytes blob = makeBlob(
        "QTML", 1, 10, {{0, 3}, {1, -12}, {2, -1}, {3, 300}, {4, 4}, {5, 200}, {6, 150}, {7, 0}, {8, -2}, {9, 1}});
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(host.changes.empty());
    for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 6u, 8u})
        EXPECT_EQ(tagged<zdpui::Knob>(editor, id)->value, plugin->getParameter(id)) << id;
    EXPECT_FALSE(tagged<zdpui::Button>(editor, kAutoRelease)->checked);
    EXPECT_EQ(tagged<zdpui::SegmentedControl>(editor, kStyle)->currentIndex, 1);
    EXPECT_EQ(tagged<zdpui::Dropdown>(editor, kSidechain)->current, 128);
    EXPECT_EQ(plugin->getParameter(kSidechain), 127.0f);
}

// The meter timer is a coarse timer paced through the kit, running.
TEST_F(LimiterEditor, MeterTimerIsPacedByTheKit)
{
    QTimer* timer = editor->meterTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->timerType(), Qt::CoarseTimer);
    EXPECT_TRUE(timer->property("zdpFrameMs").isValid());
    EXPECT_EQ(timer->interval(), timer->property("zdpFrameMs").toInt());
}

// A tick copies the block meters (-60..0 dBFS) and feeds the gauge with the
// engine's frames; the first tick passes no release time.
TEST_F(LimiterEditor, TickFeedsMetersAndGauge)
{
    // (20 log10 0.5 + 60) / 60
    EXPECT_NEAR(meterLevel(0.5f), 0.899657, 1e-5);
    EXPECT_EQ(meterLevel(0.0f), 0.0f);
    EXPECT_EQ(meterLevel(2.0f), 1.0f);

    plugin->setParameter(kThreshold, -3);
    plugin->setParameter(kCeiling, 0);
    plugin->prepare(48000, 4800);
    feed(1.0f, 4800);
    feed(0.5f, 480);
    editor->onTick();

    std::vector<zdpui::Meter*> meters;
    for (QWidget* w : editor->findChildren<QWidget*>())
        if (auto* m = dynamic_cast<zdpui::Meter*>(w))
            meters.push_back(m);
    ASSERT_EQ(meters.size(), 2u);
    // Input first. The last block: input 0.5; the gain still pulls the
    // delayed 1.0 samples down to 10^(-3/20).
    EXPECT_NEAR(meters[0]->levels[0], meterLevel(0.5f), 1e-4);
    EXPECT_NEAR(meters[0]->levels[1], meterLevel(0.5f), 1e-4);
    EXPECT_NEAR(meters[1]->levels[0], meterLevel(0.70795f), 1e-3);

    LimiterGauge* gauge = editor->gauge();
    EXPECT_NEAR(gauge->needleDb, -3.0, 0.01);
    // 73 frames of 72 samples, 7 to a column.
    EXPECT_EQ(gauge->historyCount, 10);
}

// The scope is the gauge's alone: with the editor closed the engine writes no
// frames (the block meters still move), and once an editor is attached again
// every 1.5 ms of audio gives one: 480 frames of 72 samples in 0.72 s.
TEST_F(LimiterEditor, ScopeFramesOnlyWhileAnEditorIsAttached)
{
    plugin->prepare(48000, 4800);
    LimiterDsp::ScopeFrame frames[1024];
    while (limiter().engine().drainScope(frames, 1024) > 0) {
    }
    plugin->editorClosed();
    feed(0.5f, 4800);
    feed(0.5f, 4800);
    EXPECT_EQ(limiter().engine().drainScope(frames, 1024), 0);
    EXPECT_NEAR(limiter().engine().meters().inL, 0.5f, 1e-6f);

    QPointer<QWidget> second = plugin->createEditor(parent.get());
    ASSERT_TRUE(second);
    for (int b = 0; b < 72; ++b)
        feed(0.5f, 480);
    EXPECT_EQ(limiter().engine().drainScope(frames, 1024), 480);
}

// Detached, the editor does nothing: no reports, no ticks; the plug-in's
// destroy() detaches and deletes it.
TEST_F(LimiterEditor, DetachedEditorDoesNothing)
{
    editor->detachFromPlugin();
    EXPECT_FALSE(editor->meterTimer()->isActive());
    auto* autoRelease = tagged<zdpui::Button>(editor, kAutoRelease);
    click(*autoRelease, QPointF(5, 5));
    editor->onTick();
    editor->refreshFromPlugin();
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(plugin->getParameter(kAutoRelease), 1.0f);
    plugin->editorClosed();
    plugin.reset();
    EXPECT_FALSE(editor.isNull()); // the host's widget still owns it
    parent.reset();
    EXPECT_TRUE(editor.isNull());
}

} // namespace
} // namespace zdl::test
