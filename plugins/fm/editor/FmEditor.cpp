/*
 * Builds the editor window and keeps its views, the plug-in's edit buffer and the host in step. A
 * patch edit from a view first follows any outside change, then writes the edit buffer, publishes
 * it and pushes it back to the views. In the other direction a timer polls the plug-in for outside
 * patch changes, knob values and held keys. The plug-in pointer becomes null once the two are
 * detached, so handlers test it before use, and publishEdit relies on its callers for that.
 */
#include "FmEditor.h"

#include "CreditsOverlay.h"
#include "FmFieldWidgets.h"
#include "FmLegibility.h"
#include "FmParams.h"
#include "FmPlugin.h"
#include "FmViews.h"
#include "FramePacing.h"
#include "ListBox.h"
#include "Logo.h"
#include "MachinedKnob.h"
#include "Material.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "Surface.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondrelfm {
namespace {

// Between the columns of the body.
constexpr int kBodySpacing = 16;

} // namespace

FmEditor::FmEditor(FmPlugin* owner, QWidget* parent) : QWidget(parent), plugin(owner)
{
    setObjectName(QStringLiteral("FmRoot"));
    // The views must exist before the first refresh, which writes to the list, the readout and the
    // patch views without testing them.
    buildUi();
    refreshFromPlugin();
    timer = new QTimer(this);
    timer->setTimerType(Qt::CoarseTimer);
    connect(timer, &QTimer::timeout, this, [this] { pollHeldNotes(); });
    zdpui::applyFrameInterval(timer, this);
}

FmEditor::~FmEditor()
{
    if (plugin)
        plugin->forgetEditor(this);
}

void FmEditor::detachFromPlugin()
{
    // The handlers and the destructor then find null, so a window that outlives the plug-in does
    // not reach into it. Stopping the timer ends the polls.
    plugin = nullptr;
    if (timer)
        timer->stop();
}

void FmEditor::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    logo = new zdpui::Logo(QStringLiteral(":/resources/ondrel-fm-lockup.svg"), this);
    logo->setLogoHeight(26);
    logo->setTintMode(2);
    header->addWidget(logo, 0, Qt::AlignVCenter);
    header->addStretch(1);
    readout = new zdpui::Readout(kAccent, this);
    readout->setCaption(QStringLiteral("Voice"));
    header->addWidget(readout, 0, Qt::AlignVCenter);
    header->addSpacing(16);
    modeControl = new zdpui::SegmentedControl(kAccent, this);
    modeControl->addItem(QStringLiteral("Play"), 0);
    modeControl->addItem(QStringLiteral("Edit"), 1);
    modeControl->onChange = [this](int v) { setEditMode(v == 1); };
    header->addWidget(modeControl, 0, Qt::AlignVCenter);
    root->addLayout(header);
    zdpui::attachCredits(this, zdpui::creditsForUid(QStringLiteral("ondrel.fm"), QStringLiteral("Ondrel FM")), kAccent,
                         logo);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(kBodySpacing);

    presetsPanel = new zdpui::SectionPanel(QStringLiteral("Presets"), this, Qt::Vertical);
    presetList = new zdpui::ListBox(kAccent, presetsPanel);
    presetList->setShowNumbers(true);
    const FactoryPatch* rows = factoryPatches();
    // The default first, then the others in program order.
    presetList->addItem(QString::fromUtf8(rows[kDefaultProgram].name), kDefaultProgram, QColor());
    // Program p sits in row p + 1, so the item's data, not its row, names the program. The loop
    // stops below the default, which therefore has to be the highest program number for the list
    // to be complete.
    for (int p = 0; p < kDefaultProgram; ++p)
        presetList->addItem(QString::fromUtf8(rows[p].name), p, QColor());
    presetList->onSelect = [this](int row) {
        if (row >= 0 && row < presetList->items.size())
            selectProgram(presetList->items[row].data.toInt());
    };
    // The list is the Program parameter's control.
    zdpui::tagAutomatable(presetList, paramTable().table[kProgram]);
    presetsPanel->inner->addWidget(presetList, 1);
    body->addWidget(presetsPanel);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    algorithmPanel = new zdpui::SectionPanel(QStringLiteral("Algorithm"), this, Qt::Vertical);
    algorithmView = new FmAlgorithmView(kAccent, algorithmPanel);
    algorithmView->onSelect = [this](int op) { selectOperator(op); };
    algorithmPanel->inner->addWidget(algorithmView, 1);
    globalGrid = new FmCellGrid(kAccent, algorithmPanel);
    globalGrid->setColumns(7);
    // This grid's field is an index into the whole patch, not one within an operator block, so the
    // block argument is left out.
    globalGrid->onEdit = [this](int, int field, int value) { editGlobalByte(field, value); };
    algorithmPanel->inner->addWidget(globalGrid);
    column->addWidget(algorithmPanel, 1);
    playerPanel = new zdpui::SectionPanel(QStringLiteral("Player"), this, Qt::Horizontal);
    for (uint32_t id = kVolume; id <= kPortaTime; ++id)
        addKnob(playerPanel, playerPanel->inner, id);
    playerPanel->inner->addStretch(1);
    column->addWidget(playerPanel);
    body->addLayout(column, 1);

    operatorsPanel = new zdpui::SectionPanel(QStringLiteral("Operators"), this, Qt::Vertical);
    facetControl = new zdpui::SegmentedControl(kAccent, operatorsPanel);
    const char* facets[] = {"Freq", "Env", "Level", "Scaling", "Mod", "OP"};
    for (int f = 0; f < 6; ++f)
        facetControl->addItem(QString::fromUtf8(facets[f]), f);
    facetControl->setCurrentIndex(1);
    // The index is cast to Facet, so the labels must stand in that enum's order. Index 5 opens the
    // operator grid in place of the matrix.
    facetControl->onChange = [this](int f) { setInspecting(f == 5, Facet(f)); };
    operatorsPanel->inner->addWidget(facetControl);
    operatorMatrix = new FmOperatorMatrix(kAccent, operatorsPanel);
    operatorMatrix->setFacet(Facet::Env);
    operatorMatrix->onEdit = [this](int block, OpField field, int value) { editPatchByte(block, field, value); };
    operatorMatrix->onSelect = [this](int op) { selectOperator(op); };
    operatorsPanel->inner->addWidget(operatorMatrix);
    operatorGrid = new FmCellGrid(kAccent, operatorsPanel);
    operatorGrid->setColumns(7);
    operatorGrid->hide();
    // A negative block is dropped here, since editPatchByte would publish the unchanged buffer.
    operatorGrid->onEdit = [this](int block, int field, int value) {
        if (block >= 0)
            editPatchByte(block, field, value);
    };
    operatorsPanel->inner->addWidget(operatorGrid);
    envelopeView = new FmEnvelopeView(kAccent, operatorsPanel);
    if (plugin)
        envelopeView->setSampleRate(plugin->sampleRate());
    operatorsPanel->inner->addWidget(envelopeView, 1);
    body->addWidget(operatorsPanel, 1);
    root->addLayout(body, 1);

    keyboard = new FmKeybedView(kAccent, this);
    // To pushEditorNote 0 means a release, so the softest press is raised to 1; a velocity of 0.5
    // becomes 64.
    keyboard->onNoteOn = [this](int key, float velocity) {
        if (plugin && key >= 0 && key <= 127)
            plugin->pushEditorNote(key, std::clamp(int(velocity * 127.0f + 0.5f), 1, 127));
    };
    keyboard->onNoteOff = [this](int key) {
        if (plugin && key >= 0 && key <= 127)
            plugin->pushEditorNote(key, 0);
    };
    root->addWidget(keyboard);

    // Comes after all panels are built, because it shows and hides them.
    setEditMode(false);
    zdpui::isolateFromHostStyle(this);
    keepTextLegible(this);
}

// The host keeps the window it opened at the minimum it read then, whichever
// view the user turns to later: the Edit view's width, the algorithm column
// beside the operators, holds for both.
QSize FmEditor::minimumSizeHint() const
{
    const QSize own = QWidget::minimumSizeHint();
    const QMargins m = layout()->contentsMargins();
    // The layout's own hint leaves out hidden widgets, so the Edit width is added up by hand:
    // panels of 300 and 400 give 14 + 300 + 16 + 400 + 14 = 744.
    const int edit = m.left() + algorithmPanel->minimumSizeHint().width() + kBodySpacing +
                     operatorsPanel->minimumSizeHint().width() + m.right();
    return {std::max(own.width(), edit), own.height()};
}

void FmEditor::addKnob(QWidget* parent, QBoxLayout* layout, uint32_t id)
{
    auto* knob = new zdpui::MachinedKnob(paramTable().table[id], kAccent, parent);
    knob->setDiameter(50);
    knob->setHeightHint(104);
    knob->onChange = [this](uint32_t knobId, float value) { pushParam(knobId, value); };
    knobs.append(knob);
    layout->addWidget(knob, 0, Qt::AlignTop);
}

void FmEditor::setEditMode(bool edit)
{
    editMode = edit;
    // Presets and player give way to the operators and the global grid, while the algorithm view
    // and the keyboard stay in both modes.
    presetsPanel->setVisible(!edit);
    playerPanel->setVisible(!edit);
    operatorsPanel->setVisible(edit);
    globalGrid->setVisible(edit);
    if (modeControl->items.size() > int(edit))
        modeControl->setCurrentIndex(int(edit));
}

void FmEditor::setInspecting(bool flag, Facet facet)
{
    inspecting = flag;
    facetControl->setCurrentIndex(flag ? int(Facet::Operator) : int(facet));
    operatorMatrix->setVisible(!flag);
    if (!flag)
        operatorMatrix->setFacet(facet);
    operatorGrid->setVisible(flag);
    const int op = algorithmView->selectedOp();
    // Slots run against operator numbers: operator 6 is slot 0 and operator 1 is slot 5. With no
    // operator selected the grid keeps its slot.
    if (flag && op > 0)
        operatorGrid->setSlot(6 - op);
}

void FmEditor::selectOperator(int op)
{
    algorithmView->setSelectedOp(op);
    operatorMatrix->setSelectedOp(op);
    envelopeView->setSelectedOp(op);
    keyboard->setScalingOp(op);
    if (op > 0)
        operatorGrid->setSlot(6 - op);
}

void FmEditor::setReadoutProgram(int program)
{
    if (program >= 0 && program < kFactoryCount)
        readout->setText(QString::fromUtf8(factoryPatches()[program].name));
}

void FmEditor::pushPatch(const uint8_t* patch, bool toGlobalGrid)
{
    algorithmView->setPatch(patch);
    keyboard->setPatch(patch);
    operatorMatrix->setPatch(patch);
    envelopeView->setPatch(patch);
    // Left out after an edit that came from this same grid.
    if (toGlobalGrid)
        globalGrid->setPatch(patch);
    operatorGrid->setPatch(patch);
}

void FmEditor::publishEdit()
{
    // The plug-in must not be null here. The host is told about Program even after a byte edit
    // that leaves its value alone.
    plugin->publishEditBuffer();
    plugin->reportParameter(kProgram);
}

void FmEditor::selectProgram(int program)
{
    if (program < 0 || program >= kFactoryCount)
        return;
    if (plugin) {
        followOutsideChanges();
        // Not setParameter: the patch travels through the edit buffer, so no program request is
        // made and the outside count stays still, which keeps the next poll from reloading.
        plugin->storeProgramValue(float(program));
        std::memcpy(plugin->editBuffer, factoryPatches()[program].bytes, kPatchSize);
        publishEdit();
        // The snapshot follows only after the next block: show the edit buffer.
        pushPatch(plugin->editBuffer, true);
    }
    setReadoutProgram(program);
}

void FmEditor::editPatchByte(int block, int field, int value)
{
    if (!plugin)
        return;
    // Without this an outside program change that no poll has seen yet would be lost: the edit
    // would be written into the older buffer and published over the new patch.
    followOutsideChanges();
    // Each operator block has 21 bytes: block 2, field 3 is byte 45, and block 5, field 20 is byte
    // 125, the last of the operators.
    if (block >= 0 && block <= 5 && field >= 0 && field < 21)
        plugin->editBuffer[21 * block + field] = uint8_t(std::clamp(value, 0, 99));
    publishEdit();
    pushPatch(plugin->editBuffer, true);
}

void FmEditor::editGlobalByte(int index, int value)
{
    if (!plugin)
        return;
    followOutsideChanges();
    if (index >= 0 && index < kPatchSize) {
        // Limits the value only to what a byte holds; publishPending then runs clampPatch on its
        // own copy, not on this buffer.
        plugin->editBuffer[index] = uint8_t(std::clamp(value, 0, 255));
        publishEdit();
    }
    pushPatch(plugin->editBuffer, false);
}

void FmEditor::pushParam(uint32_t id, float value)
{
    if (!plugin)
        return;
    if (id != kProgram) {
        plugin->setParameter(id, value);
        plugin->reportParameter(id);
        return;
    }
    // Clamped first, because the rounded value indexes the factory table: 3.6 picks program 4.
    const float program = std::clamp(value, 0.0f, float(kFactoryCount - 1));
    followOutsideChanges();
    plugin->storeProgramValue(program);
    std::memcpy(plugin->editBuffer, factoryPatches()[int(program + 0.5f)].bytes, kPatchSize);
    publishEdit();
    pushPatch(plugin->editBuffer, true);
}

void FmEditor::syncPatchViews()
{
    // Shows what the audio side last published and leaves the edit buffer alone. If no whole copy
    // came, the views stay as they were.
    uint8_t snapshot[kPatchSize];
    if (plugin && plugin->readPatchSnapshot(snapshot))
        pushPatch(snapshot, true);
}

void FmEditor::refreshFromPlugin()
{
    if (!plugin)
        return;
    // Read before the values: a change that arrives during the refresh then leaves the counts
    // unequal, and the next poll refreshes again.
    seenOutsideChanges_ = plugin->outsideChanges();
    for (zdpui::MachinedKnob* knob : knobs) {
        const float v = std::clamp(plugin->getParameter(knob->info.id), knob->info.minValue, knob->info.maxValue);
        if (std::fabs(v - knob->value) >= 1e-7f) {
            knob->setValue(v);
            knob->update();
        }
    }
    const int program = int(std::lround(plugin->getParameter(kProgram)));
    if (program >= 0 && program < kFactoryCount) {
        for (int row = 0; row < presetList->items.size(); ++row)
            if (presetList->items[row].data.toInt() == program) {
                if (presetList->currentIndex != row)
                    presetList->setCurrentIndex(row);
                break;
            }
        setReadoutProgram(program);
    }
    // The newest patch, also one the audio thread has not taken yet.
    plugin->requestedPatch(plugin->editBuffer);
    pushPatch(plugin->editBuffer, true);
    // 0 means nothing is selected yet, so the first refresh picks operator 1, whose grid slot is 6
    // - 1 = 5. Later refreshes keep the user's choice.
    if (algorithmView->selectedOp() == 0) {
        algorithmView->setSelectedOp(1);
        operatorMatrix->setSelectedOp(1);
        envelopeView->setSelectedOp(1);
        keyboard->setScalingOp(1);
        operatorGrid->setSlot(5);
    }
}

void FmEditor::followOutsideChanges()
{
    // Tests for inequality, so a wrapped count still shows a change, and several changes between
    // two polls cost one refresh.
    if (plugin && plugin->outsideChanges() != seenOutsideChanges_)
        refreshFromPlugin();
}

void FmEditor::pollHeldNotes()
{
    if (!plugin)
        return;
    followOutsideChanges();
    // Host automation moves the knobs.
    for (zdpui::MachinedKnob* knob : knobs) {
        // A knob being dragged is left alone, or the polled value would pull it away from the
        // pointer.
        if (knob->dragging)
            continue;
        const float v = std::clamp(plugin->getParameter(knob->info.id), knob->info.minValue, knob->info.maxValue);
        if (std::fabs(v - knob->value) >= 1e-7f) {
            knob->setValue(v);
            knob->update();
        }
    }
    // These are keys as played, before Transpose, so the lit keys match the ones pressed.
    // Unchanged masks return early and leave the keyboard untouched.
    const uint64_t held[2] = {plugin->heldKeys(0), plugin->heldKeys(1)};
    if (held[0] == lastHeld[0] && held[1] == lastHeld[1])
        return;
    lastHeld[0] = held[0];
    lastHeld[1] = held[1];
    keyboard->setLitNotes(held[0], held[1]);
}

void FmEditor::changeEvent(QEvent* event)
{
    const QEvent::Type t = event->type();
    const bool paletteChange = t == QEvent::ApplicationPaletteChange || t == QEvent::PaletteChange;
    if (paletteChange || t == QEvent::StyleChange)
        zdpui::isolateFromHostStyle(this);
    // A new parent may bring a light palette.
    if (paletteChange || t == QEvent::ParentChange)
        keepTextLegible(this);
    QWidget::changeEvent(event);
}

// The list scrolls its selection into view only once the layout has given
// it a height.
void FmEditor::showEvent(QShowEvent* event)
{
    presetList->ensureVisible(presetList->currentIndex);
    QWidget::showEvent(event);
}

void FmEditor::resizeEvent(QResizeEvent* event)
{
    // A lower list can push the selected row out of view, so it is brought back on each resize.
    presetList->ensureVisible(presetList->currentIndex);
    QWidget::resizeEvent(event);
}

void FmEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    // The colour is worked out from the palette at each paint, so there is no stored copy to renew
    // when the palette changes.
    zdpui::ditherFill(&p, QRectF(rect()), zdpui::materialFrom(palette(), kAccent).base, true);
}

} // namespace ondrelfm
