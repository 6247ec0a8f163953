/*
 * Runs short SFZ texts through parseSfz and compares the resulting instrument and its list of
 * problems with what each text should give. The small helpers set the folder to /banks and serve
 * included files from a map, so the paths in the tests are the ones the parser has to arrive at
 * itself. Two outcomes are kept apart throughout: ok turns false when a limit stops the whole
 * parse, while a bad line leaves ok true and adds a diagnostic with file, line and message. Most
 * tests walk a table of cases under a trace that names the row. They share no state, but the
 * locale test changes a process-wide setting and has to put it back.
 */
#include "SfzParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <locale>
#include <map>
#include <random>

namespace sfzengine_test::parser {

namespace {

using namespace ondrel::sfzengine;

// Included files held in memory, by the path the parser asks for.
IncludeReader memoryFiles(std::map<std::string, std::string> files)
{
    // The closure takes the map over, so the reader may outlive the argument it was made from.
    // Lookup is by exact spelling: "./sub/../a.sfz" or a backslash is found only if the parser has
    // already turned the path into the form used as key, which the include tests rely on.
    return [files = std::move(files)](const std::string& path, size_t limit, std::string& text, std::string& error) {
        const auto it = files.find(path);
        if (it == files.end()) {
            error = "the file is missing";
            return false;
        }
        // A file of exactly limit bytes still passes. Both refusals set error and leave text as it
        // was.
        if (it->second.size() > limit) {
            error = "the file is too large";
            return false;
        }
        text = it->second;
        return true;
    };
}

// The root file's own path is not passed on, so a test about the root including itself has to call
// parseSfz directly. With the default reader an #include cannot be served, which is reported and
// not fatal.
ParseResult parse(const std::string& text, const IncludeReader& reader = {})
{
    return parseSfz(text, "/banks", reader);
}

// The only region of "<region> sample=x.wav " + opcodes.
Region oneRegion(const std::string& opcodes)
{
    // The opcodes follow the sample name on one line, so they must start with a "name=" for the
    // sample value to end there; words without one would become part of the file name. With an
    // empty string the trailing blank is dropped and the sample stays "x.wav". Diagnostics are not
    // looked at here.
    const ParseResult r = parse("<region> sample=x.wav " + opcodes);
    EXPECT_TRUE(r.ok) << r.error;
    // An ASSERT macro returns void and cannot be used in a function that returns a Region. The
    // failure is recorded by hand instead, and a default Region goes back so that front() is never
    // called on an empty list.
    if (r.instrument.regions.size() != 1) {
        ADD_FAILURE() << "regions: " << r.instrument.regions.size();
        return {};
    }
    return r.instrument.regions.front();
}

bool mentions(const ParseResult& r, int line, const std::string& words)
{
    for (const Diagnostic& d : r.diagnostics)
        if (d.line == line && d.message.find(words) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(SfzParser, DefaultsOfABareRegion)
{
    // These values are the base the other tests build on: where they say an opcode was refused or
    // dropped, they look for the numbers listed here. The lowest velocity is 1, although lovel
    // itself can be set down to 0.
    const Region r = oneRegion("");
    EXPECT_EQ(r.sample, "x.wav");
    EXPECT_EQ(r.lokey, 0);
    EXPECT_EQ(r.hikey, 127);
    EXPECT_EQ(r.lovel, 1);
    EXPECT_EQ(r.hivel, 127);
    EXPECT_EQ(r.pitchKeycenter, 60);
    EXPECT_EQ(r.pitchKeytrack, 100.0f);
    EXPECT_FALSE(r.shape.filter);
    // The amplitude envelope sustains at full level while the pitch and filter envelopes sustain
    // at zero, so a region that sets none of them sounds steadily and is not bent or swept.
    EXPECT_EQ(r.shape.at(egParam(ShapeEg::Amp, EgField::Sustain)), 100.0f);
    EXPECT_EQ(r.shape.at(egParam(ShapeEg::Amp, EgField::Release)), 0.001f);
    EXPECT_EQ(r.shape.at(egParam(ShapeEg::Pitch, EgField::Sustain)), 0.0f);
    EXPECT_EQ(r.shape.at(egParam(ShapeEg::Fil, EgField::Sustain)), 0.0f);
    EXPECT_FALSE(r.shape.ampegDynamic);
    EXPECT_EQ(r.loopMode, LoopMode::Unset);
    // -1 tells a missing loop_end from a given one, as frame 0 would be a position in the sample.
    // LoopMode::Unset does the same for loop_mode, keeping "not written" apart from an explicit
    // no_loop.
    EXPECT_EQ(r.loopEnd, -1);
    EXPECT_EQ(r.offBy, 0);
    EXPECT_TRUE(r.ccMods.empty());
}

// Each opcode of the subset lands in its field; values outside the opcode's
// range are clamped to it. Keys by name count middle C as c4 = 60.
TEST(SfzParser, OpcodesIntoFields)
{
    // Each field is widened to double so that integers, flags, enums, floats and 64-bit frame
    // positions fit one table. A double holds 6000000000 exactly, so that row does show whether
    // loop_end is cut to 32 bits.
    struct Case {
        const char* opcodes;
        std::function<double(const Region&)> field;
        double expected;
    };
    // A note name counts as (octave + 1) * 12 plus its semitone: a-1 is 0 + 9 = 9, bb3 is 48 + 10
    // = 58 and g9 is 120 + 7 = 127. Out-of-range rows expect the nearest bound, as volume=20 gives
    // 6 and fileg_depth=20000 gives 12000. The two filter rows belong together: a cutoff switches
    // the filter on, a fil_type alone does not.
    const Case cases[] = {
        {"lokey=c4", [](const Region& r) { return r.lokey; }, 60},
        {"hikey=C#4", [](const Region& r) { return r.hikey; }, 61},
        {"pitch_keycenter=db4", [](const Region& r) { return r.pitchKeycenter; }, 61},
        {"lokey=a-1", [](const Region& r) { return r.lokey; }, 9},
        {"hikey=g9", [](const Region& r) { return r.hikey; }, 127},
        {"lokey=bb3", [](const Region& r) { return r.lokey; }, 58},
        {"lokey=200", [](const Region& r) { return r.lokey; }, 127},
        {"pitch_keycenter=69", [](const Region& r) { return r.pitchKeycenter; }, 69},
        {"lovel=-5", [](const Region& r) { return r.lovel; }, 0},
        {"hivel=100", [](const Region& r) { return r.hivel; }, 100},
        {"transpose=+3", [](const Region& r) { return r.transpose; }, 3},
        {"transpose=-200", [](const Region& r) { return r.transpose; }, -127},
        {"tune=-50", [](const Region& r) { return r.tune; }, -50},
        {"pitch_keytrack=50", [](const Region& r) { return r.pitchKeytrack; }, 50},
        {"volume=-14.40", [](const Region& r) { return r.volume; }, -14.4},
        {"volume=20", [](const Region& r) { return r.volume; }, 6},
        {"pan=-150", [](const Region& r) { return r.pan; }, -100},
        {"effect1=25.5", [](const Region& r) { return r.effect1; }, 25.5},
        {"effect2=300", [](const Region& r) { return r.effect2; }, 100},
        {"cutoff=19912.6", [](const Region& r) { return r.shape.at(kCutoff); }, 19912.6},
        {"cutoff=500", [](const Region& r) { return r.shape.filter; }, 1},
        {"resonance=50", [](const Region& r) { return r.shape.at(kResonance); }, 40},
        {"fil_veltrack=2400", [](const Region& r) { return r.shape.at(kFilVeltrack); }, 2400},
        {"fil_type=lpf_2p", [](const Region& r) { return r.shape.filter; }, 0},
        {"ampeg_delay=0.5", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Amp, EgField::Delay)); }, 0.5},
        {"ampeg_attack=1e-2", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Amp, EgField::Attack)); }, 0.01},
        {"ampeg_hold=0.25", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Amp, EgField::Hold)); }, 0.25},
        {"ampeg_decay=2", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Amp, EgField::Decay)); }, 2},
        {"ampeg_sustain=31.62", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Amp, EgField::Sustain)); },
         31.62},
        {"ampeg_release=0.7817", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Amp, EgField::Release)); },
         0.7817},
        {"ampeg_release=1000", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Amp, EgField::Release)); },
         100},
        {"ampeg_dynamic=1", [](const Region& r) { return r.shape.ampegDynamic; }, 1},
        {"pitcheg_depth=-1200", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Pitch, EgField::Depth)); },
         -1200},
        {"pitcheg_attack=0.1", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Pitch, EgField::Attack)); },
         0.1},
        {"pitcheg_sustain=40", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Pitch, EgField::Sustain)); },
         40},
        {"fileg_depth=20000", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Fil, EgField::Depth)); }, 12000},
        {"fileg_release=3", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Fil, EgField::Release)); }, 3},
        {"fileg_hold=0.2", [](const Region& r) { return r.shape.at(egParam(ShapeEg::Fil, EgField::Hold)); }, 0.2},
        {"pitchlfo_freq=5.5", [](const Region& r) { return r.shape.at(lfoParam(ShapeLfo::Pitch, LfoField::Freq)); },
         5.5},
        {"pitchlfo_delay=0.3", [](const Region& r) { return r.shape.at(lfoParam(ShapeLfo::Pitch, LfoField::Delay)); },
         0.3},
        {"pitchlfo_depth=25", [](const Region& r) { return r.shape.at(lfoParam(ShapeLfo::Pitch, LfoField::Depth)); },
         25},
        {"amplfo_freq=4", [](const Region& r) { return r.shape.at(lfoParam(ShapeLfo::Amp, LfoField::Freq)); }, 4},
        {"amplfo_depth=-3", [](const Region& r) { return r.shape.at(lfoParam(ShapeLfo::Amp, LfoField::Depth)); }, -3},
        {"fillfo_freq=0.5", [](const Region& r) { return r.shape.at(lfoParam(ShapeLfo::Fil, LfoField::Freq)); }, 0.5},
        {"fillfo_depth=600", [](const Region& r) { return r.shape.at(lfoParam(ShapeLfo::Fil, LfoField::Depth)); }, 600},
        {"loop_mode=no_loop", [](const Region& r) { return double(r.loopMode); }, double(LoopMode::NoLoop)},
        {"loop_mode=loop_continuous", [](const Region& r) { return double(r.loopMode); }, double(LoopMode::Continuous)},
        {"loop_mode=loop_sustain", [](const Region& r) { return double(r.loopMode); }, double(LoopMode::Sustain)},
        {"loop_start=50", [](const Region& r) { return double(r.loopStart); }, 50},
        {"loop_end=149", [](const Region& r) { return double(r.loopEnd); }, 149},
        {"loop_end=6000000000", [](const Region& r) { return double(r.loopEnd); }, 6000000000.0},
        {"loop_start=-4", [](const Region& r) { return double(r.loopStart); }, 0},
        {"group=4 off_by=4", [](const Region& r) { return double(r.group + r.offBy); }, 8},
        {"off_by=-2", [](const Region& r) { return double(r.offBy); }, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcodes);
        // The tolerance grows with the value because the fields are floats. Near 19912.6
        // neighbouring floats lie about 0.002 apart, which the allowed 0.02 covers, while an
        // expected 0 still has to be met within 0.000001.
        EXPECT_NEAR(c.field(oneRegion(c.opcodes)), c.expected, 1e-6 * (1.0 + std::abs(c.expected)));
    }
}

TEST(SfzParser, ValuesThatAreNotReadKeepTheDefaultAndSayWhy)
{
    struct Case {
        const char* line;
        const char* words;
    };
    // A value is refused as a whole and never read up to the first bad character: "1,5" does not
    // become 1. The words nan and inf are refused as well, so they cannot reach a range clamp,
    // where NaN compares false with both bounds.
    const Case cases[] = {
        {"lokey=abc", "not a number"},
        {"volume=1,5", "not a number"},
        {"tune=", "not a number"},
        {"pan=nan", "not a number"},
        {"pan=inf", "not a number"},
        {"loop_mode=bounce", "unsupported loop_mode"},
        {"fil_type=comb", "unsupported fil_type"},
        {"keys=60", "unsupported opcode"},
        {"=5", "expected name=value"},
        {"lokey 60", "expected name=value"},
        {"lokey=h4", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parse("<region>\nsample=x.wav\n" + std::string(c.line));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.instrument.regions.size(), 1u);
        // The message is built only when the check fails, and it may fail because nothing was
        // reported at all, hence the test for an empty list before front().
        EXPECT_TRUE(mentions(r, 3, c.words)) << (r.diagnostics.empty() ? "" : r.diagnostics.front().message);
        // The same four defaults are checked for each row, whichever opcode it holds, so a refused
        // value that lands in another of these fields shows up too.
        const Region& g = r.instrument.regions.front();
        EXPECT_EQ(g.lokey, 0);
        EXPECT_EQ(g.pan, 0.0f);
        EXPECT_EQ(g.volume, 0.0f);
        EXPECT_EQ(g.loopMode, LoopMode::Unset);
    }
}

// Where a value ends: sample names may hold blanks; the next "name=", a
// header or a comment ends a value, and so does the line.
TEST(SfzParser, ValueExtents)
{
    struct Case {
        const char* text;
        std::vector<std::string> samples;
    };
    // In the first row the blanks inside the name do not end it; the value stops before "lokey"
    // because that word is followed by "=". The backslash comes out as a slash. A header needs no
    // blank before it, and the carriage return of a CRLF line is not part of the value.
    const Case cases[] = {
        {"<region> sample=My Piano\\C4 soft.wav lokey=60", {"My Piano/C4 soft.wav"}},
        {"<region> sample=a.wav// a comment lokey=3", {"a.wav"}},
        {"<region> sample=a.wav   \t\r\n", {"a.wav"}},
        {"<region>sample=a.wav<region>sample=b b.wav<region> sample=c.wav", {"a.wav", "b b.wav", "c.wav"}},
        {"<region> sample=*silence", {"*silence"}},
        {"<region>\r\nsample=x.wav\r\n<region>\r\nsample=y.wav\r\n", {"x.wav", "y.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParseResult r = parse(c.text);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.instrument.regions.size(), c.samples.size());
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(r.instrument.regions[i].sample, c.samples[i]);
    }
    // The sample names alone do not show what became of the rest of the line. Here the opcode
    // after a name with blanks is read as 60, and the one behind "//" is not read, leaving 0.
    EXPECT_EQ(parse("<region> sample=My Piano\\C4 soft.wav lokey=60").instrument.regions.front().lokey, 60);
    EXPECT_EQ(parse("<region> sample=a.wav// lokey=3").instrument.regions.front().lokey, 0);
}

// "/* */" comments span lines and may start and end inside one; "//" runs
// to the end of its line, and each comment swallows the other's opening.
// Nothing inside a block is read: headers, opcodes, #define, #include.
TEST(SfzParser, BlockCommentsAreNotRead)
{
    // more.sfz would add b.wav if an #include inside a block were followed, so its absence from
    // the result is the proof. part.sfz carries a block of its own around b.wav, so only c.wav may
    // come out of it.
    const IncludeReader files =
        memoryFiles({{"/banks/more.sfz", "<region> sample=b.wav\n"},
                     {"/banks/part.sfz", "/*\n<region> sample=b.wav\n*/\n<region> sample=c.wav\n"}});
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> samples;
        int lokey; // of the first region
    };
    const Case cases[] = {
        {"converter header",
         "/*\n// ****\n// Parent file    : F:/Recording/x.sf2\n*/\n<region> sample=a.wav\n",
         {"a.wav"},
         0},
        {"disabled region",
         "<region> sample=a.wav\n/*\n<region> sample=b.wav\n*/\n<region> sample=c.wav\n",
         {"a.wav", "c.wav"},
         0},
        {"inside a line", "<region> /* lokey=1 */ sample=a.wav", {"a.wav"}, 0},
        {"ends a value", "<region> sample=a.wav/* lokey=1 */ lokey=7", {"a.wav"}, 7},
        {"from mid-line to mid-line", "<region> sample=a.wav /* lokey=1\nlokey=2 */ lokey=3", {"a.wav"}, 3},
        {"\"/*\" inside \"//\"",
         "<region> sample=a.wav // no block /*\n<region> sample=b.wav\n",
         {"a.wav", "b.wav"},
         0},
        {"\"//\" inside a block", "/* // */ <region> sample=a.wav lokey=4", {"a.wav"}, 4},
        {"\"/*/\" does not close", "/*/ <region> sample=a.wav */ <region> sample=b.wav", {"b.wav"}, 0},
        {"\"//\" in a value still starts a comment", "<region> sample=foo//bar.wav lokey=2", {"foo"}, 0},
        {"header", "<global> lokey=5 /* <global> */ <region> sample=a.wav", {"a.wav"}, 5},
        {"#define", "#define $S a.wav\n/*\n#define $S b.wav\n*/\n<region> sample=$S", {"a.wav"}, 0},
        {"#include", "/* #include \"more.sfz\" */ <region> sample=a.wav", {"a.wav"}, 0},
        {"in an included file", "#include \"part.sfz\"", {"c.wav"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = parse(c.text, files);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.diagnostics.empty()) << r.diagnostics.front().message;
        ASSERT_EQ(r.instrument.regions.size(), c.samples.size());
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(r.instrument.regions[i].sample, c.samples[i]);
        EXPECT_EQ(r.instrument.regions.front().lokey, c.lokey);
    }
}

// A block left open runs to the end of its file, said once at its "/*"; every
// line keeps its number in what is reported after a block.
TEST(SfzParser, BlockCommentsKeepLinesAndAnOpenOneIsReported)
{
    const IncludeReader files = memoryFiles({{"/banks/open.sfz", "<region> sample=a.wav\n\n/* lokey=9\n*\n/\n"}});
    const ParseResult r = parse("/* one\n"
                                "   two */ <region> sample=x.wav fancy_opcode=1\n"
                                "/*\n"
                                "<region> sample=y.wav other_thing=1\n"
                                "*/ later_opcode=2\n"
                                "#include \"open.sfz\"\n"
                                "<region> sample=b.wav /* lokey=1\n"
                                "<region> sample=c.wav /* a block does not nest\n",
                                files);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(mentions(r, 2, "fancy_opcode"));
    EXPECT_TRUE(mentions(r, 5, "later_opcode"));
    EXPECT_EQ(r.instrument.ignoredOpcodes, 2); // not other_thing
    // The three are x.wav, then a.wav from the included file, then b.wav. y.wav and c.wav are
    // inside blocks.
    ASSERT_EQ(r.instrument.regions.size(), 3u);
    EXPECT_EQ(r.instrument.regions[1].sample, "a.wav");
    EXPECT_EQ(r.instrument.regions[1].lokey, 0);
    EXPECT_EQ(r.instrument.regions[2].sample, "b.wav");
    int open = 0;
    for (const Diagnostic& d : r.diagnostics)
        if (d.message.find("not closed") != std::string::npos) {
            ++open;
            EXPECT_TRUE((d.file == "open.sfz" && d.line == 3) || (d.file.empty() && d.line == 7))
                << d.file << ":" << d.line;
        }
    EXPECT_EQ(open, 2);
}

TEST(SfzParser, GlobalOpcodesReachEveryLaterRegionUntilTheNextGlobal)
{
    // The mixed case of <GLOBAL> and <Region> is deliberate: header names are matched without
    // regard to case. The controller modulation is in the first <global> to show that lists are
    // inherited and dropped along with plain values.
    const ParseResult r = parse("<GLOBAL> volume=-6 lokey=10 amplitude_oncc7=100\n"
                                "<region> sample=a.wav lokey=20\n"
                                "<Region> sample=b.wav\n"
                                "<global> pan=30\n"
                                "<region> sample=c.wav\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.instrument.regions.size(), 3u);
    const auto& regions = r.instrument.regions;
    EXPECT_EQ(regions[0].volume, -6.0f);
    EXPECT_EQ(regions[0].lokey, 20);
    EXPECT_EQ(regions[1].volume, -6.0f);
    EXPECT_EQ(regions[1].lokey, 10);
    ASSERT_EQ(regions[1].ccMods.size(), 1u);
    // The second <global> sets only pan. It starts from the defaults and not from the first one,
    // so volume is back at 0 and lokey at 0.
    EXPECT_EQ(regions[2].volume, 0.0f);
    EXPECT_EQ(regions[2].lokey, 0);
    EXPECT_EQ(regions[2].pan, 30.0f);
    EXPECT_TRUE(regions[2].ccMods.empty());
}

// A region starts from its group, the group from its master, the master from
// the global; a new header of a level starts that level again from the one
// above, so what an earlier group or master set is gone.
TEST(SfzParser, LevelsInheritAndANewHeaderStartsItsLevelAgain)
{
    // For a.wav the volume comes from the global, pan and tune from the master, transpose from the
    // group, and lokey 41 replaces the group's 40. The second <group> loses lokey and transpose
    // but keeps the master's values; the bare <master> falls back to the global's pan of 10.
    // default_path is put in front of each file name as it stands, so it has to end in its own
    // slash, and it outlasts a new <global>.
    const ParseResult r = parse("<control> default_path=Samples\\Piano/\n"
                                "<global> volume=-6 pan=10\n"
                                "<master> tune=20 pan=-10\n"
                                "<group> lokey=40 transpose=1\n"
                                "<region> sample=a.wav lokey=41\n"
                                "<region> sample=*sine\n"
                                "<group> hikey=50\n"
                                "<region> sample=b.wav\n"
                                "<master>\n"
                                "<region> sample=c.wav\n"
                                "<global>\n"
                                "<group> key=c#4\n"
                                "<region> sample=d.wav\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.instrument.regions.size(), 5u);
    const auto& g = r.instrument.regions;
    // The last row shows that key=c#4 sets three fields at once: lokey, hikey and the key centre
    // all become 61.
    const struct {
        const char* sample;
        float volume, pan, tune;
        int lokey, hikey, keycenter, transpose;
    } expected[] = {
        {"Samples/Piano/a.wav", -6, -10, 20, 41, 127, 60, 1},
        {"*sine", -6, -10, 20, 40, 127, 60, 1}, // generators take no path
        {"Samples/Piano/b.wav", -6, -10, 20, 0, 50, 60, 0},
        {"Samples/Piano/c.wav", -6, 10, 0, 0, 127, 60, 0},
        {"Samples/Piano/d.wav", 0, 0, 0, 61, 61, 61, 0},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].sample);
        EXPECT_EQ(g[i].sample, expected[i].sample);
        EXPECT_EQ(g[i].volume, expected[i].volume);
        EXPECT_EQ(g[i].pan, expected[i].pan);
        EXPECT_EQ(g[i].tune, expected[i].tune);
        EXPECT_EQ(g[i].lokey, expected[i].lokey);
        EXPECT_EQ(g[i].hikey, expected[i].hikey);
        EXPECT_EQ(g[i].pitchKeycenter, expected[i].keycenter);
        EXPECT_EQ(g[i].transpose, expected[i].transpose);
    }
    EXPECT_TRUE(r.diagnostics.empty()) << r.diagnostics.front().message;
}

// The voice's shape (envelopes, filter, LFOs) is inherited like every other
// opcode: set at any level it reaches the regions below, a region overrides
// it, a new header of its level drops it, and none of its opcodes is ignored.
TEST(SfzParser, ShapeOpcodesInheritAtEveryLevel)
{
    // b.wav changes only the filter type and the release, so the group's cutoff of 800 and its
    // modulation still hold. The bare <group> before c.wav drops what the first group set, while
    // the release and fade from the global and the filter key tracking from the master stay.
    const ParseResult r = parse("<global> ampeg_release=2 amplfo_fade=0.5\n"
                                "<master> fil_keytrack=50 fil_keycenter=c#3\n"
                                "<group> fil_type=hpf_2p cutoff=800 ampeg_vel2attack=0.3 pitchlfo_depth_oncc1=40\n"
                                "<region> sample=a.wav\n"
                                "<region> sample=b.wav ampeg_release=3 fil_type=bpf_2p\n"
                                "<group>\n"
                                "<region> sample=c.wav\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.instrument.regions.size(), 3u);
    // ccs counts the modulations held in the shape: the group's pitchlfo_depth_oncc1 is the one
    // seen by the first two regions.
    const struct {
        const char* sample;
        float release;
        FilterType type;
        bool filter;
        float cutoff, vel2attack;
        size_t ccs;
    } expected[] = {
        {"a.wav", 2, FilterType::Hpf2p, true, 800, 0.3f, 1},
        {"b.wav", 3, FilterType::Bpf2p, true, 800, 0.3f, 1},
        {"c.wav", 2, FilterType::Lpf2p, false, 0, 0, 0}, // the defaults again
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].sample);
        const SfzVoiceShape& shape = r.instrument.regions[i].shape;
        EXPECT_EQ(shape.at(egParam(ShapeEg::Amp, EgField::Release)), expected[i].release);
        EXPECT_EQ(shape.filterType, expected[i].type);
        EXPECT_EQ(shape.filter, expected[i].filter);
        EXPECT_EQ(shape.at(kCutoff), expected[i].cutoff);
        EXPECT_EQ(shape.at(egVel2Param(ShapeEg::Amp, EgField::Attack)), expected[i].vel2attack);
        EXPECT_EQ(shape.ccs.size(), expected[i].ccs);
        EXPECT_EQ(shape.at(kFilKeytrack), 50.0f);
        // c#3 is 4 * 12 + 1 = 49. This value and the key tracking are set on the master, so they
        // are the same for all three regions, the last one included.
        EXPECT_EQ(shape.filKeycenter, 49);
        EXPECT_EQ(shape.at(lfoParam(ShapeLfo::Amp, LfoField::Fade)), 0.5f);
    }
    EXPECT_EQ(r.instrument.ignoredOpcodes, 0);
    EXPECT_TRUE(r.diagnostics.empty()) << r.diagnostics.front().message;
}

// "$NAME" takes the value of the last #define before it, the longest name
// winning; an unknown name stays as written.
TEST(SfzParser, DefinesReplaceTheirNames)
{
    // $KEYS must give 72 and not the value of $KEY followed by "S", whichever was defined first;
    // "$KEYS$KEY.wav" thus becomes "7260.wav". $VEL holds two opcodes, so names have to be
    // replaced before the line is split into opcodes. The second #define of $KEY acts from its own
    // line on, leaving the first region at 60.
    const ParseResult r = parse("#define $KEY 60\n"
                                "#define $KEYS 72\n"
                                "#define $VEL lovel=10 hivel=20\n"
                                "<region> sample=$KEY.wav key=$KEY $VEL\n"
                                "<region> sample=$KEYS$KEY.wav hikey=$KEYS\n"
                                "#define $KEY 61\n"
                                "<region> sample=$NONE.wav key=$KEY\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.instrument.regions.size(), 3u);
    const auto& g = r.instrument.regions;
    EXPECT_EQ(g[0].sample, "60.wav");
    EXPECT_EQ(g[0].lokey, 60);
    EXPECT_EQ(g[0].lovel, 10);
    EXPECT_EQ(g[0].hivel, 20);
    EXPECT_EQ(g[1].sample, "7260.wav");
    EXPECT_EQ(g[1].hikey, 72);
    EXPECT_EQ(g[2].sample, "$NONE.wav");
    EXPECT_EQ(g[2].pitchKeycenter, 61);
    EXPECT_TRUE(mentions(parse("#define KEY 60"), 1, "#define needs a $NAME"));
}

// <control> holds the starting controller values and the names shown for
// controllers and keys.
TEST(SfzParser, ControlValuesAndLabels)
{
    // The first label for controller 1 is replaced by the second, leaving one entry. "Mod Wheel"
    // holds a blank and, like a sample name, ends at the next "name=".
    const ParseResult r = parse("<control> set_cc1=64 set_cc64=127 label_cc1=Dynamics label_cc1=Mod Wheel "
                                "label_key36=Kick\n<region> sample=a.wav\n");
    ASSERT_TRUE(r.ok);
    const Instrument& inst = r.instrument;
    // Controller values are stored as a share of 127, so 64 becomes about 0.504 and 127 becomes 1.
    EXPECT_FLOAT_EQ(inst.initialCc[1], 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(inst.initialCc[64], 1.0f);
    // A negative value marks a controller the text did not set. Zero could not do so, because
    // set_cc with 0 is a valid starting value.
    EXPECT_LT(inst.initialCc[2], 0.0f);
    ASSERT_EQ(inst.ccLabels.size(), 1u);
    EXPECT_EQ(inst.ccLabels[0].number, 1);
    EXPECT_EQ(inst.ccLabels[0].text, "Mod Wheel");
    ASSERT_EQ(inst.keyLabels.size(), 1u);
    EXPECT_EQ(inst.keyLabels[0].number, 36);
    EXPECT_EQ(inst.keyLabels[0].text, "Kick");
}

// Opcodes and headers the engine does not play: each listed once per file at
// its first line, and counted.
TEST(SfzParser, IgnoredOpcodesAreListedOncePerFile)
{
    const IncludeReader files = memoryFiles({{"/banks/more.sfz", "<region> sample=b.wav fancy_opcode=1\n"}});
    const ParseResult r = parse("<region> sample=a.wav fancy_opcode=1\n"
                                "<region> sample=a.wav fancy_opcode=2 other_thing=3\n"
                                "<midi> v000=0 v127=1\n"
                                "<midi> v000=1\n"
                                "#include \"more.sfz\"\n",
                                files);
    ASSERT_TRUE(r.ok);
    // The number counts distinct names per file and not occurrences: fancy_opcode is written three
    // times but adds two. The two <midi> headers add one together, and the opcodes under them add
    // nothing.
    EXPECT_EQ(r.instrument.ignoredOpcodes, 4); // fancy_opcode twice (two files), other_thing, <midi>
    // Unlike mentions(), this compares the file and counts the hits, since the point is that the
    // same name is listed once in the root text and once more in the included file.
    const auto count = [&r](const std::string& file, const std::string& words) {
        int n = 0;
        for (const Diagnostic& d : r.diagnostics)
            n += d.file == file && d.message.find(words) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count("", "fancy_opcode"), 1);
    EXPECT_TRUE(mentions(r, 1, "fancy_opcode"));
    EXPECT_TRUE(mentions(r, 2, "other_thing"));
    EXPECT_EQ(count("", "<midi>"), 1);
    EXPECT_EQ(count("more.sfz", "fancy_opcode"), 1);
}

// A <curve> needs a curve_index of its own (0..6 are the built-in curves);
// a modulation naming a curve the text does not define follows curve 0.
TEST(SfzParser, CurvesAndTheirProblems)
{
    const ParseResult r = parse("<region> sample=a.wav amplitude_oncc1=100 amplitude_curvecc1=20 pan_oncc2=100 "
                                "pan_curvecc2=1 volume_curvecc3=7\n"
                                "<curve> curve_index=3 v000=1\n"
                                "<curve> v010=0.5\n"
                                "<curve> curve_index=7 v200=1 shape=2\n",
                                {});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(mentions(r, 2, "curves 0 to 6 are built in"));
    EXPECT_TRUE(mentions(r, 2, "without a usable curve_index"));
    EXPECT_TRUE(mentions(r, 3, "without a usable curve_index"));
    EXPECT_TRUE(mentions(r, 4, "v000 to v127"));
    EXPECT_TRUE(mentions(r, 4, "shape"));
    EXPECT_TRUE(mentions(r, 0, "curve 20 is not defined"));
    // Only "shape" counts as an ignored opcode. v200 is a known name with a number out of range,
    // so it is reported but not counted.
    EXPECT_EQ(r.instrument.ignoredOpcodes, 1); // shape
    const Instrument& inst = r.instrument;
    ASSERT_EQ(inst.curves.size(), 7u); // curve 7 is named only where nothing modulates
    ASSERT_EQ(inst.regions.size(), 1u);
    // A curve opcode alone makes no modulation: volume_curvecc3 has no volume_oncc3 beside it, so
    // only amplitude and pan are here.
    ASSERT_EQ(inst.regions[0].ccMods.size(), 2u);
    EXPECT_EQ(inst.regions[0].ccMods[0].curve, 0);
    EXPECT_EQ(inst.regions[0].ccMods[1].curve, 1);
    EXPECT_FLOAT_EQ(inst.curves[1][0], -1.0f);
    // Built-in curve 3 still ends at -1, although the text tried to define a curve with that
    // index.
    EXPECT_FLOAT_EQ(inst.curves[3][127], -1.0f);
}

TEST(SfzParser, ControllerOpcodes)
{
    struct Case {
        const char* opcode;
        CcTarget target;
        int cc;
        float amount;
    };
    // The controller number is taken from the end of the opcode's name, and 0 is a valid one. The
    // upper-case row shows that opcode names, like headers, are matched without regard to case.
    const Case cases[] = {
        {"amplitude_oncc7=100", CcTarget::Amplitude, 7, 100},
        {"volume_oncc11=-20", CcTarget::Volume, 11, -20},
        {"pan_oncc10=100", CcTarget::Pan, 10, 100},
        {"AMPLITUDE_ONCC0=50", CcTarget::Amplitude, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        const Region r = oneRegion(c.opcode);
        ASSERT_EQ(r.ccMods.size(), 1u);
        EXPECT_EQ(r.ccMods[0].target, c.target);
        EXPECT_EQ(r.ccMods[0].cc, c.cc);
        EXPECT_FLOAT_EQ(r.ccMods[0].amount, c.amount);
    }
    // A later occurrence replaces the earlier one for the same target and controller.
    const Region twice = oneRegion("amplitude_oncc7=100 amplitude_oncc7=40 amplitude_oncc11=20");
    // The later amount goes into the entry already there, so controller 7 stays first with 40 and
    // controller 11 follows. Appending it instead would leave two entries for one controller.
    ASSERT_EQ(twice.ccMods.size(), 2u);
    EXPECT_EQ(twice.ccMods[0].amount, 40.0f);
    EXPECT_EQ(twice.ccMods[1].cc, 11);

    // A controller number above 127 is refused and not clamped, as it would otherwise drive the
    // region from the wrong controller. tune has no controller form here, and an amount that is
    // not a number must not leave an entry with amount 0.
    for (const char* refused : {"amplitude_oncc128=1", "tune_oncc1=5", "amplitude_oncc1234=1", "amplitude_oncc7=x"}) {
        SCOPED_TRACE(refused);
        const ParseResult r = parse(std::string("<region> sample=x.wav\n") + refused);
        ASSERT_EQ(r.instrument.regions.size(), 1u);
        EXPECT_TRUE(r.instrument.regions.front().ccMods.empty());
        EXPECT_FALSE(r.diagnostics.empty());
    }
}

TEST(SfzParser, EffectBlocks)
{
    const ParseResult r = parse("<region> sample=x.wav effect1=20\n"
                                "<effect> bus=fx1 type=fverb fx1tomain=100 reverb_type=chamber reverb_wet=50\n"
                                "<effect>\nbus=fx2\ntype=chorus\nfx2tomain=150\nchorus_voices=2.5\nchorus_voices=4\n"
                                "<effect> bus=main directtomain=80 type=strings strings_number=88\n"
                                "<effect> bus=fx3 type=gain\n");
    ASSERT_TRUE(r.ok);
    const Instrument& inst = r.instrument;
    ASSERT_EQ(inst.regions.size(), 1u);
    ASSERT_EQ(inst.effects.size(), 3u); // the block on bus fx3 is skipped
    EXPECT_EQ(inst.effects[0].bus, Bus::Fx1);
    EXPECT_EQ(inst.effects[0].type, "fverb");
    EXPECT_EQ(inst.effects[1].bus, Bus::Fx2);
    EXPECT_EQ(inst.effects[1].type, "chorus");
    // The block keeps all its opcodes in the order written, with bus, type and fx2tomain ahead of
    // the two chorus_voices, so the latter are at 3 and 4. A repeated name is kept twice, unlike a
    // region's modulations, and the values stay text.
    ASSERT_EQ(inst.effects[1].opcodes.size(), 5u);
    EXPECT_EQ(inst.effects[1].opcodes[3].name, "chorus_voices");
    EXPECT_EQ(inst.effects[1].opcodes[3].value, "2.5");
    EXPECT_EQ(inst.effects[1].opcodes[4].value, "4");
    EXPECT_EQ(inst.effects[2].bus, Bus::Main);
    EXPECT_EQ(inst.effects[2].type, "strings");
    EXPECT_EQ(inst.fxToMain[0], 100.0f);
    // 150 is clamped to 100.
    EXPECT_EQ(inst.fxToMain[1], 100.0f);
    EXPECT_EQ(inst.directToMain, 80.0f);
    EXPECT_TRUE(mentions(r, 10, "unsupported bus"));
    // Region opcodes inside an effect block stay the effect's.
    EXPECT_EQ(inst.regions.front().effect1, 20.0f);
    // With no fx1tomain in the text, nothing of that bus goes to the main output.
    EXPECT_EQ(parse("<effect> type=gain").instrument.fxToMain[0], 0.0f);
}

TEST(SfzParser, IncludesResolveFromTheRootFolder)
{
    // notes.sfz is asked for by a file that is itself included, yet its path is taken from /banks,
    // the folder of the root text. The backslash has to become a slash for the map to find it. The
    // absolute path is used as it is.
    const IncludeReader files = memoryFiles({
        {"/banks/common.sfz", "<global> volume=-3\n#include \"sub\\notes.sfz\""},
        {"/banks/sub/notes.sfz", "<region> sample=a.wav\n<region> sample=b.wav lokey=bogus"},
        {"/abs/more.sfz", "<region> sample=c.wav"},
    });
    // The missing third file costs only its own content: the parse stays ok and the regions of the
    // other two are there.
    const ParseResult r = parse("#include \"common.sfz\"\n#include \"/abs/more.sfz\"\n#include \"gone.sfz\"\n", files);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.instrument.regions.size(), 3u);
    EXPECT_EQ(r.instrument.regions[0].volume, -3.0f);
    EXPECT_EQ(r.instrument.regions[2].sample, "c.wav");
    EXPECT_EQ(r.instrument.regions[2].volume, -3.0f); // an include is text in place
    EXPECT_TRUE(mentions(r, 3, "gone.sfz"));
    bool placed = false;
    // A problem inside an included file is placed by that file's path relative to the root folder
    // and by its own line count, not by the line of the #include. The loop is written out because
    // mentions() does not compare files.
    for (const Diagnostic& d : r.diagnostics)
        placed |= d.file == "sub/notes.sfz" && d.line == 2 && d.message.find("not a number") != std::string::npos;
    EXPECT_TRUE(placed);

    struct Case {
        const char* line;
        const char* words;
    };
    for (const Case c : {Case{"#include common.sfz", "double quotes"}, Case{"#include \"\"", "double quotes"},
                         Case{"#pragma once", "unsupported directive"}}) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(mentions(parse(std::string("<region> sample=x.wav\n") + c.line, files), 2, c.words));
    }
    EXPECT_TRUE(mentions(parse("#include \"x.sfz\""), 1, "could not be read"));
}

// An #include of a file on the include stack (the root itself, or round a
// cycle however its path is spelled) is skipped with a note at its line;
// the same file included again beside it is read again.
TEST(SfzParser, IncludeLoopsAreSkippedWithANote)
{
    // b.sfz leads back to a.sfz by a roundabout path. Compared as written the two spellings
    // differ, so the path must be brought to one form before it is looked up among the files being
    // read.
    const IncludeReader files = memoryFiles({
        {"/banks/root.sfz", "<region> sample=root.wav\n#include \"root.sfz\"\n"},
        {"/banks/a.sfz", "<region> sample=a.wav\n#include \"sub/b.sfz\"\n"},
        {"/banks/sub/b.sfz", "<region> sample=b.wav\n#include \"./sub/../a.sfz\"\n"},
        {"/banks/leaf.sfz", "<region> sample=leaf.wav\n"},
    });
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> samples;
        std::string file; // where the skipped #include stands
        int line;
        std::string root = "/banks/root.sfz";
    };
    const Case cases[] = {
        {"the root includes itself", "<region> sample=root.wav\n#include \"root.sfz\"\n", {"root.wav"}, "", 2},
        {"an included file includes itself", "#include \"root.sfz\"", {"root.wav"}, "root.sfz", 2, "/banks/top.sfz"},
        {"two files include each other", "#include \"a.sfz\"", {"a.wav", "b.wav"}, "sub/b.sfz", 2},
        {"side by side is no loop", "#include \"leaf.sfz\"\n#include \"leaf.sfz\"\n", {"leaf.wav", "leaf.wav"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The root path tells the parser which file the text itself is. Without it the first row
        // would read root.sfz once more and give root.wav twice.
        const ParseResult r = parseSfz(c.text, "/banks", files, c.root);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<std::string> samples;
        for (const Region& region : r.instrument.regions)
            samples.push_back(region.sample);
        EXPECT_EQ(samples, c.samples);
        int skipped = 0;
        for (const Diagnostic& d : r.diagnostics)
            if (d.message.find("already being read") != std::string::npos) {
                ++skipped;
                EXPECT_EQ(d.file, c.file);
                EXPECT_EQ(d.line, c.line);
            }
        EXPECT_EQ(skipped, c.line > 0 ? 1 : 0);
    }
}

// Untrusted text: every size has a bound and junk is skipped.
TEST(SfzParser, LimitsHold)
{
    // Files that each include the next one twice stop at the count limit,
    // never run away; a chain of distinct files stops at the depth limit.
    std::map<std::string, std::string> doubling, chained;
    // There are twice as many levels as the depth limit, so it is the limit and not a missing file
    // that ends the chain. In the doubling set the depth limit alone would not help: each level
    // doubles the reads, so 10 levels already mean 1023 files.
    for (int k = 0; k < 2 * kMaxIncludeDepth; ++k) {
        const std::string next = "#include \"level" + std::to_string(k + 1) + ".sfz\"\n";
        doubling["/banks/level" + std::to_string(k) + ".sfz"] = "<region> sample=x.wav\n" + next + next;
        chained["/banks/level" + std::to_string(k) + ".sfz"] = "<region> sample=x.wav\n" + next;
    }
    const IncludeReader loop = memoryFiles(doubling);
    const ParseResult looped = parse("#include \"level0.sfz\"", loop);
    // Too many includes end the whole parse and leave no regions behind. Too much depth, checked
    // next, only skips the #include that goes too far.
    EXPECT_FALSE(looped.ok);
    EXPECT_NE(looped.error.find("includes more than"), std::string::npos);
    EXPECT_TRUE(looped.instrument.regions.empty());

    const ParseResult deep = parse("#include \"level0.sfz\"", memoryFiles(chained));
    EXPECT_TRUE(deep.ok);
    EXPECT_EQ(deep.instrument.regions.size(), size_t(kMaxIncludeDepth));
    EXPECT_TRUE(mentions(deep, 2, "nested too deeply"));

    std::string many;
    // The loop runs once more than the limit allows. The regions have no sample, so a bare header
    // already counts.
    for (size_t i = 0; i <= kMaxRegions; ++i)
        many += "<region>";
    const ParseResult crowded = parse(many);
    EXPECT_FALSE(crowded.ok);
    EXPECT_NE(crowded.error.find("regions"), std::string::npos);

    const ParseResult huge = parse(std::string(kMaxSfzBytes + 1, ' '));
    EXPECT_FALSE(huge.ok);
    EXPECT_NE(huge.error.find("64 MiB"), std::string::npos);

    // What the text and its includes take together counts against the same 64 MiB.
    const IncludeReader big = memoryFiles({{"/banks/big.sfz", std::string(kMaxSfzBytes / 2 + 1, ' ')}});
    const ParseResult both = parse("#include \"big.sfz\"\n#include \"big.sfz\"\n", big);
    EXPECT_TRUE(both.ok);
    EXPECT_TRUE(mentions(both, 2, "too large"));

    std::string noisy = "<region> sample=x.wav\n";
    // The names must differ, since a repeated one is listed only once and would not fill the list.
    for (int i = 0; i < 500; ++i)
        noisy += "nonsense_" + std::to_string(i) + "=1\n";
    const ParseResult listed = parse(noisy);
    // The closing note takes the last place within the limit and does not come on top of it, so
    // the size is exact.
    ASSERT_EQ(listed.diagnostics.size(), kMaxDiagnostics);
    EXPECT_EQ(listed.diagnostics.back().message, "further problems were not listed");

    // The fixed seed gives the same texts on each run, so a failure can be repeated. Even rounds
    // use any byte; odd rounds pick from 31 characters that headers, opcodes, comments and
    // directives are made of, which gets further into the parser. A text may be empty. Whether the
    // parse is ok is left open: it has to return and keep its list within bounds.
    std::mt19937 random(25);
    for (int round = 0; round < 200; ++round) {
        std::string junk(size_t(random() % 4096), '\0');
        for (char& c : junk)
            c = char(round % 2 == 0 ? random() % 256 : " <>=/#\"\n\\abgloprsy0123456789_-."[random() % 31]);
        const ParseResult r = parse(junk, loop);
        EXPECT_LE(r.diagnostics.size(), kMaxDiagnostics);
    }
}

TEST(SfzParser, ErrorsNameTheirLine)
{
    const ParseResult r = parse("lokey=1\n"
                                "<layer> lokey=5\n"
                                "<region sample=x.wav\n"
                                "<region> sample=x.wav\n"
                                "<control> sample=y.wav\n");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(mentions(r, 1, "before any header"));
    EXPECT_TRUE(mentions(r, 2, "unsupported header <layer>"));
    EXPECT_TRUE(mentions(r, 3, "not closed"));
    EXPECT_TRUE(mentions(r, 5, "\"sample\" in <control>"));
    ASSERT_EQ(r.instrument.regions.size(), 1u);
    EXPECT_EQ(r.instrument.regions.front().lokey, 0);
    EXPECT_EQ(r.instrument.regions.front().sample, "x.wav");
}

// Numbers read the same under a locale whose decimal mark is a comma.
TEST(SfzParser, NumbersIgnoreTheLocale)
{
    // The locale takes ownership of the facet made with new, so nothing here deletes it.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The global locale belongs to the whole process, so the old one is put back right after the
    // parse and before the checks. With a comma as decimal mark, a reader that follows the locale
    // would stop at the point and give -1 and 12.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const Region r = oneRegion("volume=-1.5 tune=12.25");
    std::locale::global(before);
    EXPECT_EQ(r.volume, -1.5f);
    EXPECT_EQ(r.tune, 12.25f);
}

TEST(SfzParser, NoteNames)
{
    struct Case {
        const char* text;
        int key;
    };
    // -1 means the text is not a note from 0 to 127. g#9 would be 128 and cb-1 would be -1, and
    // neither is clamped, unlike a plain number such as lokey=200. A note needs its octave and
    // nothing after it, and "60" is a number, not a name. In bb4 the first b is the note and the
    // second the flat: 71 - 1 = 70.
    const Case cases[] = {{"c-1", 0},  {"C4", 60},   {"a4", 69}, {"A#4", 70}, {"bb4", 70}, {"g9", 127},
                          {"g#9", -1}, {"cb-1", -1}, {"h4", -1}, {"c", -1},   {"c4x", -1}, {"60", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(parseNoteName(c.text), c.key) << c.text;
}

} // namespace sfzengine_test::parser
