/*
 * Exercises the on-screen keyboard of KeybedView on three levels: the geometry functions in
 * keybed, the hit test with its mouse handling, and the painted pixels. Expected positions come
 * from bed() and raised(), which restate the projection in plain numbers for an 896 x 104 view, so
 * the expectation does not lean on the functions being tested. Mouse tests attach a Log through
 * listen() before sending gestures, then compare the exact order of note-on and note-off events.
 * Painting tests render the widget to an image and probe single pixels or compare whole images.
 * The last test works at 880 x 104 and therefore brings its own copies of the position helpers.
 */
#include "KeybedView.h"
#include "Gestures.h"
#include "Shots.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace kit_test::keybed_view {
namespace {

using zdpui::KeybedView;
namespace keybed = zdpui::keybed;

// The default view at 896 x 104: bed 880 px wide from x 8, 93 px deep from
// y 8, vanishing centre 448, 36 white keys of 880 / 36 px.
constexpr double kW = 896, kH = 104;
constexpr double kWhite = 880.0 / 36;

// u is the position along the front edge and t the depth, 0 at the back and 1 at the front. The
// bed narrows towards x 448, to 95.5 % of its width at the back: u 8 stays at x 8 for t 1 and
// moves to 27.8 for t 0.
QPointF bed(double u, double t)
{
    return {448 + (0.955 + 0.045 * t) * (u - 448), 8 + 93 * t};
}

// Lifting a point by h px also pushes it 0.6 % away from the centre: (100, 50) raised by 9 becomes
// (97.912, 41). It takes widget pixels, so a bed position has to go through bed() first.
QPointF raised(QPointF p, double h)
{
    return {448 + 1.006 * (p.x() - 448), p.y() - h};
}

// The i-th white key from C2 (36) and its left front edge.
int whiteNote(int i)
{
    static constexpr int kOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
    // Seven white keys make an octave: key 20 is 2 octaves and offset 11, so 36 + 24 + 11 = 71,
    // and key 35 is 5 octaves up, 96. A negative i would index before the table.
    return 36 + 12 * (i / 7) + kOffsets[i % 7];
}

double whiteLeft(int i)
{
    // The position is unprojected, so it equals the pixel x at depth 1; for other depths it has to
    // pass through bed().
    return 8 + i * kWhite;
}

// Note-offs carry no velocity, so velocities has one entry per "on" event and its indices do not
// line up with those of events.
struct Log {
    std::vector<std::string> events;
    std::vector<float> velocities;
};

// The callbacks hold a reference to log, which therefore has to exist for as long as the view is
// sent events. Velocities are kept apart from the text so that they can be compared with a
// tolerance.
void listen(KeybedView& k, Log& log)
{
    k.onNoteOn = [&log](int note, float v) {
        log.events.push_back("on " + std::to_string(note));
        log.velocities.push_back(v);
    };
    k.onNoteOff = [&log](int note) { log.events.push_back("off " + std::to_string(note)); };
}

// Fills two virtual hooks of KeybedView with test data. shades is indexed by note and starts at 0,
// the neutral shade; overlayWhiteWidth stays 0 until a paint calls paintOverlay, so a non-zero
// value proves that the call happened.
class Shaded : public KeybedView {
public:
    using KeybedView::KeybedView;
    std::vector<double> shades = std::vector<double>(128, 0);
    double overlayWhiteWidth = 0;
    // The range check has to come before the index, since shades has entries for 0 to 127 and note
    // numbers below 0 are possible when the bed starts under C-1.
    double keyShade(int note) const override { return note >= 0 && note < 128 ? shades[size_t(note)] : 0; }
    void paintOverlay(QPainter&, const keybed::BedGeom& g) override { overlayWhiteWidth = g.whiteWidth; }
};

} // namespace

TEST(Keybed, PitchClassesAndWhiteKeyCounts)
{
    const int black[] = {1, 3, 6, 8, 10, 13, 61, -2, -11};
    // Negative notes are included because % keeps the sign in C++: -2 % 12 is -2, although the
    // note has pitch class 10 and is black. In the same way -1 has class 11 and -5 class 7, both
    // white.
    const int white[] = {0, 2, 4, 5, 7, 9, 11, 60, 127, -1, -12, -5};
    for (int n : black)
        EXPECT_TRUE(keybed::isBlackKey(n)) << n;
    for (int n : white)
        EXPECT_FALSE(keybed::isBlackKey(n)) << n;
    struct Case {
        int low, count, whites;
    };
    // From 36, 61 keys are five octaves of 7 white keys plus the closing C, 36 in all. A lone C
    // sharp (37) or A sharp (46) gives 0, and so does an empty range.
    const Case cases[] = {{36, 61, 36}, {0, 12, 7}, {-12, 12, 7}, {37, 1, 0}, {37, 2, 1}, {46, 1, 0}, {40, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(keybed::whiteKeyCount(c.low, c.count), c.whites) << c.low << "+" << c.count;
}

TEST(Keybed, GeometryProjectsTheBedTowardsTheCentre)
{
    // The third argument is the number of white keys, not of notes. The bed loses 16 px of the
    // width and 11 px of the height to its margins: 896 - 16 = 880 and 104 - 11 = 93.
    const keybed::BedGeom g = keybed::bedGeom(kW, kH, 36);
    EXPECT_DOUBLE_EQ(g.width, 880);
    EXPECT_DOUBLE_EQ(g.depth, 93);
    EXPECT_DOUBLE_EQ(g.centreX, 448);
    EXPECT_DOUBLE_EQ(g.whiteWidth, kWhite);
    EXPECT_DOUBLE_EQ(g.blackBackWidth, 0.5 * kWhite);
    EXPECT_DOUBLE_EQ(g.blackFrontWidth, 0.58 * kWhite);
    // Two opposite corners, the centre line, which the projection must not shift sideways, and an
    // ordinary point.
    const QPointF points[] = {{8, 0}, {888, 1}, {448, 0.5}, {100, 0.3}};
    for (const QPointF& p : points) {
        const QPointF got = keybed::project(g, p.x(), p.y());
        EXPECT_NEAR(got.x(), bed(p.x(), p.y()).x(), 1e-9);
        EXPECT_NEAR(got.y(), bed(p.x(), p.y()).y(), 1e-9);
    }
    // The x 100 lies 348 px left of the centre and ends 350.088 px left of it, at 97.912.
    const QPointF up = keybed::raise(g, QPointF(100, 50), 9);
    EXPECT_NEAR(up.x(), 448 + 1.006 * (100 - 448), 1e-9);
    EXPECT_DOUBLE_EQ(up.y(), 41);
    EXPECT_DOUBLE_EQ(keybed::bedGeom(kW, kH, 0).whiteWidth, 0) << "no white keys, no division";

    // Black keys are nudged by pitch class around the boundary minus 0.9.
    const double f = 0.58 * kWhite;
    // The black front width f is about 14.18 px, so C# moves 2.36 px left to 96.74 and D# as far
    // right. In the group of three, F# and A# move 3.54 px apart from the middle, where G# stays.
    EXPECT_NEAR(keybed::blackKeyCentre(g, 37, 100), 99.1 - f / 6, 1e-9);
    EXPECT_NEAR(keybed::blackKeyCentre(g, 39, 100), 99.1 + f / 6, 1e-9);
    EXPECT_NEAR(keybed::blackKeyCentre(g, 42, 100), 99.1 - f / 4, 1e-9);
    EXPECT_NEAR(keybed::blackKeyCentre(g, 44, 100), 99.1, 1e-9);
    EXPECT_NEAR(keybed::blackKeyCentre(g, 46, 100), 99.1 + f / 4, 1e-9);
}

TEST(Keybed, KeyAtFindsBlackKeysFirstThenWhiteKeys)
{
    KeybedView k(QColor(), nullptr);
    k.resize(int(kW), int(kH));
    EXPECT_EQ(k.sizeHint(), QSize(880, 104));
    EXPECT_EQ(k.minimumSizeHint(), QSize(420, 72));
    EXPECT_EQ(k.cursor().shape(), Qt::PointingHandCursor);
    // Without tracking, Qt delivers move events while a button is down, which is enough for
    // dragging from key to key.
    EXPECT_FALSE(k.hasMouseTracking());

    const double cSharp = whiteLeft(1) - 0.9 - 0.58 * kWhite / 6; // C#2 sits on the C-D boundary
    struct Case {
        const char* what;
        QPointF at;
        int want;
    };
    // Keys are 1.7 px narrower than their pitch, so a key's middle lies 0.85 px left of the middle
    // of its slot, and 0.85 px left of a boundary is the middle of the gap. The raised C#2 case
    // uses depth 5 / 93: y 13 on the bed, lifted by 9 px to y 4, which is above the bed's back
    // edge at y 8.
    const Case cases[] = {
        {"front of C2", bed(whiteLeft(0) + kWhite / 2 - 0.85, 0.9), 36},
        {"front of D2", bed(whiteLeft(1) + kWhite / 2 - 0.85, 0.9), 38},
        {"front of E2", bed(whiteLeft(2) + kWhite / 2 - 0.85, 0.9), 40},
        {"front of the 21st white key", bed(whiteLeft(20) + kWhite / 2 - 0.85, 0.9), whiteNote(20)},
        {"front of C7, the last key", bed(whiteLeft(35) + kWhite / 2 - 0.85, 0.95), 96},
        {"C#2 where C2's quad lies under it", bed(cSharp, 0.3), 37},
        {"C#2's raised top above the bed", QPointF(raised(bed(cSharp, 5.0 / 93), 9).x(), 4), 37},
        {"the gap after C2", bed(whiteLeft(1) - 0.85, 0.9), -1},
        {"above the bed where no black key stands", QPointF(bed(whiteLeft(3) - 5, 0).x(), 4), -1},
        {"below the front edge", QPointF(200, 102), -1},
        {"left of the bed", QPointF(3, 60), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(k.keyAt(c.at), c.want) << c.what;
}

TEST(Keybed, TooSmallOrWithoutWhiteKeysPaintsNothingAndHitsNothing)
{
    struct Case {
        int w, h, low, count;
        bool drawn;
    };
    // Pins the size limit from both sides in height: 30 px draws nothing, 31 px does. Beds of one
    // black key or of no keys have no white key to take a width from, while a bed from -12 has 14
    // and is drawn.
    const Case cases[] = {
        {55, 104, 36, 61, false}, {896, 30, 36, 61, false}, {420, 31, 36, 61, true},   {896, 104, 37, 1, false},
        {896, 104, 46, 1, false}, {896, 104, 60, 0, false}, {896, 104, -12, 24, true},
    };
    for (const Case& c : cases) {
        KeybedView k(QColor(), nullptr);
        k.resize(c.w, c.h);
        // Both fields are set after the resize and without a further call, so the view has to
        // derive its geometry from their current values when it is hit or painted.
        k.lowNote = c.low;
        k.keyCount = c.count;
        Log log;
        listen(k, log);
        int hits = 0;
        // A 3 px grid is fine enough: the narrowest drawn bed, 420 px wide, still has white keys
        // of about 11 px.
        for (int y = 0; y < c.h; y += 3)
            for (int x = 0; x < c.w; x += 3)
                hits += k.keyAt(QPointF(x, y)) >= 0;
        mouse(k, QEvent::MouseButtonPress, QPointF(c.w / 2.0, c.h - 5));
        mouse(k, QEvent::MouseButtonRelease, QPointF(c.w / 2.0, c.h - 5));
        const QImage image = renderWidget(k);
        int painted = 0;
        // A pixel counts as painted as soon as it has some alpha, so the image has to be
        // transparent wherever the widget draws nothing.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += image.pixelColor(x, y).alpha() > 0;
        // Hits and painting share one expectation: a view that shows no keys must not react to the
        // mouse either.
        EXPECT_EQ(hits > 0, c.drawn) << c.w << "x" << c.h << " " << c.low << "+" << c.count;
        EXPECT_EQ(painted > 0, c.drawn) << c.w << "x" << c.h << " " << c.low << "+" << c.count;
        // Drawn views are left out here, since the press at half the width may land on a key or in
        // a gap depending on the size.
        if (!c.drawn) {
            EXPECT_TRUE(log.events.empty());
        }
    }
}

TEST(Keybed, VelocityRunsFromTheBackToTheFrontEdge)
{
    KeybedView k(QColor(), nullptr);
    k.resize(int(kW), int(kH));
    struct Case {
        double y;
        float want;
    };
    // Velocity is 0.35 + 0.65 t with t = (y - 8) / 93 held within 0..1. Half way down that is 0.35
    // + 0.325 = 0.675; y 0 and y 120 lie beyond the bed and get the end values.
    const Case cases[] = {{0, 0.35f}, {8, 0.35f}, {8 + 93 * 0.5, 0.675f}, {101, 1}, {120, 1}};
    for (const Case& c : cases)
        EXPECT_NEAR(k.velocityAt(c.y), c.want, 1e-6) << c.y;
}

TEST(Keybed, MousePlaysNotesAndReleasesThemOnEveryExit)
{
    const double front = 0.9;
    auto white = [&](int i) { return bed(whiteLeft(i) + kWhite / 2 - 0.85, front); };
    // For a Leave the position and button are ignored, as that event is sent without them.
    struct Gesture {
        QEvent::Type type;
        QPointF at;
        Qt::MouseButton button;
    };
    struct Case {
        const char* what;
        std::vector<Gesture> gestures;
        std::vector<std::string> want;
    };
    // The front edge is at y 8 + 93 = 101, so this point is 1 px past it and belongs to no key.
    const QPointF below(200, 102);
    // White keys 0 to 5 are the notes 36, 38, 40, 41, 43 and 45. The 3 px move in the second case
    // stays on its key and must not strike it again; in the third, the drag survives a stretch
    // without a key and sounds the next one it reaches.
    const Case cases[] = {
        {"press and release",
         {{QEvent::MouseButtonPress, white(0), Qt::LeftButton}, {QEvent::MouseButtonRelease, white(0), Qt::LeftButton}},
         {"on 36", "off 36"}},
        {"drag across keys: off before on",
         {{QEvent::MouseButtonPress, white(0), Qt::LeftButton},
          {QEvent::MouseMove, white(0) + QPointF(3, 0), Qt::LeftButton},
          {QEvent::MouseMove, white(1), Qt::LeftButton},
          {QEvent::MouseMove, white(2), Qt::LeftButton},
          {QEvent::MouseButtonRelease, white(2), Qt::LeftButton}},
         {"on 36", "off 36", "on 38", "off 38", "on 40", "off 40"}},
        {"drag off the keys and back",
         {{QEvent::MouseButtonPress, white(4), Qt::LeftButton},
          {QEvent::MouseMove, below, Qt::LeftButton},
          {QEvent::MouseMove, below + QPointF(40, 0), Qt::LeftButton},
          {QEvent::MouseMove, white(5), Qt::LeftButton},
          {QEvent::MouseButtonRelease, white(5), Qt::LeftButton}},
         {"on 43", "off 43", "on 45", "off 45"}},
        {"leaving while holding",
         {{QEvent::MouseButtonPress, white(2), Qt::LeftButton}, {QEvent::Leave, {}, Qt::NoButton}},
         {"on 40", "off 40"}},
        {"right button plays nothing",
         {{QEvent::MouseButtonPress, white(2), Qt::RightButton},
          {QEvent::MouseMove, white(3), Qt::RightButton},
          {QEvent::MouseButtonRelease, white(3), Qt::RightButton}},
         {}},
        {"a press off the keys starts no drag",
         {{QEvent::MouseButtonPress, below, Qt::LeftButton},
          {QEvent::MouseMove, white(3), Qt::LeftButton},
          {QEvent::MouseButtonRelease, white(3), Qt::LeftButton}},
         {}},
        {"no drag after the release",
         {{QEvent::MouseButtonPress, white(0), Qt::LeftButton},
          {QEvent::MouseButtonRelease, white(0), Qt::LeftButton},
          {QEvent::MouseMove, white(1), Qt::LeftButton}},
         {"on 36", "off 36"}},
    };
    for (const Case& c : cases) {
        // A new view for each case keeps a drag or a pressed note from carrying over into the next
        // one.
        KeybedView k(QColor(), nullptr);
        k.resize(int(kW), int(kH));
        Log log;
        listen(k, log);
        for (const Gesture& g : c.gestures) {
            if (g.type == QEvent::Leave) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(&k, &leave);
            } else {
                mouse(k, g.type, g.at, g.button);
            }
        }
        EXPECT_EQ(log.events, c.want) << c.what;
        // -1 stands for no note; a gesture that ended with a stale number here would leave a key
        // drawn as held.
        EXPECT_EQ(k.pressedNote, -1) << c.what;
        // Strikes happen at depth 0.9, so each velocity is 0.35 + 0.585 = 0.935, for keys reached
        // by dragging as well as for the first press.
        for (float v : log.velocities)
            EXPECT_NEAR(v, 0.35 + 0.65 * front, 1e-5) << c.what;
    }
}

TEST(Keybed, HeldKeysAreTheMouseNoteAndLitNotesUpTo127)
{
    KeybedView k(QColor(), nullptr);
    k.resize(int(kW), int(kH));
    PaintCounter paints(k);
    // The first mask covers notes 0 to 63 and the second 64 to 127, so bit 63 of the second is 64
    // + 63 = 127.
    k.setLitNotes(1ull << 36, 1ull << 63); // 36 and 127
    EXPECT_GT(paints.settle(), 0);
    // Resetting the count after the first change has been painted leaves it to measure the second
    // call alone.
    paints.count = 0;
    k.setLitNotes(1ull << 36, 1ull << 63);
    EXPECT_EQ(paints.settle(), 0) << "the same notes: no repaint";
    EXPECT_TRUE(k.isHeld(36));
    EXPECT_TRUE(k.isHeld(127));
    EXPECT_FALSE(k.isHeld(37));
    // With each bit set, a note outside 0..127 could be reported held just by a wrong shift or
    // wrapped index; shifting a 64-bit value by 64 or more, or by a negative amount, is undefined
    // in C++.
    k.setLitNotes(~0ull, ~0ull);
    EXPECT_FALSE(k.isHeld(128));
    EXPECT_FALSE(k.isHeld(-1));
    // Clearing both masks afterwards must not release the mouse's note, since the two sources are
    // independent.
    k.pressedNote = 40;
    k.setLitNotes(0, 0);
    EXPECT_TRUE(k.isHeld(40));
    k.hide();

    // Held by the mouse and lit at once is drawn held once: the same picture.
    KeybedView a(QColor(), nullptr);
    a.resize(int(kW), int(kH));
    const QImage idle = renderWidget(a);
    a.setLitNotes(1ull << 36, 0);
    const QImage lit = renderWidget(a);
    a.pressedNote = 36;
    // Exact equality shows that the press shadow is not laid on twice when both sources hold the
    // key.
    EXPECT_EQ(renderWidget(a), lit);
    // The press shadow darkens the held key's left side.
    const QPoint p = bed(whiteLeft(0) + 2, 0.6).toPoint();
    EXPECT_LT(lit.pixelColor(p).red(), idle.pixelColor(p).red() - 40);
    EXPECT_TRUE(near(idle.pixelColor(QPoint(448, 102)), QColor(7, 8, 9), 2)) << "the backdrop under the front edge";
}

TEST(Keybed, KeyShadeDarkensAndTheOverlaySeesTheGeometry)
{
    Shaded k(QColor(), nullptr);
    k.resize(int(kW), int(kH));
    // The reference picture is taken while the shades are still 0.
    const QImage plain = renderWidget(k);
    EXPECT_DOUBLE_EQ(k.overlayWhiteWidth, kWhite);
    k.shades[48] = 1; // a positive shade changes nothing
    k.shades[36] = 0;
    EXPECT_EQ(renderWidget(k), plain);

    // A negative shade scales the colour by 1 + 0.34 s on white keys and 1 + 0.4 s on black ones.
    // For -5 that would be 1 - 1.7 = -0.7, hence the clamp to 0.
    k.shades[36] = -1; // white: times 1 - 0.34
    k.shades[37] = -1; // black: times 1 - 0.4
    k.shades[38] = -5; // clamped: black
    const QImage shaded = renderWidget(k);
    // Depth 0.8 is in front of the black keys, so the probe sees the white key's own surface.
    const QPoint c = bed(whiteLeft(0) + kWhite / 2, 0.8).toPoint();
    for (auto channel : {&QColor::red, &QColor::green, &QColor::blue})
        EXPECT_NEAR((shaded.pixelColor(c).*channel)(), (plain.pixelColor(c).*channel)() * 0.66, 4);
    // Shaded to black: only the lightened stop of the key's gradient shows.
    const QPoint d = bed(whiteLeft(1) + kWhite / 2, 0.8).toPoint();
    EXPECT_LT(shaded.pixelColor(d).red(), 10);
    // C#2 is probed on its raised top, so the bed point at depth 0.4 has to be lifted by the 9 px
    // of a key that is not held.
    const QPoint top = raised(bed(whiteLeft(1) - 0.9 - 0.58 * kWhite / 6, 0.4), 9).toPoint();
    // The gloss adds a little white that does not scale.
    EXPECT_NEAR(shaded.pixelColor(top).red(), plain.pixelColor(top).red() * 0.6, 4);
}

// A C major chord lit (C3, E3, G3) and C#4 held by the mouse, at 880 x 104:
// bed 864 px from x 8, 24 px white keys, vanishing centre 440. The keybed
// keeps its own colours on a light and a dark host alike; ONDREL_UI_SHOTS
// keeps the pictures.
TEST(Keybed, ALitChordAndAHeldBlackKeyOnLightAndDarkHosts)
{
    Shaded k(QColor(64, 140, 230), nullptr);
    k.resize(880, 104);
    k.setLitNotes((1ull << 48) | (1ull << 52) | (1ull << 55), 0);
    k.pressedNote = 61;
    // The same projection as bed(), recentred on 440 for the narrower widget; white keys are 864 /
    // 36 = 24 px wide.
    const auto at = [](double u, double t) { return QPointF(440 + (0.955 + 0.045 * t) * (u - 440), 8 + 93 * t); };
    const auto whiteAt = [](int i) { return 8 + 24.0 * i; };

    // The view keeps its lit and pressed notes between the two renders, so the palette is the one
    // thing that differs.
    k.setPalette(hostPalette(false));
    const QImage light = renderWidget(k);
    k.setPalette(hostPalette(true));
    const QImage image = renderWidget(k);
    EXPECT_EQ(image, light) << "the host's palette changes nothing";

    // A white key's colour at depth 0.8 (in front of the black keys) is 244
    // lightened by up to 0.03 towards its front; on a lit key the press shadow
    // lies over it, a horizontal gradient taken at depth 0.6 over the key's
    // first 42 % (of 22.3 px): black at 165, 52 halfway, 0 at its end, then
    // black at 10 over the whole key.
    const auto keyColour = [](double t) { return 244 + 11 * 0.03 * std::clamp((t - 0.45) / 0.43, 0.0, 1.0); };
    // Two straight pieces that meet at alpha 52: a quarter of the way in gives 165 - 56.5 = 108.5,
    // three quarters gives 26.
    const auto shadowAlpha = [](double f) {
        f = std::clamp(f, 0.0, 1.0);
        return f < 0.5 ? 165 - 113 * f / 0.5 : 52 * (1 - (f - 0.5) / 0.5);
    };
    // Keys 7, 9 and 11 are the notes 48, 52 and 55 of the chord; the unlit D, F and A between and
    // after them show that the shadow stays on its own key.
    const struct {
        int index; // white keys from C2
        bool lit;
    } whites[] = {{7, true}, {8, false}, {9, true}, {10, false}, {11, true}, {12, false}};
    for (const auto& w : whites) {
        const double from = at(whiteAt(w.index), 0.6).x();
        const double to = at(whiteAt(w.index) + 0.42 * 22.3, 0.6).x();
        // The sample sits about 2 px inside the gradient, where the shadow is strong. For key 7
        // the gradient runs from 180.75 to 189.95 and the pixel is (182, 82): its centre is 19 %
        // in, alpha is about 122, and the expected red is about 122 instead of 244.
        const QPoint px(int(from) + 2, int(at(0, 0.8).y()));
        const double colour = keyColour((px.y() + 0.5 - 8) / 93);
        const double alpha = shadowAlpha((px.x() + 0.5 - from) / (to - from));
        const double expected = w.lit ? colour * (1 - alpha / 255) * (1 - 10 / 255.0) : colour;
        EXPECT_NEAR(image.pixelColor(px).red(), expected, 3) << "white key " << w.index;
    }

    // A held black key stands 2 px instead of 9: 4 px below the widget's
    // top, above the back of the bed, C#3 still shows its raised top while
    // behind C#4 the dark backdrop shows through the back shadow.
    const auto aboveBack = [&](double boundary) {
        const double centre = boundary - 0.9 - 0.58 * 24 / 6; // C sharp sits left of its boundary
        // The back edge is at y 8: raised by 9 px it reaches y -1 and covers the probe at y 4,
        // raised by 2 px it stops at y 6 and leaves the probe open. C#3's centre lands at x 206.
        const QPointF back = at(centre, 0);
        return image.pixelColor(QPoint(int(440 + 1.006 * (back.x() - 440)), 4));
    };
    EXPECT_GT(aboveBack(whiteAt(8)).red(), 20) << "C#3, not held";
    EXPECT_LT(aboveBack(whiteAt(15)).red(), 8) << "C#4, held";
    keepShots(k, "keybed");
}

} // namespace kit_test::keybed_view
