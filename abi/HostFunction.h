// The host publishes its services (audio decoding, the musical position, the
// project's key) as function addresses in properties of the application
// object. Bundles that use one look it up here.
#pragma once

#include <QCoreApplication>
#include <QMetaType>
#include <QVariant>

namespace ondrel::zdp {

// The function published under `property`, or null when there is no
// application, no such property, or no non-zero address published as an
// unsigned 64-bit number: any other value (a string, say) must never become a
// function to call. Callers look it up again whenever they start using it, as
// a host may publish or withdraw a service while a plug-in lives.
template <typename Fn> Fn hostFunction(const char* property)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return nullptr;
    const QVariant v = app->property(property);
    const int type = v.metaType().id();
    if (type != QMetaType::ULongLong && type != QMetaType::fromType<quintptr>().id())
        return nullptr;
    const quint64 address = v.toULongLong();
    return address != 0 ? reinterpret_cast<Fn>(static_cast<quintptr>(address)) : nullptr;
}

} // namespace ondrel::zdp
