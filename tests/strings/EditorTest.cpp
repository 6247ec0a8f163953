// The strings editor offscreen: its hotspots and their tags, the press, drag
// and double-click rules, the section controls, the loading card's texts and
// what each change repaints.
#include "PaintedText.h"
#include "StringsEditor.h"
#include "StringsRig.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace stringstest::editor {
namespace {

using ystrings::StringsEditor;

struct RecordingHost : ondrel::zdp::IOndrelHost {
    int abiVersion() override { return 6; }
    void transport(ondrel::zdp::ZdpTransport&) override {}
    void parameterChanged(uint32_t id, float value) override { reports.emplace_back(id, value); }
    std::vector<std::pair<uint32_t, float>> reports;
};

struct Fixture {
    Fixture() : plugin(new ystrings::StringsPlugin(&host))
    {
        editor = static_cast<StringsEditor*>(plugin->createEditor(&parent));
        parent.show();
        QApplication::processEvents();
    }
    RecordingHost host;
    QWidget parent;
    stringsfix::PluginPtr plugin;
    StringsEditor* editor = nullptr;
};

TEST(Editor, TwentyTwoHotspotsSixteenTagged)
{
    Fixture f;
    ASSERT_TRUE(f.editor);
    EXPECT_EQ(f.plugin->createEditor(&f.parent), f.editor);
    EXPECT_EQ(f.editor->size(), QSize(1040, 640));
    EXPECT_EQ(f.editor->findChildren<StringsEditor::Hot*>().size(), 22);
    std::set<uint32_t> ids;
    int tagged = 0;
    for (int i = 0; i < 22; ++i) {
        const QVariant id = f.editor->hots[size_t(i)]->property("zdpParamId");
        const bool untagged = i <= 1 || i >= 18;
        EXPECT_EQ(id.isValid(), !untagged) << i;
        if (!id.isValid())
            continue;
        ++tagged;
        ids.insert(id.toUInt());
        EXPECT_EQ(f.editor->hots[size_t(i)]->property("zdpParamName").toString(),
                  QString::fromLatin1(ystrings::paramTable()[id.toUInt()].name));
    }
    EXPECT_EQ(tagged, 16);
    EXPECT_EQ(ids, (std::set<uint32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

struct EditCase {
    const char* name;
    int index;
    QPointF pressAt;
    QPointF dragTo; // (-1, -1): no drag
    uint32_t id;
    float expected;
    // False where the gesture leaves the value the plug-in held: a knob
    // pressed alone, a fader pressed where its value already is.
    bool reported = true;
};

const QPointF kNoDrag(-1, -1);

const EditCase kEdits[] = {
    {"fader_554", 14, {930, 540}, {930, 554}, 10, -30.0f},
    {"fader_top", 15, {952, 494}, kNoDrag, 11, 6.0f},
    {"fader_zero", 16, {974, 514}, kNoDrag, 12, 0.0f, false},
    {"fader_bottom", 17, {996, 600}, kNoDrag, 13, -60.0f},
    {"tone_left", 3, {640, 200}, kNoDrag, 6, -1.0f},
    {"tone_middle", 3, {690, 200}, {700, 200}, 6, 0.0f},
    {"tone_right", 3, {700, 200}, {760, 200}, 6, 1.0f},
    {"dynamics_low", 9, {362, 530}, kNoDrag, 1, 0.0f},
    {"dynamics_half", 9, {400, 530}, {501, 530}, 1, 0.5f},
    {"dynamics_high", 9, {640, 530}, kNoDrag, 1, 1.0f},
    {"volume_press_only", 2, {912, 45}, kNoDrag, 9, 0.0f, false},
    {"volume_up_75", 2, {912, 45}, {912, -30}, 9, 6.0f},
    {"volume_down_30", 2, {912, 45}, {912, 75}, 9, -6.0f},
    {"attack_down_30", 10, {706, 544}, {706, 574}, 4, 0.3f},
    {"width_up_75", 12, {818, 544}, {818, 469}, 7, 2.0f},
    {"room_up_150", 13, {874, 544}, {874, 394}, 8, 1.0f},
    {"pizzicato_button", 7, {280, 510}, kNoDrag, 0, 3.0f},
    {"legato_switch", 8, {100, 580}, kNoDrag, 2, 1.0f},
};

TEST(Editor, PressAndDragRules)
{
    for (const EditCase& c : kEdits) {
        Fixture f;
        f.editor->press(c.index, c.pressAt);
        if (c.dragTo != kNoDrag)
            f.editor->drag(c.index, c.dragTo);
        f.editor->release(c.index);
        EXPECT_NEAR(f.plugin->getParameter(c.id), c.expected, 1e-5) << c.name;
        if (!c.reported) {
            EXPECT_TRUE(f.host.reports.empty()) << c.name << ": a value held already is not reported";
            EXPECT_EQ(f.editor->pressIndex, -1);
            continue;
        }
        ASSERT_FALSE(f.host.reports.empty()) << c.name;
        EXPECT_EQ(f.host.reports.back().first, c.id) << c.name;
        EXPECT_EQ(f.host.reports.back().second, f.plugin->getParameter(c.id)) << c.name;
        EXPECT_EQ(f.editor->pressIndex, -1);
    }
}

TEST(Editor, LegatoAtHalfTogglesOffAndDoubleClickResets)
{
    Fixture f;
    f.plugin->params[ystrings::kLegato] = 0.5f;
    f.editor->press(8, {100, 580});
    EXPECT_EQ(f.plugin->getParameter(ystrings::kLegato), 0.0f);
    f.plugin->setParameter(ystrings::kRoom, 0.9f);
    f.editor->press(13, {874, 544});
    f.editor->doubleClick(13);
    EXPECT_EQ(f.plugin->getParameter(ystrings::kRoom), 0.25f);
    f.editor->press(14, {930, 580});
    f.editor->doubleClick(14);
    EXPECT_EQ(f.plugin->getParameter(10), 0.0f);
}

struct SectionCase {
    int from;
    int index;
    int to;
};

const SectionCase kSections[] = {
    {0, 0, 5}, {5, 1, 0}, {2, 1, 3}, {3, 0, 2}, {0, 19, 2}, {2, 19, 0}, {4, 18, 1}, {1, 21, 4},
};

TEST(Editor, SectionControlsReportAndRequest)
{
    for (const SectionCase& c : kSections) {
        Fixture f;
        f.plugin->sectionMode.store(c.from);
        f.plugin->setParameter(ystrings::kArticulation, 2.0f);
        f.plugin->requestMask.store(0);
        f.editor->press(c.index, {0, 0});
        EXPECT_EQ(f.plugin->sectionMode.load(), c.to) << c.from << " " << c.index;
        ASSERT_EQ(f.host.reports.size(), 1u);
        EXPECT_EQ(f.host.reports[0], std::make_pair(0u, 2.0f));
        EXPECT_EQ(f.plugin->requestMask.load(), ystrings::requestBits(2, c.to));
    }
}

TEST(Editor, SoloModeFaderActsOnSoloLevel)
{
    Fixture f;
    f.plugin->sectionMode.store(5);
    f.editor->press(14, {930, 554});
    EXPECT_EQ(f.plugin->getParameter(14), -30.0f);
    EXPECT_EQ(f.plugin->getParameter(10), 0.0f);
}

TEST(Editor, RightButtonIsNotConsumed)
{
    Fixture f;
    QWidget* hot = f.editor->hots[7];
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), hot->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(hot, &e);
    EXPECT_EQ(f.plugin->getParameter(ystrings::kArticulation), 0.0f);
    EXPECT_EQ(f.editor->pressIndex, -1);
}

TEST(Editor, LoadingCardTexts)
{
    const auto loading = StringsEditor::cardText(1, true);
    EXPECT_EQ(loading.first, QStringLiteral("Loading the strings\u2026"));
    EXPECT_EQ(loading.second, QStringLiteral("A few seconds the first time."));
    for (const auto& [state, hasPlugin] : {std::pair{0, true}, std::pair{3, true}, std::pair{2, false}}) {
        const auto missing = StringsEditor::cardText(state, hasPlugin);
        EXPECT_EQ(missing.first, QStringLiteral("The strings are not installed"));
        EXPECT_EQ(missing.second, QStringLiteral("Reinstall Ondrel, or set ONDREL_STRINGS_CONTENT."));
    }
    EXPECT_TRUE(StringsEditor::cardText(2, true).first.isEmpty());
}

// Notes held together on the violin's string: the names written by their
// fingers never touch, and a name shows whenever there is room for it.
struct HeldCase {
    const char* name;
    std::vector<int> notes;
    std::vector<QString> shown; // names that must be written
};

QString noteName(int note)
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return QString::fromLatin1(kNames[note % 12]) + QString::number(note / 12 - 1);
}

TEST(Editor, NoteNamesOfNeighbouringNotesNeverTouch)
{
    const HeldCase cases[] = {
        {"a semitone high on the neck", {79, 80}, {}},
        {"a whole chromatic cluster", {76, 77, 78, 79, 80, 81}, {}},
        {"a fifth apart near the nut", {55, 62}, {QStringLiteral("G3"), QStringLiteral("D4")}},
    };
    for (const HeldCase& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.editor);
        f.editor->timer->stop();
        std::array<uint64_t, 2> held{};
        for (int n : c.notes)
            held[size_t(n / 64)] |= uint64_t(1) << (n % 64);
        f.plugin->heldNotes[0][0] = held[0];
        f.plugin->heldNotes[0][1] = held[1];
        f.editor->tick();
        // A hot spot paints the panel beneath it, so a name under one is
        // painted twice in one place: one name on screen.
        const auto samePlace = [](const auto& a, const auto& b) { return a.text == b.text && a.box == b.box; };
        std::vector<ondrel::testfix::PaintedText> names;
        for (const auto& run : ondrel::testfix::paintedText(f.editor))
            if (std::any_of(c.notes.begin(), c.notes.end(), [&](int n) { return run.text == noteName(n); }) &&
                std::none_of(names.begin(), names.end(), [&](const auto& seen) { return samePlace(seen, run); }))
                names.push_back(run);
        EXPECT_FALSE(names.empty()) << c.name;
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = i + 1; j < names.size(); ++j)
                EXPECT_FALSE(names[i].box.intersects(names[j].box))
                    << c.name << ": " << names[i].text.toStdString() << " and " << names[j].text.toStdString();
        for (const QString& name : c.shown)
            EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const auto& run) { return run.text == name; }))
                << c.name << ": " << name.toStdString();
        f.plugin->heldNotes[0][0] = 0;
        f.plugin->heldNotes[0][1] = 0;
    }
}

// Collects the regions of the panel painted in one pass: the editor's own
// and those of the hot spots, which paint the panel beneath them.
struct PaintLog : QObject {
    explicit PaintLog(StringsEditor* e) : editor(e)
    {
        editor->installEventFilter(this);
        for (QWidget* h : editor->hots)
            h->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        QRegion region = static_cast<QPaintEvent*>(e)->region();
        if (o != editor)
            region.translate(static_cast<QWidget*>(o)->pos());
        painted += region;
        return false;
    }
    StringsEditor* editor;
    QRegion painted;
};

TEST(Editor, RepaintsOnlyWhatChanged)
{
    Fixture f;
    f.editor->timer->stop();
    f.editor->tick();
    QApplication::processEvents();
    PaintLog log(f.editor);
    f.editor->tick();
    QApplication::processEvents();
    EXPECT_TRUE(log.painted.isEmpty());

    f.plugin->uiDynamics = 0.3f;
    f.editor->tick();
    QApplication::processEvents();
    EXPECT_EQ(log.painted, QRegion(StringsEditor::kPlateRect.toAlignedRect()) +
                               QRegion(StringsEditor::kHairpinRect.toAlignedRect()));

    log.painted = QRegion();
    f.plugin->uiDynamics = 0.301f; // below the 1/200 the editor shows
    f.editor->tick();
    QApplication::processEvents();
    EXPECT_TRUE(log.painted.isEmpty());

    f.plugin->params[ystrings::kTone] = 1.0f;
    const QRect toneBefore = f.editor->hots[3]->geometry();
    f.editor->tick();
    QApplication::processEvents();
    EXPECT_EQ(log.painted, QRegion(StringsEditor::kPlateRect.toAlignedRect()));
    EXPECT_EQ(f.editor->hots[3]->geometry().x() - toneBefore.x(), 46);

    log.painted = QRegion();
    f.plugin->params[ystrings::kRoom] = 0.6f;
    f.editor->tick();
    QApplication::processEvents();
    EXPECT_EQ(log.painted, QRegion(f.editor->rect()));
}

TEST(Editor, DestroyDeletesTheEditorAndCloseForgetsIt)
{
    RecordingHost host;
    QWidget parent;
    auto* plugin = new ystrings::StringsPlugin(&host);
    QPointer<QWidget> editor = plugin->createEditor(&parent);
    ASSERT_TRUE(editor);
    plugin->destroy();
    EXPECT_TRUE(editor.isNull());

    stringsfix::PluginPtr kept(new ystrings::StringsPlugin(&host));
    auto* open = static_cast<StringsEditor*>(kept->createEditor(&parent));
    kept->editorClosed();
    EXPECT_EQ(kept->editor, nullptr);
    EXPECT_EQ(open->plugin, kept.get());
    delete open;
}

} // namespace
} // namespace stringstest::editor
