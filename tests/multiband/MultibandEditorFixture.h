// A multiband plug-in with its real editor open under a host widget, on the
// offscreen platform, and ways to reach the editor's controls the way the
// host and a user do: by their "zdpParamId" tags and object names.
#pragma once

#include "App.h"
#include "Bundle.h"
#include "Gestures.h"
#include "MultibandBandView.h"
#include "MultibandEditor.h"
#include "MultibandPlugin.h"
#include "TaggedControls.h"
#include "TestHost.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace zdmb::test {

using ondrel::testfix::allOf;
using ondrel::testfix::control;
using ondrel::testfix::controlOf;
using ondrel::testfix::named;

// The plot of a band view worked out from the view's size and its paddings
// (34 left, 10 top, 10 right, 18 bottom), and the log-frequency and dB axes
// over it, so the tests aim their gestures independently of the view's own
// coordinate helpers.
struct Plot {
    double left, top, width, height;

    explicit Plot(const QWidget& view) : left(34), top(10), width(view.width() - 44.0), height(view.height() - 28.0) {}
    // 20 Hz at the left edge, 20 kHz at the right, logarithmic.
    double xOf(double hz) const { return left + std::log(hz / 20.0) / std::log(1000.0) * width; }
    double hzAt(double x) const { return 20.0 * std::pow(1000.0, std::clamp((x - left) / width, 0.0, 1.0)); }
    // `topDb` at the top edge, -24 dB at the bottom.
    double yOf(double db, double topDb) const { return top + (topDb - db) / (topDb + 24.0) * height; }
    double dbAt(double y, double topDb) const { return topDb - (y - top) / height * (topDb + 24.0); }
};

class MultibandEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        parent->resize(960, 690);
        plugin.reset(new MultibandPlugin(&host));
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
        editor = dynamic_cast<MultibandEditor*>(plugin->createEditor(parent.get()));
        ASSERT_TRUE(editor);
        parent->show();
        editor->show();
        QApplication::processEvents();
        view = named<MultibandBandView>(editor, QStringLiteral("bandView"));
        ASSERT_TRUE(view);
    }

    MultibandPlugin& mb() { return static_cast<MultibandPlugin&>(*plugin); }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            v.push_back(plugin->getParameter(id));
        return v;
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
    QPointer<MultibandEditor> editor;
    MultibandBandView* view = nullptr;
};

} // namespace zdmb::test
