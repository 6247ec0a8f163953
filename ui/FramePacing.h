// Paces an editor's animation timer by the host's frame pulse, so meters and
// live plots repaint in step with the host's own drawing, and falls back to an
// interval from the screen's refresh rate when the host publishes no pulse or
// the pulse falls silent for 100 ms.
//
// Editors call applyFrameInterval(&timer, this) once from their constructor
// (and again whenever they want the interval re-derived, say after a screen
// change); the timer's own timeout() is all they connect to. The timer gets the
// properties "zdpPulseLinked" (bool) and "zdpFrameMs" (int).
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;
class QWidget;

namespace zdpui {

// The host's pulse from the application property "zdpHostFramePulse" (a QObject
// pointer or its address as an integer), read on every call. Null without an
// application, without the property, when it holds something other than a
// QTimer, or when the pulse it names was destroyed while still published.
QTimer* hostFramePulse();

// "zdpHostFramePulseMs" clamped to 4..33 while a pulse exists and publishes a
// positive period; otherwise 1000 / refresh rate of w's screen (60 Hz when
// unknown), rounded and clamped to 8..20. w may be null.
int frameIntervalMs(const QWidget* w);

// Links timer to the host pulse (once per pulse) and starts it at
// frameIntervalMs(w) unless it already runs at that interval, so repeated calls
// cause no phase jump. Null timer does nothing.
void applyFrameInterval(QTimer* timer, const QWidget* w);

// The editor's animation timer: a coarse timer owned by `editor` that calls
// `tick` on each timeout (never after the editor is gone), started through
// applyFrameInterval. Editors keep the pointer to re-pace or stop it.
QTimer* startFrameTimer(QWidget* editor, std::function<void()> tick);

namespace detail {

// Event filter on the editor's timer, its child. While host pulses arrive, the
// pulse handler delivers the timer's ticks (bypass set) and the timer's own
// ticks are swallowed; 100 ms after the last pulse they pass again.
class PulseGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool bypass = false;
    // When the last pulse came, in milliseconds on `clockMs`: a monotonic
    // clock, or one a test moves.
    std::optional<qint64> lastPulse;
    std::function<qint64()> clockMs = [] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace detail
} // namespace zdpui
