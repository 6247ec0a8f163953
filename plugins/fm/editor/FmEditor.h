// The FM synthesizer's editor: Play shows the factory programs and six
// performance knobs, Edit the operator matrix, the operator and global cell
// grids and the envelopes; the algorithm graph, the program readout and a
// playable keyboard stay on screen. Edits go into the plug-in's edit buffer
// and are published for the audio thread, heard from the next note on.
// Everything here runs on the UI thread.
#pragma once

#include "FmEngine.h"
#include "FmFields.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QTimer;

namespace zdpui {
class ListBox;
class Logo;
class MachinedKnob;
class Readout;
class SectionPanel;
class SegmentedControl;
} // namespace zdpui

namespace ondrelfm {

class FmPlugin;
class FmAlgorithmView;
class FmCellGrid;
class FmEnvelopeView;
class FmKeybedView;
class FmOperatorMatrix;

inline const QColor kAccent{40, 195, 138};

class FmEditor : public QWidget {
    Q_OBJECT

public:
    FmEditor(FmPlugin* plugin, QWidget* parent);
    ~FmEditor() override;

    void detachFromPlugin();
    // Knobs, program list, readout and views from the plug-in, the edit
    // buffer from its newest patch.
    void refreshFromPlugin();
    // Timer tick: host automation onto the knobs, a program change or state
    // load from outside into the edit buffer and views, held keys onto the
    // keyboard.
    void pollHeldNotes();
    void setEditMode(bool edit);
    void pushParam(uint32_t id, float value);
    void syncPatchViews();
    void selectProgram(int program);
    void setInspecting(bool inspecting, Facet facet);
    void selectOperator(int op);
    void editGlobalByte(int index, int value);
    void editPatchByte(int block, int field, int value);

    QSize sizeHint() const override { return {990, 600}; }
    QSize minimumSizeHint() const override;

    FmPlugin* plugin = nullptr;
    zdpui::Logo* logo = nullptr;
    zdpui::Readout* readout = nullptr;
    zdpui::ListBox* presetList = nullptr;
    FmAlgorithmView* algorithmView = nullptr;
    FmKeybedView* keyboard = nullptr;
    FmOperatorMatrix* operatorMatrix = nullptr;
    FmEnvelopeView* envelopeView = nullptr;
    FmCellGrid* globalGrid = nullptr;
    FmCellGrid* operatorGrid = nullptr;
    bool inspecting = false;
    zdpui::SegmentedControl* facetControl = nullptr;
    zdpui::SegmentedControl* modeControl = nullptr;
    zdpui::SectionPanel* presetsPanel = nullptr;
    zdpui::SectionPanel* algorithmPanel = nullptr;
    zdpui::SectionPanel* playerPanel = nullptr;
    zdpui::SectionPanel* operatorsPanel = nullptr;
    bool editMode = false;
    QList<zdpui::MachinedKnob*> knobs;
    QTimer* timer = nullptr;
    uint64_t lastHeld[2] = {};

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    void addKnob(QWidget* parent, QBoxLayout* layout, uint32_t id);
    void setReadoutProgram(int program);
    // The edit buffer and views follow a patch change made from outside the
    // editor (host program change, state load) before the next byte edit.
    void followOutsideChanges();
    void publishEdit();
    void pushPatch(const uint8_t* patch, bool toGlobalGrid);

    uint32_t seenOutsideChanges_ = 0;
};

} // namespace ondrelfm
