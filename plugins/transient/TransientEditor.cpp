/*
 * Builds the shaper's window and keeps it in step with the plug-in in both directions. An edit
 * travels from a control's callback through setParameterFromEditor() to the plug-in, and the
 * preset box, the display and the readouts are then updated from what the plug-in holds. Changes
 * made elsewhere are noticed by the frame timer's tick, which reloads the controls. The same tick
 * watches the engine's capture generation and hands a finished capture to the hit display, whose
 * simulation results the readouts print. Code that needs the plug-in checks the pointer first,
 * because detachFromPlugin() nulls it while the widget still exists.
 */
#include "TransientEditor.h"

#include "Button.h"
#include "CreditsOverlay.h"
#include "Dropdown.h"
#include "HostPalette.h"
#include "Knob.h"
#include "LegibleText.h"
#include "Logo.h"
#include "Material.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "StatusBadge.h"
#include "Surface.h"
#include "TransientHitDisplay.h"
#include "TransientPlugin.h"
#include "TransientPresets.h"

#include "FramePacing.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zdtr {

namespace {

const QColor kAccent(91, 141, 239);

const QString kBadgeTip =
    QStringLiteral("Ondrel Transient is in active development.\n"
                   "\n"
                   "Settled and measured: bypass is bit-exact, the detector is level-independent to\n"
                   "0.001 dB across a 20 dB range, and the detector's high-pass was chosen from a\n"
                   "204-file sweep over real drum libraries.\n"
                   "\n"
                   "Still provisional: the detector's time constants. They decide whether this feels\n"
                   "surgical or mushy, no measurement can settle that, and they are expected to change.");

const QString kListenTip = QStringLiteral("Monitor only what this plugin is adding or removing.\n"
                                          "Silent at Attack 0 / Sustain 0 - there is nothing being added.");

constexpr int kReadoutHeight = 34;

QString percentText(float v)
{
    return zdpui::plusOrMinusText(v, 0);
}

// The number of decimals is picked from the unrounded value: 40 ms gets one decimal, 250 ms none,
// and 99.97 ms still takes the one-decimal branch.
QString speedText(float v)
{
    return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(v), v < 100.0f ? 1 : 0));
}

// Starts on the same "--" that syncReadouts() shows while the display holds no capture, so the
// text is right before the first hit.
zdpui::Readout* makeReadout(const QString& caption, QWidget* parent)
{
    auto* r = new zdpui::Readout(kAccent, parent);
    r->setCaption(caption);
    r->setFixedHeight(kReadoutHeight);
    r->setText(QStringLiteral("--"));
    return r;
}

QHBoxLayout* centredRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

// The order matters: refreshFromPlugin() dereferences the button, the display and the readouts
// that buildUi() creates, and the timer starts only once they exist and show the current values.
TransientEditor::TransientEditor(TransientPlugin* owner, QWidget* parent) : QWidget(parent), plugin(owner)
{
    setObjectName(QStringLiteral("TransientRoot"));
    zdpui::keepBrightTextLegible(this);
    buildUi();
    refreshFromPlugin();

    frameTimer = zdpui::startFrameTimer(this, [this] { onTick(); });

    resize(sizeHint());
    zdpui::isolateFromHostStyle(this);
}

// After detachFromPlugin() the pointer is null and the plug-in is not called back; otherwise it
// learns here that this editor is gone.
TransientEditor::~TransientEditor()
{
    if (plugin)
        plugin->editorDestroyed(this);
}

void TransientEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);
    root->addWidget(buildHeader(), 0);
    display = new TransientHitDisplay(kAccent, this);
    display->setObjectName(QStringLiteral("hitDisplay"));
    // Only the display has a stretch factor, so extra window height goes to it rather than to the
    // header or the panels.
    root->addWidget(display, 1);
    root->addWidget(buildBottomRow(), 0);
}

QWidget* TransientEditor::buildHeader()
{
    auto* header = new QWidget(this);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(3, 0, 3, 0);
    bar->setSpacing(10);

    logo = new zdpui::Logo(QStringLiteral(":/resources/ondrel-transient-lockup.svg"), header);
    logo->setLogoHeight(26);
    logo->setTintMode(2);
    zdpui::attachCredits(this,
                         zdpui::creditsForUid(QStringLiteral("ondrel.transient"), QStringLiteral("Ondrel Transient")),
                         kAccent, logo);
    bar->addWidget(logo, 0, Qt::AlignVCenter);

    auto* badge = new StatusBadge(QStringLiteral("In Development"), kAccent, header);
    badge->setObjectName(QStringLiteral("statusBadge"));
    badge->setToolTip(kBadgeTip);
    bar->addWidget(badge, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    presetBox = new zdpui::Dropdown(kAccent, header);
    presetBox->setObjectName(QStringLiteral("presetBox"));
    presetBox->setPlaceholderText(QStringLiteral("Preset"));
    const auto presets = presetTable();
    // Each item carries its table row as data. The selection handler passes on that number, so the
    // preset index does not depend on the item's position in the list.
    for (size_t row = 0; row < presets.size(); ++row)
        presetBox->addItem(QString::fromUtf8(presets[row].name), int(row));
    presetBox->setFixedWidth(160);
    presetBox->onSelect = [this](int i) {
        if (i >= 0 && i < presetBox->items.size())
            applyPreset(presetBox->items[i].data.toInt());
    };
    bar->addWidget(presetBox, 0, Qt::AlignVCenter);

    listenButton = new zdpui::Button(QStringLiteral("Listen"), kAccent, header);
    listenButton->setObjectName(QStringLiteral("listenButton"));
    listenButton->setCheckable(true);
    listenButton->setToolTip(kListenTip);
    zdpui::tagAutomatable(listenButton, paramTable()[kListen]);
    // Listen has its own path instead of pushParam(): it does not enter the simulated curve, so
    // the display and the readouts need no update, only the preset name.
    listenButton->onToggle = [this](bool on) {
        if (!plugin)
            return;
        plugin->setParameterFromEditor(kListen, on ? 1.0f : 0.0f);
        showRecognisedPreset();
    };
    bar->addWidget(listenButton, 0, Qt::AlignVCenter);
    return header;
}

// The three panels share the width 2:3:2. At the default 620 pixels, the root margins (28) and two
// gaps of 16 leave 560, which gives 160, 240 and 160 as far as the panels' own minimum widths
// allow.
QWidget* TransientEditor::buildBottomRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* detector = new zdpui::SectionPanel(QStringLiteral("Detector"), row, Qt::Vertical);
    attackLenReadout = makeReadout(QStringLiteral("Attack Len"), detector);
    detector->inner->addWidget(attackLenReadout);
    auto* speedRow = centredRow();
    speedRow->addStretch(1);
    addKnob(detector, speedRow, kSpeed, zdpui::Knob::Small);
    speedRow->addStretch(1);
    detector->inner->addLayout(speedRow);
    layout->addWidget(detector, 2);

    auto* shape = new zdpui::SectionPanel(QStringLiteral("Shape"), row, Qt::Vertical);
    auto* readouts = centredRow();
    readouts->setSpacing(5);
    attackReadout = makeReadout(QStringLiteral("Attack"), shape);
    attackReadout->setAccentText(true);
    sustainReadout = makeReadout(QStringLiteral("Sustain"), shape);
    readouts->addWidget(attackReadout, 1);
    readouts->addWidget(sustainReadout, 1);
    shape->inner->addLayout(readouts);
    auto* shapeKnobs = centredRow();
    shapeKnobs->addStretch(1);
    addKnob(shape, shapeKnobs, kAttack, zdpui::Knob::Large);
    addKnob(shape, shapeKnobs, kSustain, zdpui::Knob::Large);
    shapeKnobs->addStretch(1);
    shape->inner->addLayout(shapeKnobs);
    layout->addWidget(shape, 3);

    auto* output = new zdpui::SectionPanel(QStringLiteral("Output"), row, Qt::Vertical);
    peakReadout = makeReadout(QStringLiteral("Peak"), output);
    output->inner->addWidget(peakReadout);
    auto* outputKnobs = centredRow();
    outputKnobs->addStretch(1);
    addKnob(output, outputKnobs, kMix, zdpui::Knob::Small);
    addKnob(output, outputKnobs, kOutput, zdpui::Knob::Small);
    outputKnobs->addStretch(1);
    output->inner->addLayout(outputKnobs);
    layout->addWidget(output, 2);
    return row;
}

// The single place where knobs are made. Appending to `knobs` is what lets refreshFromPlugin()
// reach a knob; one left out of the list would send edits but not follow automation or presets.
// `role` is a plain int because the header only forward-declares Knob, and it is cast back to the
// enum here.
zdpui::Knob* TransientEditor::addKnob(QWidget* parent, QBoxLayout* layout, ParamId id, int role)
{
    auto* knob = new zdpui::Knob(paramTable()[id], zdpui::Knob::Role(role), kAccent, parent);
    knob->onChange = [this](uint32_t changed, float v) { pushParam(changed, v); };
    if (id == kAttack || id == kSustain)
        knob->textFn = percentText;
    if (id == kSpeed) {
        knob->setLogarithmic(true);
        knob->textFn = speedText;
    }
    knobs.append(knob);
    layout->addWidget(knob, 0, Qt::AlignVCenter);
    return knob;
}

void TransientEditor::pushParam(uint32_t id, float value)
{
    if (!plugin)
        return;
    // Stored before anything else, since the calls below read the values back from the plug-in
    // rather than using `value`.
    plugin->setParameterFromEditor(id, value);
    // An edit that leaves the preset's values reads "Custom" at once, not
    // only after the next load.
    showRecognisedPreset();
    // Of the knobs, only these two feed the display's simulation. The shape goes first because it
    // reruns the simulation whose results syncReadouts() prints.
    if (id == kAttack || id == kSustain) {
        pushShapeToDisplay();
        syncReadouts();
    }
}

void TransientEditor::pushShapeToDisplay()
{
    if (!plugin)
        return;
    // Percent to the fraction the display expects: an Attack of -50 arrives as -0.5. Both amounts
    // are sent together, whichever one changed.
    display->setShape(plugin->getParameter(kAttack) / 100.0f, plugin->getParameter(kSustain) / 100.0f);
}

void TransientEditor::applyPreset(int index)
{
    // The upper bound comes from the table itself, so adding or removing a preset needs no change
    // here.
    if (!plugin || index < 0 || index >= int(presetTable().size()))
        return;
    plugin->applyPreset(index);
    // Refreshes at once, so the controls and the curve do not wait for the next timer tick to
    // notice the new values.
    refreshFromPlugin();
}

void TransientEditor::showRecognisedPreset()
{
    if (!plugin)
        return;
    // Indexed by parameter id, so the matcher sees the whole current state and not just the
    // parameter that was edited.
    float values[kParamCount];
    for (uint32_t id = 0; id < kParamCount; ++id)
        values[id] = plugin->getParameter(id);
    zdpui::showPreset(presetBox, matchingPreset(values));
}

void TransientEditor::refreshFromPlugin()
{
    if (!plugin)
        return;
    showRecognisedPreset();
    for (zdpui::Knob* knob : knobs)
        knob->setValue(plugin->getParameter(knob->info.id));
    listenButton->setChecked(ondrel::zdp::isOn(plugin->getParameter(kListen)));
    // Must precede syncReadouts(), which prints attackDb, sustainDb and peakDb as the display last
    // computed them.
    pushShapeToDisplay();
    syncReadouts();
}

// Nulling the pointer turns later knob, button and preset callbacks into no-ops and keeps the
// destructor from calling the plug-in. The widget itself stays alive and keeps showing its last
// state.
void TransientEditor::detachFromPlugin()
{
    plugin = nullptr;
    if (frameTimer)
        frameTimer->stop();
}

void TransientEditor::onTick()
{
    // Host automation first: the controls show what the plug-in holds.
    if (plugin && follow.moved(kParamCount, [this](uint32_t id) { return plugin->getParameter(id); }))
        refreshFromPlugin();
    // A hidden display copies nothing and leaves lastGeneration alone, so the first tick after it
    // is shown again picks up the latest capture.
    if (!plugin || !display->isVisible())
        return;
    const TransientDsp& dsp = plugin->dsp();
    // A cheap test that ends most ticks: without a newly completed capture there is nothing to
    // copy or redraw.
    if (dsp.generation() == lastGeneration)
        return;
    HitFrame captured[kCaptureFrames];
    int32_t copied = 0;
    // A refused copy may have left `captured` partly written, so it is dropped. lastGeneration
    // stays as it was, which makes the next tick try again.
    if (!dsp.readCapture(captured, kCaptureFrames, &copied))
        return;
    // Records the generation that was copied, not the one compared above. If that read gave 4 and
    // capture 5 completed before the copy, 5 is stored and the next tick does not fetch the same
    // picture twice.
    lastGeneration = copied;
    display->setCapture(captured, kCaptureFrames, dsp.captureStepMs());
    syncReadouts();
}

void TransientEditor::syncReadouts()
{
    // Without frames the display's figures are only their defaults, so all four readouts show a
    // dash instead of a misleading 0 dB.
    if (display->count < 1) {
        for (zdpui::Readout* r : {attackLenReadout, attackReadout, sustainReadout, peakReadout})
            r->setText(QStringLiteral("--"));
        return;
    }
    // The index of the first frame after the attack equals the number of frames before it, so
    // index 16 at 0.625 ms per frame reads 10.0 ms. An attackEnd of -1, meaning no end was found,
    // falls to the dash below.
    const double length = double(display->attackEnd) * double(display->stepMs);
    attackLenReadout->setText(display->attackEnd < 1 || !(length > 0.0)
                                  ? QStringLiteral("--")
                                  : QStringLiteral("%1 ms").arg(zdpui::fixedText(length, 1)));
    attackReadout->setText(zdpui::plusOrMinusText(display->attackDb, 1) + QStringLiteral(" dB"));
    sustainReadout->setText(zdpui::plusOrMinusText(display->sustainDb, 1) + QStringLiteral(" dB"));
    peakReadout->setText(QStringLiteral("%1 dBFS").arg(zdpui::fixedText(double(display->peakDb), 1)));
}

void TransientEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    zdpui::ditherFill(&p, rect(), zdpui::materialFrom(palette(), kAccent).base, false);
}

void TransientEditor::changeEvent(QEvent* event)
{
    zdpui::followHostPalette(this, event->type());
    QWidget::changeEvent(event);
}

} // namespace zdtr
