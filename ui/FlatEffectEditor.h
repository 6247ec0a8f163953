// What the flat-card effect editors (utility, gate, compressor) share around
// their own cards: the plug-in they edit until it detaches, one push path
// that stays quiet while the controls are being refreshed, presets, the A/B
// compare lists, a meter timer at the screen's frame interval that first
// shows values the host moved (automation) and the flat base fill that
// follows the host's palette.
//
// Plugin is the effect's plug-in class (getParameter, setParameterFromEditor,
// applyPreset, editorDestroyed, kParamCount); the members that touch it are
// only instantiated where the editor's source sees it whole.
#pragma once

#include "EffectEditor.h"
#include "HostPalette.h"
#include "Material.h"
#include "ParamBinding.h"
#include "ParamFollow.h"
#include "ParamSnapshot.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zdpui {

// The meter tick for a screen refreshing at `refreshRate` Hz (60 when the rate
// is unknown, that is not above 1): one frame, kept within 12 .. 24 ms.
inline int meterIntervalMs(double refreshRate)
{
    const double rate = refreshRate > 1.0 ? refreshRate : 60.0;
    return std::clamp(int(std::lround(1000.0 / rate)), 12, 24);
}

template <typename Plugin> class FlatEffectEditor : public QWidget, public ondrel::zdp::EffectEditor {
public:
    QWidget* widget() override { return this; }

    void detachFromPlugin() override
    {
        plugin_ = nullptr;
        if (timer_)
            timer_->stop();
    }

    // Edits made while the controls are being refreshed are not edits.
    void pushParam(uint32_t id, float value)
    {
        if (!plugin_ || refreshing_)
            return;
        plugin_->setParameterFromEditor(id, value);
    }

    void applyPreset(int row)
    {
        if (!plugin_ || !plugin_->applyPreset(row))
            return;
        this->refreshFromPlugin();
    }

    // Every parameter value in id order; `list` is left alone without a plug-in.
    void snapshotTo(QList<float>& list) const
    {
        if (plugin_)
            list = paramSnapshot(*plugin_, Plugin::kParamCount);
    }

    // Applies one value per parameter, each reported to the host, then
    // refreshes; a list of another length is ignored.
    void restoreFrom(const QList<float>& list)
    {
        if (plugin_ && restoreParams(*plugin_, list, Plugin::kParamCount))
            this->refreshFromPlugin();
    }

    int meterInterval() const { return interval_; }

protected:
    FlatEffectEditor(Plugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        interval_ = meterIntervalMs(screen ? screen->refreshRate() : 0.0);
    }

    ~FlatEffectEditor() override
    {
        if (plugin_)
            plugin_->editorDestroyed(this);
    }

    // Shows the other side of the A/B compare: the live values go to `other`
    // and `other`'s (none yet: nothing changes) to the plug-in. False, and
    // nothing done, without a plug-in.
    bool exchangeSides(QList<float>& other)
    {
        if (!plugin_)
            return false;
        QList<float> live;
        snapshotTo(live);
        restoreFrom(other);
        other = live;
        return true;
    }

    template <typename Tick> void startMeterTimer(Tick tick)
    {
        timer_ = new QTimer(this);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, this, [this, tick] {
            followPlugin();
            tick();
        });
        timer_->start(interval_);
    }

    // Refreshes the controls when the host moved a value since the last tick.
    void followPlugin()
    {
        if (plugin_ && follow_.moved(Plugin::kParamCount, [this](uint32_t id) { return plugin_->getParameter(id); }))
            this->refreshFromPlugin();
    }

    void paintEvent(QPaintEvent*) override
    {
        isolateFromHostStyle(this);
        QPainter(this).fillRect(rect(), materialFrom(palette(), QColor()).base);
    }

    void changeEvent(QEvent* event) override
    {
        followHostPalette(this, event->type());
        QWidget::changeEvent(event);
    }

    Plugin* plugin_;
    QTimer* timer_ = nullptr;
    int interval_ = 16;
    bool refreshing_ = false;
    ParamFollow follow_;
};

} // namespace zdpui
