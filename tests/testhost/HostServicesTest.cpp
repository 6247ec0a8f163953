// The host services as a bundle meets them: properties on the application
// object, and the published functions called through their addresses.
#include "HostServices.h"
#include "App.h"
#include "TestFiles.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace ondrel::testhost;
using namespace ondrel::testhost::testing;

namespace {

using DecodeFn = int (*)(const char*, float**, int64_t*, int32_t*, double*, char*, int);
using FreeFn = void (*)(float*);
using PositionFn = int (*)(double*, double, double, double);
using KeyFn = int (*)(int32_t*);

// Both the publishing and the withdrawal checks loop over this list, so a property added to the
// services but not here is covered by neither.
const char* const kAllNames[] = {"zdpHostFramePulse",  "zdpHostFramePulseMs", "zdpHostMusicalPosition",
                                 "zdpHostDecodeAudio", "zdpHostFreeAudio",    "zdpHostProjectKey",
                                 "zdpHostTheme"};

// Reads a function address the way the bundles do: the property as an unsigned 64-bit number.
template <typename Fn> Fn published(const char* name)
{
    // An absent property comes back as an invalid QVariant, for which toULongLong clears ok. The
    // lookup then yields nullptr instead of a pointer made from 0 by accident, and tests can
    // assert on it before they call through it.
    const QVariant v = App::ensure().property(name);
    bool ok = false;
    const quint64 address = v.toULongLong(&ok);
    return ok ? reinterpret_cast<Fn>(quintptr(address)) : nullptr;
}

// Base class members are built before those of a derived class, so the application object exists
// by the time DecodeTest constructs its services and reads their addresses in its member
// initialisers.
class HostServicesTest : public ::testing::Test {
protected:
    QApplication& app = App::ensure(); // before the members of derived fixtures
};

// Three stages: all names are present while the services live, all are gone after publishNone(),
// and all are gone again once a second, nested object has been destroyed.
TEST_F(HostServicesTest, PublishesEveryServiceAndWithdrawsThem)
{
    {
        HostServices services(16);
        QApplication& app = App::ensure();
        for (const char* name : kAllNames)
            EXPECT_TRUE(app.property(name).isValid()) << name;
        // toULongLong() in published() would also accept a numeric string or a smaller integer, so
        // the exact type of the property is checked here by itself.
        EXPECT_EQ(app.property("zdpHostFramePulse").typeId(), QMetaType::ULongLong);
        // This address is that of the QTimer object itself and not of a function, so the same
        // template serves to read an object pointer.
        EXPECT_EQ(published<QTimer*>("zdpHostFramePulse"), &services.framePulse());
        EXPECT_EQ(app.property("zdpHostFramePulseMs").toInt(), 16);
        EXPECT_EQ(services.framePulse().interval(), 16);
        EXPECT_NE(published<DecodeFn>("zdpHostDecodeAudio"), nullptr);
        EXPECT_NE(published<FreeFn>("zdpHostFreeAudio"), nullptr);
        EXPECT_NE(published<PositionFn>("zdpHostMusicalPosition"), nullptr);
        EXPECT_NE(published<KeyFn>("zdpHostProjectKey"), nullptr);
        EXPECT_EQ(app.property("zdpHostTheme").typeId(), QMetaType::QVariantMap);

        // The call is static and works while the services object is still alive, so its destructor
        // later runs with the properties already gone.
        HostServices::publishNone();
        for (const char* name : kAllNames)
            EXPECT_FALSE(app.property(name).isValid()) << name;
    }
    // Both objects publish under the same names on the one application object. Destroying the
    // inner one withdraws them all, even though the outer one is still alive when the loop below
    // looks.
    HostServices again;
    {
        HostServices inner;
    }
    for (const char* name : kAllNames)
        EXPECT_FALSE(App::ensure().property(name).isValid()) << name << " outlived its services";
}

TEST_F(HostServicesTest, FramePulseTicks)
{
    HostServices services(5);
    QTimer* pulse = published<QTimer*>("zdpHostFramePulse");
    ASSERT_NE(pulse, nullptr);
    // The pulse runs from construction on; a bundle only connects to it and never has to start it.
    EXPECT_TRUE(pulse->isActive());
    int ticks = 0;
    QEventLoop loop;
    // The loop serves as context object, so the connection ends with it. That matters because the
    // lambda holds references to locals, and the loop is destroyed before ticks and before the
    // services that own the pulse.
    QObject::connect(pulse, &QTimer::timeout, &loop, [&] {
        if (++ticks == 3)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // only a guard against hanging
    loop.exec();
    // Fewer than three ticks means that the 60-second guard ended the loop, so a stalled pulse
    // shows up as a failure here.
    EXPECT_EQ(ticks, 3);
}

TEST_F(HostServicesTest, MusicalPositionIsTheClosedForm)
{
    HostServices services;
    const PositionFn fn = published<PositionFn>("zdpHostMusicalPosition");
    ASSERT_NE(fn, nullptr);
    // quarters = position / rate x tempo / 60; bars of four quarters.
    struct Case {
        double position, rate, tempo, quarters, bar, inBar;
    };
    // The third row: 132300 / 44100 is 3 s, times 100 / 60 gives 5 quarters, which is bar 1 plus 1
    // quarter. The last row lies before the start: -2 quarters belong to bar -1, 2 quarters into
    // it, so the bar is rounded down and not towards zero, and the place within the bar stays
    // non-negative.
    const Case cases[] = {
        {0.0, 48000.0, 120.0, 0.0, 0.0, 0.0},       {48000.0, 48000.0, 120.0, 2.0, 0.0, 2.0},
        {132300.0, 44100.0, 100.0, 5.0, 1.0, 1.0},  {24000.0, 48000.0, 90.0, 0.75, 0.0, 0.75},
        {480000.0, 96000.0, 174.0, 14.5, 3.0, 2.5}, {-48000.0, 48000.0, 120.0, -2.0, -1.0, 2.0},
    };
    for (const Case& c : cases) {
        // The function fills three doubles in this order: total quarters, bar index counted from
        // 0, and quarters since the start of that bar.
        double out[3] = {0, 0, 0};
        ASSERT_NE(fn(out, c.position, c.rate, c.tempo), 0) << c.position;
        // A tolerance is needed because a factor such as 100 / 60 has no exact binary value.
        EXPECT_NEAR(out[0], c.quarters, 1e-12) << c.position;
        EXPECT_NEAR(out[1], c.bar, 1e-12) << c.position;
        EXPECT_NEAR(out[2], c.inBar, 1e-12) << c.position;
    }
    // Each row is position, rate and tempo. A rate of zero, a tempo of zero or below, and a NaN or
    // infinite argument must all be refused with 0.
    const double bad[][3] = {{0.0, 0.0, 120.0},     {0.0, 48000.0, 0.0},    {0.0, 48000.0, -60.0},
                             {NAN, 48000.0, 120.0}, {0.0, INFINITY, 120.0}, {0.0, 48000.0, NAN}};
    for (const auto& b : bad) {
        double out[3] = {0, 0, 0};
        EXPECT_EQ(fn(out, b[0], b[1], b[2]), 0);
        EXPECT_EQ(out[0], 0.0);
    }
    // The numbers are valid here, so it is the null output array alone that causes the refusal.
    EXPECT_EQ(fn(nullptr, 0.0, 48000.0, 120.0), 0);
}

TEST_F(HostServicesTest, ProjectKeyFollowsTheHost)
{
    HostServices services;
    const KeyFn fn = published<KeyFn>("zdpHostProjectKey");
    ASSERT_NE(fn, nullptr);
    int32_t out[3] = {0, 0, 0};
    // With no key set the answer is 0, which callers must read as "no key" and not as a key on
    // pitch class 0.
    EXPECT_EQ(fn(out), 0);
    // 9 is A when C counts as 0. 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11 set, the semitone steps of
    // a major scale above its root.
    HostServices::setProjectKey(ProjectKey{9, 0xAB5}); // A major
    ASSERT_NE(fn(out), 0);
    // Only the pitch class and the low twelve bits of the mask are compared, so an octave added to
    // the root or higher mask bits would still pass.
    EXPECT_EQ(out[0] % 12, 9);
    EXPECT_EQ(out[1] & 0xfff, 0xAB5);
    // The address fetched at the start is still in use: the key is looked up on each call, so a
    // bundle need not fetch the function again after a change.
    HostServices::setProjectKey(std::nullopt);
    EXPECT_EQ(fn(out), 0);
}

TEST_F(HostServicesTest, ThemeCanBeChangedAndWithdrawn)
{
    HostServices services;
    const QVariantMap theme = App::ensure().property("zdpHostTheme").toMap();
    for (const char* role : {"workspaceBg", "panelBg", "surfaceRaised", "border", "accent", "textStandard", "textMuted",
                             "sliderGroove", "buttonBg", "buttonHover", "textOnAccent"}) {
        // A missing role gives an empty string, which the pattern rejects, so one check covers
        // both presence and format. The anchors also refuse the longer form with an alpha part.
        const QString colour = theme.value(role).toString();
        EXPECT_TRUE(QRegularExpression("^#[0-9A-Fa-f]{6}$").match(colour).hasMatch()) << role;
    }
    HostServices::setTheme({{"accent", "#FF0000"}});
    EXPECT_EQ(App::ensure().property("zdpHostTheme").toMap().value("accent").toString(), "#FF0000");
    // An empty map removes the property altogether, so a bundle sees an invalid value and not a
    // theme without colours.
    HostServices::setTheme({});
    EXPECT_FALSE(App::ensure().property("zdpHostTheme").isValid());
}

// The member order matters: decode and release read properties that exist only once services has
// been constructed, so services has to stay ahead of them.
class DecodeTest : public HostServicesTest {
protected:
    HostServices services;
    DecodeFn decode = published<DecodeFn>("zdpHostDecodeAudio");
    FreeFn release = published<FreeFn>("zdpHostFreeAudio");
    ScratchDir dir;

    // The starting values are ones that a finished call should not leave behind. A test for
    // failure can thus tell that the function really wrote null and zeros, and did not just leave
    // the fields alone.
    struct Result {
        int ok = -1;
        // A non-null marker that must be overwritten before anything reads or releases it.
        float* samples = reinterpret_cast<float*>(1);
        int64_t frames = -1;
        int32_t channels = -1;
        double rate = -1;
        char error[256] = {};
    };
    // On success the samples belong to the caller, who has to hand them back through release.
    Result call(const std::filesystem::path& path)
    {
        Result r;
        r.ok = decode(path.c_str(), &r.samples, &r.frames, &r.channels, &r.rate, r.error, sizeof r.error);
        return r;
    }
};

TEST_F(DecodeTest, DecodesWavFilesWrittenByNumpyAndSox)
{
    ASSERT_NE(decode, nullptr);
    ASSERT_NE(release, nullptr);
    struct Case {
        const char* name;
        int rate, channels, frames;
        const char* soxFormat; // converted by sox before decoding, or null
    };
    const Case cases[] = {
        {"stereo.wav", 44100, 2, 1000, nullptr},
        {"mono.wav", 48000, 1, 777, nullptr},
        {"Klänge ü 24.wav", 48000, 2, 500, "-b 24 -e signed-integer"}, // UTF-8 name, 24-bit by sox
        {"float.wav", 22050, 2, 300, "-b 32 -e floating-point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = dir.file(std::string("src-") + c.name);
        // The expected samples come from the 16-bit source even where sox converts it afterwards.
        // Widening to 24-bit integers or to floats loses nothing, which is why the samples below
        // can be compared for exact equality.
        const std::vector<float> expected = makeReferenceWav(source, c.rate, c.channels, c.frames);
        ASSERT_FALSE(expected.empty());
        auto path = source;
        if (c.soxFormat) {
            // The source carries the "src-" prefix, so sox never reads and writes the same file.
            path = dir.file(c.name);
            ASSERT_TRUE(run("sox " + quoted(source) + " " + c.soxFormat + " " + quoted(path)));
        }
        Result r = call(path);
        ASSERT_EQ(r.ok, 1) << r.error;
        ASSERT_EQ(r.frames, c.frames);
        ASSERT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.rate, double(c.rate));
        EXPECT_STREQ(r.error, "");
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(r.samples[i], expected[i]) << "sample " << i;
        release(r.samples);
    }
}

TEST_F(DecodeTest, UnreadableInputGivesTheFallbackText)
{
    const auto text = dir.file("notes.txt");
    std::ofstream(text) << "not audio at all";
    const auto empty = dir.file("empty.wav");
    // Opening the stream is enough to create the file, which stays at zero bytes.
    std::ofstream(empty).flush();
    const auto header = dir.file("header.wav");
    // The literal contains zero bytes, so its length has to come from sizeof less the terminator,
    // 16 bytes; strlen would stop after five. The file ends just where the size of the format
    // chunk should follow.
    const char riff[] = "RIFF\x24\x00\x00\x00WAVEfmt ";
    std::ofstream(header, std::ios::binary).write(riff, sizeof riff - 1);
    const auto noFrames = dir.file("noframes.wav");
    // A well-formed file with no frames counts as unreadable too, so a successful decode has at
    // least one frame.
    ASSERT_TRUE(run("/usr/bin/python3 -c 'import sys, numpy; from scipy.io import wavfile; "
                    "wavfile.write(sys.argv[1], 48000, numpy.zeros((0, 2), numpy.int16))' " +
                    quoted(noFrames)));
    // An empty name makes dir.file() return the directory itself, which exists but is not a file.
    for (const auto& path : {dir.file("missing.wav"), text, empty, header, noFrames, dir.file("")}) {
        SCOPED_TRACE(path.string());
        Result r = call(path);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.samples, nullptr);
        EXPECT_EQ(r.frames, 0);
        EXPECT_EQ(r.channels, 0);
        EXPECT_STREQ(r.error, "The file could not be read.");
        release(r.samples); // the callers free on failure too
    }
    // A null path takes the same route as an unreadable file, with the same text.
    Result r;
    EXPECT_EQ(decode(nullptr, &r.samples, &r.frames, &r.channels, &r.rate, r.error, sizeof r.error), 0);
    EXPECT_STREQ(r.error, "The file could not be read.");
    char error[8] = {};
    EXPECT_EQ(decode(text.c_str(), nullptr, &r.frames, &r.channels, &r.rate, error, sizeof error), 0);
}

TEST_F(DecodeTest, ErrorTextStaysInsideTheCallersBuffer)
{
    const auto missing = dir.file("missing.wav");
    struct Case {
        int capacity;
        const char* expected;
    };
    // The capacity includes the terminator. With 1 there is room for nothing else, 5 leaves four
    // characters, "The ", and 28 is just enough for the 27 characters of the full text.
    for (const Case& c : {Case{1, ""}, Case{5, "The "}, Case{28, "The file could not be read."}}) {
        char buffer[40];
        // The filler makes each byte written past the stated capacity visible in the loop below.
        std::memset(buffer, 'x', sizeof buffer);
        float* samples = nullptr;
        int64_t frames = 0;
        int32_t channels = 0;
        double rate = 0;
        EXPECT_EQ(decode(missing.c_str(), &samples, &frames, &channels, &rate, buffer, c.capacity), 0);
        EXPECT_STREQ(buffer, c.expected) << c.capacity;
        for (int i = c.capacity; i < int(sizeof buffer); ++i)
            ASSERT_EQ(buffer[i], 'x') << "written beyond capacity " << c.capacity;
    }
    // At capacity 0 not even a terminator may be written.
    char untouched[4] = {'x', 'x', 'x', 'x'};
    float* samples = nullptr;
    int64_t frames = 0;
    int32_t channels = 0;
    double rate = 0;
    EXPECT_EQ(decode(missing.c_str(), &samples, &frames, &channels, &rate, untouched, 0), 0);
    EXPECT_EQ(untouched[0], 'x');
    // A null buffer must be left alone even when the capacity claims 256 bytes.
    EXPECT_EQ(decode(missing.c_str(), &samples, &frames, &channels, &rate, nullptr, 256), 0);
}

TEST_F(DecodeTest, TruncatedFileGivesTheFramesItHolds)
{
    const auto path = dir.file("cut.wav");
    const std::vector<float> expected = makeReferenceWav(path, 48000, 2, 1000);
    ASSERT_FALSE(expected.empty());
    // 44-byte header of the scipy file, then only 100 of its 1000 stereo 16-bit frames.
    std::filesystem::resize_file(path, 44 + 100 * 4);
    // The header still announces 1000 frames while the file is down to 444 bytes. The count
    // returned has to follow the data: 400 bytes at 4 bytes per stereo frame make 100.
    Result r = call(path);
    ASSERT_EQ(r.ok, 1) << r.error;
    ASSERT_EQ(r.frames, 100);
    // 100 frames of two interleaved channels are 200 samples, the first fifth of the reference.
    for (size_t i = 0; i < 200; ++i)
        ASSERT_EQ(r.samples[i], expected[i]) << "sample " << i;
    release(r.samples);
}

} // namespace
