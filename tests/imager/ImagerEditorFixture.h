// The imager's real editor, made by the bundle's own createEditor under a
// host widget on the offscreen platform.
#pragma once

#include "App.h"
#include "BuiltPaths.h"
#include "Bundle.h"
#include "ImagerEditor.h"
#include "Knob.h"
#include "TestHost.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zdim::test {

// Opened once and kept for the whole run: Qt's font cache keeps family names
// that point into the bundle's constant data.
inline const ondrel::testhost::Bundle& imagerBundle()
{
    static const std::unique_ptr<ondrel::testhost::Bundle> bundle = [] {
        std::string error;
        auto opened = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelImager"), error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }();
    return *bundle;
}

class ImagerEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ondrel::testhost::App::ensure();
        plugin.reset(imagerBundle().create(&host));
        ASSERT_TRUE(plugin);
        plugin->prepare(48000, 512);
        parent = std::make_unique<QWidget>();
        parent->resize(604, 540);
        editor = dynamic_cast<ImagerEditor*>(plugin->createEditor(parent.get()));
        ASSERT_TRUE(editor);
        editor->resize(604, 540);
        parent->show();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        plugin.reset();
        parent.reset();
    }

    // Blocks of a stereo signal through the plug-in, as the host runs it.
    void play(float (*left)(int), float (*right)(int), int frames)
    {
        std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames)),
            ol(static_cast<size_t>(frames)), orr(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            l[size_t(i)] = left(i);
            r[size_t(i)] = right(i);
        }
        for (int at = 0; at < frames; at += 512) {
            const float* in[2] = {l.data() + at, r.data() + at};
            float* out[2] = {ol.data() + at, orr.data() + at};
            plugin->process(in, out, std::min(512, frames - at));
        }
    }

    zdpui::Knob* knobFor(uint32_t id) const
    {
        for (zdpui::Knob* knob : editor->knobs)
            if (knob->info.id == id)
                return knob;
        return nullptr;
    }

    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr plugin;
    std::unique_ptr<QWidget> parent;
    QPointer<ImagerEditor> editor;
};

} // namespace zdim::test
