// Ways to reach an editor's controls the way the host does: by the
// "zdpParamId" tag each control of a parameter carries, and by object name.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ondrel::testfix {

// The widget tagged as the control of parameter `id`, or null when none or
// more than one is.
inline QWidget* controlOf(QWidget* root, uint32_t id)
{
    QWidget* found = nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant tag = w->property("zdpParamId");
        if (!tag.isValid() || tag.toUInt() != id)
            continue;
        if (found)
            return nullptr;
        found = w;
    }
    return found;
}

// How many widgets under root carry each parameter id below `count`.
inline std::vector<int> tagCounts(QWidget* root, uint32_t count)
{
    std::vector<int> tagged(count, 0);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant tag = w->property("zdpParamId");
        if (tag.isValid() && tag.toUInt() < count)
            ++tagged[tag.toUInt()];
    }
    return tagged;
}

template <typename T> T* control(QWidget* root, uint32_t id)
{
    return dynamic_cast<T*>(controlOf(root, id));
}

// The control tagged with parameter `id` as T; a second control tagged with
// it fails the test by name.
template <typename T> T* soleControl(QWidget* root, uint32_t id)
{
    T* found = nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant tag = w->property("zdpParamId");
        if (tag.isValid() && tag.toUInt() == id) {
            EXPECT_EQ(found, nullptr) << "two controls for id " << id;
            found = dynamic_cast<T*>(w);
        }
    }
    return found;
}

template <typename T> T* named(QWidget* root, const QString& name)
{
    return dynamic_cast<T*>(root->findChild<QWidget*>(name));
}

// A left click in the middle of the widget named `name` under root, as a
// user's; false when there is none. Needs no type of the editor's own, so it
// also reaches into an editor a bundle built.
inline bool clickNamed(QWidget* root, const QString& name)
{
    QWidget* w = root ? root->findChild<QWidget*>(name) : nullptr;
    if (!w)
        return false;
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    return true;
}

// Every widget of kit type T under root, in creation order. The kit widgets
// carry no meta-object of their own, so findChildren<T*> cannot tell them apart.
template <typename T> std::vector<T*> allOf(QWidget* root)
{
    std::vector<T*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w))
            out.push_back(t);
    return out;
}

} // namespace ondrel::testfix
