/*
 * Builds the editor window, passes its input to the plug-in and keeps it in step with values that
 * change elsewhere. Input goes out through writeParam, the pad sample calls and audition. In the
 * other direction a timer calls onTick, which compares the plug-in's state with what was last
 * shown and redraws what differs. The waveform comes from a private engine, so the one on the
 * audio thread is not disturbed. The plug-in pointer becomes null on detaching, so methods that
 * use it test it first, and again after a menu or dialog.
 */
#include "DrumMachineEditor.h"

#include "ChoiceMenu.h"
#include "DrumMachinePlugin.h"
#include "DrumParams.h"
#include "DrumTables.h"
#include "DrumWidgets.h"
#include "FramePacing.h"
#include "GuardedDialogs.h"
#include "Logo.h"
#include "ParamBinding.h"
#include "ValueFormat.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace drummachine {

namespace {

// `offset` is the PadField number, which added to the pad's base id gives the parameter.
struct KnobDef {
    int offset;
    const char* label;
    bool bipolar;
};

// Entry i must describe field i + 1, because syncSelected reaches the knob of field k as knobs[k -
// 1]. The order is also the layout: four to a row.
constexpr KnobDef kKnobDefs[8] = {{1, "Level", false}, {2, "Pan", true},   {3, "Tune", true},   {4, "Decay", false},
                                  {5, "Tone", false},  {6, "Snap", false}, {7, "Drive", false}, {8, "Filter", true}};

const QChar kDot(0x00B7);
// Sounds share one numbering: 0 to 14 are the synth models and 15 to 62 the library rows 0 to 47.
constexpr int kSoundCount = 63;
// The menu commands lie above the sound numbers, so a single integer on an action can carry
// either.
constexpr int kMenuLoad = 1000;
constexpr int kMenuClear = 1001;
constexpr int kPreviewBlock = 256;
// Six seconds at the preview's 48 kHz.
constexpr int kPreviewMax = 288000;

// For values from 0 up; knob texts that may be negative use roundHalfAway.
int rounded(float v)
{
    return int(v + 0.5f);
}

// Works on both sides of zero: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v)
{
    return std::trunc(v + (v < 0.0 ? -0.5 : 0.5));
}

// The last folder a sample was loaded from, for this process only.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

// ---- Caption and PadTitle

Caption::Caption(const QString& t, int px, int w, double sp, const QColor& c, Qt::Alignment a, QWidget* parent)
    : QWidget(parent), text(t), pixelSize(px), weight(w), spacing(sp), colour(c), align(a)
{
}

Caption::~Caption() = default;

void Caption::setText(const QString& t)
{
    if (t == text)
        return;
    text = t;
    // The size hint depends on the text, so the layout has to be asked again, not just the
    // painting.
    updateGeometry();
    update();
}

// Measures with the same font and capitals as paintEvent, plus a small margin, so a caption given
// its hinted size is not shortened.
QSize Caption::sizeHint() const
{
    const QFontMetricsF m(drumui::fontOf(font(), pixelSize, weight, spacing));
    return {int(std::ceil(m.horizontalAdvance(upper ? text.toUpper() : text))) + 4, int(std::ceil(m.height())) + 2};
}

void Caption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = drumui::fontOf(font(), pixelSize, weight, spacing);
    p.setFont(f);
    p.setPen(colour);
    const QString shown = upper ? text.toUpper() : text;
    p.drawText(rect(), int(align | Qt::AlignVCenter), QFontMetricsF(f).elidedText(shown, Qt::ElideRight, width()));
}

PadTitle::PadTitle(QWidget* parent) : QWidget(parent) {}

PadTitle::~PadTitle() = default;

// The eyebrow shows the note that plays the pad, starting at 36 for the first, which matches
// noteInfo.
void PadTitle::set(int pad, const QString& padName)
{
    const QString brow = QStringLiteral("PAD %1 %2 %3").arg(pad + 1).arg(kDot).arg(drumui::noteName(36 + pad));
    if (brow == eyebrow && padName == name)
        return;
    eyebrow = brow;
    name = padName;
    update();
}

QSize PadTitle::sizeHint() const
{
    return {200, 38};
}

void PadTitle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont browFont = drumui::fontOf(font(), 11, 500, 116);
    const double browWidth = QFontMetricsF(browFont).horizontalAdvance(eyebrow);
    const QFont big = drumui::fontOf(font(), 26, 300, 100);
    const QFontMetricsF bm(big);
    // Centres the full-size font's line: an ascent of 24 and a descent of 6 in a height of 38 put
    // the baseline at 28. It is worked out once, so the name does not move up or down as it
    // shrinks.
    const double baseline = (bm.ascent() + height() - bm.descent()) / 2.0;
    const double room = width() - browWidth - 12.0;
    QFont nameFont = big;
    // Tries sizes from 26 down to 17 pixels and takes the first that fits. If even 17 is too wide,
    // the name is shortened with an ellipsis below.
    for (int px = 26; px >= 17; --px) {
        nameFont = drumui::fontOf(font(), px, 300, 100);
        if (QFontMetricsF(nameFont).horizontalAdvance(name) <= room)
            break;
    }
    p.setFont(browFont);
    p.setPen(drumui::kMuted);
    p.drawText(QPointF(0, baseline), eyebrow);
    p.setFont(nameFont);
    p.setPen(drumui::kText);
    p.drawText(QPointF(browWidth + 12.0, baseline),
               QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, std::max(0.0, room)));
}

// ---- Editor

DrumMachineEditor::DrumMachineEditor(DrumMachinePlugin* p, QWidget* parent)
    : QWidget(parent), plugin(p), preview(std::make_unique<drumsynth::Engine>())
{
    // Promises Qt that paintEvent covers the whole widget, so Qt does not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    preview->sampleRate = 48000.0;
    preview->reset();
    preview->velocitySensitivity = 0.0f;
    if (plugin != nullptr) {
        lastKit = plugin->kitIndex.load(std::memory_order_relaxed);
        // Starts from the present counts, so hits played before the editor opened do not flash the
        // pads on the first tick.
        for (int i = 0; i < drumsynth::kPadCount; ++i)
            hitsSeen[i] = plugin->engine.hitCounters[i].load(std::memory_order_relaxed);
    }
    // Set before buildUi, which gives this text to the hint caption.
    defaultHint = QStringLiteral("Click to play %1 drop a sample on any pad").arg(kDot);
    buildUi();
    // The forced syncs need the widgets from buildUi, and fill them before the first tick.
    syncKit(true);
    syncPads(true);
    syncSelected(true);
    renderHit();
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { onTick(); });
    zdpui::applyFrameInterval(timer, this);
    zdpui::isolateFromHostStyle(this);
}

DrumMachineEditor::~DrumMachineEditor()
{
    // Covers an editor deleted without a call through the plug-in. The comparison keeps it from
    // clearing a pointer to a newer editor.
    if (plugin != nullptr && plugin->editor == this)
        plugin->editor = nullptr;
}

// Creates the widgets first and connects their callbacks at the end. The callbacks capture this
// editor, whose child widgets hold them.
void DrumMachineEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    header = new QWidget(this);
    header->setFixedHeight(64);
    auto* hg = new QGridLayout(header);
    hg->setContentsMargins(22, 0, 22, 0);
    hg->setHorizontalSpacing(0);
    // Equal stretch on the two outer columns keeps the kit stepper in the middle.
    hg->setColumnStretch(0, 1);
    hg->setColumnStretch(2, 1);
    logo = new zdpui::Logo(QStringLiteral(":/resources/drum-machine-lockup.svg"), header);
    logo->setLogoHeight(30);
    hg->addWidget(logo, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    kitStepper = new drumui::Stepper(header);
    kitStepper->pixelSize = 22;
    kitStepper->setFixedSize(300, 52);
    kitStepper->setToolTip(QStringLiteral("Change kit (click the name for the list)"));
    hg->addWidget(kitStepper, 0, 1, Qt::AlignCenter);
    auto* right = new QHBoxLayout();
    right->setSpacing(14);
    auto* volumeCaption = new Caption(QStringLiteral("VOLUME"), 10, 500, 116, drumui::kMuted, Qt::AlignRight, header);
    volumeCaption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    right->addWidget(volumeCaption);
    volumeKnob = new drumui::Knob(header);
    volumeKnob->setCompact(true);
    volumeKnob->setFixedSize(40, 40);
    if (const auto* info = paramInfoById(kVolumeId))
        volumeKnob->bind(*info, QStringLiteral("Volume"));
    right->addWidget(volumeKnob);
    meter = new drumui::Meter(header);
    meter->setFixedSize(10, 40);
    right->addWidget(meter);
    hg->addLayout(right, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    root->addWidget(header);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    root->addLayout(body, 1);

    leftPanel = new QWidget(this);
    leftPanel->setFixedWidth(440);
    auto* lv = new QVBoxLayout(leftPanel);
    lv->setContentsMargins(22, 20, 22, 20);
    lv->setSpacing(0);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    title = new PadTitle(leftPanel);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleRow->addWidget(title, 1);
    soundStepper = new drumui::Stepper(leftPanel);
    soundStepper->compact = true;
    soundStepper->pixelSize = 15;
    soundStepper->setFixedSize(176, 36);
    soundStepper->setToolTip(QStringLiteral("Change this pad's sound (click the name for every sound)"));
    titleRow->addWidget(soundStepper, 0, Qt::AlignVCenter);
    lv->addLayout(titleRow);
    lv->addSpacing(16);
    hitView = new drumui::HitView(leftPanel);
    hitView->setFixedHeight(136);
    lv->addWidget(hitView);
    lv->addSpacing(22);
    auto* knobGrid = new QGridLayout();
    knobGrid->setHorizontalSpacing(0);
    knobGrid->setVerticalSpacing(20);
    for (int i = 0; i < 8; ++i) {
        knobs[i] = new drumui::Knob(leftPanel);
        knobs[i]->bipolar = kKnobDefs[i].bipolar;
        const int k = kKnobDefs[i].offset;
        // k is captured by value, so each knob formats its own field after the loop has moved on.
        knobs[i]->valueText = [this, k](float v) { return knobText(k, v); };
        knobs[i]->onChange = [this](uint32_t id, float v) { writeParam(id, v); };
        knobGrid->addWidget(knobs[i], i / 4, i % 4, Qt::AlignHCenter | Qt::AlignTop);
    }
    for (int c = 0; c < 4; ++c)
        knobGrid->setColumnStretch(c, 1);
    lv->addLayout(knobGrid);
    lv->addStretch(1);
    auto* chokeRow = new QHBoxLayout();
    chokeRow->setSpacing(14);
    chokeRow->addWidget(
        new Caption(QStringLiteral("CHOKE GROUP"), 10, 500, 116, drumui::kMuted, Qt::AlignLeft, leftPanel));
    choke = new drumui::Segmented({"Off", "1", "2", "3", "4"}, leftPanel);
    choke->setFixedSize(192, 30);
    choke->setToolTip(
        QStringLiteral("Pads in the same group cut each other off -- a closed hat silencing an open one"));
    chokeRow->addWidget(choke);
    chokeRow->addStretch(1);
    lv->addLayout(chokeRow);
    body->addWidget(leftPanel);

    auto* rightPanel = new QWidget(this);
    auto* rv = new QVBoxLayout(rightPanel);
    rv->setContentsMargins(24, 20, 24, 22);
    rv->setSpacing(12);
    auto* padsRow = new QHBoxLayout();
    padsCaption = new Caption(QStringLiteral("PADS"), 10, 500, 116, drumui::kMuted, Qt::AlignLeft, rightPanel);
    padsRow->addWidget(padsCaption);
    padsRow->addStretch(1);
    hint = new Caption(defaultHint, 11, 400, 100, drumui::kMuted, Qt::AlignRight, rightPanel);
    hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // No stretch of its own: the row's stretch takes the spare room, so the
    // hint gets all of its text's width before the row shares anything.
    padsRow->addWidget(hint);
    rv->addLayout(padsRow);
    grid = new drumui::PadGrid(rightPanel);
    grid->setMinimumSize(420, 400);
    grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->setToolTip(
        QStringLiteral("Click a pad to hear it (higher on the pad is louder). Right-click to change its sound."));
    rv->addWidget(grid, 1);
    body->addWidget(rightPanel, 1);

    kitStepper->onStep = [this](int delta) { stepKit(delta); };
    kitStepper->onMenu = [this](const QPoint& pos) { runKitMenu(pos); };
    // Updates the tooltip straight away during a drag; onTick does the same for changes from
    // elsewhere.
    volumeKnob->onChange = [this](uint32_t id, float v) {
        writeParam(id, v);
        volumeKnob->setToolTip(QStringLiteral("Volume %1 dB").arg(zdpui::fixedText(double(v), 1)));
    };
    soundStepper->onStep = [this](int delta) {
        if (plugin == nullptr)
            return;
        const int current = soundIndexOf(selected);
        // Steps round all 63 sounds: from 62 one step up gives 126 % 63 = 0. A pad with a user
        // file or no sample has no index, so it starts just outside the list: up lands on 0, and
        // down gives (-1 + 63 + 63) % 63 = 62.
        const int next =
            (delta + (current >= 0 ? current : (delta <= 0 ? kSoundCount : -1)) + kSoundCount) % kSoundCount;
        if (next > 14)
            chooseLibrarySound(selected, next - 15);
        else
            chooseSynthModel(selected, next);
        // Queued after the change: process copies parameters and samples before it plays queued
        // presses, so the new sound is heard.
        audition(selected, 0.8f);
    };
    soundStepper->onMenu = [this](const QPoint& pos) { runSoundMenu(selected, pos); };
    choke->onChange = [this](int index) { writeParam(padParamId(selected, kChoke), float(index)); };
    grid->onHit = [this](int pad, float velocity) {
        if (pad < 0 || pad > 15 || plugin == nullptr)
            return;
        // Selecting first makes the left panel show the pad that is about to sound.
        selectPad(pad);
        audition(pad, velocity);
    };
    grid->onMenu = [this](int pad, const QPoint& pos) {
        if (pad < 0 || pad > 15 || plugin == nullptr)
            return;
        selectPad(pad);
        runSoundMenu(pad, pos);
    };
    grid->onDrop = [this](int pad, const QString& path) { loadSampleFile(pad, path); };
}

// After this the editor may outlive the plug-in: the timer is stopped, and callbacks that still
// arrive find a null pointer.
void DrumMachineEditor::detachFromPlugin()
{
    plugin = nullptr;
    if (timer != nullptr)
        timer->stop();
}

void DrumMachineEditor::selectPad(int p)
{
    if (plugin == nullptr || p < 0 || p > 15)
        return;
    selected = p;
    // Not forced, because syncSelected notices the new pad itself and then refreshes everything.
    syncSelected(false);
}

void DrumMachineEditor::stepKit(int delta)
{
    if (plugin == nullptr)
        return;
    const int kit = plugin->kitIndex.load(std::memory_order_relaxed);
    // An edited kit steps from the kit it came from. If none is known, stepping back starts at 8
    // and gives kit 7, the last, while stepping forward starts at -1 and gives kit 0.
    const int base = kit >= 0 ? kit : (lastKit >= 0 ? lastKit : (delta < 0 ? 8 : -1));
    // The second modulo handles negative sums: from kit 0 one step back is -1, then -1 + 8 = 7.
    chooseKit(((base + delta) % drumsynth::kKitCount + drumsynth::kKitCount) % drumsynth::kKitCount);
}

void DrumMachineEditor::chooseKit(int k)
{
    if (plugin == nullptr || k < 0 || k >= drumsynth::kKitCount)
        return;
    plugin->applyKit(k, true);
    // Forced, so the whole window shows the new kit at once and does not wait for the next tick.
    syncKit(true);
    syncPads(true);
    syncSelected(true);
}

// Gives -1 for a user file, an empty pad or an unknown library identifier, as none of these has a
// place in the numbering.
int DrumMachineEditor::soundIndexOf(int p) const
{
    if (plugin == nullptr)
        return -1;
    p = std::clamp(p, 0, 15);
    const int model = rounded(plugin->value(padParamId(p, kSound)));
    if (model != drumsynth::kSampleModel)
        return model;
    const std::string& ref = plugin->padSampleRefs[size_t(p)];
    if (ref.rfind("lib:", 0) != 0)
        return -1;
    const drumsynth::LibrarySound* s = drumsynth::findLibrarySound(std::string_view(ref).substr(4));
    // The pointer difference is the row number, which relies on findLibrarySound returning an
    // element of the librarySounds array.
    return s != nullptr ? 15 + int(s - drumsynth::librarySounds()) : -1;
}

// Maps the shared numbering back to a choice: 20 is library row 5. Numbers outside 0 to 62 are
// ignored.
void DrumMachineEditor::applySoundIndex(int p, int i)
{
    if (i < 0)
        return;
    if (i <= 14)
        chooseSynthModel(p, i);
    else if (i < kSoundCount)
        chooseLibrarySound(p, i - 15);
}

void DrumMachineEditor::chooseSynthModel(int p, int model)
{
    if (plugin == nullptr)
        return;
    // A synth pad keeps no sample reference, so the old one is dropped from the pad and from the
    // saved state.
    plugin->setPadSample(p, "", nullptr);
    // Goes through writeParam so the host is told and the kit counts as edited, which setPadSample
    // does not do.
    writeParam(padParamId(p, kSound), float(model));
    syncPads(false);
    syncSelected(false);
}

void DrumMachineEditor::chooseLibrarySound(int p, int row)
{
    if (plugin == nullptr || row < 0 || row >= drumsynth::kLibraryCount)
        return;
    const drumsynth::LibrarySound& s = drumsynth::librarySounds()[row];
    std::string error;
    // A sound that does not load changes nothing; only the message shows.
    if (!plugin->loadPadSample(p, std::string("lib:") + s.identifier, &error)) {
        flashMessage(
            QStringLiteral("Could not load %1: %2").arg(QString::fromUtf8(s.name), QString::fromStdString(error)));
        return;
    }
    // The sound switches to the sample model only after the load has worked, so a failure leaves a
    // synth pad playing as before.
    writeParam(padParamId(p, kSound), float(drumsynth::kSampleModel));
    syncPads(false);
    syncSelected(false);
}

void DrumMachineEditor::loadSampleFile(int p, const QString& path)
{
    if (plugin == nullptr)
        return;
    std::string error;
    // A refused file leaves the pad, the kit and the saved state as they
    // were: only the message shows.
    if (!plugin->loadPadSample(p, path.toUtf8().toStdString(), &error)) {
        flashMessage(
            QStringLiteral("Could not load %1: %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(error.c_str())));
        return;
    }
    writeParam(padParamId(p, kSound), float(drumsynth::kSampleModel));
    if (p >= 0 && p <= 15) {
        // Moves the selection to the pad that took the file, so a drop on another pad shows its
        // settings.
        selected = p;
        syncSelected(false);
    }
    syncPads(false);
    syncSelected(false);
    audition(p, 0.8f);
}

// Leaves the sound on the sample model, so the pad becomes empty and does not fall back to a synth
// sound.
void DrumMachineEditor::clearSample(int p)
{
    if (plugin == nullptr)
        return;
    plugin->setPadSample(p, "", nullptr);
    writeParam(padParamId(p, kSound), float(drumsynth::kSampleModel));
    syncPads(false);
    syncSelected(false);
}

void DrumMachineEditor::browseForSample(int p)
{
    // The dialog runs its own event loop, during which the host may delete or detach this editor.
    // The guarded pointer is tested before any member is used again.
    QPointer<DrumMachineEditor> self(this);
    const QString path =
        zdpui::chooseExistingFile(this, QStringLiteral("Load a Sample onto Pad %1").arg(p + 1), lastFolder(),
                                  QStringLiteral("Audio files (*.wav *.aif *.aiff *.flac *.mp3)"));
    if (path.isEmpty() || self.isNull() || self->plugin == nullptr)
        return;
    lastFolder() = QFileInfo(path).absolutePath();
    self->loadSampleFile(p, path);
}

void DrumMachineEditor::flashMessage(const QString& text)
{
    // A message (a load error names the file and the reason) takes the whole
    // row while it shows, and its tooltip holds it whole if even that is short.
    hint->setText(text);
    hint->setToolTip(text);
    padsCaption->hide();
    // Starts the four seconds after which onTick restores the normal hint and the caption. A newer
    // message starts them again.
    messageClock.restart();
}

void DrumMachineEditor::fillSoundMenu(QMenu& menu, int p)
{
    const int current = soundIndexOf(p);
    // Stores the shared sound number on the action and ticks the pad's current one. With a current
    // of -1 nothing is ticked.
    auto add = [current](QMenu* m, const QString& text, int value) {
        QAction* a = m->addAction(text);
        a->setData(value);
        a->setCheckable(true);
        a->setChecked(value == current);
    };
    QMenu* synth = menu.addMenu(QStringLiteral("Synth"));
    for (int m = 0; m < 15; ++m)
        add(synth, QString::fromUtf8(drumsynth::modelSpec(m).name), m);
    QMenu* library = menu.addMenu(QStringLiteral("Library"));
    QMenu* family = nullptr;
    const char* familyName = nullptr;
    for (int row = 0; row < drumsynth::kLibraryCount; ++row) {
        const drumsynth::LibrarySound& s = drumsynth::librarySounds()[row];
        // A new submenu starts whenever the family name changes from one row to the next, so the
        // library table must keep a family's rows together or its submenu would appear twice.
        if (family == nullptr || std::strcmp(familyName, s.family) != 0) {
            family = library->addMenu(QString::fromUtf8(s.family));
            familyName = s.family;
        }
        add(family, QString::fromUtf8(s.name), 15 + row);
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Load Sample File") + QChar(0x2026))->setData(kMenuLoad);
    QAction* clear = menu.addAction(QStringLiteral("Clear Sample"));
    clear->setData(kMenuClear);
    const bool isSample = plugin != nullptr && rounded(plugin->value(padParamId(p, kSound))) == drumsynth::kSampleModel;
    // Stays available for a missing sample too, since its reference is still held and can be
    // cleared.
    clear->setEnabled(isSample && !plugin->padSampleRefs[size_t(std::clamp(p, 0, 15))].empty());
}

void DrumMachineEditor::runSoundMenu(int p, const QPoint& globalPos)
{
    if (plugin == nullptr)
        return;
    zdpui::GuardedMenu guarded(this);
    fillSoundMenu(guarded.menu(), p);
    // The order of the tests matters: the menu runs an event loop, and the editor's own member is
    // read only after exec has returned true.
    if (!guarded.exec(globalPos) || guarded.chosen() == nullptr || plugin == nullptr)
        return;
    const int value = guarded.chosen()->data().toInt();
    if (value == kMenuClear) {
        clearSample(p);
    } else if (value == kMenuLoad) {
        browseForSample(p);
    } else {
        // A sound from the menu is played at once, whereas loading plays through loadSampleFile
        // and clearing plays nothing.
        applySoundIndex(p, value);
        audition(p, 0.8f);
    }
}

void DrumMachineEditor::runKitMenu(const QPoint& globalPos)
{
    if (plugin == nullptr)
        return;
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    // -1 for an edited kit matches no entry, so none is ticked.
    const int current = plugin->kitIndex.load(std::memory_order_relaxed);
    for (int k = 0; k < drumsynth::kKitCount; ++k) {
        QAction* a = menu.addAction(QString::fromUtf8(drumsynth::kits()[k].name));
        a->setData(k);
        a->setCheckable(true);
        a->setChecked(k == current);
    }
    if (!guarded.exec(globalPos) || guarded.chosen() == nullptr || plugin == nullptr)
        return;
    const int k = guarded.chosen()->data().toInt();
    if (k < drumsynth::kKitCount)
        chooseKit(k);
}

// Text and colour stay harmless after detaching: an empty name here and a muted grey in padColor.
QString DrumMachineEditor::padName(int p) const
{
    return plugin != nullptr ? QString::fromStdString(plugin->padDisplayName(p)) : QString();
}

QColor DrumMachineEditor::padColor(int p) const
{
    return plugin != nullptr ? QColor(QRgb(familyColour(plugin->padFamily(p)))) : drumui::kMuted;
}

void DrumMachineEditor::writeParam(uint32_t id, float value)
{
    if (plugin == nullptr)
        return;
    // The one way from the widgets to a parameter. The plug-in limits the value, marks the kit as
    // edited and tells the host; the next sync shows what was stored.
    plugin->editParameter(id, value);
}

// The result is ignored: when the queue is full the press is simply not heard.
void DrumMachineEditor::audition(int pad, float velocity)
{
    if (plugin != nullptr)
        plugin->audition(pad, velocity);
}

// A negative kit index means edited. The name of the last known kit then stays on show with EDITED
// beneath it, or Custom Kit if there has been none.
void DrumMachineEditor::syncKit(bool force)
{
    if (plugin == nullptr)
        return;
    int k = plugin->kitIndex.load(std::memory_order_relaxed);
    const bool edited = k < 0;
    if (!edited)
        lastKit = k;
    else
        k = lastKit;
    // Both the number and the edited mark are compared, since an edit changes the mark while the
    // name stays the same.
    if (!force && k == shownKit && edited == shownEdited)
        return;
    shownKit = k;
    shownEdited = edited;
    if (edited)
        kitStepper->setText(lastKit < 0 ? QStringLiteral("Custom Kit")
                                        : QString::fromUtf8(drumsynth::kits()[lastKit].name),
                            QStringLiteral("EDITED"));
    else
        kitStepper->setText(QString::fromUtf8(drumsynth::kits()[k].name),
                            QStringLiteral("KIT %1 OF %2").arg(k + 1).arg(drumsynth::kKitCount));
}

// Runs on every tick, so it first looks for a difference and stops at the first one. If it finds
// one it rebuilds all sixteen pads, because a pad's display name is worked out among the others.
void DrumMachineEditor::syncPads(bool force)
{
    if (plugin == nullptr)
        return;
    bool same = !force;
    for (int p = 0; p < 16 && same; ++p) {
        const PadView& v = views[p];
        const float tune = plugin->value(padParamId(p, kTune));
        same = v.valid && v.model == rounded(plugin->value(padParamId(p, kSound))) &&
               std::memcmp(&v.tune, &tune, sizeof tune) == 0 && v.ref == plugin->padSampleRefs[size_t(p)] &&
               v.missing == plugin->padSampleMissing[size_t(p)];
    }
    if (same)
        return;
    for (int p = 0; p < 16; ++p) {
        PadView& v = views[p];
        v.model = rounded(plugin->value(padParamId(p, kSound)));
        v.tune = plugin->value(padParamId(p, kTune));
        v.ref = plugin->padSampleRefs[size_t(p)];
        v.missing = plugin->padSampleMissing[size_t(p)];
        v.valid = true;
        drumui::PadGrid::Pad pad;
        pad.name = padName(p);
        pad.color = padColor(p);
        pad.missing = v.missing;
        // Vacant and missing are separate: a vacant pad has no reference, a missing one has a
        // reference that did not load.
        pad.vacant = v.model == drumsynth::kSampleModel && v.ref.empty();
        grid->setPad(p, pad);
    }
    refreshSelectedName();
}

// Refreshes the left panel in stages: rebinding if another pad was selected, then sound, fields
// and sample. Each stage marks the waveform for redrawing only where it affects it; renderHit does
// the drawing later.
void DrumMachineEditor::syncSelected(bool force)
{
    if (plugin == nullptr)
        return;
    // Knobs and choke are bound to one pad's ids, so they are bound again on a change of pad.
    // Forcing then refreshes values that happen to equal the previous pad's.
    if (selected != boundPad) {
        boundPad = selected;
        grid->setSelected(selected);
        for (int i = 0; i < 8; ++i)
            if (const auto* info = paramInfoById(padParamId(selected, PadField(kKnobDefs[i].offset))))
                knobs[i]->bind(*info, QString::fromUtf8(kKnobDefs[i].label));
        if (const auto* info = paramInfoById(padParamId(selected, kChoke)))
            choke->bindParam(info->id, QString::fromUtf8(info->name));
        force = true;
    }
    bool nameDirty = false;
    const float sound = plugin->value(padParamId(selected, kSound));
    if (force || sound != soundSeen) {
        const bool changed = sound != soundSeen;
        soundSeen = sound;
        hitDirty = true;
        nameDirty = true;
        // This is the Decay knob. Its text depends on the sound model, so it is repainted even
        // though its value may not have moved.
        if (changed)
            knobs[3]->update();
    }
    for (int k = 1; k <= 9; ++k) {
        const float v = plugin->value(padParamId(selected, PadField(k)));
        if (!force && v == paramsSeen[k - 1])
            continue;
        // Fields 3 to 8, Tune to Filter, shape the waveform. Level, Pan and Choke do not, because
        // renderHit fixes them at 0.
        if (v != paramsSeen[k - 1] && k >= 3 && k <= 8)
            hitDirty = true;
        paramsSeen[k - 1] = v;
        if (k <= 8) {
            knobs[k - 1]->setValue(v);
        } else {
            // Set on the widget directly, without onChange, so showing a value does not count as
            // an edit.
            choke->selected = std::clamp(int(v + 0.5f), 0, 4);
            choke->update();
        }
    }
    const size_t p = size_t(std::clamp(selected, 0, 15));
    const std::string& ref = plugin->padSampleRefs[p];
    const bool missing = plugin->padSampleMissing[p];
    // With the sample unchanged the name needs work only if the sound has changed.
    if (!force && ref == refSeen && missing == missingSeen) {
        if (nameDirty)
            refreshSelectedName();
        return;
    }
    refSeen = ref;
    missingSeen = missing;
    hitDirty = true;
    refreshSelectedName();
}

void DrumMachineEditor::refreshSelectedName()
{
    if (plugin == nullptr)
        return;
    // The title shows the display name, worked out among all pads, while the stepper shows the
    // plain name of the sound.
    QString name = padName(selected);
    if (plugin->padSampleMissing[size_t(std::clamp(selected, 0, 15))])
        name += QStringLiteral(" (missing)");
    title->set(selected, name);
    soundStepper->setText(QString::fromStdString(plugin->padBaseName(selected)), QString());
}

// Plays the selected pad once at full velocity on the private engine and hands the result to the
// waveform view. Pad 0 of that engine stands in for whichever pad is selected.
void DrumMachineEditor::renderHit()
{
    hitDirty = false;
    renderClock.restart();
    if (plugin == nullptr) {
        hitView->setHit({}, 48000.0, drumui::kMuted, QString());
        return;
    }
    const int p = std::clamp(selected, 0, 15);
    drumsynth::Engine& e = *preview;
    e.sampleRate = 48000.0;
    e.reset();
    drumsynth::PadParams& pad = e.pads[0];
    pad.sound = rounded(plugin->value(padParamId(p, kSound)));
    // Level and pan stay at 0, so the waveform shows the sound itself and does not change with the
    // mix.
    pad.level = 0.0f;
    pad.pan = 0.0f;
    pad.tune = plugin->value(padParamId(p, kTune));
    pad.decay = plugin->value(padParamId(p, kDecay));
    pad.tone = plugin->value(padParamId(p, kTone));
    pad.snap = plugin->value(padParamId(p, kSnap));
    pad.drive = plugin->value(padParamId(p, kDrive));
    pad.filter = plugin->value(padParamId(p, kFilter));
    pad.choke = 0;
    // Borrows the sample from the UI thread's owner array. No copy is needed because samples are
    // replaced on this same thread.
    e.samples[0] = pad.sound == drumsynth::kSampleModel ? plugin->ownedSamples[size_t(p)].get() : nullptr;
    e.trigger(0, 1.0f);
    std::vector<float> hit;
    auto sounding = [&e] {
        return std::any_of(std::begin(e.voices), std::end(e.voices),
                           [](const drumsynth::Voice& v) { return v.active; });
    };
    // Renders in steps until no voice is active, so the length follows the sound; the limit stops
    // one that rings on at six seconds.
    while (sounding() && int(hit.size()) < kPreviewMax) {
        const size_t at = hit.size();
        const int n = std::min(kPreviewBlock, kPreviewMax - int(at));
        hit.resize(at + size_t(n));
        e.render(hit.data() + at, nullptr, n);
    }
    // Lets go of the borrowed sample, and the reset ends voices cut off by the limit, so the
    // preview is not left with a pointer that reclaim may free.
    e.samples[0] = nullptr;
    e.reset();
    // A silent hit, such as an empty pad, is passed on as no data instead of a row of zeros.
    if (std::all_of(hit.begin(), hit.end(), [](float s) { return s == 0.0f; }))
        hit.clear();
    hitView->setHit(std::move(hit), 48000.0, padColor(p), QString());
}

// The editor's heartbeat: frees old samples, shows hits and level, then syncs controls and redraws
// the waveform if needed.
void DrumMachineEditor::onTick()
{
    if (plugin == nullptr)
        return;
    plugin->reclaim();
    for (int p = 0; p < 16; ++p) {
        const uint32_t hits = plugin->engine.hitCounters[p].load(std::memory_order_relaxed);
        // Testing for a difference keeps working when the counter wraps. Several hits between two
        // ticks make one flash.
        if (hits != hitsSeen[p]) {
            hitsSeen[p] = hits;
            grid->flash(p, 1.0f);
        }
    }
    grid->tick(timer != nullptr ? timer->interval() : 16);
    meter->setPeak(plugin->outputPeak.load(std::memory_order_relaxed));
    syncKit(false);
    syncPads(false);
    syncSelected(false);
    const float volume = plugin->value(kVolumeId);
    if (volume != volumeSeen) {
        volumeSeen = volume;
        volumeKnob->setValue(volume);
        volumeKnob->setToolTip(QStringLiteral("Volume %1 dB").arg(zdpui::fixedText(double(volume), 1)));
    }
    // Redraws at most every 40 ms, since a drag can change values on each tick. The mark stays set
    // until a redraw happens, so the last change is drawn.
    if (hitDirty && (!renderClock.isValid() || renderClock.elapsed() >= 40))
        renderHit();
    if (messageClock.isValid() && messageClock.elapsed() >= 4000) {
        // An invalid clock means no message is showing, so this runs once for each message.
        messageClock.invalidate();
        hint->setText(defaultHint);
        hint->setToolTip(QString());
        padsCaption->show();
    }
}

// k is the PadField number, as captured in buildUi.
QString DrumMachineEditor::knobText(int k, float v) const
{
    switch (k) {
    case 1:
        return QStringLiteral("%1 dB").arg(zdpui::fixedText(double(v), 1));
    case 2: {
        // Pan as a percentage with a side: -0.25 gives L25 and 0.5 gives R50. Anything that rounds
        // to 0 reads C.
        const int n = int(roundHalfAway(100.0 * double(v)));
        if (n == 0)
            return QStringLiteral("C");
        return QStringLiteral("%1%2").arg(n < 0 ? QLatin1Char('L') : QLatin1Char('R')).arg(std::abs(n));
    }
    case 3: {
        const double r = roundHalfAway(double(v));
        // Within 0.05 of a whole semitone the decimals are dropped: 2.97 reads as 3, while 2.5
        // keeps one decimal.
        const bool whole = std::fabs(double(v) - r) < 0.05;
        return zdpui::signedFixedText(whole ? r : double(v), whole ? 0 : 1) + QStringLiteral(" st");
    }
    case 4: {
        const int model = plugin != nullptr ? rounded(plugin->value(padParamId(selected, kSound))) : 0;
        // On a sample pad the top of the range is labelled Full in place of a time.
        if (v >= 0.98f && model == drumsynth::kSampleModel)
            return QStringLiteral("Full");
        const drumsynth::ModelSpec& spec = drumsynth::modelSpec(std::clamp(model, 0, 15));
        // The time grows by equal ratios, not equal steps: with a range of 20 to 2000 ms, half way
        // would be 200 ms.
        const double t = double(spec.decayMinMs) *
                         std::pow(double(spec.decayMaxMs) / double(spec.decayMinMs), double(std::clamp(v, 0.0f, 1.0f)));
        if (t >= 1000.0)
            return QStringLiteral("%1 s").arg(zdpui::fixedText(t / 1000.0, 2));
        return QStringLiteral("%1 ms").arg(int(roundHalfAway(t)));
    }
    case 5:
    case 6:
    case 7:
        return QStringLiteral("%1 %").arg(int(roundHalfAway(100.0 * double(v))));
    case 8: {
        const double f = std::clamp(double(v), -1.0, 1.0);
        if (std::fabs(f) <= 0.001)
            return QStringLiteral("Off");
        // Left of centre is a low-pass falling from 20 kHz to 120 Hz, right of centre a high-pass
        // rising from 20 Hz to 4 kHz. At -0.5 the text is LP 1.5k and at 0.5 it is HP 283.
        const double hz = f < 0 ? 20000.0 * std::pow(0.006, -f) : 20.0 * std::pow(200.0, f);
        const QString prefix = f < 0 ? QStringLiteral("LP ") : QStringLiteral("HP ");
        if (hz >= 10000.0)
            return prefix + zdpui::fixedText(hz / 1000.0, 0) + QStringLiteral("k");
        if (hz >= 1000.0)
            return prefix + zdpui::fixedText(hz / 1000.0, 1) + QStringLiteral("k");
        return prefix + QString::number(int(roundHalfAway(hz)));
    }
    default:
        return zdpui::fixedText(double(v), 2);
    }
}

QSize DrumMachineEditor::sizeHint() const
{
    // The hint grows with the layout but does not fall below 1000 by 620.
    const QSize s = layout() != nullptr ? layout()->sizeHint() : QSize(1000, 620);
    return s.expandedTo(QSize(1000, 620));
}

void DrumMachineEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    // Fills the whole widget, as the opaque attribute set in the constructor requires.
    p.fillRect(rect(), drumui::kBg);
    const int band = header != nullptr ? header->height() : 64;
    p.fillRect(QRect(0, 0, width(), band), drumui::kHeaderBg);
    p.setPen(QPen(drumui::kLine2, 1.0));
    // The half pixel puts a one-pixel line squarely on a pixel row: with a band of 64 it covers
    // row 63, the header's last.
    p.drawLine(QPointF(0, band - 0.5), QPointF(width(), band - 0.5));
    if (leftPanel != nullptr) {
        // right() is the panel's last column, so adding 1 and a half draws in the first column
        // beside it: 440.5 for a panel 440 wide at the left edge.
        const double x = leftPanel->geometry().right() + 1 + 0.5;
        p.drawLine(QPointF(x, band), QPointF(x, height()));
    }
}

void DrumMachineEditor::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Applied again on showing, as the call in the constructor came before the editor was on
    // screen.
    zdpui::applyFrameInterval(timer, this);
}

void DrumMachineEditor::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The host can change its style or palette while the editor is open, so the isolation is
    // applied again and the window repainted.
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) {
        zdpui::isolateFromHostStyle(this);
        update();
    }
}

} // namespace drummachine
