// The preset rail, the navigator and the shell's preset roads on the real
// editor over a plug-in the test owns: factory and user presets reported to
// the host in id order, "Custom" and the names that follow the values, the
// rail's counts, headers and delete, the navigator's carets, and the save
// flow with its questions and refusals. User files live in a temporary data
// folder (XDG_DATA_HOME).
#include "EditorFixture.h"
#include "MenuDriver.h"
#include "OndSynthUI.h"
#include "PresetBrowser.h"
#include "SeaControls.h"
#include "SynthPresets.h"
#include "YSynthPlugin.h"
#include "wavetable/UserPresets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace synthbrowser {
namespace {

using ondsynth::OndSynthUI;
using ysynth::kParamTable;
using ysynth::kPresets;
using ysynth::YSynthPlugin;
using namespace ysynth::seaui;
namespace up = ysynth::userpreset;

// Runs `act` on the next modal dialog once it is shown.
void whenModal(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer(qApp);
    poll->setObjectName("modalPoll");
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(w);
    });
    poll->start();
}

// Forgets answers whose dialog never came.
void dropPendingAnswers()
{
    qDeleteAll(qApp->findChildren<QTimer*>("modalPoll", Qt::FindDirectChildrenOnly));
}

// Answers the name dialog with `text`, then runs `next` (if any) on the
// dialog that follows.
void answerName(const QString& text, std::function<void(QWidget*)> next = {})
{
    whenModal([text, next](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), "Save preset");
        EXPECT_EQ(dialog->labelText(), "Name  (use Folder/Name to file it in a folder)");
        if (next)
            whenModal(next);
        dialog->setTextValue(text);
        dialog->accept();
    });
}

struct Seen {
    QString title, text;
    int count = 0;
};

// Records a message box and presses `button`, then runs `next` (if any) on
// the dialog that follows.
std::function<void(QWidget*)> answerBox(Seen& seen, QMessageBox::StandardButton button,
                                        std::function<void(QWidget*)> next = {})
{
    return [&seen, button, next](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_TRUE(box);
        seen.title = box->windowTitle();
        seen.text = box->text();
        ++seen.count;
        if (next)
            whenModal(next);
        ASSERT_TRUE(box->button(button));
        box->button(button)->click();
    };
}

QByteArray presetFile(const QString& name, const float* values, const QByteArray& extra = {})
{
    QByteArray text = "OndSynth Preset\nformat = 1\nstateVersion = 3\nparams = 84\nname = " + name.toUtf8() + "\n\n";
    for (int id = 0; id < 84; ++id)
        text += QByteArray::number(id) + " = " + QByteArray::number(double(values[id]), 'g', 9) + "\n";
    return text + extra;
}

class PresetBrowser : public ondrel::testfix::EditorTest<YSynthPlugin, OndSynthUI> {
protected:
    void SetUp() override
    {
        saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        root = data.path() + "/Ondrel/OndSynth Presets";
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", saved); }

    QString write(const QString& relative, const QByteArray& text)
    {
        const QString path = root + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    std::vector<QString> shownRows(OndSynthUI* e)
    {
        std::vector<QString> names;
        for (PresetRow* r : e->rail->rows)
            names.push_back(r->name);
        return names;
    }
    std::vector<QString> headerTitles(OndSynthUI* e)
    {
        std::vector<QString> titles;
        for (SectionHeader* h : e->rail->headers)
            titles.push_back(h->title);
        return titles;
    }
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    QTemporaryDir data;
    QByteArray saved;
    QString root;
};

int presetIndex(const char* name)
{
    for (int i = 0; i < ysynth::kPresetCount; ++i)
        if (QString(kPresets[i].name) == name)
            return i;
    return -1;
}

TEST_F(PresetBrowser, FactoryPresetsReportInIdOrderAndInitRestoresTheDefaults)
{
    OndSynthUI* e = open();
    EXPECT_EQ(e->currentPreset, 0);
    EXPECT_EQ(e->rail->current, 0);
    EXPECT_EQ(e->navigator->index, 0);
    EXPECT_EQ(e->navigator->label, "");

    const int acid = presetIndex("Acid Squelch");
    host.changes.clear();
    e->applyPreset(acid);
    ASSERT_EQ(host.changes.size(), 84u);
    for (uint32_t id = 0; id < 84; ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, kPresets[acid].values[id]);
    }
    const std::vector<std::pair<const char*, float>> listed = {
        {"Cutoff", 180},      {"Resonance", 78}, {"Polyphony", 1},    {"Filter Slope", 2},
        {"Filter Drive", 45}, {"Output", -1.5f}, {"Filter Env", 4.5f}};
    for (const auto& [name, value] : listed) {
        for (uint32_t id = 0; id < 84; ++id) {
            if (QString(kParamTable[id].name) == name) {
                EXPECT_EQ(float(plugin->params[id]), value) << name;
            }
        }
    }
    EXPECT_EQ(e->currentPreset, acid);
    EXPECT_EQ(e->rail->current, acid);
    EXPECT_EQ(e->navigator->index, acid);

    host.changes.clear();
    e->applyPreset(72);
    e->applyPreset(-1); // no user presets
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(e->currentPreset, acid);

    e->initPatch();
    for (uint32_t id = 0; id < 84; ++id)
        EXPECT_EQ(float(plugin->params[id]), kParamTable[id].defaultValue) << kParamTable[id].name;
    EXPECT_EQ(e->currentPreset, 0);
    e->applyPreset(71);
    EXPECT_EQ(e->navigator->index, 71);
}

TEST_F(PresetBrowser, NamesFollowTheValuesAtEachRefresh)
{
    OndSynthUI* e = open();
    e->applyPreset(3);
    // A knob turned leaves the name until the next refresh.
    e->pushParam(20, 777.0f);
    EXPECT_EQ(e->currentPreset, 3);
    // A state that matches nothing reads "Custom".
    std::vector<char> blob(size_t(plugin->saveState(nullptr, 0)));
    plugin->saveState(blob.data(), int(blob.size()));
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(e->currentPreset, OndSynthUI::kNoPreset);
    EXPECT_EQ(e->navigator->label, "Custom");
    for (PresetRow* r : e->rail->rows)
        EXPECT_FALSE(r->current) << r->name.toStdString();

    // Values equal to a factory preset name it, even after a user preset
    // holding the same values was applied.
    write("Five Again.ysyn", presetFile("Five Again", kPresets[5].values));
    e->rail->reloadUserPresets(3);
    e->applyPreset(-1);
    EXPECT_EQ(e->navigator->label, "Five Again");
    e->refreshFromPlugin();
    EXPECT_EQ(e->currentPreset, 5);
    EXPECT_EQ(e->navigator->index, 5);
    EXPECT_EQ(e->navigator->label, "");

    // Values only a user preset holds take its name.
    float mine[84];
    for (int id = 0; id < 84; ++id)
        mine[id] = kPresets[9].values[id];
    mine[20] = 1234.0f;
    write("Mine.ysyn", presetFile("Mine", mine));
    e->rail->reloadUserPresets(3);
    e->applyValues([&] {
        std::array<float, 84> v{};
        std::copy(mine, mine + 84, v.begin());
        return v;
    }());
    EXPECT_EQ(e->navigator->label, "Mine");
    EXPECT_EQ(e->currentPreset, -1 - 1); // "Five Again", then "Mine"
}

TEST_F(PresetBrowser, UserTablesFromAPresetFileReachTheBlob)
{
    ysynth::UserTableData t;
    t.name = "Hand Drawn";
    t.frames = 1;
    for (int i = 0; i < 2048; ++i)
        t.samples.push_back(int16_t(i * 13 - 9000));
    QByteArray raw;
    for (int16_t s : t.samples)
        raw += QByteArray(1, char(uint16_t(s) & 0xFF)) + QByteArray(1, char(uint16_t(s) >> 8));
    float values[84];
    for (int id = 0; id < 84; ++id)
        values[id] = kParamTable[id].defaultValue;
    values[10] = 5; // OSC 2 plays the user table
    write("Drawn.ysyn",
          presetFile("Drawn", values,
                     "wavetable1 = 1 " + QByteArray("Hand Drawn").toBase64() + " " + raw.toBase64() + "\n"));
    OndSynthUI* e = open();
    ASSERT_EQ(e->rail->userPresets.size(), 1u);
    e->applyPreset(-1);
    EXPECT_EQ(plugin->userData[1], t);
    EXPECT_FALSE(plugin->userData[0].valid());

    std::vector<char> blob(size_t(plugin->saveState(nullptr, 0)));
    plugin->saveState(blob.data(), int(blob.size()));
    auto* other = new YSynthPlugin(&host);
    ASSERT_TRUE(other->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(other->userData[1], t);
    EXPECT_EQ(float(other->params[10]), 5.0f);
    other->destroy();
}

TEST_F(PresetBrowser, RailCountsHeadersAndQueries)
{
    float values[84];
    for (int id = 0; id < 84; ++id)
        values[id] = kParamTable[id].defaultValue;
    values[20] = 900;
    write("Root One.ysyn", presetFile("Root One", values));
    write("Keys/Bass Keys.ysyn", presetFile("Bass Keys", values));
    write("Keys/Warm.ysyn", presetFile("Warm", values));
    OndSynthUI* e = open();
    PresetRail* rail = e->rail;
    EXPECT_EQ(rail->count->text(), "75 presets");
    EXPECT_EQ(headerTitles(e), (std::vector<QString>{"YOUR PRESETS", "FACTORY"}));
    EXPECT_EQ(rail->rows[0]->subtitle, "User");
    EXPECT_EQ(rail->rows[0]->index, -1);

    const struct {
        QString query;
        int category;
        QString count;
        std::vector<QString> headers;
    } cases[] = {
        // Bass: twelve by category, plus "Bass Keys" by name.
        {"bass", -1, "13 of 75", {"YOUR PRESETS", "FACTORY"}},
        {"BASS", -1, "13 of 75", {"YOUR PRESETS", "FACTORY"}},
        {"user", -1, "1 of 75", {"YOUR PRESETS"}},
        {"keys", -1, "14 of 75", {"YOUR PRESETS", "FACTORY"}},
        {"", 1, "12 of 75", {}},
        {"square", 1, "1 of 75", {}},
        {"  pad ", -1, "12 of 75", {}},
        {"nothing at all", -1, "0 of 75", {}},
        {"", -1, "75 presets", {"YOUR PRESETS", "FACTORY"}},
    };
    for (const auto& c : cases) {
        rail->categoryFilter = c.category;
        rail->search->setText(c.query); // rebuilds
        rail->rebuild();
        EXPECT_EQ(rail->count->text(), c.count) << c.query.toStdString() << " " << c.category;
        EXPECT_EQ(headerTitles(e), c.headers) << c.query.toStdString() << " " << c.category;
    }
    // The chip's menu sets the category filter.
    MenuDriver driver;
    driver.act = choose(3); // All types, separator, Init, Bass
    driver.arm();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), rail->chip->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rail->chip, &press);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_EQ(rail->categoryFilter, 1);
    EXPECT_EQ(rail->count->text(), "12 of 75");

    // A click on a row applies its preset through the shell.
    rail->categoryFilter = -1;
    rail->search->setText("Glass Bells");
    ASSERT_EQ(rail->rows.size(), 1u);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(30, 20), rail->rows[0]->mapToGlobal(QPointF(30, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rail->rows[0], &click);
    EXPECT_EQ(e->currentPreset, presetIndex("Glass Bells"));
    EXPECT_TRUE(rail->rows[0]->current);
}

TEST_F(PresetBrowser, DeletingTheLastUserPresetLeavesTheFactoryList)
{
    float values[84];
    for (int id = 0; id < 84; ++id)
        values[id] = kParamTable[id].defaultValue;
    values[21] = 50;
    const QString path = write("Gone Soon.ysyn", presetFile("Gone Soon", values));
    OndSynthUI* e = open();
    PresetRail* rail = e->rail;
    ASSERT_EQ(rail->count->text(), "73 presets");

    // Answered No: the file stays.
    Seen seen;
    MenuDriver driver;
    driver.act = [&seen](QMenu* menu) {
        whenModal(answerBox(seen, QMessageBox::No));
        choose(2)(menu);
    };
    driver.arm();
    rail->userContextMenu(-1, QPoint(100, 100));
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, "Delete preset");
    EXPECT_EQ(seen.text, "Delete \"Gone Soon\" permanently?\n\n" + path);
    EXPECT_TRUE(QFile::exists(path));

    driver.act = [&seen](QMenu* menu) {
        whenModal(answerBox(seen, QMessageBox::Yes));
        choose(2)(menu);
    };
    driver.arm();
    rail->userContextMenu(-1, QPoint(100, 100));
    EXPECT_EQ(seen.count, 2);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(rail->count->text(), "72 presets");
    EXPECT_TRUE(headerTitles(e).empty());
    EXPECT_EQ(shownRows(e).front(), "Init");
    // Factory rows and positions past the list have no menu.
    rail->userContextMenu(0, QPoint(100, 100));
    rail->userContextMenu(-1, QPoint(100, 100));
    EXPECT_EQ(driver.opened, 2);
}

TEST_F(PresetBrowser, NavigatorCaretsAndMenu)
{
    OndSynthUI* e = open();
    PresetNavigator* nav = e->navigator;
    const auto press = [nav](double x) {
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(x, 12), nav->mapToGlobal(QPointF(x, 12)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(nav, &down);
    };
    host.changes.clear();
    press(5); // left caret at 0 asks for nothing
    EXPECT_TRUE(host.changes.empty());
    press(262);
    EXPECT_EQ(e->currentPreset, 1);
    EXPECT_EQ(nav->index, 1);
    e->applyPreset(71);
    host.changes.clear();
    press(262); // right caret at 71 asks for nothing
    EXPECT_TRUE(host.changes.empty());
    press(5);
    EXPECT_EQ(e->currentPreset, 70);

    // The menu: a submenu per run of one category (31 runs in table order),
    // so Lead heads six.
    MenuDriver driver;
    std::vector<QString> titles;
    driver.act = [&titles](QMenu* menu) {
        for (QAction* a : menu->actions())
            titles.push_back(a->text());
        menu->setActiveAction(menu->actions().at(2)); // the first Lead run
        QMenu* sub = menu->actions().at(2)->menu();
        sub->popup(QPoint(0, 0));
        sub->setActiveAction(sub->actions().at(1)); // "Solo Whistle"
        key(sub, Qt::Key_Return);
    };
    driver.arm();
    press(130);
    EXPECT_EQ(titles.size(), 31u);
    EXPECT_EQ(titles.front(), "Init");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Lead"), 6);
    EXPECT_EQ(e->currentPreset, presetIndex("Solo Whistle"));
}

TEST_F(PresetBrowser, SaveFlowWritesSelectsAndAsksBeforeReplacingAnotherPreset)
{
    OndSynthUI* e = open();
    e->applyPreset(presetIndex("Halo"));
    answerName(" Pads / My Thing ");
    e->saveUserPreset();
    const QString path = root + "/Pads/My Thing.ysyn";
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_EQ(e->rail->userPresets.size(), 1u);
    EXPECT_EQ(e->currentPreset, -1);
    EXPECT_EQ(e->navigator->label, "My Thing");
    EXPECT_TRUE(e->rail->rows[0]->current);

    // The same preset again: replaced without a question.
    Seen seen;
    answerName("Pads/My Thing", answerBox(seen, QMessageBox::No));
    e->saveUserPreset();
    EXPECT_EQ(seen.count, 0);
    dropPendingAnswers();

    // "A:B" over "A?B" asks; No keeps the old file, Yes replaces it.
    answerName("A?B");
    e->saveUserPreset();
    answerName("A:B", answerBox(seen, QMessageBox::No));
    e->saveUserPreset();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, "Save preset");
    up::Entry entry;
    ASSERT_TRUE(up::load(root + "/A-B.ysyn", 3, entry));
    EXPECT_EQ(entry.name, "A?B");
    answerName("A:B", answerBox(seen, QMessageBox::Yes));
    e->saveUserPreset();
    EXPECT_EQ(seen.count, 2);
    ASSERT_TRUE(up::load(root + "/A-B.ysyn", 3, entry));
    EXPECT_EQ(entry.name, "A:B");
    EXPECT_EQ(e->rail->userPresets.size(), 2u);
}

TEST_F(PresetBrowser, SaveFlowRefusesNamesTheListWouldNeverShow)
{
    OndSynthUI* e = open();
    for (const QString answer : {"...", ".hidden", ".git/Name", "./Name"}) {
        Seen seen;
        answerName(answer, answerBox(seen, QMessageBox::Ok));
        e->saveUserPreset();
        EXPECT_EQ(seen.count, 1) << answer.toStdString();
        EXPECT_EQ(seen.title, "Save preset") << answer.toStdString();
        EXPECT_EQ(e->currentPreset, 0) << answer.toStdString();
    }
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // A folder in the way is no preset: the question comes first, then the
    // failed write shows where it tried.
    ASSERT_TRUE(QDir().mkpath(root + "/Stuck.ysyn/inside"));
    Seen question, warning;
    answerName("Stuck", answerBox(question, QMessageBox::Yes, answerBox(warning, QMessageBox::Ok)));
    e->saveUserPreset();
    EXPECT_EQ(question.count, 1);
    EXPECT_EQ(warning.title, "Save preset");
    EXPECT_EQ(warning.text, "Could not write the preset to\n" + root);
    EXPECT_FALSE(QFile::exists(root + "/Stuck.ysyn.part"));
}

TEST_F(PresetBrowser, ThePluginLeavingWhileTheNameDialogIsOpenWritesNothing)
{
    OndSynthUI* e = open();
    whenModal([this](QWidget* w) {
        plugin->editorClosed();
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_TRUE(dialog);
        dialog->setTextValue("Late");
        dialog->accept();
    });
    e->saveUserPreset();
    EXPECT_FALSE(QFile::exists(root + "/Late.ysyn"));
    EXPECT_EQ(e->plugin, nullptr);
}

// The host ending the plug-in while one of the editor's dialogs is open
// deletes the editor and the dialog with it; nothing may touch either after.
TEST_F(PresetBrowser, ThePluginEndingWhileADialogIsOpenLeavesNothingBehind)
{
    const std::function<void(QWidget*)> end = [this](QWidget*) {
        plugin->destroy();
        plugin = nullptr;
    };
    const struct {
        const char* dialog;
        std::function<void(OndSynthUI*)> run;
    } cases[] = {
        {"replace question",
         [&end](OndSynthUI* e) {
             answerName("A?B");
             e->saveUserPreset();
             answerName("A:B", end);
             e->saveUserPreset();
         }},
        {"name warning",
         [&end](OndSynthUI* e) {
             answerName(".hidden", end);
             e->saveUserPreset();
         }},
        {"wavetable chooser",
         [&end](OndSynthUI* e) {
             whenModal(end);
             e->chooseWavetableFile(0);
         }},
    };
    for (const auto& c : cases) {
        if (plugin == nullptr) {
            plugin = new YSynthPlugin(&host);
            plugin->prepare(48000.0, 256);
        }
        const QPointer<OndSynthUI> alive(open());
        parent->show();
        c.run(alive.data());
        EXPECT_EQ(plugin, nullptr) << c.dialog;
        EXPECT_TRUE(alive.isNull()) << c.dialog;
        dropPendingAnswers();
    }
}

// A sine preset's preview is one cycle of sin(2 pi x) at 23 points; a
// prepare at another rate hands the rail the new bank at the next refresh.
TEST_F(PresetBrowser, PreviewsSampleTheFirstOscillatorsTable)
{
    OndSynthUI* e = open();
    const auto traceOf = [e](const QString& name) {
        e->rail->search->setText(name);
        EXPECT_EQ(e->rail->rows.size(), 1u) << name.toStdString();
        return e->rail->rows.empty() ? std::vector<QPointF>{} : e->rail->rows[0]->trace;
    };
    std::vector<QPointF> trace = traceOf("Sub Ballast");
    ASSERT_EQ(trace.size(), 23u);
    for (size_t k = 0; k < 23; ++k) {
        EXPECT_DOUBLE_EQ(trace[k].x(), k / 22.0);
        EXPECT_NEAR(trace[k].y(), std::sin(2 * M_PI * k / 22.0), 0.01) << k;
    }
    plugin->prepare(44100.0, 256);
    e->refreshFromPlugin();
    EXPECT_EQ(e->rail->bank, plugin->engine.bank);
    trace = traceOf("Sub Ballast");
    ASSERT_EQ(trace.size(), 23u);
    EXPECT_NEAR(trace[11].y(), 0.0, 0.01);
    EXPECT_NEAR(trace[5].y(), std::sin(2 * M_PI * 5 / 22.0), 0.01);
}

// The list shows the rail's chassis between and above the rows, under a
// host's light palette as under its dark one.
TEST_F(PresetBrowser, TheListIsNotFilledOverTheRail)
{
    OndSynthUI* e = open();
    parent->setPalette(QPalette(Qt::white));
    parent->show();
    settle();
    PresetRow* first = e->rail->rows.at(0);
    const QImage shot = e->grab().toImage();
    const QPoint above = first->mapTo(e, QPoint(first->width() - 3, 3));
    EXPECT_EQ(QColor(shot.pixel(above)), QColor(36, 36, 36));
}

} // namespace
} // namespace synthbrowser
