// The editor offscreen on a plug-in of its own: size, presets from the list
// and the Program knob with their host reports, the knobs' host tags, the
// layout under a host's palettes and fonts, the note view's render and
// handles, the editor following loaded state and automation on its tick, the
// level LED, and the value texts.
#include "BassPresets.h"
#include "BassRig.h"
#include "BassSkin.h"
#include "Gestures.h"
#include "LayoutSweep.h"
#include "MetalWidgets.h"
#include "NoteView.h"
#include "OndBassEditor.h"
#include "OndBassPlugin.h"
#include "TimerTick.h"

#include <QFontMetrics>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <memory>

namespace basseditor {
namespace {

using namespace bassrig;
using ondbass::MetalKnob;
using ondbass::NoteView;
using ondbass::OndBassEditor;
using ondbass::OndBassPlugin;
using ondbass::PresetList;

class Editor : public ::testing::Test {
protected:
    Editor() : parent(std::make_unique<QWidget>()), plugin(new OndBassPlugin(&host))
    {
        plugin->prepare(48000.0, 256);
        editor = static_cast<OndBassEditor*>(plugin->createEditor(parent.get()));
        parent->resize(editor->sizeHint());
        editor->resize(editor->sizeHint());
        parent->show();
        QApplication::processEvents();
    }
    ~Editor() override
    {
        plugin->destroy();
        parent.reset();
    }

    void tick() { ondrel::testfix::tickTimer(*editor->timer()); }

    // A press on the list row of preset `i` (revealed first).
    void clickPreset(int i)
    {
        PresetList* list = editor->presetList();
        list->setSelected(i);
        int row = 0;
        while (row < list->rows().size() && (list->rows()[row].header || list->rows()[row].preset != i))
            ++row;
        const double y = 5 + (row - list->firstVisible() + 0.5) * list->rowHeight();
        mouse(*list, QEvent::MouseButtonPress, QPointF(40, y));
        mouse(*list, QEvent::MouseButtonRelease, QPointF(40, y));
    }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (uint32_t id = 0; id < ondbass::kParamCount; ++id)
            v.push_back(plugin->getParameter(id));
        return v;
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    OndBassPlugin* plugin;
    OndBassEditor* editor;
};

TEST_F(Editor, PrefersNineSixtyBySixteen)
{
    EXPECT_EQ(editor->sizeHint(), QSize(960, 516));
    EXPECT_EQ(editor->parentWidget(), parent.get());
}

// Every parameter has its knob, tagged for the host with its id and row name;
// the Program knob picks presets and is no parameter, so it carries no tag.
TEST_F(Editor, KnobsCarryTheirParametersHostTags)
{
    const char* const rows[] = {"Waveform",   "Sub",       "Drift",  "Pitch Amt",  "Pitch Dec",  "Glide",
                                "Glide Mode", "Cutoff",    "Reso",   "Filter Env", "Filter Dec", "Slope",
                                "Body",       "Accent",    "Attack", "Decay",      "Sustain",    "Release",
                                "Drive",      "Character", "Level",  "Ceiling"};
    ASSERT_EQ(std::size(rows), size_t(ondbass::kParamCount));
    const QList<MetalKnob*> knobs = editor->findChildren<MetalKnob*>();
    EXPECT_EQ(knobs.size(), int(ondbass::kParamCount) + 1) << "22 parameters and the Program knob";
    for (uint32_t id = 0; id < ondbass::kParamCount; ++id) {
        MetalKnob* k = editor->knob(id);
        ASSERT_NE(k, nullptr) << id;
        EXPECT_EQ(k->property("zdpParamId").toUInt(), id) << rows[id];
        EXPECT_EQ(k->property("zdpParamName").toString().toStdString(), rows[id]);
    }
    EXPECT_FALSE(editor->programKnob()->property("zdpParamId").isValid());
    EXPECT_FALSE(editor->programKnob()->property("zdpParamName").isValid());
}

// A preset from the list reports its 22 values once each, in id order,
// stores its index, and the Program knob shows its name.
TEST_F(Editor, PresetFromTheListReportsItsValuesAndStoresItsIndex)
{
    for (int i : {6, 33, 0, 35}) {
        host.changes.clear();
        clickPreset(i);
        const ondbass::Preset& preset = ondbass::presetBank()[i];
        ASSERT_EQ(host.changes.size(), size_t(ondbass::kParamCount)) << preset.name;
        for (uint32_t id = 0; id < ondbass::kParamCount; ++id) {
            EXPECT_EQ(host.changes[id].id, id);
            EXPECT_EQ(host.changes[id].value, preset.values[id]) << preset.name << " id " << id;
        }
        EXPECT_EQ(plugin->presetIndex(), i);
        EXPECT_EQ(editor->programKnob()->valueText(), QString::fromUtf8(preset.name));
        EXPECT_EQ(editor->knob(ondbass::kCutoff)->value(), preset.values[ondbass::kCutoff]);
    }
    // A knob turned afterwards keeps the preset chosen.
    wheel(*editor->knob(ondbass::kResonance), 120);
    EXPECT_EQ(plugin->presetIndex(), 35);
    EXPECT_EQ(editor->presetList()->selected(), 35);
}

TEST_F(Editor, ProgramKnobStepsFromInitToTheFirstPreset)
{
    MetalKnob* program = editor->programKnob();
    EXPECT_EQ(program->valueText(), QString("Init"));
    wheel(*program, 120);
    EXPECT_EQ(plugin->presetIndex(), 0);
    EXPECT_EQ(program->valueText(), QString("Clean 808"));
    EXPECT_EQ(editor->presetList()->selected(), 0);
    EXPECT_EQ(plugin->getParameter(ondbass::kCutoff), 1200.0f);

    host.changes.clear();
    dragBy(*program, centre(*program), {200});
    mouse(*program, QEvent::MouseButtonRelease, centre(*program));
    EXPECT_EQ(plugin->presetIndex(), -1);
    EXPECT_EQ(program->valueText(), QString("Init"));
    for (uint32_t id = 0; id < ondbass::kParamCount; ++id)
        EXPECT_EQ(plugin->getParameter(id), ondbass::paramTable()[id].defaultValue) << id;
    EXPECT_EQ(host.changes.size(), size_t(ondbass::kParamCount));
}

// A drag on the Program knob applies a preset only when the whole number under
// it changes: 150 px sweep the 37 entries, so one pixel is about a quarter of
// a step and the moves below stay on preset 6 until the last one reaches 7.
TEST_F(Editor, ProgramKnobDragAppliesOnlyANewPreset)
{
    clickPreset(6);
    MetalKnob* program = editor->programKnob();
    const QPointF at = centre(*program);
    host.changes.clear();
    dragBy(*program, at, {-1, -1, 1});
    EXPECT_EQ(host.changes.size(), 0u) << "three one-pixel moves within preset 6";
    EXPECT_EQ(plugin->presetIndex(), 6);

    mouse(*program, QEvent::MouseMove, at + QPointF(0, -3));
    EXPECT_EQ(host.changes.size(), size_t(ondbass::kParamCount));
    EXPECT_EQ(plugin->presetIndex(), 7);
    mouse(*program, QEvent::MouseMove, at + QPointF(0, -3.5));
    mouse(*program, QEvent::MouseButtonRelease, at + QPointF(0, -3.5));
    EXPECT_EQ(host.changes.size(), size_t(ondbass::kParamCount)) << "still preset 7";
    EXPECT_EQ(editor->presetList()->selected(), 7);
}

// Loaded state and host automation reach the knobs, the list and the note
// view on the next tick, so a drag starts from the value the plug-in holds.
TEST_F(Editor, FollowsLoadedStateAndAutomationOnItsTick)
{
    std::vector<unsigned char> blob(100);
    ASSERT_EQ(plugin->saveState(blob.data(), 100), 100);
    const float cutoff = 500.0f;
    const int32_t preset = 12;
    std::memcpy(blob.data() + 8 + 4 * ondbass::kCutoff, &cutoff, 4);
    std::memcpy(blob.data() + 96, &preset, 4);
    ASSERT_TRUE(plugin->loadState(blob.data(), 100));
    plugin->setParameter(ondbass::kDecay, 300.0f);
    tick();
    EXPECT_EQ(editor->knob(ondbass::kCutoff)->value(), cutoff);
    EXPECT_EQ(editor->knob(ondbass::kDecay)->value(), 300.0f);
    EXPECT_EQ(editor->presetList()->selected(), preset);
    EXPECT_EQ(editor->programKnob()->valueText(), QString("Fat Square"));
    EXPECT_EQ(editor->noteView()->source().cutoff, cutoff);
    EXPECT_EQ(editor->noteView()->source().decay, 300.0f);

    // One wheel notch on the log knob from 500 Hz, not from the old 8000.
    MetalKnob* knob = editor->knob(ondbass::kCutoff);
    wheel(*knob, 120);
    const double want = 20.0 * std::pow(1000.0, std::log(500.0 / 20.0) / std::log(1000.0) + 0.02);
    EXPECT_NEAR(plugin->getParameter(ondbass::kCutoff), want, 0.01);
}

// The host's value waits while the user holds a knob and shows on the first
// tick after the release.
TEST_F(Editor, AutomationOnAHeldKnobShowsOnceItIsLetGo)
{
    MetalKnob* knob = editor->knob(ondbass::kDrive);
    const float held = knob->value();
    mouse(*knob, QEvent::MouseButtonPress, centre(*knob));
    plugin->setParameter(ondbass::kDrive, 0.8f);
    tick();
    EXPECT_EQ(knob->value(), held) << "the host never pulls a knob from under the pointer";
    mouse(*knob, QEvent::MouseButtonRelease, centre(*knob));
    tick();
    EXPECT_EQ(knob->value(), 0.8f);
}

TEST_F(Editor, LevelLedFollowsTheOutputPeak)
{
    tick();
    EXPECT_EQ(editor->ledLevel(), 0.0f);
    plugin->setParameter(ondbass::kLevel, 12.0f);
    plugin->setParameter(ondbass::kWaveform, 3.0f);
    plugin->setParameter(ondbass::kDrive, 1.0f);
    plugin->setParameter(ondbass::kCeiling, 0.0f);
    plugin->noteOn(40, 1.0f, 0);
    std::vector<float> l(2048), r(2048);
    float* out[2] = {l.data(), r.data()};
    plugin->process(nullptr, out, 2048);
    tick();
    EXPECT_GT(editor->ledLevel(), 0.99f);
    EXPECT_FALSE(editor->ledRect().isNull());
}

// The note is two seconds for the defaults (1.321 s of envelope), one for
// short envelopes and four for long ones; the envelope curves follow the
// coefficient rule column by column.
TEST_F(Editor, NoteViewRendersOneTwoOrFourSeconds)
{
    NoteView* view = editor->noteView();
    struct Case {
        float attack, decay, release;
        float seconds;
    };
    for (const Case& c : {Case{1, 1200, 120, 2}, Case{1, 500, 100, 1}, Case{10, 3000, 1000, 4}, Case{0, 999, 1, 1}}) {
        plugin->setParameter(ondbass::kAttack, c.attack);
        plugin->setParameter(ondbass::kDecay, c.decay);
        plugin->setParameter(ondbass::kRelease, c.release);
        tick();
        view->grab();
        EXPECT_FALSE(view->dirty());
        EXPECT_EQ(view->duration(), c.seconds) << c.attack + c.decay + c.release << " ms";
    }
    const int n = view->width() - 24;
    ASSERT_EQ(view->waveMax().size(), n);
    float peak = 0.0f;
    for (int col = 0; col < n; ++col)
        peak = std::max({peak, std::abs(view->waveMin()[col]), std::abs(view->waveMax()[col])});
    EXPECT_FLOAT_EQ(peak, 1.0f) << "the note is shown at full height";

    const double frames = view->duration() * 48000.0;
    const double pitchMs = plugin->getParameter(ondbass::kPitchDecay);
    for (int col : {0, n / 3, n - 1}) {
        const double u = double(col + 1) / n;
        const double samples = std::floor(u * u * frames);
        const double want = std::exp(-6.907755278982137 * samples / (pitchMs * 48.0));
        EXPECT_NEAR(view->pitchCurve()[col], want, 1e-4 + 1e-3 * want) << col;
    }
}

// Dragging a handle sets its decay: far left 1 ms, far right the note's
// length (limited to the row's maximum).
TEST_F(Editor, NoteViewHandlesSetTheThreeDecays)
{
    NoteView* view = editor->noteView();
    view->grab();
    const double h = view->height() - 24.0;
    struct Case {
        uint32_t id;
        double y;
        float maximum;
    };
    for (const Case& c :
         {Case{ondbass::kPitchDecay, 12 + 0.19 * h, 500}, Case{ondbass::kFilterDecay, 12 + 0.36 * h, 2000},
          Case{ondbass::kDecay, 12 + 0.69 * h, 4000}}) {
        const QPointF at(view->xOf(plugin->getParameter(c.id) / 1000.0), c.y);
        ASSERT_NE(view->handleAt(at), 0) << c.id;
        mouse(*view, QEvent::MouseButtonPress, at);
        mouse(*view, QEvent::MouseMove, QPointF(view->width() + 50, c.y));
        const float far = std::min(c.maximum, view->duration() * 1000.0f);
        EXPECT_FLOAT_EQ(plugin->getParameter(c.id), far) << c.id;
        EXPECT_FLOAT_EQ(editor->knob(c.id)->value(), far);
        mouse(*view, QEvent::MouseMove, QPointF(-20, c.y));
        EXPECT_EQ(plugin->getParameter(c.id), 1.0f);
        EXPECT_EQ(editor->knob(c.id)->value(), 1.0f);
        mouse(*view, QEvent::MouseButtonRelease, QPointF(-20, c.y));
        view->grab();
    }
}

TEST_F(Editor, ClosedEditorOutlivesThePlugin)
{
    QPointer<OndBassEditor> kept = editor;
    plugin->editorClosed();
    plugin->destroy();
    plugin = new OndBassPlugin(&host);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->timer()->isActive());
    kept->grab();
    wheel(*kept->knob(ondbass::kCutoff), 120);
    kept->onTick();
}

// Under light and dark host palettes and host fonts of 10, 16 and 30 px, at
// the preferred and the minimum size: nothing reaches past the editor, no two
// knobs cross, no knob is squeezed below the size its texts need, and every
// section title (1 pt below the widget's font, bold) fits its 15 px band.
TEST_F(Editor, FitsEveryHostLookAtItsSizes)
{
    std::vector<ondrel::testfix::HostLook> looks = ondrel::testfix::hostLooks();
    looks.push_back({false, 30});
    ondrel::testfix::checkUnderHostLooks(parent.get(), editor, looks, [&](QWidget*, const std::string& where) {
        for (MetalKnob* k : editor->findChildren<MetalKnob*>())
            EXPECT_TRUE(k->width() >= k->sizeHint().width() && k->height() >= k->sizeHint().height())
                << k->caption().toStdString() << " squeezed to " << k->width() << "x" << k->height() << ", " << where;
        for (ondbass::MetalSection* s : editor->findChildren<ondbass::MetalSection*>())
            EXPECT_LE(QFontMetrics(ondbass::skin::font(s->font(), -1.0, 700)).height(), 15)
                << s->title.toStdString() << ", " << where;
    });
}

TEST(BassValueText, FormattersWriteTheirUnits)
{
    struct Case {
        QString (*format)(float);
        float v;
        const char* text;
    };
    const Case cases[] = {
        {ondbass::pctFmt, 0.25f, "25"}, {ondbass::stFmt, 24, "24st"},   {ondbass::msFmt, 1200, "1.20s"},
        {ondbass::msFmt, 60, "60ms"},   {ondbass::msFmt, 999, "999ms"}, {ondbass::msFmt, 1000, "1.00s"},
        {ondbass::hzFmt, 8000, "8.0k"}, {ondbass::hzFmt, 400, "400"},   {ondbass::hzFmt, 20000, "20.0k"},
        {ondbass::biFmt, 0.5f, "+50"},  {ondbass::biFmt, 0, "0"},       {ondbass::biFmt, -0.3f, "-30"},
        {ondbass::biFmt, -1, "-100"},   {ondbass::dbFmt, -6, "-6.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format(c.v).toStdString(), c.text) << c.v;
}

} // namespace
} // namespace basseditor
