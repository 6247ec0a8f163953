/*
 * Lays out the reverb's controls and carries values between them and the plug-in. User actions go
 * out through pushParam or loadChosen, and refreshControls and updateDependents read the stored
 * values back. The response picture takes a separate path: onTick polls a counter and copies the
 * picture only when the counter has moved. The plug-in can go away while the editor lives, so the
 * handlers that use it ask plugin() again and stop on null.
 */
#include "ConvolutionEditor.h"

#include "Button.h"
#include "ConvolutionPlugin.h"
#include "Dropdown.h"
#include "IrCanvas.h"
#include "ParamBinding.h"
#include "SectionPanel.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <string>

namespace zdcv {

namespace {

constexpr zdpui::FrameEditor::Look kLook{"ConvolutionRoot",
                                         ":/resources/ondrel-convolution-lockup.svg",
                                         "ondrel.convolution",
                                         "Ondrel Convolution",
                                         kAccent,
                                         170};
constexpr const char* kLastFolderKey = "OndrelConvolution/lastFolder";
constexpr int kSideWidth = 132;

// The row belongs to the layout it is added to, so callers fill it but must not delete it.
QHBoxLayout* knobRow(QBoxLayout* into)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    into->addLayout(row);
    return row;
}

} // namespace

QString formatCut(uint32_t id, float hz)
{
    // These limits equal the ones given to the two GlidingCut members in ConvolutionDsp.h; change
    // them together, or the text and the bypass will disagree.
    if ((id == kLowCut && hz <= 21.0f) || (id == kHighCut && hz >= 19900.0f))
        return QStringLiteral("Off");
    // 1500 Hz is passed on as 1.5 with 2, 12500 Hz as 12.5 with 1.
    if (hz >= 1000.0f)
        return QStringLiteral("%1 kHz").arg(zdpui::fixedText(hz / 1000.0f, hz >= 10000.0f ? 1 : 2));
    return QStringLiteral("%1 Hz").arg(zdpui::fixedText(hz, 0));
}

ConvolutionEditor::ConvolutionEditor(ConvolutionPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    // Called from this body because virtual calls made during the base constructor would not yet
    // reach the overrides in this class.
    start();
}

ConvolutionPlugin* ConvolutionEditor::plugin() const
{
    // The cast holds because the constructor accepts only a ConvolutionPlugin. A null link stays
    // null, which callers have to check.
    return static_cast<ConvolutionPlugin*>(link());
}

QSize ConvolutionEditor::sizeHint() const
{
    const QSize laid = layout() ? layout()->sizeHint() : QSize();
    // Takes the larger value in each dimension; without a layout the invalid QSize gives way to
    // 860 x 524.
    return laid.expandedTo(QSize(860, 524));
}

void ConvolutionEditor::buildBody(QVBoxLayout* root)
{
    canvas_ = new IrCanvas(kAccent, this);
    canvas_->onPreDelayChanged = [this](float ms) {
        if (!plugin())
            return;
        pushParam(kPreDelay, ms);
        refreshFromPlugin();
    };
    root->addWidget(canvas_, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    root->addLayout(row);

    // addPanel points this at the panel it has just made, so the lines after each call must finish
    // with it before the next call.
    QWidget* panel = nullptr;
    QBoxLayout* space = addPanel(row, QStringLiteral("Space"), 1, panel);
    auto* side = new QVBoxLayout;
    side->setSpacing(5);
    spaceBox_ = new zdpui::Dropdown(kAccent, panel);
    spaceBox_->setObjectName(QStringLiteral("spaceSelector"));
    zdpui::tagAutomatable(spaceBox_, paramTable()[kSpace]);
    spaceBox_->setFixedWidth(kSideWidth);
    spaceBox_->onSelect = [this](int i) {
        if (!plugin() || i < 0 || i >= spaceBox_->items.size())
            return;
        const int chosen = spaceBox_->items[i].data.toInt();
        // With no file held, picking the last entry pushes nothing itself: Space changes only once
        // loadChosen succeeds, and a cancelled dialog leaves it alone. The editor may be gone when
        // chooseFile returns, so only the return may follow.
        if (chosen == kUserSpace && !plugin()->engine().hasUserIr()) {
            chooseFile();
            return;
        }
        pushParam(kSpace, static_cast<float>(chosen));
    };
    load_ = new zdpui::Button(QStringLiteral("Load IR..."), kAccent, panel);
    load_->setFixedWidth(kSideWidth);
    load_->onClick = [this] { chooseFile(); };
    reverse_ = new zdpui::Button(QStringLiteral("Reverse"), kAccent, panel);
    reverse_->setCheckable(true);
    zdpui::tagAutomatable(reverse_, paramTable()[kReverse]);
    reverse_->setFixedWidth(kSideWidth);
    reverse_->onToggle = [this](bool on) { pushParam(kReverse, on ? 1.0f : 0.0f); };
    side->addWidget(spaceBox_);
    side->addWidget(load_);
    side->addWidget(reverse_);
    side->addStretch(1);
    space->addLayout(side);
    space->addSpacing(10);
    space->addStretch(1);
    QHBoxLayout* shape = knobRow(space);
    addKnob(panel, shape, kSize, zdpui::Knob::Large);
    addKnob(panel, shape, kDecay, zdpui::Knob::Small);
    addKnob(panel, shape, kPreDelay, zdpui::Knob::Small);
    space->addStretch(1);

    QBoxLayout* tone = addPanel(row, QStringLiteral("Tone"), 0, panel);
    panel->setFixedWidth(232);
    QHBoxLayout* toneKnobs = knobRow(tone);
    addKnob(panel, toneKnobs, kLowCut, zdpui::Knob::Small);
    addKnob(panel, toneKnobs, kHighCut, zdpui::Knob::Small);
    addKnob(panel, toneKnobs, kWidth, zdpui::Knob::Small);
    tone->addStretch(1);

    QBoxLayout* output = addPanel(row, QStringLiteral("Output"), 0, panel);
    panel->setSizePolicy(QSizePolicy::Fixed, panel->sizePolicy().verticalPolicy());
    QHBoxLayout* outKnobs = knobRow(output);
    addKnob(panel, outKnobs, kMix, zdpui::Knob::Large);
    addKnob(panel, outKnobs, kOutput, zdpui::Knob::Small);
    output->addStretch(1);
    // 150 px, or what the two knobs need where the host's font widens their
    // value text.
    panel->setMinimumWidth(std::max(150, panel->sizeHint().width()));
}

void ConvolutionEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    if (id == kLowCut || id == kHighCut) {
        knob.setLogarithmic(true);
        // The id is captured by value because the knob keeps this function after configureKnob has
        // returned.
        knob.textFn = [id](float hz) { return formatCut(id, hz); };
    } else if (id == kPreDelay) {
        knob.textFn = [](float ms) { return QStringLiteral("%1 ms").arg(zdpui::fixedText(ms, 0)); };
    }
}

QString ConvolutionEditor::fileBaseName() const
{
    const ConvolutionPlugin* p = plugin();
    // Only the last suffix is dropped, so "hall.v2.wav" shows as "hall.v2".
    return p ? QFileInfo(QString::fromUtf8(p->irPath())).completeBaseName() : QString();
}

void ConvolutionEditor::rebuildSpaceList()
{
    // Entries go in by space number with kUserSpace last, so that a row's index equals its space;
    // refreshControls relies on this when it passes Space to setCurrentIndex.
    spaceBox_->items.clear();
    spaceBox_->setCurrentIndex(-1);
    for (int s = 0; s < kSpaceCount; ++s)
        spaceBox_->addItem(QString::fromLatin1(kSpaceNames[s]), s);
    const bool held = plugin() && plugin()->engine().hasUserIr();
    spaceBox_->addItem(held ? fileBaseName() : QStringLiteral("File..."), kUserSpace);
}

QString ConvolutionEditor::spaceName() const
{
    const ConvolutionPlugin* p = plugin();
    if (!p)
        return {};
    const long space = std::lround(p->getParameter(kSpace));
    if (space < kUserSpace)
        return QString::fromLatin1(kSpaceNames[std::max(0L, space)]);
    // Index 5 must match the space that ConvolutionDsp::buildLocked falls back to when no file is
    // held.
    return p->engine().hasUserIr() ? fileBaseName() : QString::fromLatin1(kSpaceNames[5]);
}

void ConvolutionEditor::refreshControls()
{
    ConvolutionPlugin* p = plugin();
    if (!p)
        return;
    // Rebuilt on each refresh because the last entry's text depends on whether a file is held, and
    // on which one.
    rebuildSpaceList();
    const long space = std::clamp(std::lround(p->getParameter(kSpace)), 0L, static_cast<long>(kUserSpace));
    spaceBox_->setCurrentIndex(static_cast<int>(space));
    spaceBox_->update();
    reverse_->setChecked(p->getParameter(kReverse) > 0.5f);
    if (p->irMissing())
        canvas_->setMissingNote(
            QStringLiteral("Impulse file not found: %1").arg(QFileInfo(QString::fromUtf8(p->irPath())).fileName()));
}

void ConvolutionEditor::updateDependents()
{
    if (ConvolutionPlugin* p = plugin())
        canvas_->setPreDelayMs(p->getParameter(kPreDelay));
}

void ConvolutionEditor::onTick()
{
    ConvolutionPlugin* p = plugin();
    if (!p || !canvas_)
        return;
    // Read before the picture. If a build ends between the two calls, the newer picture is shown
    // under the older number and the next tick fetches it again; in the opposite order an old
    // picture could stay under the new number.
    const int32_t generation = p->engine().pictureGeneration();
    if (hasShown_ && generation == shownGeneration_)
        return;
    const IrPicture picture = p->engine().picture();
    // Nothing built yet: asked again on the next tick.
    if (picture.cells.empty())
        return;
    shownGeneration_ = generation;
    hasShown_ = true;
    canvas_->setPicture(picture, spaceName());
}

void ConvolutionEditor::chooseFile()
{
    if (!plugin())
        return;
    // The dialog runs a nested event loop in which the host may close the
    // editor or destroy the plug-in: afterwards nothing is touched unless the
    // editor is alive and still attached.
    const QPointer<ConvolutionEditor> alive(this);
    QSettings settings;
    const QPointer<QFileDialog> dialog = new QFileDialog(
        this, QStringLiteral("Load Impulse Response"), settings.value(kLastFolderKey).toString(),
        QStringLiteral("Audio files (*.wav *.aif *.aiff *.flac *.mp3 *.m4a *.wv *.ogg);;All files (*)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    const bool chosen = dialog->exec() == QDialog::Accepted;
    // The dialog is a child of the editor and is destroyed with it, so both pointers are tested
    // before either is used.
    if (!alive || !dialog)
        return;
    // Copied out before the dialog is deleted.
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    if (!plugin())
        return;
    if (chosen && !files.isEmpty())
        loadChosen(files.front());
    // Also reached after a cancel, where it puts the menu back on the stored space.
    refreshFromPlugin();
}

void ConvolutionEditor::loadChosen(const QString& path)
{
    ConvolutionPlugin* p = plugin();
    if (!p)
        return;
    // The folder is remembered even if the load then fails, so the next dialog opens there.
    QSettings().setValue(kLastFolderKey, QFileInfo(path).absolutePath());
    std::string error;
    if (p->loadIrFile(path.toUtf8().toStdString(), &error)) {
        // The owner selected Space 8 itself; the host hears it from here.
        pushParam(kSpace, static_cast<float>(kUserSpace));
        canvas_->setMissingNote(QString());
    } else {
        // Both texts go into one arg call, so a file name that itself contains "%2" is not taken
        // for a placeholder.
        canvas_->setMissingNote(
            QStringLiteral("Could not load %1: %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(error)));
    }
    refreshFromPlugin();
}

} // namespace zdcv
