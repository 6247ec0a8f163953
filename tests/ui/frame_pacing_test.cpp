#include "FramePacing.h"

#include <QApplication>
#include <QTimer>
#include <QTimerEvent>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using zdpui::applyFrameInterval;
using zdpui::frameIntervalMs;
using zdpui::hostFramePulse;

namespace kit_test::frame_pacing {
namespace {

// The offscreen screen reports 60 Hz: 1000 / 60 + 0.5 -> 17 ms.
constexpr int kScreenMs = 17;

// Publishes a pulse the way a host does: the timer's address as an unsigned
// 64-bit number, and its period. Like a well-behaved host it withdraws both
// before its pulses end (TearDown runs before the members are destroyed).
class FramePacing : public testing::Test {
protected:
    void TearDown() override
    {
        qApp->setProperty("zdpHostFramePulse", QVariant());
        qApp->setProperty("zdpHostFramePulseMs", QVariant());
    }

    static void publish(QObject* pulse, QVariant ms = QVariant())
    {
        qApp->setProperty("zdpHostFramePulse", QVariant::fromValue<quint64>(quint64(quintptr(pulse))));
        qApp->setProperty("zdpHostFramePulseMs", ms);
    }

    // A running pulse, owned by the fixture, that never fires on its own
    // during a test; ticks are delivered by hand with tick().
    QTimer* makePulse()
    {
        pulses_.push_back(std::make_unique<QTimer>());
        pulses_.back()->start(1000000);
        return pulses_.back().get();
    }

    // The timer's own tick, or the host's pulse, as the event loop would deliver it.
    static void tick(QTimer* t)
    {
        QTimerEvent e(t->timerId());
        QCoreApplication::sendEvent(t, &e);
    }

    static int gates(QTimer* t) { return int(t->findChildren<zdpui::detail::PulseGate*>().size()); }

    std::vector<std::unique_ptr<QTimer>> pulses_;
};

TEST_F(FramePacing, WithoutAPulseTheScreenRuleApplies)
{
    EXPECT_EQ(hostFramePulse(), nullptr);
    EXPECT_EQ(frameIntervalMs(nullptr), kScreenMs);
    QWidget w;
    EXPECT_EQ(frameIntervalMs(&w), kScreenMs);

    QTimer timer;
    applyFrameInterval(&timer, &w);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), kScreenMs);
    EXPECT_EQ(timer.property("zdpFrameMs").toInt(), kScreenMs);
    EXPECT_FALSE(timer.property("zdpPulseLinked").isValid());
    EXPECT_EQ(gates(&timer), 0);
    applyFrameInterval(nullptr, &w); // nothing to do
}

TEST_F(FramePacing, PulsePeriodIsClamped)
{
    QTimer* pulse = makePulse();
    struct Case {
        QVariant ms;
        int want;
    };
    const Case cases[] = {
        {16, 16},
        {1, 4},
        {2, 4},
        {4, 4},
        {33, 33},
        {50, 33},
        {0, kScreenMs},
        {-5, kScreenMs},         // not above 0: screen rule
        {QVariant(), kScreenMs}, // missing: screen rule
    };
    for (const Case& c : cases) {
        publish(pulse, c.ms);
        EXPECT_EQ(hostFramePulse(), pulse);
        EXPECT_EQ(frameIntervalMs(nullptr), c.want) << c.ms.toString().toStdString();
    }
}

TEST_F(FramePacing, AcceptsAnObjectPointerAndRejectsOtherObjects)
{
    QTimer* pulse = makePulse();
    qApp->setProperty("zdpHostFramePulse", QVariant::fromValue<QObject*>(pulse));
    EXPECT_EQ(hostFramePulse(), pulse);

    QObject notATimer;
    publish(&notATimer, 16);
    EXPECT_EQ(hostFramePulse(), nullptr);
    EXPECT_EQ(frameIntervalMs(nullptr), kScreenMs);
    QTimer timer;
    applyFrameInterval(&timer, nullptr);
    EXPECT_EQ(gates(&timer), 0);
    EXPECT_FALSE(timer.property("zdpPulseLinked").toBool());

    qApp->setProperty("zdpHostFramePulse", QStringLiteral("not an address"));
    EXPECT_EQ(hostFramePulse(), nullptr);
}

TEST_F(FramePacing, LinksOnceAndKeepsTheRunningPhase)
{
    QTimer* pulse = makePulse();
    publish(pulse, 16);
    QTimer timer;
    applyFrameInterval(&timer, nullptr);
    EXPECT_TRUE(timer.property("zdpPulseLinked").toBool());
    EXPECT_EQ(timer.property("zdpFrameMs").toInt(), 16);
    EXPECT_EQ(timer.interval(), 16);
    EXPECT_EQ(gates(&timer), 1);

    // Same interval: no restart (the timer keeps its id) and no second gate.
    const int id = timer.timerId();
    applyFrameInterval(&timer, nullptr);
    EXPECT_EQ(timer.timerId(), id);
    EXPECT_EQ(gates(&timer), 1);

    // A new period restarts at the new interval.
    publish(pulse, 25);
    applyFrameInterval(&timer, nullptr);
    EXPECT_EQ(timer.interval(), 25);
    EXPECT_EQ(timer.property("zdpFrameMs").toInt(), 25);
    EXPECT_EQ(gates(&timer), 1);

    // A stopped timer is started again.
    timer.stop();
    applyFrameInterval(&timer, nullptr);
    EXPECT_TRUE(timer.isActive());
}

TEST_F(FramePacing, PulseThatAppearsLaterIsLinkedOnTheNextCall)
{
    QTimer timer;
    applyFrameInterval(&timer, nullptr);
    EXPECT_EQ(gates(&timer), 0);
    QTimer* pulse = makePulse();
    publish(pulse, 0); // no period: the gate all the same, the screen interval
    applyFrameInterval(&timer, nullptr);
    EXPECT_TRUE(timer.property("zdpPulseLinked").toBool());
    EXPECT_EQ(gates(&timer), 1);
    EXPECT_EQ(timer.interval(), kScreenMs);
}

TEST_F(FramePacing, PulseDrivesTheTimerAndSilencesItsOwnTicks)
{
    QTimer* pulse = makePulse();
    publish(pulse, 16);
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    applyFrameInterval(&timer, nullptr);
    ASSERT_EQ(gates(&timer), 1);
    qint64 now = 1000; // the gate's milliseconds, moved by the test
    timer.findChild<zdpui::detail::PulseGate*>()->clockMs = [&now] { return now; };

    tick(&timer);
    EXPECT_EQ(ticks, 1) << "before the first pulse the timer runs on its own";

    tick(pulse);
    EXPECT_EQ(ticks, 2) << "each pulse is one tick";
    now += 99;
    tick(&timer);
    EXPECT_EQ(ticks, 2) << "own ticks are dropped while pulses come";
    tick(pulse);
    now += 50;
    tick(pulse);
    EXPECT_EQ(ticks, 4);

    now += 50;
    timer.stop();
    tick(pulse);
    EXPECT_EQ(ticks, 4) << "a stopped timer gets nothing from the pulse";
    timer.start();

    // 100 ms of silence after the last pulse hand pacing back to the timer's
    // own ticks, not a millisecond sooner.
    now += 99;
    tick(&timer);
    EXPECT_EQ(ticks, 4);
    now += 1;
    tick(&timer);
    EXPECT_EQ(ticks, 5);
}

TEST_F(FramePacing, TimerDeletedByItsOwnPulsedTick)
{
    QTimer* pulse = makePulse();
    publish(pulse, 16);
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&timer] {
        delete timer; // the editor closes itself from its tick
        timer = nullptr;
    });
    applyFrameInterval(timer, nullptr);
    tick(pulse);
    EXPECT_EQ(timer, nullptr);
    tick(pulse); // the connection went with the gate
}

TEST_F(FramePacing, DestroyedPulseIsNeverTouchedAndAReplacementIsLinked)
{
    QTimer* pulse = makePulse();
    publish(pulse, 16);
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    applyFrameInterval(&timer, nullptr);
    EXPECT_TRUE(timer.property("zdpPulseLinked").toBool());

    // The host ends its pulse but leaves the property behind.
    QTimer* replacement = makePulse();
    pulses_.front().reset();
    EXPECT_EQ(hostFramePulse(), nullptr);
    EXPECT_EQ(frameIntervalMs(nullptr), kScreenMs);
    EXPECT_FALSE(timer.property("zdpPulseLinked").toBool());
    applyFrameInterval(&timer, nullptr);
    EXPECT_EQ(timer.interval(), kScreenMs);

    // It publishes a new one: the same gate takes the new pulse.
    publish(replacement, 16);
    applyFrameInterval(&timer, nullptr);
    EXPECT_TRUE(timer.property("zdpPulseLinked").toBool());
    EXPECT_EQ(gates(&timer), 1);
    EXPECT_EQ(timer.interval(), 16);
    const int before = ticks;
    tick(replacement);
    EXPECT_EQ(ticks, before + 1);
}

} // namespace
} // namespace kit_test::frame_pacing
