/*
 * Turns the screen's refresh rate into a whole number of milliseconds per frame, asking the screen
 * once and keeping the answer.
 */
#include "AnalyserInterval.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace zdq {

int analyserIntervalForRate(double hz)
{
    // Written so that NaN counts as unknown.
    const double rate = hz > 1.0 ? hz : 60.0;
    // 60 Hz gives 17, cut to 16; 144 Hz gives 7, raised to 8.
    return std::clamp(int(1000.0 / rate + 0.5), 8, 16);
}

int analyserIntervalMs()
{
    static const int interval = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return analyserIntervalForRate(screen ? screen->refreshRate() : 0.0);
    }();
    return interval;
}

} // namespace zdq
