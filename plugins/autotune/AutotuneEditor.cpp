/*
 * Lays out the plug-in window and keeps it in step with the engine. User edits go from a control's
 * callback through pushParam to the plug-in, and values come back through refreshFromPlugin, so
 * the engine holds the real state and the widgets only mirror it. A timer polls for host
 * automation, the live input state and the key state, then feeds new pitch history to the ribbon
 * and lens. The key select stands for several parameters at once, which onKeyChosen writes and
 * keyEntry and keyDisplayText read back. plugin_ can become null before the window goes, so code
 * that needs the engine checks it first.
 */
#include "AutotuneEditor.h"

#include "AutotunePlugin.h"
#include "AutotunePresets.h"
#include "BarLogo.h"
#include "CreditsOverlay.h"
#include "FramePacing.h"
#include "Logo.h"
#include "ParamBinding.h"
#include "PitchDisplays.h"
#include "RackWidgets.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zdat {
namespace {

const char* const kShowMoreKey = "OndrelAutotune/showMore";
constexpr int kBarSpacing = 8;

// The first object from `from` up whose class offers `signature`.
QObject* ancestorWith(QObject* from, const char* signature)
{
    // The search begins with the object itself, not its parent. indexOfMethod compares normalised
    // signatures, so callers must pass the text without spare spaces.
    for (QObject* o = from; o; o = o->parent())
        if (o->metaObject()->indexOfMethod(signature) >= 0)
            return o;
    return nullptr;
}

// Shows the knob value on a square law, which gives fine steps at the fast end: 50 gives 100 ms,
// 10 gives 4 ms, and 4 gives 0.64 ms, which reads "instant".
QString retuneText(float v)
{
    const double ms = 400.0 * std::pow(v / 100.0, 2.0);
    return ms < 1.0 ? QStringLiteral("instant") : QStringLiteral("%1 ms").arg(zdpui::fixedText(ms, 0));
}

// Only the plus sign is added by hand, as a negative number brings its own. The value is rounded
// first, so 0.4 reads "off".
QString transposeText(float v)
{
    const long n = std::lround(v);
    return n == 0 ? QStringLiteral("off") : QStringLiteral("%1%2 st").arg(n > 0 ? "+" : "").arg(n);
}

// One unit is 0.032 semitones, so 50 reads "+1.6 st". The sign is judged from the formatted text,
// which keeps it in line with the digits shown.
QString formantText(float v)
{
    const QString semis = zdpui::fixedText(v * 0.01 * 3.2, 1);
    return (semis.startsWith(QLatin1Char('-')) ? QString() : QStringLiteral("+")) + semis + QStringLiteral(" st");
}

QString detuneText(float v)
{
    return zdpui::fixedText(v, 1);
}

// Tells whether the engine's values are those of a preset row. While Auto Key is on, the engine
// moves the key parameters by itself, so they are left out; otherwise a found key would make the
// chosen preset look edited.
bool presetMatches(const AutotunePreset& row, const AutotuneDsp& dsp)
{
    const bool keySearch = std::lround(dsp.getParameter(kAutoKey)) != 0;
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        if (keySearch && (id == kKey || id == kScale || id == kScaleMask || id == kAutoKey))
            continue;
        // The two ends are sorted because std::clamp needs its low bound first. The row's value is
        // then clamped as the engine clamps what it is given, so a row value outside the range can
        // still match.
        const double lo = std::min(table[id].minValue, table[id].maxValue);
        const double hi = std::max(table[id].minValue, table[id].maxValue);
        const double h = std::clamp(double(row.values[id]), lo, hi);
        const double v = dsp.getParameter(id);
        // A NaN would fail the "greater than" test below and so pass as equal; it has to be turned
        // away here.
        if (!std::isfinite(v))
            return false;
        // Stepped values compare as whole numbers, the others within a small tolerance. For a
        // range of 0 to 100 and a preset value of 50 that is 0.01 + 0.0005 = 0.0105.
        if (table[id].flags & ondrel::zdp::kParamStepped) {
            if (std::lround(v) != std::lround(h))
                return false;
        } else if (std::fabs(v - h) > 0.0001 * (hi - lo) + 0.00001 * std::fabs(h)) {
            return false;
        }
    }
    return true;
}

} // namespace

// The order matters: refreshFromPlugin fills widgets that buildUi creates, and applyFramePacing
// uses the timer as well as the ribbon and lens.
AutotuneEditor::AutotuneEditor(AutotunePlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName(QStringLiteral("AutotuneRoot"));
    buildUi();
    refreshFromPlugin();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::CoarseTimer);
    connect(timer_, &QTimer::timeout, this, &AutotuneEditor::onTick);
    applyFramePacing();
}

// Lets the plug-in drop its pointer to this window. If the plug-in went first, detachFromPlugin
// has cleared plugin_ and there is nobody to tell.
AutotuneEditor::~AutotuneEditor()
{
    if (plugin_)
        plugin_->editorDestroyed(this);
}

QSize AutotuneEditor::minimumSizeHint() const
{
    QSize least = QWidget::minimumSizeHint();
    // The Mic button joins the bar when the host first offers live input,
    // after the host has read this; its room is kept so the bar fits then.
    if (mic_ && mic_->isHidden())
        least.rwidth() += mic_->sizeHint().width() + kBarSpacing;
    // Likewise the detail controls: More shows them in the window the host
    // sized from this, where the knobs would be squeezed under their captions.
    if (more_ && !more_->checked && bar_ && knobRow_) {
        // The width is added up by hand because layouts leave hidden widgets out of their minimum.
        // expandedTo brings in the fixed widths of the two selects, which their hints alone need
        // not reach.
        const QMargins m = layout()->contentsMargins();
        int bar = bar_->minimumSize().width();
        for (const QWidget* w : {static_cast<const QWidget*>(scale_), static_cast<const QWidget*>(input_)})
            bar += w->minimumSizeHint().expandedTo(w->minimumSize()).width() + kBarSpacing;
        if (mic_ && mic_->isHidden())
            bar += mic_->sizeHint().width() + kBarSpacing;
        // Each hidden knob adds its own width and one row spacing. The cast relies on addKnob
        // giving every knob its RackSection as parent. The bar and the knob row lie one above the
        // other, so the wider one decides, and the result never falls below the width found so
        // far.
        int knobs = knobRow_->minimumSize().width();
        for (const rack::RackKnob* knob : advanced_)
            knobs +=
                knob->minimumSizeHint().width() + static_cast<rack::RackSection*>(knob->parentWidget())->row->spacing();
        least.rwidth() = std::max(least.width(), m.left() + std::max(bar, knobs) + m.right());
    }
    return least;
}

// Cuts the link when the plug-in goes away first. From then on pushParam drops edits, value()
// answers with the table's defaults and the timer no longer polls.
void AutotuneEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    if (timer_)
        timer_->stop();
}

float AutotuneEditor::value(ParamId id) const
{
    return plugin_ ? plugin_->getParameter(id) : paramTable()[id].defaultValue;
}

void AutotuneEditor::pushParam(uint32_t id, float v)
{
    if (plugin_)
        plugin_->setParameterFromEditor(id, v);
}

// Creates one knob, wires its edits to pushParam and enters it in knobs_, the list
// refreshFromPlugin walks; a knob left out of it would not follow automation or presets.
rack::RackKnob* AutotuneEditor::addKnob(QWidget* section, QBoxLayout* layout, ParamId id, bool large)
{
    auto* knob = new rack::RackKnob(paramTable()[id], large ? 50 : 34, section);
    knob->onChange = [this](uint32_t param, float v) { pushParam(param, v); };
    if (id == kRetuneSpeed || id == kNaturalVibrato) {
        knob->caption = id == kRetuneSpeed ? QStringLiteral("Retune") : QStringLiteral("Vibrato");
        knob->setProperty("zdpParamName", knob->caption);
    }
    if (id == kRetuneSpeed)
        knob->format = retuneText;
    else if (id == kTranspose)
        knob->format = transposeText;
    else if (id == kFormant)
        knob->format = formantText;
    else if (id == kDetune)
        knob->format = detuneText;
    knobs_.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

void AutotuneEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(44, 12, 44, 8);
    root->setSpacing(10);

    auto* bar = new QHBoxLayout;
    bar_ = bar;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(kBarSpacing);
    // The mark is the lock-up's first 26 of 176 units.
    logo_ = new BarLogo(QStringLiteral(":/resources/ondrel-autotune-lockup.svg"), 26.0, this);
    logo_->setLogoHeight(24);
    logo_->setTintMode(0, rack::kSilk);
    zdpui::attachCredits(this,
                         zdpui::creditsForUid(QStringLiteral("ondrel.autotune"), QStringLiteral("Ondrel Autotune")),
                         kAccent, logo_);
    bar->addWidget(logo_, 0, Qt::AlignVCenter);

    mic_ = new rack::RackButton(QStringLiteral("Mic"), rack::kLedRed, rack::kLedRed, this);
    mic_->setCheckable(true);
    mic_->hide();
    mic_->onToggle = [this](bool on) { toggleLiveInput(on); };
    bar->addWidget(mic_, 0, Qt::AlignVCenter);

    latency_ = new rack::RackLcd(this);
    latency_->label = QStringLiteral("LAT");
    latency_->setFixedWidth(92);
    bar->addWidget(latency_, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    preset_ = new rack::RackSelect(kAccent, this);
    preset_->setPlaceholderText(QStringLiteral("Preset"));
    const auto presets = presetTable();
    for (size_t i = 0; i < presets.size(); ++i)
        preset_->addItem(QString::fromUtf8(presets[i].name), int(i));
    preset_->setFixedWidth(154);
    preset_->onSelect = [this](int index) { applyPreset(index); };
    bar->addWidget(preset_, 0, Qt::AlignVCenter);

    key_ = new rack::RackSelect(kAccent, this);
    key_->setObjectName(QStringLiteral("keySelect"));
    // The entry order is a contract with keyEntry, which returns positions: 0 to 2 for these
    // three, then twelve major keys from 3 and twelve minor keys from 15. The data is what
    // onKeyChosen decodes: a negative number for a mode, else 16 * scale + note, so note 9 in
    // minor is 41.
    key_->addItem(QStringLiteral("Auto (finds the key)"), -1);
    key_->addItem(QStringLiteral("Song key (the project's)"), -3);
    key_->addItem(QStringLiteral("Any note (no key)"), -2);
    for (int scale = 1; scale <= 2; ++scale)
        for (int note = 0; note < 12; ++note)
            key_->addItem(QString::fromUtf8(noteNames()[note]) +
                              (scale == 1 ? QStringLiteral(" major") : QStringLiteral(" minor")),
                          16 * scale + note);
    key_->setFixedWidth(176);
    key_->setToolTip(QStringLiteral("Which notes Autotune may tune to.\nAuto listens to what is sung and finds the key "
                                    "by itself (about six seconds of singing).\nAny note tunes to the nearest "
                                    "semitone, whatever the key."));
    key_->onSelect = [this](int index) { onKeyChosen(key_->items[index].data.toInt()); };
    // The host finds the key, scale and input range under their selects as it
    // finds the knobs' parameters (the key select also sets the mode).
    zdpui::tagAutomatable(key_, paramTable()[kKey]);
    bar->addWidget(key_, 0, Qt::AlignVCenter);

    scale_ = new rack::RackSelect(kAccent, this);
    for (int i = 0; i < kScaleCount; ++i)
        scale_->addItem(QString::fromUtf8(scaleTable()[i].name), i);
    scale_->setFixedWidth(112);
    scale_->onSelect = [this](int index) { onScaleChosen(index); };
    zdpui::tagAutomatable(scale_, paramTable()[kScale]);
    bar->addWidget(scale_, 0, Qt::AlignVCenter);

    input_ = new rack::RackSelect(kAccent, this);
    for (int i = 0; i < kInputTypeCount; ++i)
        input_->addItem(QString::fromUtf8(inputTypeTable()[i].name), i);
    input_->setFixedWidth(108);
    input_->onSelect = [this](int index) { pushParam(kInputType, float(index)); };
    zdpui::tagAutomatable(input_, paramTable()[kInputType]);
    bar->addWidget(input_, 0, Qt::AlignVCenter);

    more_ = new rack::RackButton(QStringLiteral("More"), rack::kPhos, rack::kPhos, this);
    more_->setCheckable(true);
    more_->setFixedWidth(78);
    more_->onToggle = [this](bool on) { setAdvancedVisible(on, true); };
    bar->addWidget(more_, 0, Qt::AlignVCenter);
    root->addLayout(bar);

    auto* bezel = new rack::RackBezel(this);
    auto* displays = new QHBoxLayout(bezel);
    displays->setContentsMargins(7, 7, 7, 8);
    displays->setSpacing(7);
    ribbon_ = new AutotuneRibbon(kAccent, bezel);
    ribbon_->onLane = [this](int pitchClass, bool strip) { onLaneToggled(pitchClass, strip); };
    displays->addWidget(ribbon_, 1);
    lens_ = new PitchLens(kAccent, bezel);
    lens_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    displays->addWidget(lens_, 0);
    root->addWidget(bezel, 1);

    auto* knobRow = new QHBoxLayout;
    knobRow_ = knobRow;
    knobRow->setContentsMargins(0, 0, 0, 0);
    knobRow->setSpacing(0);
    struct Slot {
        ParamId id;
        bool large;
        bool advanced;
    };
    const auto section = [&](const QString& title, bool divider, int stretch, std::initializer_list<Slot> entries) {
        auto* s = new rack::RackSection(title, divider, this);
        s->row->addStretch(1);
        for (const Slot& slot : entries) {
            rack::RackKnob* knob = addKnob(s, s->row, slot.id, slot.large);
            // Knobs marked advanced are also kept in advanced_, so that setAdvancedVisible can
            // hide them and minimumSizeHint can reserve their width.
            if (slot.advanced)
                advanced_.append(knob);
        }
        s->row->addStretch(1);
        knobRow->addWidget(s, stretch);
    };
    // Six entries in these three sections are marked advanced. The tooltip in setAdvancedVisible
    // states that number, so the two must change together.
    section(
        QStringLiteral("Correction"), false, 1,
        {{kRetuneSpeed, true, false}, {kFlexTune, false, true}, {kHumanize, false, false}, {kTracking, false, true}});
    section(
        QStringLiteral("Character"), true, 1,
        {{kNaturalVibrato, true, false}, {kFormant, false, true}, {kTranspose, false, true}, {kDetune, false, true}});
    section(QStringLiteral("Output"), true, 0, {{kMix, false, false}, {kOutput, false, true}});
    root->addLayout(knobRow);

    // Comes after all the controls exist, since it shows or hides them. Passing false keeps merely
    // opening the window from writing the setting.
    setAdvancedVisible(advancedRemembered(), false);
    zdpui::isolateFromHostStyle(this);
}

// Copies the engine's state into the widgets. The first preset row that matches wins, so of two
// equal rows the earlier one is shown; with no match the index stays -1.
void AutotuneEditor::refreshFromPlugin()
{
    if (!plugin_)
        return;
    const AutotuneDsp& dsp = plugin_->engine();
    int recognised = -1;
    const auto presets = presetTable();
    for (size_t i = 0; i < presets.size() && recognised < 0; ++i)
        if (presetMatches(presets[i], dsp))
            recognised = int(i);
    zdpui::showPreset(preset_, recognised);

    for (rack::RackKnob* knob : knobs_) {
        // The knob a user is dragging keeps the value under the pointer.
        if (knob->dragging)
            continue;
        const float v = std::clamp(dsp.getParameter(knob->info.id), knob->info.minValue, knob->info.maxValue);
        if (std::fabs(v - knob->value) >= 1e-7f) {
            knob->value = v;
            knob->update();
        }
    }
    const auto follow = [](rack::RackSelect* select, float v) {
        const int index = std::clamp(int(std::lround(v)), -1, int(select->items.size()) - 1);
        if (index != select->current)
            select->setCurrentIndex(index);
    };
    follow(scale_, dsp.getParameter(kScale));
    follow(input_, dsp.getParameter(kInputType));

    syncScaleToRibbon();
    // A real signature uses 26 bits and is never negative, so -1 makes refreshKeyState update the
    // key select, scale and ribbon even if no key parameter moved. The -1 for the latency below
    // does the same for its read-out on the next tick.
    keySignature_ = -1;
    refreshKeyState();
    lastLatency_ = -1;
}

// Polls in order of need: parameter changes on every tick, the host's live input and the key text
// about four times a second, and the moving displays only while they can be seen.
void AutotuneEditor::onTick()
{
    if (!plugin_ || !ribbon_)
        return;
    // Host automation shows on the next tick.
    if (follow_.moved(kParamCount, [this](uint32_t id) { return plugin_->getParameter(id); }))
        refreshFromPlugin();
    // liveState_ is negative until the host has been asked, so the first tick asks at once instead
    // of waiting out the slow period.
    if (liveState_ < 0 || ++slowTicks_ >= slowPeriod_) {
        slowTicks_ = 0;
        refreshLiveInput();
        refreshKeyState();
    }
    // Leaving here does not advance lastWritten_, so the ribbon catches up on the history it
    // missed once it is visible again.
    if (!ribbon_->isVisible() || chooser_)
        return;
    const AutotuneDsp& dsp = plugin_->engine();

    // The count is read before the entries, as its acquire is what makes those below it readable.
    // Only the newest 1024 still exist: with 100 read and 2000 written, reading resumes at 976.
    // The unsigned difference and the != in the loop also hold when the counter wraps.
    const uint32_t written = dsp.historyCount();
    uint32_t from = lastWritten_;
    if (written - from > uint32_t(AutotuneDsp::kHistorySize))
        from = written - uint32_t(AutotuneDsp::kHistorySize);
    for (uint32_t i = from; i != written; ++i) {
        const AutotuneDsp::HistoryEntry e = dsp.historyAt(i);
        ribbon_->pushPoint(e.input, e.output, e.voiced > 0.5f);
    }
    lastWritten_ = written;

    const bool voiced = dsp.shownVoiced();
    const int target = dsp.shownTarget();
    ribbon_->setLive(voiced, target, dsp.deviationCents(), dsp.signalPresent());
    // Notes are in semitones and the lens takes cents from the target: an input of 69.2 against
    // target 69 is 20 cents.
    lens_->setLive(voiced, target, (dsp.shownInput() - float(target)) * 100.0f,
                   (dsp.shownOutput() - float(target)) * 100.0f);

    const int latency = dsp.latency();
    if (latency != lastLatency_ && latency_) {
        lastLatency_ = latency;
        // Samples become milliseconds at the engine's rate: 1107 samples at 48 kHz are about 23.1
        // ms. A rate of zero gives 0 instead of a division by zero.
        const double rate = dsp.sampleRate();
        const double ms = rate > 0 ? latency * 1000.0 / rate : 0.0;
        const QString text = QStringLiteral("%1 ms").arg(zdpui::fixedText(ms, 1));
        if (text != latency_->value) {
            latency_->value = text;
            latency_->update();
        }
    }

    // Waits for the first block above a small peak level. Testing the count with == shows the hint
    // once, after about four seconds of visible silence; the first signal removes it and ends the
    // watch.
    if (!signalSeen_) {
        if (dsp.blockPeak() > 0.0006f) {
            signalSeen_ = true;
            silentTicks_ = 0;
            ribbon_->setNoSignalHint(false);
        } else if (++silentTicks_ == noSignalLimit_) {
            ribbon_->setNoSignalHint(true);
        }
    }
}

// Sets the timer and everything counted in ticks from the frame interval, which is held at 16 ms
// or more. It must run again whenever the interval may have changed, or the tick counts would
// stand for the wrong times.
void AutotuneEditor::applyFramePacing()
{
    zdpui::applyFrameInterval(timer_, this);
    if (timer_->interval() <= 15)
        timer_->setInterval(16);
    const int ms = std::max(16, zdpui::frameIntervalMs(this));
    ribbon_->setFrameMs(ms);
    lens_->setFrameMs(ms);
    // Both divisions round up, to at least 4 seconds and 250 ms. At 16 ms per frame they give 250
    // ticks (4000 ms) and 16 ticks (256 ms).
    noSignalLimit_ = std::max(1, (ms + 3999) / ms);
    slowPeriod_ = std::max(1, (ms + 249) / ms);
}

// Turns the select's item data into key parameters. Song key changes the mode alone, Any note sets
// the chromatic scale with all twelve notes, Auto depends on whether an estimate exists, and a
// named key switches to manual.
void AutotuneEditor::onKeyChosen(int data)
{
    if (!plugin_)
        return;
    // A choice reports only the parts of the key state it changes ("Any
    // note" on a chromatic scale keeps the scale): a held value is no edit.
    const auto change = [this](ParamId id, float v) {
        if (value(id) != v)
            pushParam(id, v);
    };
    if (data == -3) {
        change(kAutoKey, kAutoKeySong);
    } else if (data == -2) {
        change(kAutoKey, kAutoKeyManual);
        change(kScale, 0);
        change(kScaleMask, 4095);
    } else if (data == -1) {
        // With an estimate at hand its key is applied at once and the mode becomes Follow; 41
        // splits into scale 2 and note 9. Without one the search starts, and the scale must be
        // major or minor, as keyDisplayText and syncScaleToRibbon take Find for listening only
        // then.
        const int estimate = plugin_->engine().publishedEstimate();
        if (estimate < 0) {
            const long scale = std::lround(value(kScale));
            if (scale != kScaleMajor && scale != kScaleMinor) {
                change(kScale, kScaleMajor);
                change(kScaleMask, float(scaleTable()[kScaleMajor].mask));
            }
            change(kAutoKey, kAutoKeyFind);
        } else {
            const int scale = std::clamp((estimate >> 4) & 255, 0, kScaleCount - 1);
            change(kKey, float(estimate & 15));
            change(kScale, float(scale));
            change(kScaleMask, float(scaleTable()[scale].mask));
            change(kAutoKey, kAutoKeyFollow);
        }
    } else {
        const int scale = (data >> 4) & 15;
        change(kAutoKey, kAutoKeyManual);
        change(kKey, float(data & 15));
        change(kScale, float(scale));
        change(kScaleMask, float(scaleTable()[std::clamp(scale, 0, kScaleCount - 1)].mask));
    }
    // Runs even if nothing was pushed, so that the select goes back to the entry that fits the
    // engine's state.
    refreshFromPlugin();
}

// The order of the tests decides the text. Song mode comes first because it has its own message
// for a missing key; a chromatic scale comes before the search, so Find on it still reads "Any
// note".
QString AutotuneEditor::keyDisplayText() const
{
    if (!plugin_)
        return {};
    const int scale = int(std::lround(value(kScale)));
    const int rootNote = wrap12(int(std::lround(value(kKey))));
    const int mode = int(std::lround(value(kAutoKey)));
    const QString note = QString::fromUtf8(noteNames()[rootNote]);
    const auto name = [&] {
        if (scale == kScaleMajor || scale == kScaleMinor)
            return note + (scale == kScaleMajor ? QStringLiteral(" major") : QStringLiteral(" minor"));
        return note + QLatin1Char(' ') + QString::fromUtf8(scaleTable()[std::clamp(scale, 0, kScaleCount - 1)].name);
    };
    if (mode == kAutoKeySong)
        return plugin_->engine().songKeyMissing() ? QStringLiteral("Song key: none set")
                                                  : QStringLiteral("Song: ") + name();
    if (scale == 0)
        return QStringLiteral("Any note");
    if (mode == kAutoKeyFind && (scale == kScaleMajor || scale == kScaleMinor)) {
        // Counts down the six seconds of singing: after 2.3 voiced seconds, 3.7 rounds up to 4.
        // Past six it stays at 0 until the mode changes.
        const double left = std::max(0.0, std::ceil(6.0 - plugin_->engine().voicedSeconds()));
        return QStringLiteral("Auto: listening %1s").arg(int(left));
    }
    if (mode == kAutoKeyFollow)
        return QStringLiteral("Auto: ") + name();
    return name();
}

// The key select's entry for the key state, as keyDisplayText reads it, so
// that a wheel notch steps from what the select shows; -1 for a key in
// another scale, which no entry holds.
int AutotuneEditor::keyEntry() const
{
    const int scale = int(std::lround(value(kScale)));
    const int mode = int(std::lround(value(kAutoKey)));
    const bool majorOrMinor = scale == kScaleMajor || scale == kScaleMinor;
    if (mode == kAutoKeySong)
        return 1;
    if (scale == 0)
        return 2;
    if (mode == kAutoKeyFollow || (mode == kAutoKeyFind && majorOrMinor))
        return 0;
    if (!majorOrMinor)
        return -1;
    // Follows the order in which buildUi adds the keys: note 9 in minor is 3 + 12 + 9 = 24.
    return 3 + (scale == kScaleMinor ? 12 : 0) + wrap12(int(std::lround(value(kKey))));
}

void AutotuneEditor::refreshKeyState()
{
    if (!plugin_ || !key_)
        return;
    // Packs the key state into one number for a cheap comparison: key in bits 0 to 3, scale in 4
    // to 11, Auto Key in 12 and 13, scale mask in 14 to 25. A wider value in one field would be
    // cut off by its mask, not spill into the next.
    const int32_t signature =
        (int32_t(std::lround(value(kKey))) & 15) | ((int32_t(std::lround(value(kScale))) << 4) & 0xFFF) |
        ((int32_t(std::lround(value(kAutoKey))) << 12) & 0x3FFF) | ((int32_t(value(kScaleMask)) << 14) & 0x3FFC000);
    if (signature != keySignature_) {
        keySignature_ = signature;
        const int index = std::clamp(int(std::lround(value(kScale))), -1, int(scale_->items.size()) - 1);
        if (index != scale_->current)
            scale_->setCurrentIndex(index);
        key_->setCurrentIndex(keyEntry());
        syncScaleToRibbon();
    }
    // Stands outside the signature test because the countdown and the missing song key change the
    // text while every parameter stays put.
    const QString text = keyDisplayText();
    if (text != key_->displayText) {
        key_->displayText = text;
        key_->update();
    }
}

// A named scale brings its own mask. The custom scale has none, so choosing it keeps the present
// notes as a starting point.
void AutotuneEditor::onScaleChosen(int index)
{
    if (!plugin_)
        return;
    pushParam(kScale, float(index));
    if (index >= 0 && index < kScaleCustom)
        pushParam(kScaleMask, float(scaleTable()[index].mask));
    syncScaleToRibbon();
}

void AutotuneEditor::syncScaleToRibbon()
{
    if (!plugin_ || !ribbon_)
        return;
    const long scale = std::lround(value(kScale));
    const long mode = std::lround(value(kAutoKey));
    // While the engine is still listening, or has no song key to follow, the stored mask does not
    // yet stand for a key, so all twelve lanes are shown as open.
    const bool everyLane = (mode == kAutoKeyFind && (scale == kScaleMajor || scale == kScaleMinor)) ||
                           (mode == kAutoKeySong && plugin_->engine().songKeyMissing());
    const uint32_t mask = everyLane ? 4095u : uint32_t(value(kScaleMask)) & 4095u;
    ribbon_->setScale(wrap12(int(std::lround(value(kKey)))), mask, uint32_t(value(kBypassMask)) & 4095u);
}

void AutotuneEditor::onLaneToggled(int pitchClass, bool bypassStrip)
{
    if (!plugin_)
        return;
    // Mask bits count semitones above the key, not pitch classes: with key 9, a click on pitch
    // class 4 gives wrap12(-5) = 7 and so bit 128. The same mask therefore moves along when the
    // key changes.
    const int degree = wrap12(pitchClass - int(std::lround(value(kKey))));
    const uint32_t bit = 1u << degree;
    if (bypassStrip) {
        pushParam(kBypassMask, float((uint32_t(value(kBypassMask)) & 4095u) ^ bit));
    } else {
        const uint32_t mask = uint32_t(value(kScaleMask)) & 4095u;
        // The last remaining note cannot be switched off, as that would leave the scale empty.
        if (mask == bit)
            return;
        pushParam(kScaleMask, float(mask ^ bit));
        // A hand-edited mask no longer fits a named scale, and manual mode keeps the automatic key
        // from replacing the edit. The bypass strip above touches neither.
        pushParam(kScale, kScaleCustom);
        pushParam(kAutoKey, kAutoKeyManual);
        scale_->setCurrentIndex(std::min(kScaleCustom, int(scale_->items.size()) - 1));
    }
    syncScaleToRibbon();
}

// Asks the nearest ancestor that offers the method. State 0, which also results when no ancestor
// has it or the call fails, hides the button; 1 means no input device and 3 means live input is
// running. The direct connection makes the call finish before the answer is read.
void AutotuneEditor::refreshLiveInput()
{
    if (!mic_)
        return;
    int state = 0;
    if (QObject* host = ancestorWith(this, "zdpLiveInputState()")) {
        int answer = 0;
        if (QMetaObject::invokeMethod(host, "zdpLiveInputState", Qt::DirectConnection, Q_RETURN_ARG(int, answer)))
            state = answer;
    }
    if (state == liveState_)
        return;
    liveState_ = state;
    mic_->setVisible(state != 0);
    mic_->setChecked(state == 3);
    if (state == 3)
        mic_->setToolTip(QStringLiteral("Your microphone is coming through Autotune. Click to stop."));
    else if (state == 1)
        mic_->setToolTip(QStringLiteral("No audio input is available. Pick an input device in Settings > Audio."));
    else
        mic_->setToolTip(QStringLiteral("Hear your microphone through Autotune, live.\nPuts it on a track of its own "
                                        "if needed, arms the track and\nmonitors it Through Inserts. Use headphones "
                                        "to avoid feedback."));
    ribbon_->setHintNamesMic(state != 0);
}

void AutotuneEditor::toggleLiveInput(bool on)
{
    if (QObject* host = ancestorWith(this, "zdpSetLiveInput(bool)")) {
        bool answer = false;
        QMetaObject::invokeMethod(host, "zdpSetLiveInput", Qt::DirectConnection, Q_RETURN_ARG(bool, answer),
                                  Q_ARG(bool, on));
    }
    // Forgetting the last state forces a fresh reading, so the button shows what the host really
    // did; if the host refused, the button goes back.
    liveState_ = -1;
    refreshLiveInput();
}

void AutotuneEditor::setAdvancedVisible(bool show, bool remember)
{
    scale_->setVisible(show);
    input_->setVisible(show);
    for (rack::RackKnob* knob : advanced_)
        knob->setVisible(show);
    more_->setChecked(show);
    more_->setLabel(show ? QStringLiteral("Less") : QStringLiteral("More"));
    more_->setToolTip(show ? QStringLiteral("Hide the detail controls")
                           : QStringLiteral("Scale, input range and six detail knobs"));
    if (remember)
        QSettings().setValue(kShowMoreKey, show);
}

bool AutotuneEditor::advancedRemembered()
{
    return QSettings().value(kShowMoreKey, false).toBool();
}

void AutotuneEditor::applyPreset(int index)
{
    const auto presets = presetTable();
    if (!plugin_ || index < 0 || index >= int(presets.size()))
        return;
    const float* v = presets[size_t(index)].values;
    // In Follow mode the engine has already found a key. If both its scale and the preset's are
    // major or minor, scale and mask stay as found, so a change of sound does not undo the search;
    // otherwise the preset's own are taken. The loop depends on the order of ParamId from
    // kInputType to kOutput.
    if (std::lround(value(kAutoKey)) == kAutoKeyFollow) {
        const auto majorOrMinor = [](long s) { return s == kScaleMajor || s == kScaleMinor; };
        const bool keepScale = majorOrMinor(long(v[kScale])) && majorOrMinor(std::lround(value(kScale)));
        if (!keepScale)
            pushParam(kScale, v[kScale]);
        for (uint32_t id = kInputType; id <= kOutput; ++id)
            pushParam(id, v[id]);
        if (!keepScale)
            pushParam(kScaleMask, v[kScaleMask]);
        pushParam(kBypassMask, v[kBypassMask]);
    } else {
        // In the other modes the whole row is applied, Auto Key included.
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            pushParam(id, v[id]);
    }
    refreshFromPlugin();
}

// Lays the preset chooser over the whole window. While chooser_ is set, onTick leaves the displays
// alone. A negative index closes the chooser without changing a parameter.
void AutotuneEditor::openStartScreen()
{
    chooser_ = new PresetChooser(kAccent, this);
    chooser_->setGeometry(rect());
    chooser_->onChosen = [this](int index) {
        if (index >= 0) {
            applyPreset(index);
            // Comes after applyPreset, whose refresh selects the first matching row; this puts the
            // chosen one in its place if two rows are equal.
            preset_->setCurrentIndex(std::min(index, int(preset_->items.size()) - 1));
        }
        closeStartScreen();
    };
    chooser_->raise();
    chooser_->show();
}

void AutotuneEditor::closeStartScreen()
{
    if (!chooser_)
        return;
    chooser_->hide();
    // The chooser's own callback leads here, so deleting it at once would destroy the function
    // still running; deleteLater waits for the event loop. Clearing the pointer lets the displays
    // resume and makes a second call harmless.
    chooser_->deleteLater();
    chooser_ = nullptr;
}

// Restored settings must not be overwritten by a start preset, so an open chooser is closed and a
// later first show will not open one.
void AutotuneEditor::noteStateRestored()
{
    closeStartScreen();
    startDecided_ = true;
    refreshFromPlugin();
}

void AutotuneEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyFramePacing();
    if (startDecided_)
        return;
    // Set before the test, so the question is settled on the first show whatever the answer, and
    // hiding and showing the window does not bring the chooser back.
    startDecided_ = true;
    if (plugin_ && !plugin_->stateRestored() && !PresetChooser::suppressed())
        openStartScreen();
}

void AutotuneEditor::resizeEvent(QResizeEvent* event)
{
    // The chooser is not in the layout, so its size has to be set by hand.
    if (chooser_)
        chooser_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void AutotuneEditor::changeEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange || type == QEvent::StyleChange)
        zdpui::isolateFromHostStyle(this);
    QWidget::changeEvent(event);
}

void AutotuneEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    paintFaceplate(p);
}

// Paints from back to front: brushed metal, edge lines, then a 30 pixel strip on each side with
// its screws. The layout's side margins of 44 pixels in buildUi keep the controls clear of the
// strips, so a wider strip needs wider margins.
void AutotuneEditor::paintFaceplate(QPainter& p)
{
    const int w = width(), h = height();
    p.drawPixmap(0, 0, rack::brushedFace(size(), devicePixelRatioF()));
    p.fillRect(QRect(0, 0, w, 1), QColor(255, 255, 255, 34));
    p.fillRect(QRect(0, h - 2, w, 2), QColor(0, 0, 0, 150));

    QLinearGradient left(0, 0, 30, 0);
    left.setColorAt(0, rack::kFaceLo);
    left.setColorAt(0.55, rack::kFaceHi);
    left.setColorAt(1, rack::kFaceMid);
    p.fillRect(QRect(0, 0, 30, h), left);
    p.fillRect(QRect(30, 0, 1, h), QColor(0, 0, 0, 170));
    p.fillRect(QRect(29, 0, 1, h), QColor(255, 255, 255, 18));
    rack::paintScrew(p, QPointF(15, 26), 7.5, -28);
    rack::paintScrew(p, QPointF(15, h - 26), 7.5, 52);

    // Mirrors the left strip by swapping the outer colours. At a width of 900 the strip starts at
    // 870, with the dark line at 869 and the light one at 870.
    QLinearGradient right(w - 30, 0, w, 0);
    right.setColorAt(0, rack::kFaceMid);
    right.setColorAt(0.55, rack::kFaceHi);
    right.setColorAt(1, rack::kFaceLo);
    p.fillRect(QRect(w - 30, 0, 30, h), right);
    p.fillRect(QRect(w - 31, 0, 1, h), QColor(0, 0, 0, 170));
    p.fillRect(QRect(w - 30, 0, 1, h), QColor(255, 255, 255, 18));
    rack::paintScrew(p, QPointF(w - 15, 26), 7.5, 17);
    rack::paintScrew(p, QPointF(w - 15, h - 26), 7.5, -40);
}

} // namespace zdat
