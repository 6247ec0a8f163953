// Compiling and evaluating patterns against the values their definition
// gives by hand, the factory bank's shapes, and the read head's kernel
// against numpy's sinc and Kaiser window.
#include "ShufflePattern.h"
#include "ShuffleHistory.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace shuffle_pattern_test {
namespace {

using namespace zdshuffle;
using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;

// compile fills an object the caller supplies, so one is made on the heap first, and the returned
// pointer owns it.
std::unique_ptr<CompiledPattern> compiled(const Pattern& p, Lane lane)
{
    auto out = std::make_unique<CompiledPattern>();
    compile(p, lane, *out);
    return out;
}

// The points go in exactly as given, unsorted and unclamped, so the tests see what compile itself
// does with raw input.
Pattern withPoints(std::vector<Point> points, float length = 4.0f)
{
    Pattern p;
    p.length = length;
    p.points = std::move(points);
    return p;
}

struct EvalCase {
    const char* what;
    Pattern pattern;
    Lane lane;
    double x;
    // The segment index handed to evaluate as a starting hint. Some cases pass one that is out of
    // range or ahead of x on purpose.
    int cursorIn;
    double want;
    int cursorOut; // -1: not checked
};

// Non-finite values go into points, curves and lengths to check that compile replaces or drops
// them instead of passing them on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PatternEvaluate, TableOfCases)
{
    // A curve c bends a segment with the exponent 4^c: 0.5 gives 2, 1 gives 4 and -1 gives 0.25.
    // For the 0.5 row, x 2 of 4 is t = 0.5, squared 0.25, times the rise of 2 makes 0.5. Points
    // that share an x form a jump, and at that x the last of them in stored order wins. The
    // reversed row therefore ends on y 0, not 1, which needs a sort that keeps equal x in their
    // stored order.
    const EvalCase cases[] = {
        {"no points: live", withPoints({}), Lane::Time, 1.0, 0, 0.0, -1},
        {"only non-finite points: full gain", withPoints({{kNaN, 0.5f, 0}, {1, kInf, 0}}), Lane::Volume, 1.0, 0, 1.0,
         -1},
        {"time y 12 clamps to 8", withPoints({{0, 12, 0}}), Lane::Time, 0.0, 0, 8.0, -1},
        {"volume y -0.3 clamps to 0", withPoints({{0, -0.3f, 0}}), Lane::Volume, 0.0, 0, 0.0, -1},
        {"volume y 1.4 clamps to 1", withPoints({{0, 1.4f, 0}}), Lane::Volume, 0.0, 0, 1.0, -1},
        {"x 6 moves to the length", withPoints({{0, 0, 0}, {6, 4, 0}}), Lane::Time, 2.0, 0, 2.0, -1},
        {"x -1 moves to 0", withPoints({{-1, 2, 0}, {4, 2, 0}}), Lane::Time, 0.0, 0, 2.0, -1},
        {"jump: just before", withPoints({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}), Lane::Volume, 0.999, 0, 0.0,
         -1},
        {"jump: at the x, stored order", withPoints({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}), Lane::Volume, 1.0, 0,
         1.0, 2},
        {"jump in reversed storage", withPoints({{2, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}), Lane::Volume, 1.0, 0,
         0.0, 2},
        {"before the first point", withPoints({{1, 0.25f, 0}, {2, 0.75f, 0}}), Lane::Volume, 0.5, 1, 0.25, 0},
        {"after the last point", withPoints({{1, 0.25f, 0}, {2, 0.75f, 0}}), Lane::Volume, 3.5, 0, 0.75, 1},
        {"curve 0.5: t squared", withPoints({{0, 0, 0.5f}, {4, 2, 0}}), Lane::Time, 2.0, 0, 0.5, -1},
        {"curve 0: straight", withPoints({{0, 0, 0}, {4, 2, 0}}), Lane::Time, 2.0, 0, 1.0, -1},
        {"curve -1: exponent 0.25", withPoints({{0, 0, -1}, {4, 1, 0}}), Lane::Volume, 1.0, 0, std::pow(0.25, 0.25),
         -1},
        {"curve 3 clamps to 1", withPoints({{0, 0, 3}, {4, 1, 0}}), Lane::Volume, 2.0, 0, std::pow(0.5, 4.0), -1},
        {"curve NaN is straight", withPoints({{0, 0, kNaN}, {4, 1, 0}}), Lane::Volume, 1.0, 0, 0.25, -1},
        {"cursor 7 left behind restarts", withPoints({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}),
         Lane::Volume, 0.5, 7, 0.5, 0},
        {"cursor ahead of the position", withPoints({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}),
         Lane::Volume, 1.5, 3, 0.5, 1},
    };
    for (const EvalCase& c : cases) {
        const auto p = compiled(c.pattern, c.lane);
        // evaluate moves the cursor through its reference, so the const case is copied into a
        // local that can be compared afterwards.
        int cursor = c.cursorIn;
        EXPECT_NEAR(evaluate(*p, c.x, cursor), c.want, 1e-6) << c.what;
        if (c.cursorOut >= 0) {
            EXPECT_EQ(cursor, c.cursorOut) << c.what;
        }
    }
}

TEST(PatternCompile, LengthNeutralAndPointLimit)
{
    // Finite lengths are held between 0.25 and 16, so 0.1 becomes 0.25 and 40 becomes 16. An
    // infinity is not clamped to either bound but gets 4 like NaN.
    struct LengthCase {
        float in;
        double want;
    };
    // A length that is no number (a damaged blob) counts as the default bar.
    for (const LengthCase c : {LengthCase{0.1f, 0.25}, {40, 16}, {3, 3}, {kNaN, 4}, {kInf, 4}, {-kInf, 4}})
        EXPECT_EQ(compiled(withPoints({{0, 1, 0}}, c.in), Lane::Volume)->length, c.want) << c.in;

    // Neutral means the lane changes nothing: y is 0 throughout for time and 1 throughout for
    // volume. A curve between equal values does not matter, while a y of 0.001 already ends it.
    EXPECT_TRUE(compiled(withPoints({}), Lane::Time)->neutral);
    EXPECT_TRUE(compiled(withPoints({{0, 0, 0}, {3, 0, 1}}), Lane::Time)->neutral);
    EXPECT_FALSE(compiled(withPoints({{0, 0, 0}, {3, 0.001f, 0}}), Lane::Time)->neutral);
    EXPECT_TRUE(compiled(withPoints({{0, 1, 0}}), Lane::Volume)->neutral);
    EXPECT_FALSE(compiled(withPoints({{0, 0, 0}}), Lane::Volume)->neutral);

    // 600 points stored from right to left: the first 512 in stored order are
    // kept (x from 599/150 down to 88/150), then sorted.
    std::vector<Point> many;
    // The largest x is 599/150, just under the length of 4, so no point is moved by the clamp and
    // each x stays distinct.
    for (int k = 599; k >= 0; --k)
        many.push_back({float(k) / 150.0f, float(k % 2), 0});
    const auto p = compiled(withPoints(many), Lane::Volume);
    // This has to stop the test on a mismatch, because the lines below index up to 511.
    ASSERT_EQ(p->count, 512);
    EXPECT_FLOAT_EQ(p->points[0].x, 88.0f / 150.0f);
    EXPECT_FLOAT_EQ(p->points[511].x, 599.0f / 150.0f);
    for (int i = 1; i < 512; ++i)
        EXPECT_LE(p->points[size_t(i - 1)].x, p->points[size_t(i)].x);
    // A curve of 0 is compiled to the exponent 1, a straight line.
    EXPECT_FLOAT_EQ(p->power[0], 1.0f);
}

// One cursor is carried along the rising positions while the other starts from 0 at each step. The
// hint may only speed the search up, never change its result.
TEST(PatternEvaluate, RisingPositionsThroughEveryFactoryPatternMatchAFreshSearch)
{
    const Bank bank = factory::defaultBank();
    auto all = std::make_unique<CompiledBank>();
    compile(bank, *all);
    for (const CompiledPattern& p : all->patterns) {
        int running = 0;
        // The steps run from beat 0 to 3.999, which spans a four-beat pattern without reaching its
        // end.
        for (int k = 0; k < 4000; ++k) {
            const double x = k * 0.001;
            int fresh = 0;
            const double a = evaluate(p, x, running);
            // Compared without a tolerance: both calls must settle on the same segment and so do
            // the same arithmetic. At a jump, a neighbouring segment would give another value.
            ASSERT_EQ(a, evaluate(p, x, fresh)) << x;
        }
    }
}

TEST(FactoryBank, CountsNamesAndShapes)
{
    struct Count {
        Lane lane;
        int slot;
        const char* name;
        size_t points;
    };
    const Count counts[] = {
        {Lane::Time, 0, "Normal", 1},      {Lane::Time, 1, "1/8 Repeat", 16}, {Lane::Time, 2, "1/16 Roll", 32},
        {Lane::Time, 6, "Scratch", 65},    {Lane::Time, 8, "Build", 30},      {Lane::Time, 10, "Stutter", 64},
        {Lane::Time, 11, "1/4 Repeat", 8}, {Lane::Volume, 3, "Trance", 64},   {Lane::Volume, 9, "Triplet", 48},
        {Lane::Volume, 10, "Stab", 65},    {Lane::Volume, 5, "Pump", 12},     {Lane::Volume, 11, "Mute", 1},
    };
    for (const Count& c : counts) {
        const Pattern p = c.lane == Lane::Time ? factory::timePattern(c.slot) : factory::volumePattern(c.slot);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.points.size(), c.points) << c.name;
        EXPECT_EQ(p.length, 4.0f) << c.name;
    }
    // A slot outside 0 to 11 still yields a pattern instead of failing, here one above the range
    // and one below it.
    EXPECT_EQ(factory::timePattern(12).name, "Normal");
    EXPECT_EQ(factory::volumePattern(-1).name, "Open");

    // Values at chosen beats, from the shapes' own descriptions.
    auto all = std::make_unique<CompiledBank>();
    // The compiled bank is one flat array: time slots take indices 0 to 11 and volume slots 12 to
    // 23, hence the 12 + slot notation below.
    compile(factory::defaultBank(), *all);
    struct At {
        int index;
        double x, want;
    };
    // Time values are delays in beats: 0.5 at beat 2.75 plays beat 2.25 again. Volume values are
    // gains. For Pump, 0.35 is half of the 0.7 beat rise, so t = 0.5 is raised to 2^-1, about
    // 0.707.
    const At at[] = {
        {1, 0.25, 0.0},
        {1, 2.75, 0.5}, // 1/8 Repeat: second half of the beat repeats
        {3, 2.0, 1.0},
        {4, 2.0, 0.5}, // Half Time, Tape Stop (exponent 2)
        {5, 1.5, 1.0},
        {7, 3.5, 1.5}, // Reverse, Backspin
        {9, 1.0, (2 + 0.0625) / 2},
        {11, 1.5, 1.0}, // Double, 1/4 Repeat
        {6, 0.5, 0.7},
        {12 + 4, 2.0, std::pow(0.5, std::exp2(0.6))},   // Scratch peak, Swell
        {12 + 5, 0.35, std::pow(0.5, std::exp2(-1.0))}, // Pump, half way to 0.7
        {12 + 8, 0.25, 0.12},
        {12 + 8, 0.75, 1.0}, // Offbeat
        {12 + 7, 1.0, 0.75},
        {12 + 10, 1.5, std::exp(-2.5)},
    };
    for (const At& a : at) {
        // The rows jump between patterns, so each starts its own search at 0.
        int cursor = 0;
        EXPECT_NEAR(evaluate(all->patterns[size_t(a.index)], a.x, cursor), a.want, 2e-6)
            << "pattern " << a.index << " at " << a.x;
    }
    // The first slot of each lane leaves the sound alone. The last volume slot is a single point
    // and just as flat, but its level is not 1, so it is not neutral.
    EXPECT_TRUE(all->patterns[0].neutral);
    EXPECT_TRUE(all->patterns[12].neutral);
    EXPECT_FALSE(all->patterns[12 + 11].neutral);
}

TEST(ReadHeadKernel, MatchesNumpySincTimesKaiser)
{
    ScratchDir dir;
    const auto file = dir.file("kernel.f64");
    // Without the variable the script is looked up relative to the working directory, so the test
    // then has to start in the source root.
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    const auto script = std::filesystem::path(source ? source : ".") / "tests" / "shuffle" / "zdsf.py";
    ASSERT_TRUE(run("/usr/bin/python3 " + quoted(script) + " kernel " + quoted(file)));
    std::ifstream in(file, std::ios::binary);
    // The script writes raw doubles without a header. The vector is sized first, so its length
    // sets how many bytes are read.
    std::vector<double> want(History::kKernelSize);
    in.read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * sizeof(double)));
    // A file that is too short sets the stream's fail state, which stops the test here before the
    // leftover zeros are compared.
    ASSERT_TRUE(in);

    auto h = std::make_unique<History>();
    h->buildKernel();
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_NEAR(h->kernel[k], want[k], 1e-7) << "entry " << k;
    // Exactly zero is asked for here, which a tolerance of 1e-7 could not show.
    EXPECT_EQ(h->kernel[4096], 0.0f);
}

TEST(History, SizeHoldsEightSecondsAndTheGuard)
{
    // The sizes are powers of two. Eight seconds at 44100 are 352800 samples and at 48000 are
    // 384000, both rounded up to 2^19. At 96000 they are 768000, which needs 2^20.
    EXPECT_EQ(History::sizeFor(44100), 524288);
    EXPECT_EQ(History::sizeFor(48000), 524288);
    EXPECT_EQ(History::sizeFor(96000), 1048576);
}

} // namespace
} // namespace shuffle_pattern_test
