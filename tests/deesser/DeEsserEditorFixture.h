// A de-esser plug-in with its real editor open under a host widget, on the
// offscreen platform, and ways to reach the editor's controls the way the
// host does: by their "zdpParamId" tags.
#pragma once

#include "App.h"
#include "Bundle.h"
#include "DeEsserEditor.h"
#include "DeEsserPlugin.h"
#include "DeEsserSpectrumView.h"
#include "TaggedControls.h"
#include "TestHost.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zdde::test {

class DeEsserEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        plugin.reset(new DeEsserPlugin(&host));
        plugin->prepare(48000, 512);
        editor = open();
        ASSERT_TRUE(editor);
        // Laid out and shown, so gestures land where a user's would.
        parent->resize(editor->sizeHint());
        parent->show();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        plugin.reset();
        parent.reset();
    }

    DeEsserEditor* open() { return dynamic_cast<DeEsserEditor*>(plugin->createEditor(parent.get())); }
    DeEsserPlugin& de() { return static_cast<DeEsserPlugin&>(*plugin); }
    DeEsserSpectrumView& view() { return *editor->view(); }

    // The one control tagged with parameter `id`, as T; null when none is
    // or more than one is.
    template <typename T> T* control(uint32_t id) const { return ondrel::testfix::control<T>(editor, id); }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (uint32_t id = 0; id < kParamCount; ++id)
            v.push_back(plugin->getParameter(id));
        return v;
    }

    // Runs `blocks` blocks of 512 frames of the same signal on both channels.
    void feed(const std::vector<float>& block, int blocks)
    {
        std::vector<float> l(block.size()), r(block.size());
        const float* in[2] = {block.data(), block.data()};
        float* out[2] = {l.data(), r.data()};
        for (int b = 0; b < blocks; ++b)
            plugin->process(in, out, int(block.size()));
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
    QPointer<DeEsserEditor> editor;
};

} // namespace zdde::test
