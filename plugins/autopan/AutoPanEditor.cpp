/*
 * Keeps a cache of the parameter values between the painted controls and the plug-in. An edit goes
 * through pushParam to the plug-in, is read back into the cache and shown by syncAll. In the other
 * direction a timer polls the parameters and the engine's published cycle and depth, and repaints
 * what moved. The timer runs only while the editor is shown, and once the plug-in has detached the
 * editor goes on showing its last cached values.
 */
#include "AutoPanEditor.h"

#include "AutoPanControls.h"
#include "AutoPanPlugin.h"
#include "AutoPanViews.h"
#include "FramePacing.h"
#include "KnobScale.h"
#include "ParamBinding.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zdap {

AutoPanEditor::AutoPanEditor(AutoPanPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setFixedSize(620, 440);
    // Qt no longer clears the background, so the pixmap drawn in paintEvent has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Has to come before the controls are built: RateKnob's constructor already reads the cache to
    // choose its parameter.
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        values_[id] = plugin_ ? plugin_->getParameter(id) : paramTable()[id].defaultValue;

    orbit_ = new OrbitView(this);
    strip_ = new WaveStrip(this);
    // The controls are children of the editor and Qt deletes them with it; this list owns nothing.
    controls_ = {
        orbit_,
        strip_,
        new RateKnob(this, QPoint(92, 190)),
        new Knob(this, kDepth, QStringLiteral("Depth"), 46, QPoint(528, 190)),
        new Knob(this, kStereoPhase, QStringLiteral("Phase"), 24, QPoint(528, 346)),
        new TwoWay(this, kFollowTempo, QString(QChar(0x2669)), QStringLiteral("Hz"), kSyncRect, 12.5, true),
        new ModeSwitch(this),
    };
    menuArea_ = QRect(16, 10, 150, 32);

    // Left stopped here; showEvent starts it.
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    zdpui::applyFrameInterval(timer_, this);
}

AutoPanEditor::~AutoPanEditor()
{
    if (plugin_)
        plugin_->editorDestroyed(this);
}

void AutoPanEditor::detachFromPlugin()
{
    // From here on edits and ticks return early, and the destructor no longer calls into the
    // plug-in.
    plugin_ = nullptr;
    timer_->stop();
}

void AutoPanEditor::syncAll()
{
    for (ApCtl* c : controls_)
        c->sync();
}

void AutoPanEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        values_[id] = plugin_->getParameter(id);
    syncAll();
}

void AutoPanEditor::pushParam(uint32_t id, float v)
{
    if (id >= uint32_t(kParamCount) || !plugin_)
        return;
    // Drags arrive on every move, also past a range end or along an axis
    // that did not move: a value the parameter would store as it holds it is
    // no edit, and reporting it would only fill the host's undo list.
    const ondrel::zdp::ZdpParamInfo& row = paramTable()[id];
    if (zdpui::knobscale::clampToRange(row, (row.flags & ondrel::zdp::kParamStepped) ? std::round(v) : v) ==
        plugin_->getParameter(id))
        return;
    plugin_->setParameterFromEditor(id, v);
    // Reads the value back instead of keeping v, so the cache holds what the plug-in stored, after
    // any rounding or clamping.
    values_[id] = plugin_->getParameter(id);
    // Every control, since one parameter can alter another's display: kFollowTempo rebinds the
    // rate knob.
    syncAll();
}

void AutoPanEditor::setMode(int mode)
{
    // Only exactly 180 or 0 is swapped; a phase of 90, say, survives the mode change both ways.
    const float phase = value(kStereoPhase);
    pushParam(kMode, float(mode));
    if (mode == kTremolo && phase == 180.0f)
        pushParam(kStereoPhase, 0.0f);
    else if (mode == kPan && phase == 0.0f)
        pushParam(kStereoPhase, 180.0f);
}

Settings AutoPanEditor::engineSettings() const
{
    return plugin_ ? plugin_->engine().settings() : Settings{};
}

void AutoPanEditor::tick()
{
    if (!plugin_ || !isVisible())
        return;
    bool changed = false;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        const float v = plugin_->getParameter(id);
        if (!(v == values_[id])) {
            values_[id] = v;
            changed = true;
        }
    }
    if (changed)
        syncAll();

    plugin_->refreshHostTempo();

    const AutoPanDsp& engine = plugin_->engine();
    const double cycle = engine.cycleForEditor();
    const float depth = engine.depthForEditor();
    if (cycle != orbit_->cycle || depth != orbit_->depthShown) {
        orbit_->cycle = cycle;
        orbit_->depthShown = depth;
        orbit_->update();
    } else if (!changed) {
        // With the wave at rest and no parameter changed, a tick ends here without a repaint. A
        // changed parameter goes on, because kStart shifts the strip's phase even when the cycle
        // stands still.
        return;
    }

    double e = std::fmod(double(value(kStart)) / 360.0 + cycle, 1.0);
    // fmod keeps the sign, and the cycle is negative at host positions before zero: a start of 90
    // degrees and a cycle of -0.5 give -0.25, which becomes 0.75.
    if (e < 0.0)
        e += 1.0;
    // Compared with the last phase drawn, so slow movement adds up: at 0.01 Hz and 16 ms a tick,
    // the strip repaints about every 13th tick. The negated test also lets a NaN through as a
    // change.
    if (!(std::fabs(e - strip_->phase) <= 0.002)) {
        strip_->phase = e;
        strip_->update(QRectF(24, 2, strip_->width() - 48, strip_->height() - 4).toAlignedRect());
    }
    if (changed)
        strip_->update();
}

void AutoPanEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A detached editor keeps its timer stopped: its ticks would do nothing.
    if (!plugin_)
        return;
    zdpui::applyFrameInterval(timer_, this);
    timer_->start();
    // Picks up whatever changed while the timer was stopped.
    refreshFromPlugin();
}

void AutoPanEditor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void AutoPanEditor::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && menuArea_.contains(at)) {
        openMenu(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void AutoPanEditor::paintEvent(QPaintEvent* event)
{
    zdpui::isolateFromHostStyle(this);
    // Rebuilt when the window moves to a screen of another scale, where the old pixmap would be
    // stretched.
    if (face_.isNull() || face_.devicePixelRatio() != devicePixelRatioF())
        buildFace();
    QPainter p(this);
    p.setClipRegion(event->region());
    p.drawPixmap(0, 0, face_);
}

} // namespace zdap
