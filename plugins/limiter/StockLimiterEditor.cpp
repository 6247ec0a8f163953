/*
 * Builds the limiter's controls and keeps them in step with the plug-in both ways. An edit leaves
 * through a control's callback and send(); a value changed elsewhere comes back on a timer tick,
 * when onTick() asks follow_ and calls refreshFromPlugin(). The same tick copies the meters and
 * passes drained scope frames to the gauge. The plug-in can go before the window:
 * detachFromPlugin() clears plugin_, and the code that uses it on later calls tests it first.
 */
#include "StockLimiterEditor.h"

#include "Button.h"
#include "Caption.h"
#include "CreditsOverlay.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "LegibleText.h"
#include "LimiterGauge.h"
#include "Logo.h"
#include "Material.h"
#include "Meter.h"
#include "ParamBinding.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "StockLimiterPlugin.h"
#include "Surface.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zdl {
namespace {

const QColor kAccent(0xFF, 0x8A, 0x3D);
const QColor kMeterLow(51, 192, 98);
const QColor kMeterMid(224, 178, 59);
const QColor kMeterHigh(224, 86, 59);

// The most frames taken in one tick, about 384 ms at roughly 1.5 ms a frame.
constexpr int kScopeDrain = 256;
// A tick after a long pause feeds the gauge at most this much release and
// hold time, so the needle does not jump back from a stale value at once.
constexpr double kLongestTickSeconds = 0.25;

// There is no range check: the id must be below kParamCount, and row i must hold id i.
const ondrel::zdp::ZdpParamInfo& row(ParamId id)
{
    return paramTable()[id];
}

// Returns the widget, owned by parent, and hands back its layout through the reference so that the
// caller can fill it.
QWidget* column(QWidget* parent, QVBoxLayout*& layout, int spacing)
{
    auto* w = new QWidget(parent);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

} // namespace

float meterLevel(float linear)
{
    // The negated test also catches NaN, which a plain "less or equal" would let through to the
    // clamp.
    if (!(linear > 0.000001f))
        return 0.0f;
    // 0.1 is -20 dB, which gives 40 / 60, about 0.67.
    return std::clamp((20.0f * std::log10(linear) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

StockLimiterEditor::StockLimiterEditor(StockLimiterPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName(QStringLiteral("LimiterRoot"));
    // The logo and the large knobs' captions are drawn in BrightText, which
    // light palettes make white.
    zdpui::keepBrightTextLegible(this);
    // The order matters: refreshFromPlugin() uses the controls without null checks, and the
    // timer's tick needs the meters and the gauge, so it starts last.
    buildUi();
    refreshFromPlugin();
    timer_ = zdpui::startFrameTimer(this, [this] { onTick(); });
}

StockLimiterEditor::~StockLimiterEditor()
{
    // Tells the plug-in that its non-owning pointer is about to end. After a detach there is
    // nobody to tell.
    if (plugin_)
        plugin_->editorDestroyed(this);
}

void StockLimiterEditor::send(ParamId id, float value)
{
    if (plugin_)
        plugin_->setParameterFromEditor(id, value);
}

void StockLimiterEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(3, 0, 3, 0);
    header->setSpacing(10);
    logo_ = new zdpui::Logo(QStringLiteral(":/resources/ondrel-limiter-lockup.svg"), this);
    logo_->setLogoHeight(26);
    logo_->setTintMode(2);
    header->addWidget(logo_, 0, Qt::AlignVCenter);
    zdpui::attachCredits(this, zdpui::creditsForUid(QStringLiteral("ondrel.limiter"), QStringLiteral("Ondrel Limiter")),
                         kAccent, logo_);
    header->addStretch(1);
    style_ = new zdpui::SegmentedControl(kAccent, this);
    style_->addItem(QStringLiteral("Brickwall"), 0);
    style_->addItem(QStringLiteral("Clip"), 1);
    zdpui::tagAutomatable(style_, row(kStyle));
    style_->setToolTip(
        QStringLiteral("Brickwall: the lookahead limiter, which never clips.\nClip: no lookahead and no latency. Every "
                       "peak is hard-clipped at the Ceiling at once,\nand a slow leveller holds sustained overload "
                       "back toward the Threshold (Release sets its recovery)."));
    style_->onChange = [this](int i) { send(kStyle, i == 1 ? 1.0f : 0.0f); };
    header->addWidget(style_, 0, Qt::AlignVCenter);
    root->addLayout(header, 0);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(16);
    // The two outer columns have a fixed width, so the gauge, the one item with a stretch, takes
    // the spare room.
    middle->addWidget(meterColumn(kThreshold, inMeter_, QStringLiteral("In"), true));
    gauge_ = new LimiterGauge(kAccent, this);
    middle->addWidget(gauge_, 1);
    middle->addWidget(meterColumn(kCeiling, outMeter_, QStringLiteral("Out"), false));
    root->addLayout(middle, 1);

    auto* panel = new zdpui::SectionPanel(QString(), this, Qt::Horizontal);
    QBoxLayout* inner = panel->inner;
    inner->setSpacing(16);
    addKnob(panel, inner, kInput, zdpui::Knob::Small);
    inner->addStretch(1);
    panel->addSeam();
    addKnob(panel, inner, kRelease, zdpui::Knob::Small);

    QVBoxLayout* autoLayout = nullptr;
    QWidget* autoColumn = column(panel, autoLayout, 5);
    autoRelease_ = new zdpui::Button(QStringLiteral("Auto release"), kAccent, autoColumn);
    autoRelease_->setCheckable(true);
    autoRelease_->setToolTip(QStringLiteral("Program-dependent release, on top of the manual time."));
    zdpui::tagAutomatable(autoRelease_, row(kAutoRelease));
    autoRelease_->onToggle = [this](bool on) { send(kAutoRelease, on ? 1.0f : 0.0f); };
    autoLayout->addWidget(autoRelease_);
    inner->addWidget(autoColumn, 0, Qt::AlignVCenter);

    addKnob(panel, inner, kLookahead, zdpui::Knob::Small);
    inner->addStretch(1);
    panel->addSeam();

    QVBoxLayout* keyLayout = nullptr;
    QWidget* keyColumn = column(panel, keyLayout, 5);
    auto* keyCaption = new zdpui::Caption(QStringLiteral("Key"), zdpui::Caption::Label, keyColumn);
    keyCaption->setMuted(true);
    keyLayout->addWidget(keyCaption);
    sidechain_ = new zdpui::Dropdown(kAccent, keyColumn);
    sidechain_->setToolTip(QStringLiteral("Key the limiter off another mixer channel.\nThe tap is taken post-insert / "
                                          "pre-fader, one audio block behind."));
    // An entry's data is the parameter value itself: Internal is -1, Track 1 is 0 and Track 128 is
    // 127, which covers the table's range.
    sidechain_->addItem(QStringLiteral("Internal"), -1);
    for (int n = 1; n <= 128; ++n)
        sidechain_->addItem(QStringLiteral("Track %1").arg(n), n - 1);
    sidechain_->setFixedWidth(130);
    zdpui::tagAutomatable(sidechain_, row(kSidechain));
    // Sends the entry's data, not its position: Track 1 is entry 1 but sends 0. An index outside
    // the list sends nothing.
    sidechain_->onSelect = [this](int i) {
        if (i >= 0 && i < sidechain_->items.size())
            send(kSidechain, float(sidechain_->items[i].data.toInt()));
    };
    keyLayout->addWidget(sidechain_);
    inner->addWidget(keyColumn, 0, Qt::AlignVCenter);

    addKnob(panel, inner, kKeyHpf, zdpui::Knob::Small);
    inner->addStretch(1);
    panel->addSeam();
    addKnob(panel, inner, kOutput, zdpui::Knob::Small);
    root->addWidget(panel, 0);

    // Comes after the last widget is added, since both this and sizeHint() measure the finished
    // layout.
    fitMinimum();
    resize(sizeHint());
    zdpui::isolateFromHostStyle(this);
}

// 700x400, or what the layout needs where the host's font makes the texts
// wider or taller.
void StockLimiterEditor::fitMinimum()
{
    // expandedTo() takes the larger value on each axis: a layout that needs 730x380 gives 730x400.
    setMinimumSize(QSize(700, 400).expandedTo(layout()->minimumSize()));
}

// Stacks a large knob over a meter and its caption. The new meter is stored through the reference,
// which is how inMeter_ and outMeter_ get set before the first tick.
QWidget* StockLimiterEditor::meterColumn(ParamId id, zdpui::Meter*& meter, const QString& caption, bool meterFirst)
{
    QVBoxLayout* layout = nullptr;
    QWidget* host = column(this, layout, 10);
    host->setFixedWidth(150);
    zdpui::Knob* knob = addKnob(host, layout, id, zdpui::Knob::Large);
    knob->setDiameter(int(std::lround(84 * zdpui::uiScaleRef())));
    knob->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Replaces the vertical alignment that addKnob() gave, so that the fixed-size knob sits
    // centred across the column.
    layout->setAlignment(knob, Qt::AlignHCenter);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(5);
    bar->addStretch(1);
    meter = new zdpui::Meter(2, Qt::Vertical, host);
    meter->setColors(kMeterLow, kMeterMid, kMeterHigh);
    meter->setFixedWidth(18);
    auto* label = new zdpui::Caption(caption, zdpui::Caption::Label, host);
    label->setMuted(true);
    // Mirrors the two columns: In has its meter left of the caption, Out has it on the right.
    if (meterFirst) {
        bar->addWidget(meter);
        bar->addWidget(label, 0, Qt::AlignBottom);
    } else {
        bar->addWidget(label, 0, Qt::AlignBottom);
        bar->addWidget(meter);
    }
    bar->addStretch(1);
    layout->addLayout(bar, 1);
    return host;
}

zdpui::Knob* StockLimiterEditor::addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, zdpui::Knob::Role role)
{
    auto* knob = new zdpui::Knob(row(id), role, kAccent, parent);
    // The knob reports its own id, so the same callback serves every knob.
    knob->onChange = [this](uint32_t changed, float v) { send(ParamId(changed), v); };
    // On a logarithmic scale the middle of 20 to 500 Hz is 100 Hz; a linear one would put 260
    // there.
    if (id == kKeyHpf)
        knob->setLogarithmic(true);
    // refreshFromPlugin() walks this list, so a knob left out of it would not follow automation.
    knobs_.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

void StockLimiterEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    for (zdpui::Knob* knob : knobs_)
        knob->setValue(plugin_->getParameter(knob->info.id));
    autoRelease_->setChecked(ondrel::zdp::isOn(plugin_->getParameter(kAutoRelease)));
    style_->setCurrentIndex(ondrel::zdp::isOn(plugin_->getParameter(kStyle)) ? 1 : 0);
    // The parameter is a float, so it is rounded before the search: 4.0 matches the data of entry
    // 5, Track 5. A value that no entry carries falls back to entry 0, Internal.
    const int wanted = int(std::lround(plugin_->getParameter(kSidechain)));
    int entry = 0;
    for (int i = 0; i < sidechain_->items.size(); ++i)
        if (sidechain_->items[i].data.toInt() == wanted) {
            entry = i;
            break;
        }
    sidechain_->setCurrentIndex(entry);
}

// The window may stay open after this: it still paints its last values, but no longer reads or
// sends any.
void StockLimiterEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    if (timer_)
        timer_->stop();
}

void StockLimiterEditor::onTick()
{
    // Host automation first: the controls show what the plug-in holds.
    if (plugin_ && follow_.moved(kParamCount, [this](uint32_t id) { return plugin_->getParameter(id); }))
        refreshFromPlugin();
    if (!plugin_)
        return;
    LimiterDsp& engine = plugin_->engine();
    const LimiterDsp::Meters m = engine.meters();
    inMeter_->setLevels(meterLevel(m.inL), meterLevel(m.inR));
    outMeter_->setLevels(meterLevel(m.outL), meterLevel(m.outR));

    LimiterDsp::ScopeFrame frames[kScopeDrain];
    // Drains into a stack buffer that push() reads before this call returns.
    const int n = engine.drainScope(frames, kScopeDrain);
    double dt = 0.0;
    // The first tick has no earlier one to measure from, so it passes 0: the needle can still drop
    // at once, but the release and the hold time do not advance.
    if (tickClock_.isValid())
        dt = tickClock_.restart() / 1000.0;
    else
        tickClock_.start();
    gauge_->push(frames, n, m.minGain, std::min(dt, kLongestTickSeconds));
}

QSize StockLimiterEditor::sizeHint() const
{
    // Without a layout there is nothing to measure, so the plain lower bound is the answer.
    if (!layout())
        return {760, 440};
    const QSize hint = layout()->sizeHint();
    return {std::max(hint.width(), 760), std::max(hint.height(), 440)};
}

// Paints the background alone; the controls are child widgets and draw themselves over it.
void StockLimiterEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    const zdpui::Material m = zdpui::materialFrom(palette(), kAccent);
    zdpui::ditherFill(&p, rect(), m.base, true);
}

void StockLimiterEditor::changeEvent(QEvent* event)
{
    const QEvent::Type t = event->type();
    // Repeats the adjustments made at construction, since a new palette or style can bring colours
    // they have not been applied to.
    if (t == QEvent::ApplicationPaletteChange || t == QEvent::PaletteChange || t == QEvent::StyleChange) {
        zdpui::isolateFromHostStyle(this);
        zdpui::keepBrightTextLegible(this);
    }
    QWidget::changeEvent(event);
    // A new font can change the size of the texts, so the minimum is measured again once the base
    // class has handled the event.
    if (t == QEvent::FontChange)
        fitMinimum();
}

} // namespace zdl
