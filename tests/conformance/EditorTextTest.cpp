// The text of every view a user can open, as painted: the default view, each
// page of every stacked widget and tab widget in it, and the views reached by
// a click on a caption or by a mode the host sets (the table below), at the
// view's size hint and its minimum, in each host look. Every run of text lies
// inside the widget painting it and is not cut by a clip unless elided, no two
// runs share ink, and no widget stacked above hides one. Each view is painted
// once per look and size.
#include "EditorView.h"
#include "PaintedText.h"
#include "TextFaults.h"
#include "TimerTick.h"

#include <QLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace conformance::editor {
namespace {

using ondrel::testfix::PaintedText;

// How a user reaches a view: a click on the text a widget paints, or a
// parameter the host sets (shown by the editor on its next tick).
struct Step {
    enum Kind { Click, Set } kind;
    const char* name; // the text to click, or the parameter's name
    float value = 0.0f;
};

struct View {
    const char* bundle;
    const char* name;
    std::vector<Step> steps;
};

const std::vector<View>& views()
{
    static const std::vector<View> table = {
        {"ondrel.fm", "Edit view", {{Step::Click, "Edit"}}},
        {"ondrel.fm", "Edit view, OP", {{Step::Click, "Edit"}, {Step::Click, "OP"}}},
        {"ondrel.sampler", "One-Shot mode", {{Step::Click, "One-Shot"}}},
        {"ondrel.sampler", "Chop mode, root detected", {{Step::Click, "Chop"}, {Step::Click, "Detect"}}},
        {"ondrel.sampler", "Chop mode, More", {{Step::Click, "Chop"}, {Step::Click, "More"}}},
        {"ondrel.autotune", "main view", {{Step::Click, "Keep current settings"}}},
        {"ondrel.autotune", "advanced view", {{Step::Click, "Keep current settings"}, {Step::Click, "More"}}},
        {"ondrel.shuffle", "pattern editing", {{Step::Click, "Edit pattern"}}},
        {"ondrel.pump", "free rate", {{Step::Set, "Sync", 0.0f}}},
        {"ondrel.flanger", "synced rate", {{Step::Set, "Sync", 1.0f}}},
        {"ondrel.phaser", "synced rate", {{Step::Set, "Sync", 1.0f}}},
        {"ondrel.delay", "free time", {{Step::Set, "Sync", 0.0f}}},
        {"ondrel.vocoder", "carrier 2", {{Step::Set, "Carrier", 1.0f}}},
        {"ondrel.vocoder", "carrier 3", {{Step::Set, "Carrier", 2.0f}}},
        {"ondrel.chorus", "mode 2", {{Step::Set, "Mode", 1.0f}}},
        {"ondrel.chorus", "mode 3", {{Step::Set, "Mode", 2.0f}}},
        {"ondrel.deesser", "other mode", {{Step::Set, "Mode", 0.0f}}},
        {"ondrel.autopan", "other mode", {{Step::Set, "Mode", 1.0f}}},
        {"ondrel.meter", "Grid view", {{Step::Set, "View", 1.0f}}},
        {"ondrel.meter", "Waveform view", {{Step::Set, "View", 2.0f}}},
        {"ondrel.meter", "Spectrogram view", {{Step::Set, "View", 3.0f}}},
        {"ondrel.meter", "Spectrum view", {{Step::Set, "View", 4.0f}}},
        {"ondrel.meter", "Stereo view", {{Step::Set, "View", 5.0f}}},
        {"ondrel.meter", "Scope view", {{Step::Set, "View", 6.0f}}},
        {"ondrel.meter", "Loudness view", {{Step::Set, "View", 7.0f}}},
        {"ondrel.meter", "Peak view", {{Step::Set, "View", 8.0f}}},
    };
    return table;
}

// Text the check lets stand.
const std::vector<TextException>& exceptions()
{
    static const std::vector<TextException> table = {};
    return table;
}

std::string where(const std::string& view, const char* sizeName, QSize size, const HostLook& look)
{
    return subject().id() + ", " + view + ", at its " + sizeName + " " + std::to_string(size.width()) + "x" +
           std::to_string(size.height()) + ", " + look.name() + ": ";
}

// Every timer of the editor runs out once: the ticks on which editors show
// what the host changed.
void tickEditor(QWidget& editor)
{
    for (QTimer* timer : editor.findChildren<QTimer*>())
        ondrel::testfix::tickTimer(*timer);
    settleEvents();
}

// The run showing `text` (in any case: some kits paint captions in
// capitals), or else the first beginning with it (a caption with an arrow
// drawn in a font of its own).
const PaintedText* runShowing(const std::vector<PaintedText>& runs, const QString& text)
{
    for (const PaintedText& run : runs)
        if (run.text.trimmed().compare(text, Qt::CaseInsensitive) == 0)
            return &run;
    for (const PaintedText& run : runs)
        if (run.text.trimmed().startsWith(text, Qt::CaseInsensitive))
            return &run;
    return nullptr;
}

void click(QWidget& editor, const char* text)
{
    const std::vector<PaintedText> runs = ondrel::testfix::paintedText(&editor);
    const PaintedText* run = runShowing(runs, QString::fromUtf8(text));
    if (!run) {
        QStringList shown;
        for (const PaintedText& r : runs)
            shown << r.text;
        ADD_FAILURE() << subject().id() << ": no text \"" << text << "\" to click among "
                      << shown.join(QStringLiteral(" | ")).left(400).toStdString();
        return;
    }
    auto* target = const_cast<QWidget*>(run->widget);
    const QPointF at = run->box.center() - QPointF(ondrel::testfix::rectIn(target, &editor).topLeft());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent e(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    settleEvents();
}

void set(Instance& inst, QWidget& editor, const Step& step)
{
    for (const auto& row : subject().rows)
        if (std::strncmp(row.name, step.name, sizeof row.name) == 0) {
            inst->setParameter(row.id, step.value);
            tickEditor(editor);
            return;
        }
    ADD_FAILURE() << subject().id() << ": no parameter \"" << step.name << "\"";
}

void checkText(QWidget& editor, const std::string& at)
{
    const std::vector<PaintedText> runs = ondrel::testfix::paintedText(&editor);
    for (const std::string& fault : textFaults(&editor, runs, subject().id(), exceptions()))
        ADD_FAILURE() << at << fault;
}

// The view as laid out now, then each other page of every stacked or tab
// widget on it.
void checkPages(QWidget& editor, const std::string& view, const char* sizeName, QSize size, const HostLook& look)
{
    checkText(editor, where(view, sizeName, size, look));
    for (QStackedWidget* stack : editor.findChildren<QStackedWidget*>()) {
        // A tab widget's pages are those of its stack, picked by its tab bar.
        auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
        if (!stack->isVisibleTo(&editor))
            continue;
        const int shown = tabs ? tabs->currentIndex() : stack->currentIndex();
        const int count = tabs ? tabs->count() : stack->count();
        for (int page = 0; page < count; ++page) {
            if (page == shown)
                continue;
            tabs ? tabs->setCurrentIndex(page) : stack->setCurrentIndex(page);
            settleEvents();
            checkText(editor, where(view + ", page " + std::to_string(page + 1), sizeName, size, look));
        }
        tabs ? tabs->setCurrentIndex(shown) : stack->setCurrentIndex(shown);
        settleEvents();
    }
}

// The editor at `size` in a host window that keeps its size: a host that
// gave the editor its minimum at opening keeps that size when the user opens
// another view inside it.
void showAtKeptSize(OpenEditor& open, QSize size)
{
    open.window->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    open.window->setMinimumSize(0, 0);
    open.window->resize(size);
    open.editor->setGeometry(QRect(QPoint(0, 0), size));
    settleEvents();
}

// Views remember themselves (the autotune's detail controls): while it
// lives, the user's settings stay out of the check and the check's out of
// them.
class SettingsAside {
public:
    SettingsAside() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path()); }
    ~SettingsAside()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    SettingsAside(const SettingsAside&) = delete;
    SettingsAside& operator=(const SettingsAside&) = delete;

private:
    QTemporaryDir scratch;
};

TEST(EditorText, EveryViewPaintsItsTextInsideApartAndUncoveredAtHintAndMinimumInEveryLook)
{
    std::vector<const View*> mine = {nullptr};
    for (const View& v : views())
        if (subject().id() == v.bundle)
            mine.push_back(&v);
    for (const HostLook& look : ondrel::testfix::hostLooks()) {
        const HostLookScope scope(look);
        for (const View* view : mine) {
            const SettingsAside aside;
            OpenEditor open;
            ASSERT_TRUE(open.inst.plugin);
            if (!open.editor)
                GTEST_SKIP() << subject().id() << " has no editor (createEditor answers null).";
            const QSize openedAt = ondrel::testfix::minimumOf(open.editor);
            open.show(open.editor->sizeHint());
            bool clicked = false;
            for (const Step& step : view ? view->steps : std::vector<Step>()) {
                clicked = clicked || step.kind == Step::Click;
                if (step.kind == Step::Click)
                    click(*open.editor, step.name);
                else
                    set(open.inst, *open.editor, step);
            }
            const std::string name = view ? view->name : "default view";
            const QSize hint = open.editor->sizeHint();
            const QSize minimum = ondrel::testfix::minimumOf(open.editor);
            open.show(hint);
            checkPages(*open.editor, name, "size hint", hint, look);
            open.show(minimum);
            checkPages(*open.editor, name, "minimum size", minimum, look);
            // A view the user opens must fit the minimum the host read; a
            // mode the host sets may ask the host for another size.
            if (clicked && openedAt != minimum) {
                showAtKeptSize(open, openedAt);
                checkPages(*open.editor, name, "minimum read at opening", openedAt, look);
            }
        }
    }
}

// A minus before a number whose digits are all zero ("-0", "-0.00 dB",
// "-0%"): a value a hair below zero that the text rounds to zero.
bool readsSignedZero(const QString& text)
{
    static const QRegularExpression signedZero(QStringLiteral("(?<![0-9.,])[-\u2212]0+([.,]0+)?(?![.,:]?[0-9])"));
    return signedZero.match(text).hasMatch();
}

// Every continuous parameter whose range reaches below zero, set by the host
// to `below(row)`; then what the editor paints once its timers have run.
template <typename Below> void checkNoSignedZero(OpenEditor& open, const char* what, Below below)
{
    for (const auto& row : subject().rows)
        if (row.minValue < 0.0f && row.maxValue >= 0.0f && !(row.flags & zdp::kParamStepped))
            open.inst->setParameter(row.id, below(row));
    tickEditor(*open.editor);
    tickEditor(*open.editor);
    for (const PaintedText& run : ondrel::testfix::paintedText(open.editor))
        if (readsSignedZero(run.text))
            ADD_FAILURE() << subject().id() << ", parameters below zero set to " << what << ": "
                          << describe(*open.editor, *run.widget) << " paints \"" << run.text.toStdString() << "\"";
}

// A host's automation brings values a hair below zero (a curve drawn through
// zero, a recorded fader that came to rest there): no text reads "-0".
TEST(EditorText, ValuesJustBelowZeroNeverReadAsASignedZero)
{
    OpenEditor open;
    ASSERT_TRUE(open.inst.plugin);
    if (!open.editor)
        GTEST_SKIP() << subject().id() << " has no editor (createEditor answers null).";
    open.show(open.editor->sizeHint());
    checkNoSignedZero(open, "-0.0", [](const zdp::ZdpParamInfo&) { return -0.0f; });
    for (const double fraction : {1e-4, 1e-6})
        checkNoSignedZero(open, fraction == 1e-4 ? "-1e-4 of their range" : "-1e-6 of their range",
                          [fraction](const zdp::ZdpParamInfo& row) {
                              return std::max(row.minValue, float(-fraction * (row.maxValue - row.minValue)));
                          });
}

} // namespace
} // namespace conformance::editor
