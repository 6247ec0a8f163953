// The audio thread's calls through the real bundle: blocks with notes, slot,
// hold and grid changes, transport jumps and stops, and banks replaced by
// state loads between them, with every time pattern in turn, while the editor
// is open and ticks between the segments: no allocation, lock or system call.
#include "RealtimeChecks.h"
#include "RtGuard.h"
#include "ShuffleBundleFixture.h"
#include "TimerTick.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace zdshuffle::test::realtime {
namespace {

using ShuffleRealtime = ShuffleBundleTest;

TEST_F(ShuffleRealtime, NotesSwitchesHoldsJumpsAndBankSwapsStayRealtimeSafe)
{
    constexpr int kBlock = 256;
    const Stereo in = noise(kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    const float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {left.data(), right.data()};
    host.playing = true;
    int b = 0;
    const auto segment = [&] {
        for (int k = 0; k < 60; ++k, ++b) {
            const rtguard::RtScope scope;
            plugin->noteOn(48 + b % 12, 0.9f, 0);
            plugin->noteOn(60 + (b * 5) % 12, 0.9f, 0);
            if (b % 3 == 2) {
                plugin->noteOff(48 + (b - 2) % 12, 0);
                plugin->allNotesOff();
            }
            plugin->setParameter(kPadMode, float(b / 20 % 2));
            plugin->setParameter(kSwitchOn, float(b % 5));
            plugin->setParameter(kHold, float(b / 7 % 2));
            plugin->setParameter(kTimeSmooth, b % 4 == 0 ? 20.0f : 0.0f);
            host.playing = b % 40 < 35;
            if (b % 17 == 0)
                host.samplePosition += 123456;
            plugin->process(inputs, outputs, kBlock);
            host.samplePosition += kBlock;
            const rtguard::Counts c = scope.counts();
            expectRealtimeSafe(c, c.syscallsCounted);
        }
    };
    // Warm up unguarded: the sanitizers' first checks of each kind allocate.
    plugin->process(inputs, outputs, kBlock);
    const Bytes blob = saved(*plugin);
    auto window = std::make_unique<QWidget>();
    QWidget* editor = plugin->createEditor(window.get());
    ASSERT_NE(editor, nullptr);
    const QList<QTimer*> timers = editor->findChildren<QTimer*>();
    for (int round = 0; round < 4; ++round) {
        const auto report = rtguard::runOnAudioThread(segment);
        if (!report.syscallsTrapped)
            std::printf("system calls not counted: %s\n", report.whyNot.c_str());
        // A bank replaced on this (UI) side between blocks, and the editor
        // taking it up and freeing the banks the engine retired.
        ASSERT_TRUE(load(blob));
        for (QTimer* timer : timers)
            ondrel::testfix::tickTimer(*timer);
    }
    plugin->editorClosed();
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace zdshuffle::test::realtime
