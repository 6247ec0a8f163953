// The editor skeleton of the filter, phaser, flanger and chorus: a header row
// with the effect's lockup (a click shows the credits) and the preset
// drop-down, then the effect's own body (its canvas and rows of panels), a
// knob list bound to the parameter table, one push path for every edit and
// a timer paced by the host's frame pulse.
//
// An effect's editor derives from it, passes its Look and its plug-in (as
// the frame's FrameLink), builds its body and calls start() last:
//
//   FilterEditor::FilterEditor(FilterPlugin* plugin, QWidget* parent)
//       : FrameEditor(plugin, kLook, parent), plugin_(plugin) { start(); }
//   void FilterEditor::buildBody(QVBoxLayout* root)     // canvas, then rows
//   {
//       root->addWidget(canvas_, 1);
//       addKnob(panel, row, kCutoff, zdpui::Knob::Large);
//   }
//   void FilterEditor::configureKnob(Knob& k, uint32_t id) // log travel, texts
//   void FilterEditor::refreshControls()   // selectors and toggles, no callbacks
//   void FilterEditor::updateDependents()  // enabled states, readouts, canvas
//   void FilterEditor::onTick()            // live values into the views
//
// Every control callback goes through pushParam, which does nothing once the
// editor is detached. The paced timer also follows host automation: a value
// the host moved since the editor last looked refreshes every control (no
// report goes back to the host) before the effect's onTick. A detached editor
// (plug-in destroyed or editor closed) stops its timer and forgets the
// plug-in; the effect reaches its plug-in only through link()/attached(), so
// nothing dangles.
#pragma once

#include "EffectEditor.h"
#include "EffectFrame.h"
#include "Knob.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace zdpui {

class Dropdown;
class Logo;

class FrameEditor : public QWidget, public ondrel::zdp::EffectEditor {
public:
    // What differs between the effects' editors around their bodies.
    struct Look {
        const char* objectName;  // "FilterRoot"
        const char* lockup;      // the lockup's SVG resource
        const char* pluginId;    // for the credits card
        const char* displayName; // its title
        QColor accent;
        int presetWidth; // px
    };

    FrameEditor(ondrel::zdp::FrameLink* plugin, const Look& look, QWidget* parent);
    ~FrameEditor() override;

    QWidget* widget() override { return this; }
    // Shows the matching preset (or "Custom"), sets every knob, selector and
    // toggle from the plug-in without calling any callback, then the
    // dependent updates. Nothing when detached.
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    // The single path of every edit: the plug-in's editor-side setter (the
    // host hears the stored value), the dependent updates and the preset
    // display. Nothing when detached.
    void pushParam(uint32_t id, float value);
    // Every id the row sets, in id order, through pushParam, then a refresh.
    // An index outside the table is ignored.
    void applyPreset(int index);
    // The effect's share of the timer's tick, after any refresh for host
    // automation: it copies live values into its views.
    virtual void onTick() {}

    bool attached() const { return link_ != nullptr; }
    const Look& look() const { return look_; }
    Dropdown* presetDropdown() const { return presets_; }
    Logo* logo() const { return logo_; }
    const QList<Knob*>& knobs() const { return knobs_; }
    QTimer* timer() const { return timer_; }

protected:
    // Builds the header row and the body, refreshes from the plug-in and
    // starts the paced timer. Called once, at the end of the effect's
    // constructor, when its virtual hooks are in place.
    void start();

    // Controls of the effect's own right of the preset drop-down.
    virtual void addHeaderControls(QHBoxLayout* /*header*/) {}
    virtual void buildBody(QVBoxLayout* root) = 0;
    virtual void configureKnob(Knob& /*knob*/, uint32_t /*id*/) {}
    virtual void refreshControls() {}
    virtual void updateDependents() {}

    // A knob for row id of the plug-in's table in the accent colour, wired to
    // pushParam, configured by the effect, listed, and added to layout
    // vertically centred. Null for an id outside the table.
    Knob* addKnob(QWidget* parent, QBoxLayout* layout, uint32_t id, Knob::Role role);

    // A titled panel added to `row` with `stretch`, answered in `panel`; its
    // controls, added to the layout it answers, sit between two stretches
    // once the caller ends them with addStretch(1).
    QBoxLayout* addPanel(QBoxLayout* row, const QString& title, int stretch, QWidget*& panel);

    ondrel::zdp::FrameLink* link() const { return link_; }

    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildUi();
    void showMatchingPreset();
    // On each tick of a shown, attached editor: refreshFromPlugin when a
    // value differs from what the controls last took from the plug-in.
    void followPlugin();

    ondrel::zdp::FrameLink* link_;
    const ondrel::zdp::ZdpParamInfo* table_;
    int paramCount_;
    Look look_;
    Logo* logo_ = nullptr;
    Dropdown* presets_ = nullptr;
    QTimer* timer_ = nullptr;
    QList<Knob*> knobs_;
    // The plug-in's values as the controls last showed them, bit for bit.
    std::vector<uint32_t> shown_;
};

} // namespace zdpui
