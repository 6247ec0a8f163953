// The player's editor offscreen, on a real plug-in with banks the tests
// write: its three visible states, dial readouts on the display, program
// stepping, the list, drops, the lamp's own repaint, the chassis cache, and
// the plug-in's hold on its editor.
#include "SoundFontEditor.h"
#include "FileDialogAnswer.h"
#include "Gestures.h"
#include "PaintedText.h"
#include "SoundFontRig.h"
#include "TimerTick.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeData>
#include <QPaintEvent>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace soundfont_test::editor {

namespace {

using soundfont::SoundFontEditor;

// Three presets over one looped ramp.
BankSpec threePresets()
{
    BankSpec spec = simpleBank({}, {{54, 1}}, {"smp", 0, 1000, 100, 900}, 1000);
    spec.presets.push_back({"Second", 1, 0, {{{41, 0}}}});
    spec.presets.push_back({"Third", 2, 0, {{{41, 0}}}});
    return spec;
}

struct EditorRig {
    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    SoundFontPlugin* plugin = new SoundFontPlugin(&host);
    SoundFontEditor* editor;
    EditorRig()
    {
        plugin->prepare(48000.0, kBlock);
        editor = static_cast<SoundFontEditor*>(plugin->createEditor(parent.get()));
        parent->resize(editor->size());
    }
    ~EditorRig()
    {
        if (plugin != nullptr)
            plugin->destroy();
    }
    QString line1() const { return editor->display->line1; }
    QString line2() const { return editor->display->line2; }
    bool shows(QWidget* w) const { return w->isVisibleTo(editor); }
};

TEST(SoundFontEditor, ThreeVisibleStatesFollowThePlugin)
{
    Scratch s("editor_states");
    EditorRig rig;
    EXPECT_EQ(rig.editor->size(), QSize(1000, 292));
    EXPECT_EQ(rig.editor->sizeHint(), QSize(1000, 292));
    // No file.
    EXPECT_TRUE(rig.shows(rig.editor->dropPlate));
    EXPECT_TRUE(rig.shows(rig.editor->browseKey));
    EXPECT_FALSE(rig.shows(rig.editor->display));
    EXPECT_FALSE(rig.shows(rig.editor->clearKey));
    EXPECT_FALSE(rig.shows(rig.editor->dials[0]));
    EXPECT_EQ(rig.line1(), soundfont::lcd::line("No SoundFont loaded", "", 40));
    EXPECT_EQ(rig.line2(), QString(40, ' '));

    // Missing file.
    rig.plugin->missingPath = "/nowhere/Gone Bank.sf2";
    rig.editor->refreshFromPlugin();
    EXPECT_FALSE(rig.shows(rig.editor->dropPlate));
    EXPECT_TRUE(rig.shows(rig.editor->display));
    EXPECT_TRUE(rig.shows(rig.editor->clearKey));
    EXPECT_FALSE(rig.shows(rig.editor->listKey));
    EXPECT_FALSE(rig.shows(rig.editor->dials[5]));
    EXPECT_EQ(rig.line1().trimmed(), "File not found");
    EXPECT_EQ(rig.line2().trimmed(), "Gone Bank.sf2");

    // Loaded.
    rig.editor->loadPath(QString::fromStdString(writeBankFile(s, "Ramp Bank.sf2", threePresets())));
    for (QWidget* w : {static_cast<QWidget*>(rig.editor->display), static_cast<QWidget*>(rig.editor->clearKey),
                       static_cast<QWidget*>(rig.editor->prevKey), static_cast<QWidget*>(rig.editor->nextKey),
                       static_cast<QWidget*>(rig.editor->listKey), static_cast<QWidget*>(rig.editor->browseKey)})
        EXPECT_TRUE(rig.shows(w));
    for (auto* dial : rig.editor->dials)
        EXPECT_TRUE(rig.shows(dial));
    EXPECT_FALSE(rig.shows(rig.editor->dropPlate));
    EXPECT_EQ(rig.line1(), soundfont::lcd::line("Prog 000:000 Ramp", "", 40));
    EXPECT_EQ(rig.line2(), soundfont::lcd::line("Play Fixture", "", 40));
    keepShot(*rig.editor, "soundfont_editor");

    // A blank bank name shows the file's base name.
    rig.plugin->bankName = "   ";
    rig.editor->syncDisplay();
    EXPECT_EQ(rig.line2().trimmed(), "Play Ramp Bank");

    // Clear brings the drop plate back.
    mouse(*rig.editor->clearKey, QEvent::MouseButtonPress, QPointF(5, 5));
    mouse(*rig.editor->clearKey, QEvent::MouseButtonRelease, QPointF(5, 5));
    EXPECT_TRUE(rig.plugin->programs.empty());
    EXPECT_TRUE(rig.shows(rig.editor->dropPlate));
    EXPECT_EQ(rig.line1().trimmed(), "No SoundFont loaded");
}

// Under the file name: what is loaded with the SFZ opcodes it plays without,
// and why a file was refused (the one before it still playing).
TEST(SoundFontEditor, TheStatusLineTellsIgnoredOpcodesAndRefusals)
{
    Scratch s("editor_status");
    s.wav("tone.wav", std::vector<float>(480, 0.25f));
    EditorRig rig;
    EXPECT_EQ(rig.editor->statusLine(), QString());
    rig.editor->loadPath(QString::fromStdString(s.write("Odd.sfz", "<region> sample=tone.wav fancy=1 fancier=2\n")));
    EXPECT_EQ(rig.editor->statusLine(),
              QString::fromUtf8("1 program \u00b7 1 region \u00b7 SFZ \u00b7 2 opcodes ignored"));
    EXPECT_TRUE(rig.editor->toolTip().contains("Odd.sfz:1: unsupported opcode \"fancier\""))
        << rig.editor->toolTip().toStdString();
    rig.editor->loadPath(QString::fromStdString(s.write("Plain.sfz", "<region> sample=tone.wav\n")));
    EXPECT_EQ(rig.editor->statusLine(), QString::fromUtf8("1 program \u00b7 1 region \u00b7 SFZ"));
    EXPECT_TRUE(rig.editor->toolTip().isEmpty());
    rig.editor->loadPath(QString::fromStdString(s.write("Empty.sfz", "<region> sample=tone.wav hivel=0\n")));
    EXPECT_EQ(rig.editor->statusLine(), "this SFZ could not be loaded: no region maps a sample to any key");
    EXPECT_EQ(rig.line2(), soundfont::lcd::line("Play Plain", "", 40));
}

// What the editor paints down the side panel from the meta line on (above
// `bottom`), line by line, and whether any of it was cut.
struct SidePanelText {
    QStringList lines;
    bool cut = false;
};

SidePanelText sidePanelText(SoundFontEditor& editor, int bottom)
{
    SidePanelText out;
    for (const ondrel::testfix::PaintedText& run : ondrel::testfix::paintedText(&editor))
        if (run.widget == &editor && run.box.left() >= editor.width() - 215 && run.box.top() >= 116 &&
            run.box.bottom() < bottom) {
            out.lines << run.text;
            out.cut |= run.shown != run.box || run.text.contains(QChar(0x2026));
        }
    return out;
}

// A file that is there but refused says "Could not load" and why, whole:
// wrapped down the side panel while nothing plays, in two lines and the tool
// tip while another file plays. Only a file that is not there is "File not
// found". A restored state and a drop show the same.
TEST(SoundFontEditor, ARefusedFileSaysCouldNotLoadAndWhyWhole)
{
    Scratch s("editor_refused");
    s.wav("tone.wav", std::vector<float>(480, 0.25f));
    s.write("junk.wav", std::string(4096, 'x'));
    const std::string good = s.write("Good.sfz", "<region> sample=tone.wav\n");
    std::string crowded;
    for (int i = 0; i <= 65536; ++i)
        crowded += "<region> sample=tone.wav\n";
    struct Case {
        const char* name;
        std::string path;
        QString headline;
        QString reason;
    };
    const Case cases[] = {
        {"too many regions", s.write("Crowded.sfz", crowded), "Could not load",
         "this SFZ could not be loaded: the text has more than 65536 regions"},
        {"a missing include", s.write("Lost.sfz", "#include \"gone.sfz\"\n"), "Could not load",
         "this SFZ could not be loaded: the text has no regions (#include \"gone.sfz\": the file is missing)"},
        {"no loadable sample", s.write("Junk.sfz", "<region> sample=junk.wav\n"), "Could not load",
         "this SFZ could not be loaded: no region has a sample that could be loaded (not an audio file this can "
         "read (WAV, AIFF, FLAC, MP3, Ogg Vorbis or Opus))"},
        {"not there", s.dir + "/Gone.sfz", "File not found", "Not on this computer"},
    };
    for (const Case& c : cases) {
        const QString name = QFileInfo(QString::fromStdString(c.path)).fileName();
        for (const bool restored : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (restored ? ", restored" : ", dropped"));
            EditorRig rig;
            if (restored) {
                const auto blob = ysf2(2, std::vector<float>(11, 0.0f), 0, 0, 0, c.path);
                ASSERT_TRUE(rig.plugin->loadState(blob.data(), int(blob.size())));
                rig.editor->refreshFromPlugin();
            } else {
                rig.editor->loadPath(QString::fromStdString(c.path));
            }
            EXPECT_FALSE(rig.shows(rig.editor->dropPlate));
            EXPECT_EQ(rig.line1().trimmed(), c.headline);
            EXPECT_EQ(rig.line2().trimmed(), name);
            EXPECT_EQ(rig.editor->statusLine(), c.reason);
            const SidePanelText side = sidePanelText(*rig.editor, rig.editor->height());
            EXPECT_FALSE(side.cut);
            EXPECT_EQ(side.lines.join(' '), c.reason);
        }
        if (c.headline != "Could not load")
            continue;
        // While another file plays, it keeps its display; the reason takes two
        // lines above the dials and the tool tip has it whole.
        SCOPED_TRACE(std::string(c.name) + ", over a playing file");
        EditorRig rig;
        rig.editor->loadPath(QString::fromStdString(good));
        rig.editor->loadPath(QString::fromStdString(c.path));
        EXPECT_EQ(rig.line1(), soundfont::lcd::line("Prog 000:000 Good", "", 40));
        const SidePanelText side = sidePanelText(*rig.editor, 154);
        EXPECT_EQ(side.lines.size(), 2);
        const QString shown = side.lines.join(' ');
        if (shown != c.reason) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(c.reason.startsWith(shown.chopped(1))) << side.lines.join('|').toStdString();
        }
        EXPECT_TRUE(rig.editor->toolTip().startsWith(c.reason)) << rig.editor->toolTip().toStdString();
    }
}

// Notes of a load that plays (an include loop skipped) are counted on the
// meta line and listed in the tool tip.
TEST(SoundFontEditor, NotesOfAPlayingFileAreCountedAndListed)
{
    Scratch s("editor_notes");
    s.wav("tone.wav", std::vector<float>(480, 0.25f));
    EditorRig rig;
    rig.editor->loadPath(
        QString::fromStdString(s.write("Loop.sfz", "<region> sample=tone.wav\n#include \"Loop.sfz\"\n")));
    EXPECT_EQ(rig.editor->statusLine(), QString::fromUtf8("1 program \u00b7 1 region \u00b7 SFZ \u00b7 1 note"));
    EXPECT_TRUE(rig.editor->toolTip().contains("Loop.sfz:2: #include \"Loop.sfz\" skipped"))
        << rig.editor->toolTip().toStdString();
}

TEST(SoundFontEditor, PluginGoingWhileTheFileChooserIsOpenLeavesNothingBehind)
{
    EditorRig rig;
    rig.parent->show();
    const QPointer<SoundFontEditor> alive(rig.editor);
    QObject scope;
    ondrel::testfix::destroyPluginWhenDialogShown(&scope, rig.plugin);
    rig.editor->browseForFile();
    EXPECT_EQ(rig.plugin, nullptr);
    EXPECT_TRUE(alive.isNull());
}

TEST(SoundFontEditor, ElevenDialsInGroupOrderTaggedByParameter)
{
    EditorRig rig;
    const uint32_t order[] = {0, 1, 2, 3, 4, 5, 9, 10, 6, 7, 8};
    for (int k = 0; k < 11; ++k) {
        const soundfont::Dial* dial = rig.editor->dials[order[k]];
        ASSERT_NE(dial, nullptr);
        EXPECT_EQ(dial->property("zdpParamId").toUInt(), order[k]);
        EXPECT_EQ(dial->pos(), QPoint(18 + 87 * k, 154));
    }
    int tagged = 0;
    for (const QWidget* w : rig.editor->findChildren<QWidget*>())
        tagged += w->property("zdpParamId").isValid() ? 1 : 0;
    EXPECT_EQ(tagged, 11);
    EXPECT_EQ(rig.editor->display->geometry(), QRect(18, 60, 753, 74));
    EXPECT_EQ(rig.editor->dropPlate->geometry(), QRect(18, 60, 964, 214));
    EXPECT_EQ(rig.editor->programList->geometry(), QRect(58, 60, 884, 204));
    EXPECT_EQ(rig.editor->lampRect, QRect(931, 70, 10, 10));
    EXPECT_EQ(rig.editor->browseKey->geometry().right(), 981);
    EXPECT_EQ(rig.editor->browseKey->geometry().bottom(), 45);
    EXPECT_EQ(rig.editor->prevKey->pos(), QPoint(785, 62));
}

TEST(SoundFontEditor, PolyphonyAndCutoffFormatters)
{
    EditorRig rig;
    struct Case {
        uint32_t id;
        float value;
        const char* text;
    } cases[] = {
        {soundfont::kPolyphony, 64.0f, "64"},      {soundfont::kPolyphony, 68.13f, "68"},
        {soundfont::kCutoff, 1200.7f, "+1200 ct"}, {soundfont::kCutoff, -50.9f, "-50 ct"},
        {soundfont::kCutoff, 0.0f, "0 ct"},        {soundfont::kCutoff, 0.9f, "0 ct"},
        {soundfont::kCutoff, 1.0f, "+1 ct"},       {soundfont::kCutoff, -0.9f, "0 ct"},
    };
    for (const Case& c : cases) {
        rig.editor->dials[c.id]->value = c.value;
        EXPECT_EQ(rig.editor->dials[c.id]->valueText(), c.text) << c.value;
    }
}

TEST(SoundFontEditor, DialChangesShowOnTheDisplayForTwoAndAHalfSeconds)
{
    Scratch s("editor_readout");
    EditorRig rig;
    rig.parent->show();
    rig.editor->loadPath(QString::fromStdString(writeBankFile(s, "r.sf2", threePresets())));
    soundfont::Dial& poly = *rig.editor->dials[soundfont::kPolyphony];
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    wheel(poly, 120); // one notch: one voice more
    EXPECT_EQ(rig.plugin->params[soundfont::kPolyphony].load(), 65.0f);
    ASSERT_FALSE(rig.host.changes.empty());
    EXPECT_EQ(rig.host.changes.back().id, uint32_t(soundfont::kPolyphony));
    EXPECT_NEAR(rig.editor->readoutUntilMs - before, 2500, 100);
    EXPECT_EQ(rig.line1(), soundfont::lcd::line("Prog 000:000 Ramp", "Polyphony", 40));
    EXPECT_EQ(rig.line2(), soundfont::lcd::line("Play Fixture", "65", 40));
    EXPECT_EQ(rig.editor->display->cursor, (soundfont::lcd::Cursor{1, 38, 40}));

    // Ten characters or more lose their blanks; nine keep them.
    soundfont::Dial& attack = *rig.editor->dials[soundfont::kAttack];
    attack.formatter = [](float v) { return v < 0.5f ? QStringLiteral("12 456 89") : QStringLiteral("1 3 5 7 9 "); };
    wheel(attack, 120);
    EXPECT_TRUE(rig.line2().endsWith(" 12 456 89")) << rig.line2().toStdString();
    wheel(attack, 1200);
    EXPECT_TRUE(rig.line2().endsWith(" 13579")) << rig.line2().toStdString();
    EXPECT_EQ(rig.editor->display->cursor, (soundfont::lcd::Cursor{1, 35, 40}));

    // Held past its 2.5 s the readout stays; one tick after the release it ends.
    mouse(attack, QEvent::MouseButtonPress, QPointF(40, 40));
    rig.editor->readoutUntilMs = QDateTime::currentMSecsSinceEpoch() - 1;
    ondrel::testfix::tickTimer(*rig.editor->tickTimer);
    EXPECT_EQ(rig.editor->readoutParam, int(soundfont::kAttack));
    EXPECT_TRUE(rig.line1().endsWith("Attack"));
    mouse(attack, QEvent::MouseButtonRelease, QPointF(40, 40));
    ondrel::testfix::tickTimer(*rig.editor->tickTimer);
    EXPECT_EQ(rig.editor->readoutParam, -1);
    EXPECT_EQ(rig.line1(), soundfont::lcd::line("Prog 000:000 Ramp", "", 40));
    EXPECT_EQ(rig.editor->display->cursor.row, -1);
}

TEST(SoundFontEditor, ProgramsStepWithWrapAroundAndPickFromTheList)
{
    Scratch s("editor_step");
    EditorRig rig;
    rig.parent->show();
    rig.editor->loadPath(QString::fromStdString(writeBankFile(s, "three.sf2", threePresets())));
    ASSERT_EQ(rig.plugin->programs.size(), 3u);
    struct Step {
        int from, delta, to;
    } steps[] = {{0, 1, 1}, {2, 1, 0}, {0, -1, 2}, {-1, 1, 0}, {-1, -1, 1}, {1, 5, 0}};
    for (const Step& st : steps) {
        rig.plugin->selectedIndex = st.from;
        rig.editor->stepProgram(st.delta);
        EXPECT_EQ(rig.plugin->selectedIndex, st.to) << st.from << " " << st.delta;
    }
    EXPECT_EQ(rig.line1(), soundfont::lcd::line("Prog 000:000 Ramp", "", 40));
    mouse(*rig.editor->nextKey, QEvent::MouseButtonPress, QPointF(5, 5));
    mouse(*rig.editor->nextKey, QEvent::MouseButtonRelease, QPointF(5, 5));
    EXPECT_EQ(rig.line1(), soundfont::lcd::line("Prog 000:001 Second", "", 40));

    mouse(*rig.editor->display, QEvent::MouseButtonRelease, QPointF(10, 10));
    ASSERT_TRUE(rig.editor->programList->isVisible());
    EXPECT_EQ(rig.editor->programList->rows.size(), 3u);
    EXPECT_EQ(rig.editor->programList->rows[2].number, "000:002");
    EXPECT_EQ(rig.editor->programList->current, 1);
    rig.editor->programList->onPick(2);
    EXPECT_FALSE(rig.editor->programList->isVisible());
    EXPECT_EQ(rig.plugin->selectedIndex, 2);
    EXPECT_EQ(rig.line1(), soundfont::lcd::line("Prog 000:002 Third", "", 40));
}

// Drops open the first local file with a bank's extension in any case.
TEST(SoundFontEditor, DropsAcceptOnlyLocalBankFiles)
{
    Scratch s("editor_drop");
    const std::string upper = writeBankFile(s, "BANK.SF2", threePresets());
    BankSpec other = threePresets();
    other.name = "Other";
    const std::string second = writeBankFile(s, "second.sf2", other);
    const std::string text = writeBankFile(s, "bank.sf2.txt", threePresets());
    EditorRig rig;
    auto urls = [](std::initializer_list<QUrl> list) {
        auto* data = new QMimeData;
        data->setUrls(QList<QUrl>(list));
        return std::unique_ptr<QMimeData>(data);
    };
    auto enter = [&](const QMimeData& data) {
        QDragEnterEvent e(QPoint(500, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        e.setAccepted(false);
        QApplication::sendEvent(rig.editor, &e);
        return e.isAccepted();
    };
    const auto local = [](const std::string& p) { return QUrl::fromLocalFile(QString::fromStdString(p)); };
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> data;
        bool accepted;
    };
    Case cases[] = {
        {"upper-case extension", urls({local(upper)}), true},
        {"another extension after it", urls({local(text)}), false},
        {"not a local file", urls({QUrl("https://example.org/bank.sf2")}), false},
        {"no URLs", std::make_unique<QMimeData>(), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(enter(*c.data), c.accepted);
        EXPECT_EQ(rig.editor->dropPlate->hot, c.accepted);
        QDragLeaveEvent leave;
        QApplication::sendEvent(rig.editor, &leave);
        EXPECT_FALSE(rig.editor->dropPlate->hot);
    }
    for (const char* p : {"a.DLS", "b.Sfz", "c.sf2"})
        EXPECT_TRUE(SoundFontEditor::isSoundFontPath(p)) << p;
    for (const char* p : {"bank.sf2.txt", "sf2", "bank.sf3"})
        EXPECT_FALSE(SoundFontEditor::isSoundFontPath(p)) << p;

    const auto several = urls({local(text), local(upper), local(second)});
    QDropEvent drop(QPointF(500, 150), Qt::CopyAction, several.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    // Straight to the widget: the application routes drops only to the
    // target of a drag it runs itself.
    static_cast<QObject*>(rig.editor)->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(rig.plugin->filePath, upper);
    EXPECT_EQ(rig.plugin->bankName, "Fixture");
}

// A note sounding lights the lamp, and only the lamp's rectangle repaints.
TEST(SoundFontEditor, OnlyTheLampRepaintsWhenItChanges)
{
    Scratch s("editor_lamp");
    EditorRig rig;
    rig.editor->loadPath(QString::fromStdString(writeBankFile(s, "lamp.sf2", threePresets())));
    struct Regions : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                rects.push_back(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } regions;
    rig.parent->show();
    QApplication::processEvents();
    QApplication::processEvents();
    rig.editor->installEventFilter(&regions);
    std::vector<float> l(kBlock), r(kBlock);
    float* out[2] = {l.data(), r.data()};
    rig.plugin->noteOn(60, 1.0f, 0);
    for (int b = 0; b < 8; ++b)
        rig.plugin->process(nullptr, out, kBlock);
    ondrel::testfix::tickTimer(*rig.editor->tickTimer);
    EXPECT_TRUE(rig.editor->voiceLit);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(regions.rects.empty());
    for (const QRect& rect : regions.rects)
        EXPECT_EQ(rect, QRect(927, 66, 18, 18));
    regions.rects.clear();
    ondrel::testfix::tickTimer(*rig.editor->tickTimer); // unchanged: nothing
    QApplication::processEvents();
    EXPECT_TRUE(regions.rects.empty());

    rig.plugin->allNotesOff();
    rig.plugin->controlChange(120, 0, 0);
    for (int b = 0; b < 400 && rig.editor->voiceLit; ++b) {
        rig.plugin->process(nullptr, out, kBlock);
        ondrel::testfix::tickTimer(*rig.editor->tickTimer);
    }
    EXPECT_FALSE(rig.editor->voiceLit);
    rig.editor->removeEventFilter(&regions);
}

TEST(SoundFontEditor, ChassisIsRepaintedOnlyForANewSizeOrRatio)
{
    EditorRig rig;
    renderWidget(*rig.editor);
    const qint64 first = rig.editor->chassisCache.cacheKey();
    ASSERT_FALSE(rig.editor->chassisCache.isNull());
    EXPECT_EQ(rig.editor->chassisSize, QSize(1000, 292));
    renderWidget(*rig.editor);
    rig.editor->syncDisplay();
    renderWidget(*rig.editor);
    EXPECT_EQ(rig.editor->chassisCache.cacheKey(), first);
    rig.editor->chassisDpr = 2.0; // as if painted for another screen
    renderWidget(*rig.editor);
    const qint64 second = rig.editor->chassisCache.cacheKey();
    EXPECT_NE(second, first);
    rig.editor->chassisSize = QSize(10, 10);
    renderWidget(*rig.editor);
    EXPECT_NE(rig.editor->chassisCache.cacheKey(), second);
}

// The editor dies with the host's widget: the plug-in's pointer clears, so
// destroy does not delete it again; a closed editor is detached and a new
// one can open.
TEST(SoundFontEditor, ThePluginForgetsEditorsItNoLongerOwns)
{
    EditorRig rig;
    rig.parent.reset();
    EXPECT_EQ(rig.plugin->editor, nullptr);
    rig.plugin->destroy(); // would free the editor a second time
    rig.plugin = nullptr;

    EditorRig closed;
    SoundFontEditor* first = closed.editor;
    EXPECT_EQ(closed.plugin->createEditor(closed.parent.get()), first);
    closed.plugin->editorClosed();
    EXPECT_EQ(first->plugin, nullptr);
    EXPECT_FALSE(first->tickTimer->isActive());
    EXPECT_EQ(closed.plugin->editor, nullptr);
    first->pushParam(0, 1.0f); // reaches nothing
    first->stepProgram(1);
    first->loadPath("/nowhere.sf2");
    renderWidget(*first);
    delete first;
    auto* again = closed.plugin->createEditor(closed.parent.get());
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(static_cast<SoundFontEditor*>(again)->plugin, closed.plugin);
}

} // namespace

} // namespace soundfont_test::editor
