// An auto-pan editor built by the real plug-in class under the test host,
// shown in a parent widget, with helpers to find its controls.
#pragma once

#include "AutoPanControls.h"
#include "AutoPanEditor.h"
#include "AutoPanPlugin.h"
#include "AutoPanViews.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>

namespace zdap::test {

// The plug-in is a raw pointer because it is ended through destroy(), not delete; a test that
// destroys it early has to null the pointer, or the destructor would destroy it twice. The host is
// declared first, so it is built before the plug-in that receives its address and goes after it.
class EditorTest : public ::testing::Test {
protected:
    EditorTest() : parent(std::make_unique<QWidget>()), plugin(new AutoPanPlugin(&host))
    {
        plugin->prepare(48000, 256);
    }
    ~EditorTest() override
    {
        if (plugin)
            plugin->destroy();
    }
    AutoPanEditor* open()
    {
        auto* e = static_cast<AutoPanEditor*>(plugin->createEditor(parent.get()));
        parent->resize(e->size());
        parent->show();
        QApplication::processEvents();
        return e;
    }
    template <typename T> T* control(AutoPanEditor* e, uint32_t id)
    {
        // Type and id are both needed: Depth is bound to two controls, the orbit and the knob.
        for (ApCtl* c : e->controls())
            if (auto* t = dynamic_cast<T*>(c); t && c->boundId() == id)
                return t;
        return nullptr;
    }
    TwoWay* syncSwitch(AutoPanEditor* e) { return control<TwoWay>(e, kFollowTempo); }
    ModeSwitch* modeSwitch(AutoPanEditor* e) { return control<ModeSwitch>(e, kMode); }
    // Found by type alone, since its bound id moves between kDivision and kRate with Follow Tempo.
    RateKnob* rateKnob(AutoPanEditor* e)
    {
        for (ApCtl* c : e->controls())
            if (auto* k = dynamic_cast<RateKnob*>(c))
                return k;
        return nullptr;
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    AutoPanPlugin* plugin;
};

} // namespace zdap::test
