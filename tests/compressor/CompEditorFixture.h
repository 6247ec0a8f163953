// A compressor plug-in with its real editor open under a host widget, on the
// offscreen platform, and ways to reach the editor's controls the way the
// host does: by their "zdpParamId" tags and object names.
#pragma once

#include "App.h"
#include "Bundle.h"
#include "OndrelCompEditor.h"
#include "OndrelCompPlugin.h"
#include "TaggedControls.h"
#include "TestHost.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zdc::test {

using ondrel::testfix::allOf;
using ondrel::testfix::control;
using ondrel::testfix::controlOf;
using ondrel::testfix::named;

inline std::vector<float> valuesOf(const OndrelCompPlugin& p)
{
    std::vector<float> v;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        v.push_back(p.getParameter(id));
    return v;
}

class CompEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        parent->resize(800, 560);
        plugin.reset(new OndrelCompPlugin(&host));
        open();
    }

    void TearDown() override
    {
        plugin.reset();
        parent.reset();
    }

    // Opens (or answers) the plug-in's editor under the host widget, laid out.
    void open()
    {
        editor = static_cast<OndrelCompEditor*>(plugin->createEditor(parent.get()));
        ASSERT_TRUE(editor);
        parent->show();
        editor->show();
        QApplication::processEvents();
    }

    OndrelCompPlugin& comp() { return static_cast<OndrelCompPlugin&>(*plugin); }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
    QPointer<OndrelCompEditor> editor;
};

} // namespace zdc::test
