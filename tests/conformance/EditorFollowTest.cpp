// An open editor follows the host: automation arrives through setParameter,
// and within two ticks of the editor's timers every control of that
// parameter shows the new value, with nothing reported back (a report would
// record the host's own automation as a user edit). What a control shows is
// judged by its picture: after the host moved one parameter it must differ
// from before, and after the host moved them all it must equal the picture
// of the same control in an editor opened on those values.
//
// The wheel and the mouse as a user meets them: one notch moves a stepped
// control exactly one step, and no gesture reports a value the parameter
// already holds (a wheel turned past a range end, a drag beyond it), which
// would only fill the host's undo list.
//
// Only controls shown in the default view are worked; events reach them
// through the application, as a user's do.
#include "EditorView.h"

#include "TaggedControls.h"
#include "TimerTick.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace conformance::follow {
namespace {

// Which of the checks below a row excuses.
enum Check { Follow = 1, Wheel = 2, Repeat = 4 };

// Controls, by bundle and class, that a check does not hold yet, with why.
// "Open" rows are faults still to mend: delete a row once its control passes.
struct Exception {
    const char* bundle;
    const char* widgetClass;
    int id; // -1: every control of the class
    int checks;
    const char* why;
};
constexpr Exception kExceptions[] = {
    {"ondrel.fm", "zdpui::ListBox", -1, Follow | Wheel,
     "the program list scrolls on the wheel; a program is picked by click"},
    {"ondrel.shuffle", "zdshuffle::ui::Pad", -1, Follow,
     "a pad lights, fading in, when the engine switches to its slot on the grid; with no audio after 7 ticks"},
    {"ondrel.shuffle", "zdshuffle::ui::TextButton", -1, Follow,
     "Hold lights, fading in, when the engine holds, at the next bar; the host's Hold is a request to it"},
    {"ondrel.strings", "ystrings::StringsEditor::Hot", 0, Follow,
     "shows the articulation the engine plays (key switches set it too), taken from the next block"},
    {"ondrel.strings", "ystrings::StringsEditor::Hot", 1, Follow,
     "shows the dynamics the engine plays (the modulation wheel sets it too), taken from the next block"},
    {"ondrel.autotune", "zdat::rack::RackSelect", 0, Follow | Wheel,
     "the key select names the key once one is chosen or found (listening, it counts down), and its entries are key "
     "modes as well as keys"},
};

bool excused(const QWidget& editor, const QWidget& w, Check check)
{
    const std::string name = describe(editor, w);
    const int id = int(w.property("zdpParamId").toUInt());
    for (const Exception& e : kExceptions)
        if (subject().id() == e.bundle && (e.checks & check) && (e.id < 0 || e.id == id) &&
            name.rfind(e.widgetClass, 0) == 0 &&
            (name.size() == std::strlen(e.widgetClass) || name[std::strlen(e.widgetClass)] == ' '))
            return true;
    return false;
}

const zdp::ZdpParamInfo* rowOf(uint32_t id)
{
    for (const auto& row : subject().rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

std::string rowText(uint32_t id)
{
    const zdp::ZdpParamInfo* row = rowOf(id);
    const std::string name = row ? std::string(row->name, strnlen(row->name, sizeof row->name)) : "?";
    return "parameter " + std::to_string(id) + " \"" + name + "\"";
}

bool stepped(const zdp::ZdpParamInfo& row)
{
    return (row.flags & zdp::kParamStepped) != 0;
}

// The end of the range farther from `now`: for a stepped row another step.
float farFrom(const zdp::ZdpParamInfo& row, float now)
{
    return now - row.minValue > row.maxValue - now ? row.minValue : row.maxValue;
}

// Two ticks of every running timer of the editor, then what they posted.
void tick(QWidget* editor)
{
    for (int i = 0; i < 2 && editor; ++i) {
        for (QTimer* timer : editor->findChildren<QTimer*>())
            ondrel::testfix::tickTimer(*timer);
        settleEvents();
    }
}

// The shown controls of each parameter, in creation order.
std::map<uint32_t, std::vector<QWidget*>> shownControls(QWidget* editor)
{
    std::map<uint32_t, std::vector<QWidget*>> out;
    for (QWidget* w : editor->findChildren<QWidget*>()) {
        const QVariant tag = w->property("zdpParamId");
        if (tag.isValid() && w->isVisible() && !w->isWindow() && rowOf(tag.toUInt()))
            out[tag.toUInt()].push_back(w);
    }
    return out;
}

QImage picture(QWidget* w)
{
    return w->grab().toImage();
}

// Closes what a gesture opened (a menu, a dialog) unused, also from inside
// their own event loops.
void closeWhatOpened()
{
    while (QWidget* popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else if (!modal->close())
            break;
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}

// The widget a user's pointer at the middle of w reaches, w or a child.
QWidget* underMiddle(QWidget* w, QPoint& at)
{
    at = QPoint(w->width() / 2, w->height() / 2);
    QWidget* child = w->childAt(at);
    if (!child)
        return w;
    at = child->mapFrom(w, at);
    return child;
}

void wheel(QWidget* w, int delta)
{
    QPoint at;
    QWidget* target = underMiddle(w, at);
    QWheelEvent e(at, target->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// A press at the middle, four moves along (dx, dy) (each -1, 0 or 1) that
// reach past the widget's edge and go on beyond it, a release: a handle
// dragged past its range end, and moves after the press that change nothing.
void drag(QWidget* w, int dx, int dy)
{
    QPoint at;
    QPointer<QWidget> target = underMiddle(w, at);
    const auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
        if (!target)
            return;
        QMouseEvent e(type, pos, target->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    const QPointF step(dx * std::max(30, (w->width() / 2 + 20) / 2), dy * std::max(30, (w->height() / 2 + 20) / 2));
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        send(QEvent::MouseMove, QPointF(at) + i * step, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(at) + 4 * step, Qt::NoButton);
    closeWhatOpened();
    settleEvents();
}

// Reports that repeat the value their parameter held before each (the first
// of each parameter compared with `before`): a gesture on one control may
// also move others, as a plot's handles do.
int repeatedReports(const std::vector<ondrel::testhost::TestHost::Change>& changes, std::map<uint32_t, float> before)
{
    int repeats = 0;
    for (const auto& c : changes) {
        const auto held = before.find(c.id);
        repeats += held != before.end() && c.value == held->second;
        before[c.id] = c.value;
    }
    return repeats;
}

class EditorFollow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open.inst.plugin);
        if (!open.editor)
            GTEST_SKIP() << subject().id() << " has no editor (createEditor answers null).";
        open.show(open.editor->sizeHint());
        tick(open.editor);
        QObject::connect(&closer, &QTimer::timeout, &closer, closeWhatOpened);
        closer.start(0);
    }

    zdp::IOndrelPlugin& plugin() { return *open.inst.plugin; }
    std::vector<ondrel::testhost::TestHost::Change>& reports() { return open.inst.host.changes; }

    // Sets id from the host as automation does and lets the editor follow.
    void automate(uint32_t id, float v)
    {
        plugin().setParameter(id, v);
        tick(open.editor);
    }

    std::string where(const QWidget& w) const
    {
        return subject().id() + ": " + (open.editor ? describe(*open.editor, w) : std::string("?")) + " ";
    }

    OpenEditor open;
    QTimer closer;
};

TEST_F(EditorFollow, EveryControlShowsAValueTheHostSetWithoutReportingIt)
{
    for (const auto& [id, controls] : shownControls(open.editor)) {
        const zdp::ZdpParamInfo& row = *rowOf(id);
        const float was = plugin().getParameter(id);
        if (row.minValue >= row.maxValue || !open.editor)
            continue;
        std::vector<std::pair<QPointer<QWidget>, QImage>> before;
        for (QWidget* w : controls)
            if (!excused(*open.editor, *w, Follow))
                before.emplace_back(w, picture(w));
        reports().clear();
        automate(id, farFrom(row, was));
        for (const auto& [w, image] : before)
            EXPECT_TRUE(!w || !w->isVisible() || picture(w) != image)
                << where(*w) << "shows " << rowText(id) << " unchanged two ticks after the host moved it from " << was
                << " to " << farFrom(row, was);
        EXPECT_TRUE(reports().empty()) << subject().id() << ": following the host's " << rowText(id) << " reported "
                                       << reports().size() << " value(s) back, the first for "
                                       << rowText(reports().front().id);
        automate(id, was);
    }
}

TEST_F(EditorFollow, EveryControlShowsWhatAnEditorOpenedOnTheHostsValuesShows)
{
    std::vector<std::pair<uint32_t, float>> values;
    for (const auto& row : subject().rows)
        if (row.minValue < row.maxValue)
            values.emplace_back(row.id, farFrom(row, plugin().getParameter(row.id)));
    reports().clear();
    for (const auto& [id, v] : values)
        plugin().setParameter(id, v);
    tick(open.editor);
    EXPECT_TRUE(reports().empty()) << subject().id() << ": following the host reported " << reports().size()
                                   << " value(s) back";
    const QSize size = open.window->size();
    struct Shot {
        std::string where;
        bool excused;
        QImage image;
    };
    std::map<uint32_t, std::vector<Shot>> followed;
    for (const auto& [id, controls] : shownControls(open.editor))
        for (QWidget* w : controls)
            followed[id].push_back({where(*w), excused(*open.editor, *w, Follow), picture(w)});
    open.window->hide();

    OpenEditor fresh(values);
    ASSERT_TRUE(fresh.editor);
    fresh.show(size);
    tick(fresh.editor);
    auto opened = shownControls(fresh.editor);
    for (const auto& [id, shots] : followed) {
        const std::vector<QWidget*>& controls = opened[id];
        if (controls.size() != shots.size()) {
            ADD_FAILURE() << subject().id() << ": after following the host, " << shots.size() << " control(s) of "
                          << rowText(id) << " show, where an editor opened at those values shows " << controls.size();
            continue;
        }
        for (size_t i = 0; i < shots.size(); ++i)
            EXPECT_TRUE(shots[i].excused || shots[i].image == picture(controls[i]))
                << shots[i].where << "shows " << rowText(id) << " otherwise than an editor opened at that value";
    }
}

TEST_F(EditorFollow, OneWheelNotchMovesASteppedControlOneStep)
{
    for (const auto& [id, controls] : shownControls(open.editor)) {
        const zdp::ZdpParamInfo& row = *rowOf(id);
        if (!stepped(row) || row.maxValue - row.minValue < 2)
            continue;
        const float was = plugin().getParameter(id);
        const float middle = std::round((row.minValue + row.maxValue) / 2);
        for (const QPointer<QWidget>& w : std::vector<QPointer<QWidget>>(controls.begin(), controls.end())) {
            automate(id, middle);
            // A disabled control (a tempo division while the rate is free)
            // takes no input at all.
            if (!w || !w->isVisible() || !w->isEnabled() || excused(*open.editor, *w, Wheel))
                continue;
            wheel(w, 120);
            closeWhatOpened();
            settleEvents();
            const float now = plugin().getParameter(id);
            EXPECT_EQ(std::abs(now - middle), 1.0f)
                << where(*w) << "moves " << rowText(id) << " from " << middle << " to " << now << " on one notch";
        }
        automate(id, was);
    }
}

TEST_F(EditorFollow, NoGestureReportsTheValueAParameterHolds)
{
    struct Gesture {
        const char* name;
        bool atTop;
        void (*run)(QWidget*);
    };
    const Gesture gestures[] = {
        {"a wheel notch up at the top of the range", true, [](QWidget* w) { wheel(w, 120); }},
        {"a wheel notch down at the bottom of the range", false, [](QWidget* w) { wheel(w, -120); }},
        {"a drag upward at the top of the range", true, [](QWidget* w) { drag(w, 0, -1); }},
        {"a drag downward at the bottom of the range", false, [](QWidget* w) { drag(w, 0, 1); }},
        {"a drag rightward at the top of the range", true, [](QWidget* w) { drag(w, 1, 0); }},
        {"a drag leftward at the bottom of the range", false, [](QWidget* w) { drag(w, -1, 0); }},
    };
    for (const auto& [id, controls] : shownControls(open.editor)) {
        const zdp::ZdpParamInfo& row = *rowOf(id);
        if (row.minValue >= row.maxValue)
            continue;
        const float was = plugin().getParameter(id);
        for (const QPointer<QWidget>& w : std::vector<QPointer<QWidget>>(controls.begin(), controls.end())) {
            for (const Gesture& g : gestures) {
                automate(id, g.atTop ? row.maxValue : row.minValue);
                if (!w || !w->isVisible() || !open.editor || excused(*open.editor, *w, Repeat))
                    break;
                const std::string name = where(*w);
                std::map<uint32_t, float> held;
                for (const auto& r : subject().rows)
                    held[r.id] = plugin().getParameter(r.id);
                reports().clear();
                g.run(w);
                EXPECT_EQ(repeatedReports(reports(), held), 0) << name << "reports a value a parameter holds on "
                                                               << g.name << " (" << rowText(id) << " at its end)";
            }
        }
        automate(id, was);
    }
}

} // namespace
} // namespace conformance::follow
