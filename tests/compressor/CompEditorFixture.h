// A compressor plug-in with its real editor open under a host widget, on the
// offscreen platform, and ways to reach the editor's controls the way the
// host does: by their "zdpParamId" tags and object names.
#pragma once

#include "App.h"
#include "Bundle.h"
#include "OndrelCompEditor.h"
#include "OndrelCompPlugin.h"
#include "TestHost.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zdc::test {

// The widget tagged as the control of parameter `id`, or null when none or
// more than one is.
inline QWidget* controlOf(QWidget* root, uint32_t id)
{
    QWidget* found = nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant tag = w->property("zdpParamId");
        if (!tag.isValid() || tag.toUInt() != id)
            continue;
        if (found)
            return nullptr;
        found = w;
    }
    return found;
}

template <typename T> T* control(QWidget* root, uint32_t id)
{
    return dynamic_cast<T*>(controlOf(root, id));
}

template <typename T> T* named(QWidget* root, const char* name)
{
    return dynamic_cast<T*>(root->findChild<QWidget*>(QString::fromLatin1(name)));
}

// Every kit widget of type T under root, in creation order.
template <typename T> std::vector<T*> allOf(QWidget* root)
{
    std::vector<T*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w))
            out.push_back(t);
    return out;
}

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
