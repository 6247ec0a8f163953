// The drum machine's widgets and editor under the offscreen platform:
// gestures, pad velocities, drops, auditions, tags and the polled syncs.
#include "DrumMachineEditor.h"
#include "DrumRig.h"
#include "DrumTables.h"
#include "DrumWidgets.h"
#include "FileDialogAnswer.h"
#include "Gestures.h"
#include "LayoutSweep.h"
#include "MenuDestroy.h"

#include <QDropEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace drumeditor_test {
namespace {

using drummachine::DrumMachineEditor;
using drummachine::padParamId;
using drumtest::DrumRig;

// Value-initialised first, so a field not set here is zero. snprintf cuts the name to the array,
// and stepped is the one flag a test can choose.
ondrel::zdp::ZdpParamInfo record(uint32_t id, float min, float max, float def, bool stepped)
{
    ondrel::zdp::ZdpParamInfo info{};
    info.id = id;
    std::snprintf(info.name, sizeof info.name, "Test %u", id);
    info.minValue = min;
    info.maxValue = max;
    info.defaultValue = def;
    info.flags = stepped ? ondrel::zdp::kParamStepped : 0;
    return info;
}

// The knob moves by pixels times range over travel: 50 px up is 50 * 48 / 200 = 12, and 25 px down
// with Shift is 25 * 48 / 1000 = 1.2 below 0. Up is negative dy. The 100 px down case lands
// exactly on the lower end, -24.
TEST(DrumWidgets, KnobDragCovers200PixelsOrAThousandWithShift)
{
    struct Case {
        double dy;
        Qt::KeyboardModifiers mods;
        float expected;
    };
    // Range -24..24: 48 units over 200 px, or over 1000 px with Shift.
    for (const Case c : {Case{-50, Qt::NoModifier, 12.0f}, Case{-200, Qt::NoModifier, 24.0f},
                         Case{100, Qt::NoModifier, -24.0f}, Case{-500, Qt::ShiftModifier, 24.0f},
                         Case{-100, Qt::ShiftModifier, 4.8f}, Case{25, Qt::ShiftModifier, -1.2f}}) {
        // A new knob for each case, so every drag starts from the default 0 and the expected value
        // is the movement alone.
        drumui::Knob knob(nullptr);
        knob.resize(knob.sizeHint());
        knob.bind(record(3, -24, 24, 0, false), "Tune");
        int calls = 0;
        // Comparing v with knob.value demands that the knob stores the new value before it calls
        // out, so a listener may read either one.
        knob.onChange = [&](uint32_t id, float v) {
            EXPECT_EQ(id, 3u);
            EXPECT_EQ(v, knob.value);
            ++calls;
        };
        dragBy(knob, centre(knob), {c.dy}, c.mods);
        // The release must not report again: calls has to be 1 for the whole gesture, not one for
        // the move and one for letting go.
        mouse(knob, QEvent::MouseButtonRelease, centre(knob));
        EXPECT_NEAR(knob.value, c.expected, 1e-4f) << c.dy;
        EXPECT_EQ(calls, 1);
    }
}

TEST(DrumWidgets, KnobWheelDoubleClickAndSteps)
{
    drumui::Knob knob(nullptr);
    knob.resize(knob.sizeHint());
    knob.bind(record(9, 0, 4, 0, true), "Choke");
    // Qt counts 120 wheel units to a notch, so 60 is half of one and the event must come back
    // unaccepted with the value unmoved. The 240 below is two notches, hence two steps of the
    // stepped parameter.
    EXPECT_FALSE(wheel(knob, 60)) << "a part of a notch passes to the parent";
    EXPECT_EQ(knob.value, 0.0f);
    EXPECT_TRUE(wheel(knob, 240));
    EXPECT_EQ(knob.value, 2.0f);
    // An edit of a stepped parameter rounds to a whole step. 2.5 tells rounding halves up, which
    // gives 3, from rounding to even, which would give 2.
    knob.edit(2.5f);
    EXPECT_EQ(knob.value, 3.0f);
    // A double click returns to the record's default, here 0, from the 3 set above.
    doubleClick(knob, centre(knob));
    EXPECT_EQ(knob.value, 0.0f);

    // A knob that was never bound has no range to move in. It must survive a drag, still accept a
    // full wheel notch and stay at 0.
    drumui::Knob unbound(nullptr);
    dragBy(unbound, {10, 10}, {-80});
    EXPECT_TRUE(wheel(unbound, 120));
    EXPECT_EQ(unbound.value, 0.0f);
}

TEST(DrumWidgets, PadVelocityFollowsTheClickHeight)
{
    drumui::PadGrid grid(nullptr);
    grid.resize(460, 436);
    int hitPad = -1;
    float hitVelocity = 0.0f;
    grid.onHit = [&](int pad, float v) {
        hitPad = pad;
        hitVelocity = v;
    };
    struct Case {
        int pad;
        double fraction; // of the pad's height from its top
        float velocity;
    };
    // Velocity falls in a straight line from 1 at the pad's top to 0.35 at its bottom, 1 - 0.65 *
    // fraction: a quarter down is 1 - 0.1625 = 0.8375, and 0.999 down is 0.35065.
    for (const Case c :
         {Case{0, 0.0, 1.0f}, Case{5, 0.5, 0.675f}, Case{15, 0.999, 0.35065f}, Case{12, 0.25, 0.8375f}}) {
        const QRectF r = grid.padRect(c.pad);
        // Reset for each case, so a press that calls nothing can't pass on the pad left over from
        // the case before.
        hitPad = -1;
        mouse(grid, QEvent::MouseButtonPress, QPointF(r.center().x(), r.top() + c.fraction * r.height()));
        EXPECT_EQ(hitPad, c.pad);
        EXPECT_NEAR(hitVelocity, c.velocity, 1e-4f) << c.pad;
        // The press alone both plays and selects the pad; no release is sent.
        EXPECT_EQ(grid.selected, c.pad);
    }
    // Pad 0 is bottom-left, pad 15 top-right; the gaps play nothing.
    EXPECT_LT(grid.padRect(12).top(), grid.padRect(0).top());
    EXPECT_GT(grid.padRect(3).left(), grid.padRect(0).left());
    hitPad = -1;
    const QRectF a = grid.padRect(0);
    // Six pixels past pad 0's right edge lies between two pads, at a height where both would
    // otherwise be hit.
    mouse(grid, QEvent::MouseButtonPress, QPointF(a.right() + 6, a.center().y()));
    EXPECT_EQ(hitPad, -1);
}

TEST(DrumWidgets, DropsTakeTheFirstAudioFileAndRefuseText)
{
    drumui::PadGrid grid(nullptr);
    grid.resize(460, 436);
    int dropPad = -1;
    QString dropPath;
    grid.onDrop = [&](int pad, const QString& path) {
        dropPad = pad;
        dropPath = path;
    };
    struct Case {
        QList<QUrl> urls;
        QString expected;
    };
    // An empty expected string means nothing usable. The cases cover a wrong extension, an
    // upper-case extension after a file to skip, a web address skipped although it ends in .wav,
    // and two audio files where the first wins.
    const Case cases[] = {
        {{QUrl::fromLocalFile("/tmp/notes.txt")}, ""},
        {{QUrl::fromLocalFile("/tmp/notes.txt"), QUrl::fromLocalFile("/tmp/Snare.WAV")}, "/tmp/Snare.WAV"},
        {{QUrl("https://example.com/kick.wav"), QUrl::fromLocalFile("/tmp/k.flac")}, "/tmp/k.flac"},
        {{QUrl::fromLocalFile("/tmp/a.aif"), QUrl::fromLocalFile("/tmp/b.mp3")}, "/tmp/a.aif"},
    };
    for (const Case& c : cases) {
        // The drag events keep only a pointer to the mime data, so it has to live until both have
        // been sent.
        QMimeData mime;
        mime.setUrls(c.urls);
        EXPECT_EQ(drumui::firstAudioFile(&mime), c.expected);
        const QPointF at = grid.padRect(6).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&grid, &enter);
        EXPECT_EQ(enter.isAccepted(), !c.expected.isEmpty());
        dropPad = -1;
        // The drop is sent even when the enter was refused, so the drop handler has to check the
        // files itself and can't lean on the enter before it.
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&grid, &drop);
        EXPECT_EQ(dropPad, c.expected.isEmpty() ? -1 : 6);
        EXPECT_EQ(dropPath, c.expected.isEmpty() ? dropPath : c.expected);
    }
    // Data with no URLs at all must give an empty path, not only a list without audio files.
    QMimeData text;
    text.setText("just text");
    EXPECT_EQ(drumui::firstAudioFile(&text), "");
}

TEST(DrumWidgets, FlashesMetersNotesAndTheHitPicture)
{
    drumui::PadGrid grid(nullptr);
    grid.flash(3, 0.8f);
    // A weaker hit during a flash must not dim it: the level stays at the larger of the two, 0.8.
    grid.flash(3, 0.3f);
    EXPECT_EQ(grid.flashLevel[3], 0.8f);
    // 0.86 per 60 Hz frame; a tick of 0 ms decays like one of 1 ms.
    grid.tick(0);
    EXPECT_NEAR(grid.flashLevel[3], 0.8 * std::pow(0.86, 0.06), 1e-6);
    // 50 ms is 3 frames at 60 Hz, and the earlier tick counted as 1 ms, 0.06 of a frame, so the
    // decay so far spans 3.06 frames.
    grid.tick(50);
    EXPECT_NEAR(grid.flashLevel[3], 0.8 * std::pow(0.86, 3.06), 1e-5);

    drumui::Meter meter(nullptr);
    // The meter takes a higher peak at once; only the way down is gradual.
    meter.setPeak(1.0f);
    EXPECT_EQ(meter.level, 1.0f);
    int readings = 0;
    // Silent readings let the meter fall step by step. The limit of 100 ends the loop if the level
    // never gets low enough, so a failure shows as a wrong count and not as a hang.
    while (meter.level > 1e-6f && readings < 100) {
        meter.setPeak(0.0f);
        ++readings;
    }
    EXPECT_EQ(readings, 25);

    struct Note {
        int note;
        const char* name;
    };
    // The octave is note / 12 - 1 and the remainder picks the letter: 127 is 10 * 12 + 7, so G in
    // octave 9. Numbers outside 0 to 127 have no name and give two dashes.
    for (const Note n :
         {Note{36, "C2"}, Note{60, "C4"}, Note{0, "C-1"}, Note{127, "G9"}, Note{128, "--"}, Note{-1, "--"}})
        EXPECT_EQ(drumui::noteName(n.note), n.name);

    drumui::HitView view(nullptr);
    view.resize(402, 136);
    // One second of buffer with sound only in its first 14400 samples, so the measured length has
    // to come from where the sound ends and not from the buffer's size.
    std::vector<float> hit(48000, 0.0f);
    for (int i = 0; i < 14400; ++i) // 300 ms
        hit[size_t(i)] = std::sin(0.05f * float(i)) * 0.5f;
    view.setHit(hit, 48000.0, Qt::red, "");
    ASSERT_EQ(view.columns.size(), 400u);
    EXPECT_NEAR(view.lengthMs, 300.0, 0.1);
    // The view spans 600 ms over 400 columns, 1.5 ms each, so column 190 is at 285 ms, inside the
    // hit, and column 210 at 315 ms, past its end. The samples peak at 0.5, so a column above 0.5
    // also shows that the hit is scaled up for drawing.
    EXPECT_GT(view.columns[190].second, 0.5f);
    EXPECT_EQ(view.columns[210].second, 0.0f) << "0.3 s of a 0.6 s view ends half way";
    // Silence has no last sounding sample, so its length is 0 and not that of its 100 samples.
    view.setHit(std::vector<float>(100, 0.0f), 48000.0, Qt::red, "");
    EXPECT_EQ(view.lengthMs, 0.0);
}

// A drum machine with its editor open at a fixed size. The editor is a plain pointer that this
// struct does not delete.
struct EditorRig {
    EditorRig() : editor(static_cast<DrumMachineEditor*>(rig->createEditor(nullptr)))
    {
        editor->resize(1000, 620);
        // Shown because Qt reports children of a hidden window as not visible, which would let a
        // check that a caption is hidden pass by itself.
        editor->show();
    }
    ~EditorRig() = default;
    // Must stay declared before editor: members are built in this order, and the constructor asks
    // the rig for the editor.
    DrumRig rig;
    DrumMachineEditor* editor;
};

TEST(DrumEditor, KnobsVolumeAndChokeCarryTheirParameterTags)
{
    EditorRig e;
    ASSERT_NE(e.editor, nullptr);
    // Pads count from 0 here and from 1 in the names, so the pad selected at the start, 2, reads
    // "Pad 3" below.
    EXPECT_EQ(e.editor->selected, 2);
    EXPECT_EQ(e.editor->volumeKnob->property("zdpParamId").toUInt(), 256u);
    EXPECT_EQ(e.editor->volumeKnob->property("zdpParamName").toString(), "Volume");
    for (int i = 0; i < 8; ++i) {
        // Knob i edits pad field i + 1, which is why knobs[3] is Decay in the other tests.
        const uint32_t id = padParamId(2, drummachine::PadField(i + 1));
        EXPECT_EQ(e.editor->knobs[i]->property("zdpParamId").toUInt(), id);
        EXPECT_EQ(e.editor->knobs[i]->property("zdpParamName").toString(),
                  QString::fromUtf8(drummachine::paramInfoById(id)->name));
    }
    EXPECT_EQ(e.editor->choke->property("zdpParamId").toUInt(), padParamId(2, drummachine::kChoke));
    EXPECT_EQ(e.editor->choke->property("zdpParamName").toString(), "Pad 3 Choke");
    // Selecting another pad must retag the same widgets; a tag left from pad 2 would point at the
    // wrong parameter.
    e.editor->selectPad(9);
    EXPECT_EQ(e.editor->knobs[3]->property("zdpParamId").toUInt(), padParamId(9, drummachine::kDecay));
    EXPECT_EQ(e.editor->choke->property("zdpParamName").toString(), "Pad 10 Choke");
}

// A pad click queues an audition that sounds bit for bit like noteOn of the pad.
// The host ending the plug-in while the user holds a menu open deletes the
// editor and its menu; nothing may be left touching either.
TEST(DrumEditor, PluginGoingWhileAMenuIsOpenLeavesNothingBehind)
{
    const struct {
        const char* menu;
        std::function<void(DrumMachineEditor*)> open;
    } cases[] = {
        {"pad sound",
         [](DrumMachineEditor* e) {
             drumui::PadGrid& grid = *e->grid;
             mouse(grid, QEvent::MouseButtonPress, grid.padRect(4).center(), Qt::RightButton);
         }},
        {"kit",
         [](DrumMachineEditor* e) {
             drumui::Stepper& stepper = *e->kitStepper;
             mouse(stepper, QEvent::MouseButtonPress, centre(stepper));
         }},
    };
    for (const auto& c : cases) {
        ondrel::testhost::TestHost host;
        // Held by a plain pointer because the plug-in is destroyed in the middle of the test; the
        // helper sets this pointer to null, which is how the test knows it ran.
        auto* plugin = new drummachine::DrumMachinePlugin(&host);
        plugin->prepare(48000.0, 512);
        auto* e = static_cast<DrumMachineEditor*>(plugin->createEditor(nullptr));
        e->resize(1000, 620);
        e->show();
        // A QPointer turns null when its object is deleted, so it can be asked after the editor
        // has gone, when e itself must no longer be used.
        const QPointer<DrumMachineEditor> alive(e);
        QObject scope;
        // Starts as true so that the check fails if the helper never gets to report on the menu.
        bool menuOutlived = true;
        // Set up before the menu is opened, since the call that shows the menu is the one during
        // which the plug-in has to go.
        ondrel::testfix::destroyPluginWhenMenuShown(&scope, plugin, &menuOutlived);
        c.open(e);
        EXPECT_EQ(plugin, nullptr) << c.menu;
        EXPECT_TRUE(alive.isNull()) << c.menu;
        EXPECT_FALSE(menuOutlived) << c.menu;
    }
}

TEST(DrumEditor, PluginGoingWhileTheSampleChooserIsOpenLeavesNothingBehind)
{
    ondrel::testhost::TestHost host;
    auto* plugin = new drummachine::DrumMachinePlugin(&host);
    plugin->prepare(48000.0, 512);
    auto* e = static_cast<DrumMachineEditor*>(plugin->createEditor(nullptr));
    e->show();
    const QPointer<DrumMachineEditor> alive(e);
    QObject scope;
    ondrel::testfix::destroyPluginWhenDialogShown(&scope, plugin);
    // The editor is deleted while this call on it is still running, so nothing after the dialog
    // may touch the editor's members. Back here, only plugin and alive may be read.
    e->browseForSample(3);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_TRUE(alive.isNull());
}

// Pad 4 is note 36 + 4 = 40, and a click half way down gives velocity 0.675. Both rigs start fresh
// and get their hit before the first block, so the two outputs must match exactly, without a
// tolerance.
TEST(DrumEditor, PadClickSoundsLikeTheNote)
{
    EditorRig e;
    DrumRig reference;
    drumui::PadGrid& grid = *e.editor->grid;
    const QRectF r = grid.padRect(4);
    mouse(grid, QEvent::MouseButtonPress, QPointF(r.center().x(), r.top() + 0.5 * r.height()));
    reference->noteOn(40, 0.675f, 0);
    for (int b = 0; b < 8; ++b) {
        e.rig.block(256);
        reference.block(256);
        ASSERT_EQ(e.rig.left, reference.left) << b;
        ASSERT_EQ(e.rig.right, reference.right) << b;
    }
    EXPECT_EQ(e.editor->selected, 4);
}

TEST(DrumEditor, EditsMarkTheKitAndStepsMoveFromIt)
{
    EditorRig e;
    // The kit display is polled: it follows the plug-in at a tick, so the test ticks before
    // reading it and again after the edit.
    e.editor->onTick();
    EXPECT_EQ(e.editor->kitStepper->text, "808");
    EXPECT_EQ(e.editor->kitStepper->sub, "KIT 1 OF 8");
    e.editor->knobs[3]->edit(0.9f);
    EXPECT_EQ(e.rig->getParameter(padParamId(2, drummachine::kDecay)), 0.9f);
    // Asserted and not just expected, because back() on an empty list is undefined.
    ASSERT_FALSE(e.rig.host.changes.empty());
    EXPECT_EQ(e.rig.host.changes.back().id, padParamId(2, drummachine::kDecay));
    e.editor->onTick();
    EXPECT_EQ(e.editor->kitStepper->text, "808");
    EXPECT_EQ(e.editor->kitStepper->sub, "EDITED");
    // An edited kit still counts as the place to step from: up from the edited kit 0 is kit 1. The
    // step updates the display itself, with no tick in between.
    e.editor->stepKit(+1);
    EXPECT_EQ(e.rig->kitIndex.load(), 1);
    EXPECT_EQ(e.editor->kitStepper->text, "909");

    // A state without a kit and no kit seen before: Custom Kit; up is kit 0, down kit 7.
    DrumRig source;
    // A changed parameter takes the source off its kit, so the state it saves names none.
    source->editParameter(1, -3.0f);
    // The first call, with no buffer, returns the size needed; the second fills it.
    std::vector<uint8_t> blob(size_t(source->saveState(nullptr, 0)));
    source->saveState(blob.data(), int(blob.size()));
    DrumRig fresh;
    ASSERT_TRUE(fresh->loadState(blob.data(), int(blob.size())));
    // Declared after fresh, so it is destroyed first and its plug-in outlives it. The constructor
    // already shows the kit, without a tick.
    std::unique_ptr<DrumMachineEditor> editor(new DrumMachineEditor(fresh.plugin, nullptr));
    EXPECT_EQ(editor->kitStepper->text, "Custom Kit");
    editor->stepKit(-1);
    EXPECT_EQ(fresh->kitIndex.load(), 7);
    fresh->editParameter(1, -2.0f);
    // The step down above left kit 7 as the last one seen; -1 puts the editor back to having seen
    // none, so the step up starts from the same place as the step down did.
    editor->lastKit = -1;
    editor->stepKit(+1);
    EXPECT_EQ(fresh->kitIndex.load(), 0);
}

// The first pad of the kit whose name holds `name`, -1 for none.
int padNamed(const DrumRig& rig, const std::string& name)
{
    for (int p = 0; p < 16; ++p)
        if (rig->padBaseName(p).find(name) != std::string::npos)
            return p;
    return -1;
}

// A drop of text named like a wave file on the Crash pad, then the same file
// through the pad's load dialog: each shows the message and changes nothing
// else; pad, kit, selection and saved state stay, and the note sounds as a
// fresh drum machine's does.
TEST(DrumEditor, ARefusedFileChangesNothingButTheMessage)
{
    EditorRig e;
    const int crash = padNamed(e.rig, "Crash");
    ASSERT_GE(crash, 0) << "the first kit has a crash pad";
    // Brings the display in line with the plug-in first, so the name and labels compared later are
    // settled ones.
    e.editor->onTick();
    std::vector<uint8_t> saved(size_t(e.rig->saveState(nullptr, 0)));
    e.rig->saveState(saved.data(), int(saved.size()));
    const QString name = e.editor->grid->pads[crash].name;
    drumtest::PadFiles files;
    const std::string bad = files.path("bad_text.wav");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anything tries to load it. The .wav ending gets it past the check by name; the refusal has
    // to come from reading the content.
    std::ofstream(bad) << "This is a text file that only has the name of a wave file.\n";
    const QString expected = "Could not load bad_text.wav: not an audio file this can read (WAV, AIFF, FLAC or MP3)";

    const std::function<void()> loads[] = {
        [&] {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(bad))});
            const QPointF at = e.editor->grid->padRect(crash).center();
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(e.editor->grid, &enter);
            // Inside a lambda a failed assertion leaves only the lambda, so the checks in the loop
            // below still run.
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(e.editor->grid, &drop);
        },
        [&] {
            QObject scope;
            // The hook is set before the dialog opens, as browseForSample returns only once the
            // dialog has been answered.
            ondrel::testfix::whenDialogShown(&scope, [&](QFileDialog* dialog) {
                dialog->selectFile(QString::fromStdString(bad));
                // Called by name because QFileDialog keeps accept() protected.
                QMetaObject::invokeMethod(dialog, "accept");
            });
            e.editor->browseForSample(crash);
        },
    };
    for (size_t i = 0; i < std::size(loads); ++i) {
        SCOPED_TRACE(i == 0 ? "dropped" : "chosen in the dialog");
        // Cleared before each load, so the second can't pass on the message the first one left.
        e.editor->hint->setText(QString());
        loads[i]();
        e.editor->onTick();
        EXPECT_EQ(e.editor->hint->text, expected);
        std::vector<uint8_t> after(size_t(e.rig->saveState(nullptr, 0)));
        e.rig->saveState(after.data(), int(after.size()));
        EXPECT_EQ(after, saved);
        EXPECT_EQ(e.rig->kitIndex.load(), 0);
        EXPECT_EQ(e.editor->kitStepper->sub, "KIT 1 OF 8");
        EXPECT_EQ(e.editor->grid->pads[crash].name, name);
        EXPECT_FALSE(e.editor->grid->pads[crash].missing);
        // The drop landed on the crash pad, yet neither the editor nor the grid may move its
        // selection there when the load is refused.
        EXPECT_EQ(e.editor->selected, 2);
        EXPECT_EQ(e.editor->grid->selected, 2);
        EXPECT_EQ(e.rig->auditionWrite.load(), 0u) << "nothing new to hear";
    }

    DrumRig reference;
    e.rig->noteOn(36 + crash, 1.0f, 0);
    reference->noteOn(36 + crash, 1.0f, 0);
    float peak = 0.0f;
    for (int b = 0; b < 8; ++b) {
        e.rig.block(256);
        reference.block(256);
        ASSERT_EQ(e.rig.left, reference.left) << b;
        // Two silent rigs would also compare equal, so the peak shows that there was a sound to
        // compare.
        for (float v : e.rig.left)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f) << "the crash still sounds";
}

// A state naming a file that is gone keeps it, marked missing; clearing the
// pad then leaves a vacant sample pad.
TEST(DrumEditor, AMissingFileFromAStateShowsAndClears)
{
    DrumRig source;
    drumtest::PadFiles files;
    // The load fails because the file doesn't exist, but the pad keeps the reference, which is
    // what gets a missing file into the saved state.
    ASSERT_FALSE(source->setPadSample(5, files.path("gone.wav"), nullptr));
    std::vector<uint8_t> blob(size_t(source->saveState(nullptr, 0)));
    source->saveState(blob.data(), int(blob.size()));
    EditorRig e;
    // A missing sample must not make the whole state fail to load; it is marked on its pad
    // instead.
    ASSERT_TRUE(e.rig->loadState(blob.data(), int(blob.size())));
    e.editor->onTick();
    EXPECT_TRUE(e.rig->padSampleMissing[5]);
    EXPECT_TRUE(e.editor->grid->pads[5].missing);

    // Clearing updates the grid at once; no tick comes before the checks.
    e.editor->clearSample(5);
    EXPECT_TRUE(e.editor->grid->pads[5].vacant);
    EXPECT_EQ(e.editor->grid->pads[5].name, "Empty");
}

// A load error shows whole: it takes the pads row (the "PADS" caption steps
// aside) and fits it at the editor's size hint; its tooltip carries it whole
// where the row is shorter.
TEST(DrumEditor, ALoadErrorShowsWhole)
{
    EditorRig e;
    drumtest::PadFiles files;
    const std::string bad = files.path("bad_text.wav");
    std::ofstream(bad) << "This is a text file that only has the name of a wave file.\n";
    e.editor->loadSampleFile(3, QString::fromStdString(bad));
    const QString message = e.editor->hint->text;
    ASSERT_TRUE(message.startsWith("Could not load bad_text.wav: ")) << message.toStdString();
    EXPECT_EQ(e.editor->hint->toolTip(), message);
    EXPECT_FALSE(e.editor->padsCaption->isVisible());
    e.editor->resize(e.editor->sizeHint());
    // Lets the new size reach the layout first, or the hint's width would still be the old one.
    ondrel::testfix::settle();
    // The text has to be measured in the font the hint draws with, or its width can't be compared
    // with the widget's.
    const QFontMetricsF metrics(drumui::fontOf(e.editor->hint->font(), 11, 400, 100));
    EXPECT_LE(metrics.horizontalAdvance(message), e.editor->hint->width()) << message.toStdString();
}

TEST(DrumEditor, SoundSteppingWrapsThroughSynthAndLibrary)
{
    EditorRig e;
    e.editor->selectPad(0);
    // The sounds form one ring of 63, indices 0 to 62, with the synth models first and the library
    // after them, so a step down from 0 lands on 62 and a step up returns to 0.
    e.editor->soundStepper->onStep(-1);
    EXPECT_EQ(e.editor->soundIndexOf(0), 62) << "down from the first synth model is the last library sound";
    EXPECT_EQ(e.rig->padSampleRefs[0], "lib:Perc/Tambourine");
    e.editor->soundStepper->onStep(+1);
    EXPECT_EQ(e.editor->soundIndexOf(0), 0);
    drumtest::PadFiles files;
    ASSERT_TRUE(files.made);
    e.editor->loadSampleFile(0, QString::fromStdString(files.path("mono.wav")));
    // A file of the user's own is not in the ring and has index -1; a step up from there goes to
    // the first sound.
    EXPECT_EQ(e.editor->soundIndexOf(0), -1);
    e.editor->soundStepper->onStep(+1);
    EXPECT_EQ(e.editor->soundIndexOf(0), 0);
}

// Automation of the selected pad reaches its knob at the next tick; Decay
// redraws the hit picture (at most once per 40 ms), Level does not.
TEST(DrumEditor, HostAutomationMovesKnobsAndRedrawsTheHitWhenTheSoundChanges)
{
    EditorRig e;
    e.editor->onTick();
    // With the clock invalid no earlier picture counts against the 40 ms limit, so the Decay
    // change below can draw in its own tick.
    e.editor->renderClock.invalidate();
    e.rig->setParameter(padParamId(2, drummachine::kLevel), -12.0f);
    e.editor->onTick();
    EXPECT_EQ(e.editor->knobs[0]->value, -12.0f);
    EXPECT_FALSE(e.editor->hitDirty);
    const double before = e.editor->hitView->lengthMs;
    e.rig->setParameter(padParamId(2, drummachine::kDecay), 1.0f);
    e.editor->onTick();
    EXPECT_EQ(e.editor->knobs[3]->value, 1.0f);
    EXPECT_GT(e.editor->hitView->lengthMs, before) << "a longer decay draws a longer hit";
    e.rig->setParameter(padParamId(2, drummachine::kDecay), 0.0f);
    e.editor->renderClock.restart(); // as if the picture had just been drawn
    e.editor->onTick();
    EXPECT_TRUE(e.editor->hitDirty) << "within 40 ms of the last picture the next waits";
}

TEST(DrumEditor, DetachedEditorDoesNothing)
{
    DrumRig rig;
    auto* editor = static_cast<DrumMachineEditor*>(rig->createEditor(nullptr));
    // Asking again while an editor is open returns the same one and doesn't make a second.
    ASSERT_EQ(rig->createEditor(nullptr), editor);
    editor->detachFromPlugin();
    editor->onTick();
    // The grid still takes the press, but with the plug-in detached no audition may be queued.
    mouse(*editor->grid, QEvent::MouseButtonPress, editor->grid->padRect(0).center());
    EXPECT_EQ(rig->auditionWrite.load(), 0u);
    // The plug-in hears that the editor is closed before the test deletes it, so it isn't called
    // about an editor already gone.
    rig->editorClosed();
    delete editor;
}

// Laid out at its size hint and minimum in light and dark host palettes with
// 10 and 16 px host fonts, nothing leaves the editor and no two tagged
// controls overlap.
TEST(DrumEditor, FitsAtItsSizesInEveryPaletteAndFont)
{
    ondrel::testhost::TestHost host;
    auto* plugin = new drummachine::DrumMachinePlugin(&host);
    plugin->prepare(48000.0, 512);
    ondrel::testfix::sweepLayouts({.open = [plugin](QWidget* parent) { return plugin->createEditor(parent); }});
    // Comes after the sweep, because the function passed to it makes its editors from this
    // plug-in.
    plugin->destroy();
}

} // namespace
} // namespace drumeditor_test
