// Every text the editor paints stands out from what it is painted on, in
// every host look (light and dark palettes, 10 and 16 px fonts) at the size
// hint: the editor is rendered as a host shows it, each run of painted text
// is taken with its pen, and the pen as it lands on the ground under the
// text's box in the picture must keep WCAG's 4.5:1 (3:1 for large text).
// Text of a disabled control is exempt, as WCAG exempts it, and a glow or a
// shadow is judged with the text painted over it. A failure lists the worst
// few texts of the bundle with their look, widget, pen and ground.
#include "EditorView.h"
#include "PaintedText.h"
#include "TextContrast.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace conformance::editor {
namespace {

using ondrel::testfix::PaintedText;

// True when the same widget later paints the same text, opaque, over run i:
// run i is its glow or shadow.
bool underlay(const std::vector<PaintedText>& runs, size_t i)
{
    for (size_t j = i + 1; j < runs.size(); ++j)
        if (runs[j].widget == runs[i].widget && runs[j].text == runs[i].text && runs[j].colour.alpha() == 255 &&
            runs[j].box.intersects(runs[i].box))
            return true;
    return false;
}

// WCAG counts text of 24 px and more as large. The recorder keeps each run's
// ink, not its font: a 24 px font's capitals and figures stand about 17 px
// tall (a run of a somewhat smaller font with both ascenders and descenders
// reaches that too and is judged as large; bold 18.7 px text is judged as
// body text).
bool large(const PaintedText& run)
{
    return run.box.height() >= 17.0;
}

struct Fault {
    double short_;    // the ratio as a fraction of the one needed
    std::string what; // the text and its widget
    std::string text;
};

std::string hex(const QColor& c)
{
    return c.name(c.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb).toStdString();
}

// The texts of the editor as shown now that fall short, with what they show.
void collectFaults(QWidget* editor, const std::string& look, std::vector<Fault>& faults, int& measured)
{
    const QImage image = editor->grab().toImage();
    const std::vector<PaintedText> runs = ondrel::testfix::paintedText(editor);
    for (size_t i = 0; i < runs.size(); ++i) {
        const PaintedText& run = runs[i];
        // Ink nobody can see is not text a user reads, nor is a glow or a
        // shadow the same text is painted over.
        if (!run.widget->isEnabled() || run.colour.alpha() == 0 || underlay(runs, i))
            continue;
        const QRect shown = run.shown.toAlignedRect() & image.rect();
        if (shown.isEmpty())
            continue;
        const QColor ground = ondrel::testfix::groundAround(image, shown, ondrel::testfix::rectIn(run.widget, editor));
        if (!ground.isValid())
            continue;
        ++measured;
        const QColor ink = ondrel::testfix::over(run.colour, ground);
        const double ratio = ondrel::testfix::wcagContrast(ink, ground);
        const double need = large(run) ? ondrel::testfix::kLargeTextContrast : ondrel::testfix::kBodyTextContrast;
        if (ratio >= need)
            continue;
        const std::string what = "\"" + run.text.toStdString() + "\" painted by " + describe(*editor, *run.widget);
        std::ostringstream s;
        s << std::fixed << std::setprecision(2) << ratio << ":1 (needs " << need << ") " << what << " in "
          << hex(run.colour) << " on " << hex(ground) << ", " << look;
        faults.push_back({ratio / need, what, s.str()});
    }
}

TEST(EditorContrast, EveryPaintedTextKeepsItsContrastInEveryLook)
{
    std::vector<Fault> faults;
    int measured = 0;
    for (const HostLook& look : ondrel::testfix::hostLooks()) {
        const HostLookScope scope(look);
        OpenEditor open;
        ASSERT_TRUE(open.inst.plugin);
        if (!open.editor)
            GTEST_SKIP() << subject().id() << " has no editor (createEditor answers null).";
        open.show(open.editor->sizeHint());
        collectFaults(open.editor, look.name(), faults, measured);
    }
    EXPECT_GT(measured, 0) << subject().id() << ": the editor paints no text the check could measure";
    std::sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) { return a.short_ < b.short_; });
    // The same text of the same widget in another look says nothing new.
    std::ostringstream worst;
    std::set<std::string> seen;
    for (const Fault& f : faults)
        if (seen.size() < 10 && seen.insert(f.what).second)
            worst << "\n  " << f.text;
    EXPECT_TRUE(faults.empty()) << subject().id() << ": " << faults.size() << " of " << measured
                                << " painted texts fall short; the worst:" << worst.str();
}

} // namespace
} // namespace conformance::editor
