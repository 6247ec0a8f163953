// A chorus plug-in with its real editor open under a host widget, on the
// offscreen platform, and the editor's controls found the way the host finds
// them: by their "zdpParamId" tags.
#pragma once

#include "App.h"
#include "Bundle.h"
#include "ChorusEditor.h"
#include "ChorusPlugin.h"
#include "TestHost.h"

#include <QApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zdch::test {

// Every widget under root tagged as the control of parameter `id`.
inline std::vector<QWidget*> controlsOf(QWidget* root, uint32_t id)
{
    std::vector<QWidget*> found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant tag = w->property("zdpParamId");
        if (tag.isValid() && tag.toUInt() == id)
            found.push_back(w);
    }
    return found;
}

class ChorusEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        parent->resize(1000, 560);
        plugin.reset(new ChorusPlugin(&host));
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
        editor = static_cast<ChorusEditor*>(plugin->createEditor(parent.get()));
        ASSERT_TRUE(editor);
        editor->resize(editor->sizeHint());
        parent->show();
        editor->show();
        QApplication::processEvents();
    }

    ChorusPlugin& chorus() { return static_cast<ChorusPlugin&>(*plugin); }

    zdpui::Knob* knob(uint32_t id)
    {
        for (zdpui::Knob* k : editor->knobs())
            if (k->info.id == id)
                return k;
        return nullptr;
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
    QPointer<ChorusEditor> editor;
};

} // namespace zdch::test
