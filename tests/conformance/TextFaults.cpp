#include "TextFaults.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>

namespace conformance {
namespace {

using ondrel::testfix::PaintedText;

// Glyph boxes round outward by up to a pixel.
constexpr double kSlack = 1.0;
// A clip taking less than this off a run's ink takes only its antialiased
// fringe (text fitted to its advance in a rectangle of that width).
constexpr double kFringe = 2.0;
// Draws of one text this close together are one run (a shadow, a glow).
constexpr double kSamePlace = 3.0;
// Pixels at least this opaque hide the text beneath.
constexpr int kOpaque = 128;
// A widget above a run hides it when it covers more pixels than a stray
// antialiased edge does.
constexpr int kCoveredPixels = 3;
// Share of opaque pixels that makes a widget over the whole editor a sheet.
constexpr double kSheetShare = 0.9;

std::string describe(const QRectF& r)
{
    return ondrel::testfix::describe(r.toAlignedRect());
}

std::string quoted(const PaintedText& run)
{
    return "\"" + run.text.toStdString() + "\" " + describe(run.box);
}

bool within(const QWidget* inner, const QWidget* outer)
{
    for (const QWidget* w = inner; w; w = w->parentWidget())
        if (w == outer)
            return true;
    return false;
}

// What the widget's parents below the editor let show of it.
QRect shownRect(const QWidget* w, const QWidget* editor)
{
    QRect shown = ondrel::testfix::rectIn(w, editor);
    for (const QWidget* a = w == editor ? nullptr : w->parentWidget(); a && a != editor; a = a->parentWidget())
        shown &= ondrel::testfix::rectIn(a, editor);
    return shown;
}

// True when `upper` is painted after `lower` and over it: a child of it, or
// stacked above it under their nearest common parent.
bool paintedAbove(const QWidget* upper, const QWidget* lower)
{
    if (upper == lower || within(lower, upper))
        return false;
    if (within(upper, lower))
        return true;
    const QWidget* u = upper;
    while (u->parentWidget() && !within(lower, u->parentWidget()))
        u = u->parentWidget();
    const QWidget* common = u->parentWidget();
    if (!common)
        return false;
    const QWidget* l = lower;
    while (l->parentWidget() != common)
        l = l->parentWidget();
    const QObjectList& order = common->children();
    return order.indexOf(u) > order.indexOf(l);
}

// Lists that scroll themselves show the rows at their edges in part.
bool scrollsItsRows(const QWidget* w, const QWidget* editor)
{
    constexpr const char* kScrolling[] = {"zdpui::ListBox "};
    const std::string name = ondrel::testfix::describe(w, editor);
    return std::any_of(std::begin(kScrolling), std::end(kScrolling),
                       [&](const char* kind) { return name.rfind(kind, 0) == 0; });
}

bool elided(const QString& text)
{
    return text.endsWith(QChar(0x2026));
}

bool samePlace(const PaintedText& a, const PaintedText& b)
{
    const QPointF d = a.box.center() - b.box.center();
    return a.text == b.text && std::abs(d.x()) <= kSamePlace && std::abs(d.y()) <= kSamePlace;
}

// The widget alone, without its children, on a clear image.
class AloneImages {
public:
    const QImage& of(QWidget* w)
    {
        auto found = images.find(w);
        if (found != images.end())
            return found->second;
        QImage image(w->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return images.emplace(w, std::move(image)).first->second;
    }

private:
    std::map<const QWidget*, QImage> images;
};

int opaquePixels(const QImage& image, const QRect& area)
{
    int count = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += qAlpha(image.pixel(x, y)) >= kOpaque;
    return count;
}

} // namespace

std::vector<std::string> textFaults(QWidget* editor, const std::vector<PaintedText>& all, const std::string& bundle,
                                    const std::vector<TextException>& exceptions)
{
    std::vector<std::string> faults;
    const auto excused = [&](const PaintedText& run) {
        for (const TextException& e : exceptions)
            if (bundle == e.bundle && run.text == QString::fromUtf8(e.text))
                return true;
        return false;
    };

    // Widgets on the face that could hide a run: shown, not a window of
    // their own.
    struct OnFace {
        QWidget* widget;
        QRect shown;
    };
    std::vector<OnFace> face;
    for (QWidget* w : editor->findChildren<QWidget*>()) {
        bool ownWindow = false;
        for (const QWidget* a = w; a && a != editor; a = a->parentWidget())
            ownWindow = ownWindow || a->isWindow();
        const QRect shown = shownRect(w, editor);
        if (w->isVisibleTo(editor) && !ownWindow && !shown.isEmpty())
            face.push_back({w, shown});
    }
    AloneImages alone;
    // An opaque sheet over the whole editor (a start screen) is the view;
    // what lies beneath it is not on screen.
    std::vector<const QWidget*> sheets;
    for (const OnFace& f : face)
        if (f.shown == editor->rect() &&
            opaquePixels(alone.of(f.widget), f.widget->rect()) >= kSheetShare * f.widget->width() * f.widget->height())
            sheets.push_back(f.widget);
    const auto beneathSheet = [&](const QWidget* w) {
        return std::any_of(sheets.begin(), sheets.end(), [&](const QWidget* s) { return paintedAbove(s, w); });
    };

    // The runs on screen, each with the part of it that shows.
    struct OnScreen {
        const PaintedText* run;
        QRectF seen;
    };
    std::vector<OnScreen> runs;
    for (const PaintedText& run : all) {
        if (excused(run) || beneathSheet(run.widget))
            continue;
        const QRectF seen = run.shown & QRectF(shownRect(run.widget, editor));
        if (seen.isEmpty())
            continue;
        runs.push_back({&run, seen});
    }

    for (const OnScreen& s : runs) {
        const PaintedText& run = *s.run;
        if (scrollsItsRows(run.widget, editor))
            continue;
        const QRectF own =
            QRectF(ondrel::testfix::rectIn(run.widget, editor)).adjusted(-kSlack, -kSlack, kSlack, kSlack);
        const std::string by = " painted by " + ondrel::testfix::describe(run.widget, editor);
        if (!own.contains(run.box))
            faults.push_back(quoted(run) + " reaches past its widget:" + by);
        else if (!elided(run.text) &&
                 (run.shown.width() < run.box.width() - kFringe || run.shown.height() < run.box.height() - kFringe))
            faults.push_back(quoted(run) + " is cut by a clip to " + describe(run.shown) + by);
    }

    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t j = i + 1; j < runs.size(); ++j) {
            const PaintedText& a = *runs[i].run;
            const PaintedText& b = *runs[j].run;
            if (samePlace(a, b))
                continue;
            const QRectF inkA = runs[i].seen.adjusted(kSlack, kSlack, -kSlack, -kSlack);
            const QRectF inkB = runs[j].seen.adjusted(kSlack, kSlack, -kSlack, -kSlack);
            if (inkA.intersects(inkB))
                faults.push_back(quoted(a) + " and " + quoted(b) + " overlap; painted by " +
                                 ondrel::testfix::describe(a.widget, editor) +
                                 (a.widget == b.widget ? std::string(" both")
                                                       : " and " + ondrel::testfix::describe(b.widget, editor)));
        }

    for (const OnScreen& s : runs) {
        const QRect ink = s.seen.adjusted(kSlack, kSlack, -kSlack, -kSlack).toAlignedRect();
        for (const OnFace& f : face) {
            QWidget* w = f.widget;
            const QRect over = ink & f.shown;
            if (over.isEmpty() || !paintedAbove(w, s.run->widget))
                continue;
            const QPoint origin = ondrel::testfix::rectIn(w, editor).topLeft();
            if (opaquePixels(alone.of(w), over.translated(-origin)) > kCoveredPixels)
                faults.push_back(quoted(*s.run) + " painted by " + ondrel::testfix::describe(s.run->widget, editor) +
                                 " lies under " + ondrel::testfix::describe(w, editor));
        }
    }
    return faults;
}

} // namespace conformance
