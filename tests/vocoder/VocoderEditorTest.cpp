// The vocoder editor under the offscreen platform with the real plug-in
// class and the test host: lifecycle (closing detaches), size, every
// parameter tagged once, the knobs' texts, drawing band levels on the
// canvas, the formant offset, the dependent controls, presets and
// "Custom", the stalled-audio readout, and a picture of it playing.
#include "VocoderEditor.h"
#include "BandCanvas.h"
#include "Button.h"
#include "Dropdown.h"
#include "EditorFixture.h"
#include "Readout.h"
#include "SegmentedControl.h"
#include "TaggedControls.h"
#include "VocoderPlugin.h"
#include "VocoderSignals.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdvc::test {
namespace {

using VocoderEditorTest = ondrel::testfix::EditorTest<VocoderPlugin, VocoderEditor>;

// Sends one synthetic mouse event straight to the widget. sendEvent runs the handler before it
// returns, so the event can live on the stack and callers can check results on the next line.
// `button` is the one that caused the event and `held` the set still down after it: a move passes
// NoButton with the left button held, a release the reverse.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The point of the out area at `fraction` of a column into band `band`
// (shifted columns included) and at the level dB.
QPointF outPoint(const BandCanvas& c, int band, float dB)
{
    const BandCanvas::Geometry g = c.geo();
    // The half column aims at the middle of the band, so rounding in the hit test cannot land on a
    // neighbour.
    const double x = g.left + g.shift + (band + 0.5) * g.column;
    // The scale spans 72 dB, from -60 dB at the area's top edge to +12 dB at its bottom, so louder
    // levels lie lower. For example -6 dB sits at 54/72, three quarters of the way down.
    const double y = g.lowerTop + (dB + 60.0) / 72.0 * g.lowerHeight;
    return {x, y};
}

// Plays a mono signal into both inputs in blocks of up to 256 frames, the last one shorter when
// the length is no multiple. The output is thrown away: callers only want the state the audio
// leaves in the plug-in for the editor to show.
void processSome(VocoderPlugin& plugin, const std::vector<float>& x)
{
    std::vector<float> l(x.size()), r(x.size());
    for (size_t at = 0; at < x.size(); at += 256) {
        const float* in[2] = {x.data() + at, x.data() + at};
        float* out[2] = {l.data() + at, r.data() + at};
        plugin.process(in, out, int(std::min<size_t>(256, x.size() - at)));
    }
}

TEST_F(VocoderEditorTest, LifecycleFollowsTheHostAndClosingDetaches)
{
    VocoderEditor* e = open();
    EXPECT_EQ(e->objectName(), "VocoderRoot");
    EXPECT_GE(e->sizeHint().width(), 920);
    EXPECT_GE(e->sizeHint().height(), 644);
    // Asking again while an editor is open must hand back the same widget, not build a second one.
    EXPECT_EQ(plugin->createEditor(parent.get()), e);
    EXPECT_TRUE(e->timer()->isActive());
    plugin->editorClosed();
    EXPECT_FALSE(e->attached()) << "a closed editor no longer reaches the plug-in";
    EXPECT_FALSE(e->timer()->isActive());
    // Both calls would normally go through the plug-in. On a detached editor they must return
    // without touching it, which the unchanged parameter below confirms.
    e->applyPreset(1);
    e->onTick();
    EXPECT_EQ(plugin->getParameter(kCarrierPitch), 0.0f);
    // QPointer turns null by itself when its widget is deleted, so the check after destroy never
    // reads a dangling pointer.
    QPointer<QWidget> second = open();
    plugin->destroy();
    plugin = nullptr;
    EXPECT_TRUE(second.isNull()) << "destroy deletes the open editor";
    // The first editor was detached before destroy, which therefore left it alone, so the test has
    // to delete it.
    delete e;
}

TEST_F(VocoderEditorTest, EveryControlIsTaggedAndTheKnobsSayWhatTheyMean)
{
    VocoderEditor* e = open();
    const std::vector<int> tagged = ondrel::testfix::tagCounts(e, kParamCount);
    // The loop stops before the band level slots, which have no control of their own and are
    // edited by drawing on the canvas.
    for (uint32_t id = 0; id < kBandLevel1; ++id)
        EXPECT_EQ(tagged[id], 1) << paramTable()[id].name;
    EXPECT_EQ(e->knobs().size(), 14);
    EXPECT_EQ(knob(e, kTranspose)->caption, "Pitch");
    EXPECT_TRUE(knob(e, kFormant)->bipolar);
    EXPECT_TRUE(knob(e, kLow)->logarithmic);
    EXPECT_TRUE(knob(e, kRelease)->logarithmic);

    struct Text {
        uint32_t id;
        float value;
        const char* text;
    };
    // The values sit where a text changes form: shape names its two ends even half a percent away
    // from them, 0.04 st must not read as a signed zero, Formant keeps a decimal that Pitch lacks,
    // and 12000 Hz and 1000 ms move up to kHz and s.
    for (const Text& t : {Text{kTranspose, 12, "+12 st"}, Text{kTranspose, -5, "-5 st"}, Text{kTranspose, 0, "0 st"},
                          Text{kNote, 69, "A4"}, Text{kNote, 45, "A2"}, Text{kShape, 0.5f, "Saw"},
                          Text{kShape, 99.5f, "Square"}, Text{kShape, 40, "40%"}, Text{kDetune, 12.4f, "12 ct"},
                          Text{kBands, 20, "20"}, Text{kFormant, 0.04f, "0 st"}, Text{kFormant, 3.5f, "+3.5 st"},
                          Text{kFormant, -5, "-5.0 st"}, Text{kLow, 80, "80 Hz"}, Text{kHigh, 12000, "12.0 kHz"},
                          Text{kAttack, 5, "5.0 ms"}, Text{kRelease, 60, "60 ms"}, Text{kRelease, 1000, "1.00 s"}})
        EXPECT_EQ(knob(e, t.id)->textFn(t.value), QString::fromLatin1(t.text)) << t.text;
}

TEST_F(VocoderEditorTest, DrawingABandWritesEverySlotItShowsOnce)
{
    VocoderEditor* e = open();
    parent->show();
    BandCanvas* canvas = e->canvas();
    // Calling the control's callback takes the path of a user's edit without having to simulate a
    // drag on the knob.
    knob(e, kBands)->onChange(kBands, 16);
    ASSERT_EQ(canvas->settings().bands, 16);
    host.changes.clear();
    // The 32 level slots start at id 20. With 16 bands each band shows two of them, so band 3
    // covers slots 6 and 7, which are ids 26 and 27. Both must be written, or the level would
    // change when the band count does.
    mouse(canvas, QEvent::MouseButtonPress, outPoint(*canvas, 3, -6), Qt::LeftButton, Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, outPoint(*canvas, 3, -6), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].id, 26u);
    EXPECT_EQ(host.changes[1].id, 27u);
    // The level is recovered from a pixel position, hence a tolerance and not an exact match.
    EXPECT_NEAR(plugin->getParameter(26), -6.0f, 1e-3);
    EXPECT_NEAR(plugin->getParameter(27), -6.0f, 1e-3);
    EXPECT_EQ(e->presetDropdown()->current, -1);

    // Dragging on to band 4 writes its slots; going back over band 3 at the
    // same level reports nothing new.
    host.changes.clear();
    // The press repeats the -6 dB already stored in band 3, so it must report nothing. The two
    // changes counted below belong to band 4 alone, slots 8 and 9.
    mouse(canvas, QEvent::MouseButtonPress, outPoint(*canvas, 3, -6), Qt::LeftButton, Qt::LeftButton);
    mouse(canvas, QEvent::MouseMove, outPoint(*canvas, 4, 6), Qt::NoButton, Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, outPoint(*canvas, 4, 6), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].id, 28u);
    EXPECT_EQ(host.changes[1].id, 29u);
    EXPECT_EQ(canvas->hovered(), 4);

    // A double-click resets the band; a second one has nothing to report.
    host.changes.clear();
    mouse(canvas, QEvent::MouseButtonDblClick, outPoint(*canvas, 3, 0), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(plugin->getParameter(26), 0.0f);
    host.changes.clear();
    mouse(canvas, QEvent::MouseButtonDblClick, outPoint(*canvas, 3, 0), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(host.changes.empty());

    // With 32 bands each band owns one slot.
    knob(e, kBands)->onChange(kBands, 32);
    // The change of band count was itself reported to the host, so the list is cleared before the
    // drawing is counted.
    host.changes.clear();
    mouse(canvas, QEvent::MouseButtonPress, outPoint(*canvas, 9, -12), Qt::LeftButton, Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, outPoint(*canvas, 9, -12), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kBandLevel1 + 9));

    // Presses in the voice area draw nothing.
    host.changes.clear();
    const BandCanvas::Geometry g = canvas->geo();
    mouse(canvas, QEvent::MouseButtonPress, QPointF(g.left + 10, g.top + 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(VocoderEditorTest, TheFormantMovesTheOutColumns)
{
    VocoderEditor* e = open();
    knob(e, kFormant)->onChange(kFormant, 12);
    // The shift is in pixels. Dividing by the column width gives columns, which makes the check
    // independent of the canvas size.
    const BandCanvas::Geometry g = e->canvas()->geo();
    // One octave at 19 columns per log2(125) octaves.
    EXPECT_NEAR(g.shift / g.column, 19.0 / std::log2(125.0), 1e-6);
    EXPECT_NEAR(g.shift / g.column, 2.73, 0.005);
    // Setting the same settings again must report that nothing changed.
    EXPECT_FALSE(e->canvas()->setSettings(e->canvas()->settings()));
}

TEST_F(VocoderEditorTest, SynthControlsFollowTheCarrierAndPitchMode)
{
    VocoderEditor* e = open();
    // isVisibleTo asks whether the knob would show if the editor did. The parent is never shown in
    // this test, so isVisible would be false for every control.
    EXPECT_TRUE(knob(e, kTranspose)->isVisibleTo(e));
    EXPECT_FALSE(knob(e, kNote)->isVisibleTo(e));
    EXPECT_FALSE(e->trackDropdown()->isEnabled());
    e->pitchModeControl()->onChange(1);
    EXPECT_FALSE(knob(e, kTranspose)->isVisibleTo(e));
    EXPECT_TRUE(knob(e, kNote)->isVisibleTo(e));
    EXPECT_FALSE(e->snapButton()->isEnabled());
    e->carrierControl()->onChange(1);
    EXPECT_FALSE(knob(e, kShape)->isEnabled());
    EXPECT_FALSE(knob(e, kConsonants)->isEnabled());
    e->carrierControl()->onChange(2);
    EXPECT_TRUE(knob(e, kShape)->isEnabled()) << "a track carrier without a track plays the synthesizer";
    EXPECT_TRUE(e->trackDropdown()->isEnabled());
    // List entries are one above the stored value: entry 4 stores track 3, and a stored 6 is shown
    // as entry 7 in the preset test below. Once a track is chosen it replaces the synthesizer, so
    // Shape goes dead again.
    e->trackDropdown()->onSelect(4);
    EXPECT_EQ(plugin->getParameter(kCarrierTrack), 3.0f);
    EXPECT_FALSE(knob(e, kShape)->isEnabled());
    EXPECT_EQ(plugin->sidechainSourceChannel(), 3);
}

TEST_F(VocoderEditorTest, PresetsKeepTheTrackAndAreRecognisedAfterALoad)
{
    VocoderEditor* e = open();
    zdpui::Dropdown* presets = e->presetDropdown();
    EXPECT_EQ(presets->current, 0);
    // The track and one band level are moved off their defaults first, so the test can tell that a
    // preset keeps the former and resets the latter.
    plugin->setParameterFromEditor(kCarrierTrack, 6);
    plugin->setParameterFromEditor(30, 4);
    host.changes.clear();
    presets->onSelect(11); // "Talking Synth"
    // A preset reports all 52 ids but one, including those whose value stays the same, unlike
    // drawing, which reports only real changes.
    EXPECT_EQ(host.changes.size(), 51u) << "every id but the track";
    EXPECT_EQ(plugin->getParameter(kCarrierTrack), 6.0f);
    EXPECT_EQ(plugin->getParameter(30), 0.0f);
    EXPECT_EQ(presets->current, 11);
    EXPECT_EQ(e->carrierControl()->currentIndex, 2);
    EXPECT_EQ(e->trackDropdown()->current, 7);

    // A blob with "Giant"'s values and every band at 0 dB shows "Giant"; a
    // band at 0.5 dB shows "Custom".
    const auto& giant = presetTable()[6];
    std::vector<ondrel::testfix::Pair> pairs;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        pairs.push_back({id, giant.values[id]});
    // The track differs from the preset's on purpose: recognition has to ignore it, as applying a
    // preset leaves it alone.
    pairs[kCarrierTrack].value = 2;
    ASSERT_TRUE(plugin->loadState(ondrel::testfix::makeBlob("ZDVC", 1, 52, pairs).data(), 432));
    EXPECT_EQ(presets->current, 6);
    EXPECT_EQ(knob(e, kFormant)->value, -5.0f);
    // Pairs are stored in id order, so index 40 is a band level slot. One slot off by half a dB is
    // enough to lose the match.
    pairs[40].value = 0.5f;
    ASSERT_TRUE(plugin->loadState(ondrel::testfix::makeBlob("ZDVC", 1, 52, pairs).data(), 432));
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
}

TEST_F(VocoderEditorTest, TheReadoutAndBarsFollowTheAudioAndStopWithIt)
{
    VocoderEditor* e = open();
    parent->show();
    // 220 Hz is an octave below A4, so the readout must say A3.
    const std::vector<float> voice = vowel([](double) { return 220.0; }, 0.5, 48000.0);
    processSome(*plugin, voice);
    e->onTick();
    EXPECT_EQ(e->playingReadout()->text, "A3");
    EXPECT_GT(e->canvas()->liveLevel(8), 0.0f);

    // No block for more than 250 ms of ticks: the bars drop and the readout
    // shows nothing playing.
    const int ticks = 250 / std::max(e->timer()->interval(), 1) + 2;
    // Time is counted in ticks, so calling onTick in a loop stands in for waiting. With a 40 ms
    // interval, 250 / 40 gives 6 and the extra two make 8 ticks or 320 ms, safely past the limit
    // despite the rounded division.
    for (int i = 0; i < ticks; ++i)
        e->onTick();
    EXPECT_EQ(e->playingReadout()->text, "-");
    EXPECT_EQ(e->canvas()->liveLevel(8), 0.0f);
    // No block has run since the stall, yet the noise carrier is named at once.
    e->carrierControl()->onChange(1);
    e->onTick();
    EXPECT_EQ(e->playingReadout()->text, "Noise");
    processSome(*plugin, voice);
    e->carrierControl()->onChange(2);
    e->trackDropdown()->onSelect(3);
    e->onTick();
    EXPECT_EQ(e->playingReadout()->text, "Track 3");
}

TEST_F(VocoderEditorTest, NoteNamesAndThePaintedPicture)
{
    // A fractional note goes to the nearest name, and notes outside 0 to 127 are held at the ends,
    // C-1 and G9.
    EXPECT_EQ(noteName(69.4f), "A4");
    EXPECT_EQ(noteName(-3.0f), "C-1");
    EXPECT_EQ(noteName(200.0f), "G9");
    VocoderEditor* e = open();
    parent->show();
    processSome(*plugin, vowel([](double) { return 180.0; }, 0.4, 48000.0));
    knob(e, kFormant)->onChange(kFormant, 4);
    e->onTick();
    const QImage picture = e->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // Some voice bar shows in the canvas's upper area.
    const BandCanvas::Geometry g = e->canvas()->geo();
    // The picture is of the whole editor, so canvas coordinates need the canvas's offset within
    // it. Using them as pixel positions relies on a device pixel ratio of 1.
    const QPoint origin = e->canvas()->mapTo(e, QPoint(0, 0));
    int lit = 0;
    // The corner pixel serves as the background colour. The scan runs along a row just above the
    // lower edge of the voice area, where even a short bar shows, and counts the pixels that
    // differ.
    const QColor base = picture.pixelColor(origin + QPoint(int(g.left + 1), int(g.top + 1)));
    for (int x = int(g.left); x < int(g.left + g.width); ++x)
        lit += picture.pixelColor(origin + QPoint(x, int(g.top + g.upper - 2))) != base;
    EXPECT_GT(lit, 20);
}

} // namespace
} // namespace zdvc::test
