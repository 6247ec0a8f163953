// The editor's construction and the callbacks of its controls.
#include "SamplerEditorImpl.h"

#include "FramePacing.h"
#include "ParamBinding.h"
#include "SamplerLook.h"
#include "SamplerPlugin.h"
#include "ValueFormat.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ysampler {

using namespace ui;

namespace {

// Hovering across chops sends at most one audition per this many ms.
constexpr qint64 kAuditionGapMs = 40;

// Rows follow the tabs Amp, Filter and Pitch, columns the five envelope knobs. The last column is
// velocity for the amp and the envelope's amount for the other two. bindEnvTab indexes it as
// [tab][knob], so the order must match both.
constexpr uint32_t kEnvIds[3][5] = {
    {kAttack, kDecay, kSustain, kRelease, kVelocity},
    {kFilterAttack, kFilterDecay, kFilterSustain, kFilterRelease, kFilterEnvelope},
    {kPitchAttack, kPitchDecay, kPitchSustain, kPitchRelease, kPitchEnvelope},
};

// Cuts the fraction off instead of rounding; 9.9 reads 9.
QString wholeText(double v)
{
    return QString::number(static_cast<long long>(v));
}

// Made anew at each use, so the callbacks that save a preference need not keep a settings object
// alive.
QSettings preferences()
{
    return QSettings(QStringLiteral("Ondrel"), QStringLiteral("Ondrel"));
}

// Unlike a bare Knob this also gets a default value. The envelope knobs pass placeholders and a
// null formatter, since bindEnvTab fills all of that in before they are first refreshed.
Knob* knob(QWidget* parent, QHBoxLayout* row, const QString& label, double min, double max, double def, bool bipolar,
           std::function<QString(double)> formatter)
{
    auto* k = new Knob(label, parent);
    k->min = min;
    k->max = max;
    k->defaultValue = def;
    k->bipolar = bipolar;
    k->formatter = std::move(formatter);
    row->addWidget(k);
    return k;
}

QHBoxLayout* knobRow(QVBoxLayout* body)
{
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(0);
    body->addLayout(r);
    return r;
}

// The layout comes back through the reference, because the sections are added to it later while
// the column itself is only shown or hidden.
Column* column(QWidget* parent, int width, QVBoxLayout*& layout)
{
    auto* c = new Column(parent);
    c->setFixedWidth(width);
    layout = new QVBoxLayout(c);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return c;
}

} // namespace

// Climbs the parent chain and returns the nearest ancestor with the method, or null. The widget
// itself is not looked at. Qt compares normalized signatures, so the text must be written without
// spaces, as in "name(QVariantList,QString)".
QObject* hostWindowWith(const QWidget* w, const char* signature)
{
    for (QObject* a = w->parent(); a; a = a->parent())
        if (a->metaObject()->indexOfMethod(signature) >= 0)
            return a;
    return nullptr;
}

// The order matters: widgets first, then callbacks and parameter tags that use them, then the
// optional quick strip that moves some of them, then the first refresh, and last the timers and
// the plug-in's pointer to the editor. A new control has to be created before the block that wires
// it.
SamplerEditor::SamplerEditor(SamplerPlugin* plugin, QWidget* parent) : QWidget(parent), impl(std::make_unique<Impl>())
{
    Impl& d = *impl;
    d.editor = this;
    d.plugin = plugin;
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    // The lambda holds its own copy of the running timer, so the local one may go. Elapsed time is
    // used instead of the wall clock, which can jump when the clock is set.
    d.auditionClock = [sinceOpened] { return sinceOpened.elapsed(); };
    d.auditionTimer = new QTimer(this);
    d.auditionTimer->setSingleShot(true);
    d.auditionTimer->setTimerType(Qt::PreciseTimer);
    // Sends the request that audition() put aside when it came too soon. Both fields are read when
    // the timer fires, so the latest request wins.
    QObject::connect(d.auditionTimer, &QTimer::timeout, this, [&d] { d.audition(d.auditionZone, d.auditionLoop); });
    setAcceptDrops(true);
    // Promises Qt that painting covers the whole widget, so Qt does not clear the background
    // first. A paint that leaves gaps would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    invalidateLook();

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("SamplerHeader"));
    header->setFixedHeight(36);
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(12, 0, 12, 0);
    top->setSpacing(10);
    top->addWidget(new Caption(QStringLiteral("SAMPLER"), Caption::Label, header));
    d.fileTitle = new Caption(QStringLiteral("No sample"), Caption::Heading, header);
    top->addWidget(d.fileTitle);
    d.fileDetail = new Caption(QString(), Caption::Detail, header);
    top->addWidget(d.fileDetail, 1);
    d.modeSeg = new Seg({QStringLiteral("Classic"), QStringLiteral("One-Shot"), QStringLiteral("Chop")}, header, 26);
    d.modeSeg->setFixedWidth(270);
    top->addWidget(d.modeSeg);
    d.status = new Caption(QString(), Caption::Hint, header);
    top->addWidget(d.status, 1);
    d.clickToPlayToggle = new IconToggle(IconToggle::Play, header);
    d.clickToPlayToggle->setToolTip(QStringLiteral("Click a chop to play it"));
    top->addWidget(d.clickToPlayToggle);
    d.hoverToLoopToggle = new IconToggle(IconToggle::Loop, header);
    d.hoverToLoopToggle->setToolTip(QStringLiteral("Hover over a chop to loop it"));
    top->addWidget(d.hoverToLoopToggle);
    d.toPatternButton = new Button(QStringLiteral("Chops \u2192 Pattern"), header);
    top->addWidget(d.toPatternButton);
    d.toPadsButton = new Button(QStringLiteral("Chops \u2192 Pads"), header);
    top->addWidget(d.toPadsButton);
    auto* replace = new Button(QStringLiteral("Replace Sample..."), header);
    top->addWidget(replace);
    d.closeButton = new Button(QString(QChar(0x2715)), header);
    d.closeButton->setFixedWidth(28);
    top->addWidget(d.closeButton);
    d.clickToPlayToggle->hide();
    d.hoverToLoopToggle->hide();
    d.toPatternButton->hide();
    d.toPadsButton->hide();
    d.closeButton->hide();
    main->addWidget(header);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    main->addLayout(middle, 1);
    QVBoxLayout* sampleLayout = nullptr;
    QVBoxLayout* chopSetupLayout = nullptr;
    QVBoxLayout* soundLayout = nullptr;
    QVBoxLayout* chopLayout = nullptr;
    d.sampleColumn = column(this, 248, sampleLayout);
    d.chopSetupColumn = column(this, 248, chopSetupLayout);
    d.wave = new WaveCanvas(this);
    d.soundColumn = column(this, 372, soundLayout);
    d.chopColumn = column(this, 372, chopLayout);
    middle->addWidget(d.sampleColumn);
    middle->addWidget(d.chopSetupColumn);
    middle->addWidget(d.wave, 1);
    middle->addWidget(d.soundColumn);
    middle->addWidget(d.chopColumn);
    // Both sets of columns are built once and only shown or hidden later; the editor starts with
    // the chop pair hidden.
    d.chopSetupColumn->hide();
    d.chopColumn->hide();

    // Sample column.
    QVBoxLayout* body = nullptr;
    QWidget* sec = section(d.sampleColumn, QStringLiteral("Sample"), nullptr, body, false);
    sampleLayout->addWidget(sec);
    QHBoxLayout* r = row(body);
    r->addWidget(new Caption(QStringLiteral("Root"), Caption::Label, sec));
    d.rootBox = new ValueBox(sec, 0, 127, 60, 1, 1);
    d.rootBox->formatter = [](double v) { return keyName(int(v)); };
    r->addWidget(d.rootBox, 1);
    auto* detect = new Button(QStringLiteral("Detect"), sec);
    r->addWidget(detect);
    r = knobRow(body);
    d.transposeKnob =
        knob(sec, r, QStringLiteral("Transpose"), -48, 48, 0, true, [](double v) { return fmtSt(std::round(v)); });
    d.zoneFineKnob = knob(sec, r, QStringLiteral("Fine"), -100, 100, 0, true, fmtCt);
    d.zoneGainKnob = knob(sec, r, QStringLiteral("Gain"), kLowestZoneGainDb, kHighestZoneGainDb, 0, false, fmtDb);
    d.zonePanKnob = knob(sec, r, QStringLiteral("Pan"), -1, 1, 0, true, fmtPan);

    sec = section(d.sampleColumn, QStringLiteral("Playback"), nullptr, body, false);
    sampleLayout->addWidget(sec);
    r = row(body);
    r->addWidget(new Caption(QStringLiteral("Loop"), Caption::Label, sec));
    d.loopSwitch = new Switch(sec);
    r->addWidget(d.loopSwitch);
    d.loopDirSeg = new Seg({QStringLiteral("Forward"), QStringLiteral("Ping-Pong")}, sec, 24);
    r->addWidget(d.loopDirSeg, 1);
    r = row(body);
    r->addWidget(new Caption(QStringLiteral("Crossfade"), Caption::Label, sec));
    d.crossfadeBox = new ValueBox(sec, 0, 1000, 0, 1, 2);
    d.crossfadeBox->unit = QStringLiteral("ms");
    d.crossfadeBox->formatter = wholeText;
    r->addWidget(d.crossfadeBox, 1);
    r = row(body);
    d.reverseButton = new Button(QStringLiteral("Reverse"), sec);
    r->addWidget(d.reverseButton, 1);

    sec = section(d.sampleColumn, QStringLiteral("Voices"), nullptr, body, true);
    sampleLayout->addWidget(sec);
    r = row(body);
    d.voiceSeg = new Seg({QStringLiteral("Poly"), QStringLiteral("Mono"), QStringLiteral("Legato")}, sec, 24);
    r->addWidget(d.voiceSeg, 1);
    r = row(body);
    r->addWidget(new Caption(QStringLiteral("Glide"), Caption::Label, sec));
    d.glideBox = new ValueBox(sec, 0, 2000, 0, 1, 2);
    d.glideBox->unit = QStringLiteral("ms");
    d.glideBox->formatter = wholeText;
    r->addWidget(d.glideBox, 1);
    r->addWidget(new Caption(QStringLiteral("Max"), Caption::Label, sec));
    d.polyphonyBox = new ValueBox(sec, 1, 64, 16, 1, 1);
    d.polyphonyBox->formatter = wholeText;
    d.polyphonyBox->setMinimumWidth(44);
    r->addWidget(d.polyphonyBox);
    r = row(body);
    r->addWidget(new Caption(QStringLiteral("Output"), Caption::Label, sec));
    d.outputBox = new ValueBox(sec, -48, 12, 0, 0.1, 1);
    d.outputBox->unit = QStringLiteral("dB");
    d.outputBox->formatter = [](double v) { return zdpui::fixedText(v, 1); };
    r->addWidget(d.outputBox, 1);
    sampleLayout->addStretch(1);
    d.buildChopSetup(chopSetupLayout);
    chopSetupLayout->addStretch(1);

    // Sound column.
    d.envTabSeg =
        new Seg({QStringLiteral("Amp"), QStringLiteral("Filter"), QStringLiteral("Pitch")}, d.soundColumn, 22);
    // Created before its section, because section() takes the widget for the title line as an
    // argument. The filter switch below is made early for the same reason.
    d.envTabSeg->setFixedWidth(150);
    sec = section(d.soundColumn, QStringLiteral("Envelope"), d.envTabSeg, body, false);
    soundLayout->addWidget(sec);
    d.envGraph = new EnvGraph(sec);
    d.envGraph->setFixedHeight(96);
    body->addWidget(d.envGraph);
    r = knobRow(body);
    // Blank on purpose: label, range, text and callback depend on the chosen tab and come from
    // bindEnvTab.
    for (Knob*& k : d.envKnobs)
        k = knob(sec, r, QString(), 0, 1, 0, false, nullptr);

    d.filterSwitch = new Switch(d.soundColumn);
    sec = section(d.soundColumn, QStringLiteral("Filter"), d.filterSwitch, body, true);
    soundLayout->addWidget(sec);
    r = row(body);
    d.filterTypeSeg =
        new Seg({QStringLiteral("Low-pass"), QStringLiteral("High-pass"), QStringLiteral("Band")}, sec, 24);
    r->addWidget(d.filterTypeSeg, 1);
    d.filterSlopeSeg = new Seg({QStringLiteral("12"), QStringLiteral("24")}, sec, 24);
    d.filterSlopeSeg->setFixedWidth(64);
    r->addWidget(d.filterSlopeSeg);
    d.filterGraph = new FilterGraph(sec);
    d.filterGraph->setFixedHeight(58);
    body->addWidget(d.filterGraph);
    r = knobRow(body);
    d.cutoffKnob = knob(sec, r, QStringLiteral("Cutoff"), 20, 20000, 20000, false, fmtHz);
    d.cutoffKnob->skew = 3.2;
    d.resonanceKnob = knob(sec, r, QStringLiteral("Reso"), 0, 100, 0, false, fmtPct);
    d.keyTrackKnob = knob(sec, r, QStringLiteral("Key"), 0, 100, 0, false, fmtPct);
    d.driveKnob = knob(sec, r, QStringLiteral("Drive"), 0, 100, 0, false, fmtPct);
    soundLayout->addStretch(1);
    // Has to run before the tagging table below, which reads the pitch knobs and the Match Song
    // Tempo button made here.
    d.buildChopColumn(chopLayout);
    chopLayout->addStretch(1);

    // Listening preferences; their switches sit in the quick strip, the
    // header's toggles mirror them.
    d.clickToPlaySwitch = new Switch(this);
    d.hoverToLoopSwitch = new Switch(this);
    d.clickToPlaySwitch->hide();
    d.hoverToLoopSwitch->hide();
    // Both preferences are on until the user says otherwise. Writing the field directly does not
    // call onToggle, so loading does not save the value back.
    d.clickToPlaySwitch->on = preferences().value(QStringLiteral("sampler/clickToPlay"), true).toBool();
    d.hoverToLoopSwitch->on = preferences().value(QStringLiteral("sampler/hoverToLoop"), true).toBool();
    d.clickToPlaySwitch->onToggle = [](bool on) { preferences().setValue(QStringLiteral("sampler/clickToPlay"), on); };
    d.hoverToLoopSwitch->onToggle = [&d](bool on) {
        preferences().setValue(QStringLiteral("sampler/hoverToLoop"), on);
        // A chop still looping from a hover would otherwise play on.
        if (!on)
            d.audition(-1, false);
    };
    for (auto [toggle, sw] :
         {std::pair(d.clickToPlayToggle, d.clickToPlaySwitch), std::pair(d.hoverToLoopToggle, d.hoverToLoopSwitch)}) {
        // The header toggle keeps no state of its own; it asks the switch, so the two cannot
        // disagree.
        toggle->isOn = [sw] { return sw->on; };
        toggle->onToggle = [sw] {
            sw->on = !sw->on;
            sw->update();
            // Setting the field does not run the switch's callback, so it is called here. Without
            // this a click in the header would neither save the preference nor stop a hover loop.
            if (sw->onToggle)
                sw->onToggle(sw->on);
        };
    }

    // Header callbacks.
    d.modeSeg->onChange = [&d](int index) { d.selectMode(index); };
    replace->onClick = [&d] { d.browse(); };
    d.toPatternButton->onClick = [&d] { d.sendChops(true); };
    d.toPadsButton->onClick = [&d] { d.sendChops(false); };
    d.closeButton->onClick = [this] {
        // Queued, because the host may destroy the editor in response, and this runs inside a
        // click of one of its buttons. The call arrives once control is back in the event loop.
        if (QObject* host = hostWindowWith(this, "zdpCloseEditor()"))
            QMetaObject::invokeMethod(host, "zdpCloseEditor", Qt::QueuedConnection);
    };

    // Zone controls.
    detect->onClick = [&d] { d.detectRoot(); };
    d.rootBox->onChange = [&d](double v, bool final) {
        d.editZones(
            [v](Zone& z) {
                // A zone on a single key is a chop, and its root is left alone. In Chop mode
                // editZones visits every zone, so without this test all chops would get the same
                // root and change pitch on their keys.
                if (z.keyLow != z.keyHigh)
                    z.root = int32_t(v);
            },
            final);
    };
    d.transposeKnob->onChange = [&d](double v, bool final) {
        d.editZones([v](Zone& z) { z.tuneSemitones = float(std::round(v)); }, final);
    };
    d.zoneFineKnob->onChange = [&d](double v, bool final) {
        d.editZones([v](Zone& z) { z.fineCents = float(v); }, final);
    };
    d.zoneGainKnob->onChange = [&d](double v, bool final) {
        d.editZones([v](Zone& z) { z.gainDb = float(v); }, final);
    };
    d.zonePanKnob->onChange = [&d](double v, bool final) { d.editZones([v](Zone& z) { z.pan = float(v); }, final); };
    // Reads both controls instead of taking a value, so either one can trigger it. The two
    // callbacks capture it by value, as it is a local of the constructor.
    auto applyLoop = [&d] {
        const LoopMode m = !d.loopSwitch->on            ? LoopMode::Off
                           : d.loopDirSeg->current == 1 ? LoopMode::PingPong
                                                        : LoopMode::Forward;
        d.editZones([m](Zone& z) { z.loopMode = m; }, true);
    };
    d.loopSwitch->onToggle = [applyLoop](bool) { applyLoop(); };
    d.loopDirSeg->onChange = [&d, applyLoop](int) {
        if (!d.loopSwitch->on) {
            // Choosing a direction implies that looping is wanted. The direct write does not call
            // onToggle, so the zones are edited just once, by the applyLoop below.
            d.loopSwitch->on = true;
            d.loopSwitch->update();
        }
        applyLoop();
    };
    d.crossfadeBox->onChange = [&d](double v, bool final) {
        d.editZones([v](Zone& z) { z.crossfadeMs = float(v); }, final);
    };
    d.reverseButton->onClick = [&d] {
        if (!d.plugin)
            return;
        // Takes the opposite of the first zone and gives it to every edited zone. Flipping each
        // one separately would keep a mixture mixed.
        const bool reverse = d.plugin->state.zones.empty() || !d.plugin->state.zones.front().reverse;
        d.editZones([reverse](Zone& z) { z.reverse = reverse; }, true);
    };

    // Parameter controls.
    d.voiceSeg->onChange = [&d](int i) { d.writeParam(kVoices, std::clamp(i, 0, 2)); };
    // Parameters follow the whole drag and ignore the end flag; writeParam reports only real
    // changes to the host.
    d.glideBox->onChange = [&d](double v, bool) { d.writeParam(kGlide, v); };
    d.polyphonyBox->onChange = [&d](double v, bool) { d.writeParam(kPolyphony, v); };
    d.outputBox->onChange = [&d](double v, bool) { d.writeParam(kOutput, v); };
    d.envTabSeg->onChange = [&d](int) { d.bindEnvTab(); };
    // What a host finds under the mouse; the envelope knobs follow their tab.
    const std::pair<QWidget*, uint32_t> tagged[] = {
        {d.modeSeg, kMode},
        {d.voiceSeg, kVoices},
        {d.glideBox, kGlide},
        {d.polyphonyBox, kPolyphony},
        {d.outputBox, kOutput},
        {d.filterSwitch, kFilter},
        {d.filterTypeSeg, kFilterType},
        {d.filterSlopeSeg, kFilterSlope},
        {d.cutoffKnob, kCutoff},
        {d.resonanceKnob, kResonance},
        {d.keyTrackKnob, kKeyTracking},
        {d.driveKnob, kDrive},
        {d.pitchKnob, kPitch},
        {d.pitchFineKnob, kFine},
        {d.matchTempoButton, kMatchTempo},
        {d.chopPlaysSeg, kChopPlays},
        {d.edgeFadeBox, kEdgeFade},
    };
    // The parameter table is indexed by id, so each id must be the position of its row.
    for (const auto& [w, id] : tagged)
        zdpui::tagAutomatable(w, paramTable()[id]);
    d.filterSwitch->onToggle = [&d](bool on) { d.writeParam(kFilter, on ? 1 : 0); };
    d.filterTypeSeg->onChange = [&d](int i) {
        d.writeParam(kFilterType, std::clamp(i, 0, 2));
        if (!d.filterSwitch->on) {
            // Picking a type switches the filter on. Setting the switch does not run its callback,
            // so the parameter is written separately on the next lines.
            d.filterSwitch->on = true;
            d.filterSwitch->update();
            d.writeParam(kFilter, 1);
        }
    };
    d.filterSlopeSeg->onChange = [&d](int i) { d.writeParam(kFilterSlope, i > 0 ? 1 : 0); };
    d.cutoffKnob->onChange = [&d](double v, bool) { d.writeParam(kCutoff, v); };
    d.resonanceKnob->onChange = [&d](double v, bool) { d.writeParam(kResonance, v); };
    d.keyTrackKnob->onChange = [&d](double v, bool) { d.writeParam(kKeyTracking, v); };
    d.driveKnob->onChange = [&d](double v, bool) { d.writeParam(kDrive, v); };

    // Canvas callbacks.
    WaveCanvas* wave = d.wave;
    wave->onBrowse = [&d] { d.browse(); };
    wave->onRegionEdit = [&d](long long start, long long end, bool final) {
        d.editZones(
            [start, end](Zone& z) {
                z.start = start;
                z.end = end;
            },
            final);
    };
    wave->onLoopEdit = [&d](long long start, long long end, bool final) {
        d.editZones(
            [start, end](Zone& z) {
                z.loopStart = start;
                z.loopEnd = end;
            },
            final);
    };
    wave->onRootEdit = [&d](int key, bool final) { d.editZones([key](Zone& z) { z.root = key; }, final); };
    wave->onKeysEdit = [&d](int low, int high, bool final) {
        d.editZones(
            [low, high](Zone& z) {
                z.keyLow = low;
                z.keyHigh = high;
            },
            final);
    };
    wave->onPressChop = [&d](int index) {
        // The selection is held twice: here for editSelectedChop and in the canvas for drawing.
        // Both are set before the chop controls refresh, which show the chop now selected.
        d.selectedChop = index;
        d.wave->selectedChop = index;
        d.wave->update();
        d.refreshChopControls();
        if (d.clickToPlaySwitch->on)
            d.audition(index, false);
    };
    // Runs through the same limiter as a click. A negative index is passed on too and stops the
    // audition.
    wave->onHoverChop = [&d](int index) {
        if (d.hoverToLoopSwitch->on)
            d.audition(index, true);
    };
    wave->onCutsEdit = [&d](std::vector<long long> cuts, bool final) {
        if (!d.plugin)
            return;
        // The cuts are moved into the plug-in at each drag step. The canvas follows every step
        // through refreshModel, while the chop controls wait until the drag ends.
        d.plugin->setCuts(std::move(cuts), final);
        d.refreshModel();
        if (final)
            d.refreshChopControls();
    };
    wave->onDragOut = [&d](int index) { d.dragOut(index); };

    // The parent has to carry this property before the editor is constructed, since it is read
    // only here. The header is hidden and not removed, because code elsewhere still writes to its
    // captions.
    if (parent && parent->property("zdpEditorPresentation").toString() == QLatin1String("quickChop")) {
        d.quick = true;
        header->hide();
        d.buildQuickStrip(main);
    }

    // Gives the envelope knobs their meaning before the first full refresh puts values into them.
    d.bindEnvTab();
    d.refreshAll();

    d.tickTimer = new QTimer(this);
    d.tickTimer->setInterval(33);
    QObject::connect(d.tickTimer, &QTimer::timeout, this, [&d] { d.onTick(); });
    d.tickTimer->start();
    d.headTimer = new QTimer(this);
    QObject::connect(d.headTimer, &QTimer::timeout, this, [&d] { d.onHeadTick(); });
    zdpui::applyFrameInterval(d.headTimer, this);

    if (parent)
        parent->installEventFilter(this);
    d.applyWaveColor();
    // Done last, so the plug-in gets a pointer only to an editor whose widgets all exist. The
    // pointer does not own the editor.
    if (plugin)
        plugin->editor = this;
}

// Without a plug-in the table's defaults stand in, so the controls can still be drawn. A relaxed
// load is enough, as a single value is read and nothing else depends on its order.
float SamplerEditor::Impl::param(uint32_t id) const
{
    return plugin ? plugin->params[id].load(std::memory_order_relaxed) : paramTable()[id].defaultValue;
}

// Value 2 is the third entry of the mode selector. Without a plug-in the answer is no, whatever
// the default.
bool SamplerEditor::Impl::chopMode() const
{
    return plugin && detail::truncParam(kMode, param(kMode)) == 2;
}

void SamplerEditor::Impl::writeParam(uint32_t id, double value)
{
    if (plugin) {
        // The end of a drag, or one past a range end, leaves the value as it was: nothing to report.
        const float before = plugin->getParameter(id);
        plugin->setParameter(id, float(value));
        // Reads back what the plug-in kept, which can differ from what was asked, so the host is
        // told the value really in use.
        const float after = plugin->getParameter(id);
        if (plugin->host && after != before)
            plugin->host->parameterChanged(id, after);
    }
    refreshDisplays();
}

// In Chop mode the edit is applied to every zone, otherwise to the first one alone. It works on a
// copy and hands that over whole, so the plug-in sees a change only through setState. Drag steps
// pass final as false.
void SamplerEditor::Impl::editZones(const std::function<void(Zone&)>& edit, bool final)
{
    if (!plugin || plugin->state.zones.empty())
        return;
    State copy = plugin->state;
    if (chopMode())
        for (Zone& z : copy.zones)
            edit(z);
    else
        edit(copy.zones.front());
    // A final edit advances "Revision" once: one undo step per gesture.
    plugin->setState(copy, final);
    refreshModel();
    refreshZoneControls();
}

void SamplerEditor::Impl::selectMode(int index)
{
    const int mode = std::clamp(index, 0, 2);
    // Comes first, because chopMode() and the refreshes below read the mode from the parameter.
    writeParam(kMode, mode);
    if (!plugin || plugin->state.zones.empty()) {
        refreshAll();
        return;
    }
    if (mode == 2) {
        plugin->enterChopMode(-1, -1);
        refreshAll();
        return;
    }
    State copy = plugin->state;
    const Zone& first = copy.zones.front();
    // Counting zones is not enough: a sample cut into one chop has a single zone on a single key,
    // and it must be widened too.
    if (copy.zones.size() > 1 || first.keyLow == first.keyHigh) {
        // A chopped sample becomes one playable zone over the whole file again.
        Zone whole = first;
        // Start 0 with end -1 covers the file at any length. Settings not named here, such as
        // gain, pan and loop, are taken over from the first chop.
        whole.start = 0;
        whole.end = -1;
        whole.keyLow = 0;
        whole.keyHigh = 127;
        whole.root = 60;
        whole.name.clear();
        // Works because the zone was copied beforehand: "first" refers into this vector, and
        // assign replaces what it refers to.
        copy.zones.assign(1, whole);
    }
    plugin->setState(copy, true);
    refreshAll();
}

void SamplerEditor::Impl::detectRoot()
{
    if (!plugin)
        return;
    const RootResult found = plugin->detectRootNow();
    if (found.found)
        showStatus(QStringLiteral("Root detected: %1 (%2 ct, tuned)")
                       .arg(keyName(found.key), zdpui::fixedText(double(found.cents), 0)),
                   Caption::Hint);
    else
        showStatus(QStringLiteral("No clear pitch in this sample"), Caption::Warning);
    // The plug-in applies the detected root itself, so everything is read again, also after a
    // failed search.
    refreshAll();
}

void SamplerEditor::Impl::showStatus(const QString& text, Caption::Kind kind)
{
    // The status takes the header's room that is left and elides within it:
    // a width of its own would squeeze the mode selector and the file's line
    // under it in Chop mode's crowded header.
    status->text = text;
    status->kind = kind;
    status->update();
    // Counted in ticks: at the tick timer's 33 ms, 120 of them last about 4 seconds. A new message
    // starts the count again.
    statusTicks = 120;
}

// Five knobs serve three envelopes. Changing the tab gives each one the id, range, text and
// callback of another parameter, and the values are loaded last.
void SamplerEditor::Impl::bindEnvTab()
{
    const int tab = std::clamp(envTabSeg->current, 0, 2);
    static const char* const kLabels[] = {"Attack", "Decay", "Sustain", "Release"};
    for (int i = 0; i < 5; ++i) {
        Knob* k = envKnobs[size_t(i)];
        const uint32_t id = kEnvIds[tab][i];
        const auto& row = paramTable()[id];
        k->label = i < 4      ? QString::fromLatin1(kLabels[i])
                   : tab == 0 ? QStringLiteral("Velocity")
                              : QStringLiteral("Amount");
        k->min = row.minValue;
        k->max = row.maxValue;
        k->defaultValue = row.defaultValue;
        // The three times (attack, decay, release) get a skewed travel; sustain and the last knob
        // are linear.
        k->skew = (i == 0 || i == 1 || i == 3) ? 3.0 : 1.0;
        // Only the filter and pitch amounts can go below zero; the amp's last knob is velocity.
        k->bipolar = i == 4 && tab != 0;
        if (i == 2)
            k->formatter = fmtPct;
        else if (i < 4)
            k->formatter = fmtMs;
        else
            k->formatter = tab == 0 ? fmtPct : tab == 1 ? fmtOct : fmtSt;
        k->update();
        // Replaces the former tab's callback. The id is captured by value, so the knob writes to
        // its present parameter only; the tag on the next line moves along for the host.
        k->onChange = [this, id](double v, bool) { writeParam(id, v); };
        zdpui::tagAutomatable(k, row);
    }
    // The knobs still hold the values of the tab before, so they are loaded once all ranges are
    // set.
    refreshParams();
}

// Lets a request through at once when the last one is at least 40 ms old, and otherwise delays it.
// With one sent at 1000 ms, a request at 1015 starts the timer for 25 ms; another at 1030 only
// replaces the stored zone, and that one goes out at about 1040. Stops are held back the same way.
void SamplerEditor::Impl::audition(int zone, bool loop)
{
    if (!plugin)
        return;
    const qint64 now = auditionClock();
    if (lastAudition && now - *lastAudition < kAuditionGapMs) {
        // Hovering across chops would flood the engine: keep only the latest
        // request. The time left is read once, so it is never below 1 ms.
        auditionZone = zone;
        auditionLoop = loop;
        if (!auditionTimer->isActive())
            auditionTimer->start(int(kAuditionGapMs - (now - *lastAudition)));
        return;
    }
    // Drops a delayed request that is still waiting; it is older than this one and would otherwise
    // override it shortly after.
    auditionTimer->stop();
    lastAudition = now;
    if (zone < 0)
        plugin->engine.postStopAudition();
    else
        plugin->engine.postAudition(zone, loop);
}

void SamplerEditor::Impl::browse()
{
    if (!plugin)
        return;
    // The dialog runs a nested event loop in which the host may close the
    // editor or destroy the plug-in: nothing here may be touched afterwards
    // unless the editor is still alive.
    const QPointer<SamplerEditor> alive(editor);
    // Watched as well, since the dialog is a child of the editor and dies with it.
    const QPointer<QFileDialog> dialog = new QFileDialog(
        editor, QStringLiteral("Choose a Sample"), QString(),
        QStringLiteral("Audio (*.wav *.aif *.aiff *.flac *.mp3 *.m4a *.aac *.ogg *.wv *.caf);;All files (*)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (!alive || !dialog)
        return;
    const QStringList files = dialog->selectedFiles();
    // The file names were copied out above, so the dialog can go before loading starts. On the
    // early return the pointers show that an owner has gone, and nothing more is touched.
    delete dialog.data();
    // A cancelled dialog can still report a selection, so the result code is checked too.
    if (chosen && !files.isEmpty())
        loadFile(files.front());
}

} // namespace ysampler
