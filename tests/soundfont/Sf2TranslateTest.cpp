#include "Sf2Translate.h"
#include "AudioBytes.h"
#include "Sf2Fixture.h"
#include "SfzSynth.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace soundfont_test::translate {

namespace {

using namespace ondrel::soundfont;

constexpr const char* kHeaderEnd = "<global>\nampeg_dynamic=1\n";

struct Opened {
    Bytes bytes;
    Bank bank;
};

// Heap-held so the bank's pointer into the bytes survives moves.
std::unique_ptr<Opened> open(const BankSpec& spec)
{
    auto o = std::make_unique<Opened>();
    o->bytes = writeBank(spec);
    std::string error;
    EXPECT_TRUE(openBank(o->bytes.data(), o->bytes.size(), o->bank, &error)) << error;
    return o;
}

std::string regionsOf(const Translation& t)
{
    const size_t at = t.sfz.find(kHeaderEnd);
    return at == std::string::npos ? std::string() : t.sfz.substr(at + std::strlen(kHeaderEnd));
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

uint32_t u32At(const std::vector<char>& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

uint32_t u16At(const std::vector<char>& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}

} // namespace

// One preset zone over one instrument zone over one sample: what each
// generator becomes, as lines of the region (the values are the closed forms
// of the translation rules worked by hand).
TEST(Sf2Translate, GeneratorsBecomeRegionLines)
{
    SampleSpec loop{"s", 50, 1000, 100, 200};
    SampleSpec corrected{"s", 0, 0, 0, 0, 22050, 200, -7};
    struct Case {
        const char* what;
        Bag preset, inst;
        SampleSpec sample;
        std::vector<const char*> lines;  // each present as a whole line
        std::vector<const char*> absent; // opcodes written nowhere
    };
    const Case cases[] = {
        {"release 0", {}, {{38, 0}}, {}, {"ampeg_release=0.7817"}, {}},
        {"release default", {}, {}, {}, {}, {"ampeg_release"}},
        {"sustain 100 cB", {}, {{37, 100}}, {}, {"ampeg_sustain=31.62"}, {}},
        {"sustain 0", {}, {{37, 0}}, {}, {}, {"ampeg_sustain"}},
        {"stages",
         {},
         {{33, 0}, {34, -1200}, {35, 1200}, {36, 9000}},
         {},
         {"ampeg_delay=1.0000", "ampeg_attack=0.5000", "ampeg_hold=2.0000", "ampeg_decay=100.0000"},
         {}},
        {"attenuation 144", {}, {{48, 144}}, {}, {"volume=-14.40"}, {}},
        {"attenuation -50", {}, {{48, -50}}, {}, {}, {"volume"}},
        {"attenuation capped", {{48, 1000}}, {{48, 1000}}, {}, {"volume=-144.00"}, {}},
        {"coarse 1 fine -150", {}, {{51, 1}, {52, -150}}, {}, {"tune=-50"}, {"transpose"}},
        {"fine 250", {}, {{52, 250}}, {}, {"transpose=2", "tune=50"}, {}},
        {"fine -250", {}, {{52, -250}}, {}, {"transpose=-2", "tune=-50"}, {}},
        {"fine saturates", {{52, 30000}}, {{52, 10000}}, {}, {"transpose=327", "tune=67"}, {}},
        {"correction and root", {}, {}, corrected, {"pitch_keycenter=127", "tune=-7"}, {"transpose"}},
        {"overriding root", {}, {{58, 64}}, {}, {"pitch_keycenter=64"}, {}},
        {"keytrack", {}, {{56, 50}}, {}, {"pitch_keytrack=50"}, {}},
        {"key range intersection",
         {range(43, 60, 72)},
         {range(43, 0, 64)},
         {},
         {"lokey=60 hikey=64 lovel=0 hivel=127"},
         {}},
        {"velocity range", {range(44, 1, 90)}, {range(44, 20, 127)}, {}, {"lokey=0 hikey=127 lovel=20 hivel=90"}, {}},
        {"pan", {{17, 100}}, {{17, 250}}, {}, {"pan=70.0"}, {}},
        {"pan clamped", {}, {{17, -600}}, {}, {"pan=-100.0"}, {}},
        {"small pan", {}, {{17, 0}}, {}, {}, {"pan"}},
        {"sends", {{16, 100}}, {{16, 150}, {15, 2000}}, {}, {"effect1=25.0", "effect2=100.0"}, {}},
        {"negative send", {}, {{16, -100}}, {}, {}, {"effect1", "effect2"}},
        {"cutoff and resonance", {}, {{8, 6900}, {9, 100}}, {}, {"cutoff=440.0", "resonance=10.00"}, {}},
        {"cutoff floor", {}, {{8, -5000}}, {}, {"cutoff=20.0"}, {"resonance"}},
        {"resonance cap", {}, {{9, 960}}, {}, {"resonance=40.00"}, {}},
        {"loop continuous", {}, {{54, 1}}, loop, {"loop_mode=loop_continuous", "loop_start=50", "loop_end=149"}, {}},
        {"loop sustain", {}, {{54, 3}}, loop, {"loop_mode=loop_sustain", "loop_start=50", "loop_end=149"}, {}},
        {"loop offsets", {{2, 10}}, {{54, 1}, {3, -20}}, loop, {"loop_start=60", "loop_end=129"}, {}},
        {"loop collapses", {}, {{54, 1}}, {"s", 50, 1000, 100, 101}, {"loop_mode=no_loop"}, {"loop_start"}},
        {"loop mode 2", {}, {{54, 2}}, loop, {"loop_mode=no_loop"}, {"loop_start"}},
        {"loop clamped to the piece",
         {},
         {{54, 1}},
         {"s", 50, 1000, 0, 5000},
         {"loop_mode=loop_continuous", "loop_start=0", "loop_end=949"},
         {}},
        {"exclusive class", {}, {{57, 4}}, {}, {"group=4 off_by=4"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = open(simpleBank(c.preset, c.inst, c.sample));
        const Translation t = translateProgram(o->bank, 0);
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_EQ(t.regionCount, 1);
        const std::string region = regionsOf(t);
        const std::vector<std::string> lines = linesOf(region);
        for (const char* l : c.lines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << " in\n" << region;
        for (const char* opcode : c.absent)
            EXPECT_EQ(region.find(std::string(opcode) + "="), std::string::npos) << opcode << " in\n" << region;
    }
}

// The plainest zone holds its sample, the full ranges, its key centre, the
// default cutoff and no loop, and nothing else; the header names the bank,
// the program and its numbers.
TEST(Sf2Translate, PlainZoneAndHeader)
{
    BankSpec spec = simpleBank({}, {});
    spec.presets[0].preset = 7;
    spec.presets[0].bank = 8;
    const auto o = open(spec);
    const Translation t = translateProgram(o->bank, 0);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.sfz, "// generated from SoundFont: Fixture\n// program: Ramp  (bank 8, preset 7)\n<global>\n"
                     "ampeg_dynamic=1\n\n<region>\nsample=sf2_0000_0.wav\nlokey=0 hikey=127 lovel=0 hivel=127\n"
                     "pitch_keycenter=60\ncutoff=19912.6\nloop_mode=no_loop\n");
    EXPECT_EQ(t.reverbSend, 0.0f);
    EXPECT_EQ(t.chorusSend, 0.0f);
    EXPECT_EQ(t.warning, "");

    spec.withName = false;
    const auto unnamed = open(spec);
    EXPECT_EQ(translateProgram(unnamed->bank, 0).sfz.rfind("// generated from SoundFont: (unnamed)\n", 0), 0u);
}

// Failures, each with its sentence.
TEST(Sf2Translate, FailuresCarryTheirSentence)
{
    const auto o = open(simpleBank({}, {}));
    Bank empty;
    EXPECT_EQ(translateProgram(empty, 0).error, "no bank is open");
    EXPECT_EQ(translateProgram(o->bank, -1).error, "program index is out of range");
    EXPECT_EQ(translateProgram(o->bank, 1).error, "program index is out of range");

    Bank foreign = o->bank;
    foreign.programs[0].preset = 9;
    EXPECT_EQ(translateProgram(foreign, 0).error, "program is not present in this bank");

    struct Case {
        const char* what;
        Bag preset, inst;
        SampleSpec sample;
    };
    const Case skipped[] = {
        {"key ranges do not meet", {range(43, 60, 72)}, {range(43, 80, 90)}, {}},
        {"empty velocity range", {}, {range(44, 90, 20)}, {}},
        {"one sample point", {}, {{1, -999}}, {}},
        {"start past the data", {}, {{4, 1}}, {}},
    };
    for (const Case& c : skipped) {
        SCOPED_TRACE(c.what);
        const auto b = open(simpleBank(c.preset, c.inst, c.sample));
        const Translation t = translateProgram(b->bank, 0);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.error, "this program contains no playable regions");
    }

    // Links to an instrument or a sample that is not there.
    BankSpec dangling = simpleBank({}, {});
    dangling.presets.push_back({"NoInst", 1, 0, {{{41, 5}}}});
    dangling.presets.push_back({"NoSample", 2, 0, {{{41, 1}}}});
    dangling.instruments.push_back({"Dangling", {{{53, 9}}}});
    const auto d = open(dangling);
    EXPECT_EQ(translateProgram(d->bank, 1).error, "this program contains no playable regions");
    EXPECT_EQ(translateProgram(d->bank, 2).error, "this program contains no playable regions");
}

// Regions playing the same piece share an image; another start offset makes
// another; names carry the sample header index and the image index.
TEST(Sf2Translate, BlobsOnePerDistinctPiece)
{
    BankSpec spec = simpleBank({}, {});
    spec.samples.push_back({"second", 100, 600});
    spec.instruments[0].bags = {{range(43, 0, 50), {53, 1}},
                                {range(43, 51, 80), {53, 1}},
                                {range(43, 81, 100), {0, 10}, {53, 1}},
                                {range(43, 101, 127), {53, 0}}};
    const auto o = open(spec);
    const Translation t = translateProgram(o->bank, 0);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.regionCount, 4);
    ASSERT_EQ(t.samples.size(), 3u);
    EXPECT_EQ(t.samples[0].name, "sf2_0001_0.wav");
    EXPECT_EQ(t.samples[1].name, "sf2_0001_1.wav");
    EXPECT_EQ(t.samples[2].name, "sf2_0000_2.wav");
    EXPECT_EQ(u32At(t.samples[0].data, 40), 1000u);
    EXPECT_EQ(u32At(t.samples[1].data, 40), 980u);
    const std::vector<std::string> lines = linesOf(t.sfz);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "sample=sf2_0001_0.wav"), 2);

    // The image holds the piece's points unchanged, from its first point on.
    for (size_t k = 0; k < 490; ++k) {
        const int16_t expected = int16_t((110 + int(k)) * 16 - 8000);
        ASSERT_EQ(int16_t(u16At(t.samples[1].data, 44 + 2 * k)), expected) << k;
    }
}

// Zones cutting ever other pieces from one sample cannot make a program's
// images outgrow twice the bank's sample data (64 MiB for small banks).
TEST(Sf2Translate, ImagesAreBoundedByTheSampleData)
{
    constexpr int kPoints = 1 << 20; // 2 MiB of sample data
    BankSpec spec = simpleBank({}, {}, {}, kPoints);
    auto zonesFromOffsets = [&spec](int count) {
        spec.instruments[0].bags.clear();
        for (int i = 0; i < count; ++i)
            spec.instruments[0].bags.push_back({range(44, i % 128, i % 128), {0, int16_t(i)}, {53, 0}});
    };
    zonesFromOffsets(32); // 64 MiB less 1 KiB: within the budget
    const auto within = open(spec);
    const Translation t = translateProgram(within->bank, 0);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.samples.size(), 32u);

    zonesFromOffsets(33);
    const auto beyond = open(spec);
    const Translation refused = translateProgram(beyond->bank, 0);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "this program's samples would take more than twice the bank's sample data in memory");
}

// Sample header indices of 10000 and more print with all their digits.
TEST(Sf2Translate, WideSampleIndexNames)
{
    BankSpec spec = simpleBank({}, {});
    spec.samples.resize(10001, spec.samples[0]);
    spec.instruments[0].bags[0].back().amount = int16_t(10000);
    const auto o = open(spec);
    const Translation t = translateProgram(o->bank, 0);
    ASSERT_TRUE(t.ok) << t.error;
    ASSERT_EQ(t.samples.size(), 1u);
    EXPECT_EQ(t.samples[0].name, "sf2_10000_0.wav");
}

// A 1000-point piece at 44100 Hz is a 2044-byte image that libsndfile reads
// back as the same points; rate 0 means 44100.
TEST(Sf2Translate, SampleImageReadsBackThroughLibsndfile)
{
    for (const uint32_t rate : {44100u, 0u}) {
        SCOPED_TRACE(rate);
        SampleSpec sample;
        sample.rate = rate;
        const auto o = open(simpleBank({}, {}, sample));
        const Translation t = translateProgram(o->bank, 0);
        ASSERT_TRUE(t.ok) << t.error;
        ASSERT_EQ(t.samples.size(), 1u);
        const std::vector<char>& img = t.samples[0].data;
        ASSERT_EQ(img.size(), 2044u);
        EXPECT_EQ(std::string(img.data(), 4), "RIFF");
        EXPECT_EQ(u32At(img, 4), 2036u);
        EXPECT_EQ(u16At(img, 20), 1u);
        EXPECT_EQ(u16At(img, 22), 1u);
        EXPECT_EQ(u32At(img, 24), 44100u);
        EXPECT_EQ(u32At(img, 28), 88200u);
        EXPECT_EQ(u16At(img, 32), 2u);
        EXPECT_EQ(u16At(img, 34), 16u);
        EXPECT_EQ(u32At(img, 40), 2000u);

        ysampler::PcmAudio pcm;
        std::string error;
        ASSERT_TRUE(ysampler::readAudioBytes(img.data(), img.size(), 60.0, pcm, &error)) << error;
        EXPECT_EQ(pcm.channels, 1);
        EXPECT_EQ(pcm.frames, 1000);
        EXPECT_EQ(pcm.rate, 44100.0);
        for (int k = 0; k < 1000; ++k)
            ASSERT_EQ(pcm.interleaved[size_t(k)], float(k * 16 - 8000) / 32768.0f) << k;
    }
}

// The 16-bit builder: a stereo image and a rate of 0 read back as 22050 Hz.
TEST(Sf2Translate, Wav16ImagesReadBackThroughLibsndfile)
{
    const std::vector<int16_t> values = {0, 100, -32768, 32767, 5, -5};
    struct Case {
        uint32_t channels, rate, expectedRate;
    };
    for (const Case c : {Case{2, 0, 22050}, Case{1, 48000, 48000}}) {
        SCOPED_TRACE(c.channels);
        const std::vector<char> img = buildWav16(values, c.channels, c.rate);
        ASSERT_EQ(img.size(), 44u + 12u);
        EXPECT_EQ(u16At(img, 22), c.channels);
        EXPECT_EQ(u32At(img, 24), c.expectedRate);
        EXPECT_EQ(u32At(img, 28), c.expectedRate * c.channels * 2);
        EXPECT_EQ(u16At(img, 32), c.channels * 2);
        ysampler::PcmAudio pcm;
        std::string error;
        ASSERT_TRUE(ysampler::readAudioBytes(img.data(), img.size(), 60.0, pcm, &error)) << error;
        EXPECT_EQ(pcm.channels, int(c.channels));
        EXPECT_EQ(pcm.rate, double(c.expectedRate));
        ASSERT_EQ(pcm.interleaved.size(), values.size());
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_EQ(pcm.interleaved[k], values[k] / 32768.0f) << k;
    }
}

// Two presets with the same bank and preset numbers each translate as
// themselves, by the header each was listed from.
TEST(Sf2Translate, TwinPresetsTranslateByTheirOwnHeader)
{
    BankSpec spec = simpleBank({}, {});
    spec.presets.push_back({"Twin", 0, 0, {{{48, 200}, {41, 0}}}});
    const auto o = open(spec);
    ASSERT_EQ(o->bank.programs.size(), 2u);
    const Translation first = translateProgram(o->bank, 0);
    const Translation second = translateProgram(o->bank, 1);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_NE(first.sfz.find("// program: Ramp  (bank 0, preset 0)"), std::string::npos);
    EXPECT_EQ(regionsOf(first).find("volume="), std::string::npos);
    EXPECT_NE(second.sfz.find("// program: Twin  (bank 0, preset 0)"), std::string::npos);
    EXPECT_NE(regionsOf(second).find("\nvolume=-20.00\n"), std::string::npos) << second.sfz;
}

// Compressed (SoundFont 3) and ROM samples are left out with a warning; a
// program of nothing else fails saying why.
TEST(Sf2Translate, CompressedAndRomSamplesAreNeverPlayed)
{
    for (const uint16_t type : {uint16_t(0x11), uint16_t(0x8001), uint16_t(0x12)}) {
        SCOPED_TRACE(type);
        BankSpec spec = simpleBank({}, {});
        spec.versionMajor = 3;
        spec.samples[0].type = type;
        const auto only = open(spec);
        const Translation none = translateProgram(only->bank, 0);
        EXPECT_FALSE(none.ok);
        EXPECT_EQ(none.error, "this program uses only compressed or ROM samples, which this player cannot play");

        spec.samples.push_back({"pcm", 0, 500});
        spec.instruments[0].bags = {{range(43, 0, 59), {53, 0}}, {range(43, 60, 127), {53, 1}}};
        const auto mixed = open(spec);
        const Translation t = translateProgram(mixed->bank, 0);
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_EQ(t.regionCount, 1);
        ASSERT_EQ(t.samples.size(), 1u);
        EXPECT_EQ(t.samples[0].name, "sf2_0001_0.wav");
        EXPECT_EQ(t.warning, "some regions of this program use compressed or ROM samples, which this player "
                             "cannot play; they were left out");
    }
}

// A line break in a bank or program name must not start SFZ text of its own:
// control characters reach the comment lines as blanks.
TEST(Sf2Translate, ControlCharactersInNamesBecomeBlanks)
{
    BankSpec spec = simpleBank({}, {});
    spec.name = "Bank\n<region>\nsample=*silence\rX";
    spec.presets[0].name = "P\n<region>\x7f\t";
    const auto o = open(spec);
    const Translation t = translateProgram(o->bank, 0);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.sfz.rfind("// generated from SoundFont: Bank <region> sample=*silence X\n"
                          "// program: P <region>   (bank 0, preset 0)\n<global>\n",
                          0),
              0u)
        << t.sfz;

    ondrel::sfzengine::SfzSynth synth;
    synth.prepare(48000.0, 512);
    ondrel::sfzengine::MemorySamples images;
    for (const SampleBlob& b : t.samples)
        images.emplace_back(b.name, b.data);
    const auto loaded = synth.loadText("/nowhere/bank.sf2", t.sfz, images);
    EXPECT_TRUE(loaded.parsed);
    EXPECT_EQ(synth.numRegions(), t.regionCount);
}

// Numbers are written with a point under a locale whose decimal separator is
// a comma (a host may set LC_NUMERIC). The locale is compiled into a
// temporary folder, since the machine need not have it installed.
TEST(Sf2Translate, NumbersIgnoreTheLocale)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sf2-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef (package locales) could not build de_DE";
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is in force

    const auto o = open(simpleBank({}, {{48, 144}, {17, 100}, {38, 0}}));
    const Translation t = translateProgram(o->bank, 0);
    std::setlocale(LC_NUMERIC, "C");
    if (old)
        setenv("LOCPATH", saved.c_str(), 1);
    else
        unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(t.ok) << t.error;
    const std::vector<std::string> lines = linesOf(t.sfz);
    for (const char* l : {"volume=-14.40", "pan=20.0", "cutoff=19912.6", "ampeg_release=0.7817"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << " in\n" << t.sfz;
}

} // namespace soundfont_test::translate
