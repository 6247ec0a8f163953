// One tick of an editor's own timer, exactly as its interval running out gives
// it: the timer gets a timer event with its own id and emits timeout(). A
// stopped timer has no id and so no tick.
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>

namespace ondrel::testfix {

inline void tickTimer(QTimer& timer)
{
    if (!timer.isActive())
        return;
    QTimerEvent tick(timer.timerId());
    QCoreApplication::sendEvent(&timer, &tick);
}

} // namespace ondrel::testfix
