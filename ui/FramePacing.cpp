#include "FramePacing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace zdpui {
namespace {

constexpr const char* kPulse = "zdpHostFramePulse";
constexpr const char* kPulseMs = "zdpHostFramePulseMs";
constexpr const char* kLinked = "zdpPulseLinked";
constexpr const char* kFrameMs = "zdpFrameMs";
constexpr qint64 kPulseSilenceMs = 100;

QObject* publishedObject(const QVariant& v)
{
    if (v.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return v.value<QObject*>();
    switch (v.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::Long:
        return reinterpret_cast<QObject*>(quintptr(v.toULongLong()));
    default:
        return nullptr;
    }
}

int screenIntervalMs(const QWidget* w)
{
    QScreen* screen = nullptr;
    if (const QWidget* window = w ? w->window() : nullptr)
        screen = window->screen();
    if (!screen && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        screen = QGuiApplication::primaryScreen();
    double rate = screen ? screen->refreshRate() : 60.0;
    if (!(rate > 1.0))
        rate = 60.0;
    return std::clamp(int(1000.0 / rate + 0.5), 8, 20);
}

// A host that ends its pulse while the property still names it leaves a
// dangling address behind. The watch notes that address when the pulse dies,
// so it is never dereferenced; the note goes as soon as the property names
// anything else. (A new pulse published at the very same address without any
// change seen in between then counts as absent: own ticks, never a crash.)
class PulseWatch : public QObject {
public:
    quintptr deadAddress = 0;

    void pulseDestroyed(QObject* pulse)
    {
        const QCoreApplication* app = QCoreApplication::instance();
        const quintptr address = reinterpret_cast<quintptr>(pulse);
        if (app && reinterpret_cast<quintptr>(publishedObject(app->property(kPulse))) == address)
            deadAddress = address;
    }
};

PulseWatch& pulseWatch()
{
    static PulseWatch watch;
    return watch;
}

void deliverPulse(QTimer* timer, detail::PulseGate* gate)
{
    gate->lastPulse = gate->clockMs();
    if (!timer->isActive())
        return;
    // The tick may end the editor and with it the timer and the gate.
    const QPointer<detail::PulseGate> alive(gate);
    gate->bypass = true;
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
    if (alive)
        gate->bypass = false;
}

void link(QTimer* timer, QTimer* pulse)
{
    timer->setProperty(kLinked, true);
    auto* gate = timer->findChild<detail::PulseGate*>(QString(), Qt::FindDirectChildrenOnly);
    if (!gate) {
        gate = new detail::PulseGate(timer);
        timer->installEventFilter(gate);
    }
    QObject::connect(pulse, &QTimer::timeout, gate, [timer, gate] { deliverPulse(timer, gate); });
    // A pulse the host destroys leaves the timer on its own ticks; the next
    // applyFrameInterval links whatever pulse the host publishes then.
    QObject::connect(pulse, &QObject::destroyed, gate, [timer] { timer->setProperty(kLinked, false); });
}

} // namespace

QTimer* hostFramePulse()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    PulseWatch& watch = pulseWatch();
    QObject* object = publishedObject(app->property(kPulse));
    const quintptr address = reinterpret_cast<quintptr>(object);
    if (address != watch.deadAddress)
        watch.deadAddress = 0; // the host has published something else since
    else if (address)
        return nullptr;
    auto* pulse = qobject_cast<QTimer*>(object);
    if (pulse)
        QObject::connect(pulse, &QObject::destroyed, &watch, &PulseWatch::pulseDestroyed, Qt::UniqueConnection);
    return pulse;
}

int frameIntervalMs(const QWidget* w)
{
    if (hostFramePulse()) {
        const int ms = QCoreApplication::instance()->property(kPulseMs).toInt();
        if (ms > 0)
            return std::clamp(ms, 4, 33);
    }
    return screenIntervalMs(w);
}

void applyFrameInterval(QTimer* timer, const QWidget* w)
{
    if (!timer)
        return;
    if (QTimer* pulse = hostFramePulse(); pulse && !timer->property(kLinked).toBool())
        link(timer, pulse);
    const int ms = frameIntervalMs(w);
    const QVariant current = timer->property(kFrameMs);
    if (!timer->isActive() || !current.isValid() || current.toInt() != ms) {
        timer->setProperty(kFrameMs, ms);
        timer->start(ms);
    }
}

namespace detail {

bool PulseGate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Timer && !bypass && lastPulse && clockMs() - *lastPulse < kPulseSilenceMs)
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace detail
QTimer* startFrameTimer(QWidget* editor, std::function<void()> tick)
{
    auto* timer = new QTimer(editor);
    timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, editor, std::move(tick));
    applyFrameInterval(timer, editor);
    return timer;
}

} // namespace zdpui
