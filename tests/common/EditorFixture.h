// A plug-in class made directly on the test host and prepared, whose editor
// opens under a host widget at the editor's own size. For editors that list
// their kit knobs; Plugin and Editor are the bundle's own classes.
#pragma once

#include "Knob.h"
#include "TestHost.h"
#include "TimerTick.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace ondrel::testfix {

template <typename Plugin, typename Editor> class EditorTest : public ::testing::Test {
protected:
    EditorTest() : parent(std::make_unique<QWidget>()), plugin(new Plugin(&host)) { plugin->prepare(48000.0, 256); }
    ~EditorTest() override
    {
        // A test that destroys the plug-in itself clears the pointer.
        if (plugin)
            plugin->destroy();
    }

    Editor* open()
    {
        auto* e = static_cast<Editor*>(plugin->createEditor(parent.get()));
        parent->resize(e->sizeHint());
        e->resize(e->sizeHint());
        return e;
    }

    // The editor's knob for parameter `id`, or null when it has none.
    zdpui::Knob* knob(Editor* e, uint32_t id)
    {
        for (zdpui::Knob* k : e->knobs())
            if (k->info.id == id)
                return k;
        return nullptr;
    }

    struct Move {
        uint32_t id;
        float value;
    };

    // Opens and shows the editor, moves each parameter the way host
    // automation does, through setParameter, and gives the editor one tick of
    // its own timer; every knob of a moved parameter then shows its value.
    Editor* openAndAutomate(std::initializer_list<Move> moves)
    {
        Editor* e = open();
        parent->show();
        for (const Move& m : moves)
            plugin->setParameter(m.id, m.value);
        tickTimer(*e->timer());

        for (const Move& m : moves) {
            if (zdpui::Knob* k = knob(e, m.id)) {
                EXPECT_FLOAT_EQ(k->value, m.value) << plugin->paramTable()[m.id].name;
            }
        }
        return e;
    }

    testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    Plugin* plugin;
};

} // namespace ondrel::testfix
