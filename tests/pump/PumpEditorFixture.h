// The pump's real editor, made by the bundle's own createEditor under a host
// widget on the offscreen platform, and ways to reach its controls the way
// the host does: by their "zdpParamId" tags.
#pragma once

#include "App.h"
#include "BuiltPaths.h"
#include "Bundle.h"
#include "Gestures.h"
#include "PumpEditor.h"
#include "PumpParams.h"
#include "TaggedControls.h"
#include "TestHost.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zdpump::test {

// Opened once and kept for the whole run: Qt's font cache keeps family names
// that point into the bundle's constant data, so unloading the bundle while
// the application lives would leave the cache reading unmapped memory.
inline const ondrel::testhost::Bundle& pumpBundle()
{
    static const std::unique_ptr<ondrel::testhost::Bundle> bundle = [] {
        std::string error;
        auto opened = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelPump"), error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }();
    return *bundle;
}

class PumpEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ondrel::testhost::App::ensure();
        plugin.reset(pumpBundle().create(&host));
        ASSERT_TRUE(plugin);
        parent = std::make_unique<QWidget>();
        parent->resize(1200, 460);
        open();
    }

    void TearDown() override
    {
        plugin.reset();
        parent.reset();
    }

    void open()
    {
        editor = dynamic_cast<PumpEditor*>(plugin->createEditor(parent.get()));
        ASSERT_TRUE(editor);
        editor->resize(1200, 460);
        parent->show();
        editor->show();
        QApplication::processEvents();
    }

    // The one control tagged with parameter `id`.
    template <typename T> T* control(uint32_t id) const { return ondrel::testfix::soleControl<T>(editor, id); }

    void click(QWidget& w, QPointF at)
    {
        mouse(w, QEvent::MouseButtonPress, at);
        mouse(w, QEvent::MouseButtonRelease, at);
    }

    // The host (and its recorder) outlive the plug-in.
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr plugin;
    std::unique_ptr<QWidget> parent;
    QPointer<PumpEditor> editor;
};

} // namespace zdpump::test
