// The response-file loader with the test host's libsndfile decoder: channel
// handling, the frame cap, FLAC and AIFF, the path checks that keep FIFOs and
// bad names away from the decoder, decoder answers that must be refused, and
// samples that are not finite.
// File contents and counts come from ref/ir_files.py.
#include "ResponseFile.h"
#include "HostServices.h"
#include "IrFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::convtest::files {
namespace {

using testhost::HostServices;
using zdcv::HostAudioDecoder;
using zdcv::IrData;
using zdcv::ResponseLoad;

const HostAudioDecoder kHost{&HostServices::decodeAudio, &HostServices::freeAudio};

class ResponseFileTest : public ::testing::Test {
protected:
    // The first get() runs the script; later tests reuse its files. A fatal failure in SetUp keeps
    // the test body from running, so no test indexes rows() when the nine rows are not there.
    void SetUp() override { ASSERT_TRUE(IrFiles::get().ready()) << "ref/ir_files.py did not run"; }
    static std::string file(const char* name) { return IrFiles::get().path(name); }
};

TEST_F(ResponseFileTest, ChannelsFramesAndRateAsWritten)
{
    const auto& rows = IrFiles::get().rows();
    // One IrData serves all three loads below, so a load also has to replace the samples, length
    // and rate left by the one before.
    IrData ir;
    std::string error;

    ASSERT_EQ(zdcv::loadResponseFile(kHost, file("six.wav"), ir, error), ResponseLoad::Loaded) << error;
    ASSERT_EQ(ir.left.size(), static_cast<std::size_t>(rows[1][0]));
    EXPECT_EQ(ir.sampleRate, rows[1][2]);
    for (std::size_t i = 0; i < ir.left.size(); ++i) {
        // The sign flips from frame to frame, so a shift by one frame would show. Frame 3 must
        // read -0.125 left and -0.25 right; eighths are exact in float, which allows comparing for
        // equality.
        const float sign = i % 2 == 0 ? 1.0f : -1.0f;
        EXPECT_EQ(ir.left[i], sign * 1.0f / 8.0f) << "channel 0 is the left, at " << i;
        EXPECT_EQ(ir.right[i], sign * 2.0f / 8.0f) << "channel 1 is the right, at " << i;
    }

    ASSERT_EQ(zdcv::loadResponseFile(kHost, file("mono.wav"), ir, error), ResponseLoad::Loaded) << error;
    EXPECT_EQ(ir.left.size(), static_cast<std::size_t>(rows[2][0]));
    EXPECT_EQ(ir.sampleRate, 44100.0);
    EXPECT_EQ(ir.left, ir.right) << "a mono file serves both channels";

    ASSERT_EQ(zdcv::loadResponseFile(kHost, file("long.wav"), ir, error), ResponseLoad::Loaded) << error;
    ASSERT_EQ(rows[3][0], 3000000.0);
    ASSERT_EQ(ir.left.size(), 2304000u) << "48 s at 48 kHz are kept";
    // The expected value is the frame index modulo 1000, divided by 1000: 2303999 gives 0.999 and
    // 1001 gives 0.001. Thousandths have no exact float form, hence the tolerance.
    EXPECT_NEAR(ir.left[2303999], 999.0 / 1000.0, 1e-7) << "the kept frames are the first ones";
    EXPECT_NEAR(ir.left[1001], 1.0 / 1000.0, 1e-7);
}

TEST_F(ResponseFileTest, FlacAndAiffDecodeToTheirSines)
{
    for (const char* name : {"tone.flac", "tone.aiff"}) {
        IrData ir;
        std::string error;
        ASSERT_EQ(zdcv::loadResponseFile(kHost, file(name), ir, error), ResponseLoad::Loaded) << name << ": " << error;
        ASSERT_EQ(ir.left.size(), 4800u) << name;
        EXPECT_EQ(ir.sampleRate, 48000.0) << name;
        double worst = 0.0;
        for (std::size_t i = 0; i < ir.left.size(); ++i) {
            // 1000 Hz at 48 kHz is 48 frames a period, so 4800 frames hold 100 whole periods.
            const double s = std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0);
            // The two channels have different amplitudes, so swapped or merged channels would miss
            // by far more than the limit. One maximum covers both.
            worst = std::max({worst, std::abs(ir.left[i] - 0.5 * s), std::abs(ir.right[i] - 0.25 * s)});
        }
        EXPECT_LE(worst, 1.0 / 32768.0) << name << ": 16-bit rounding at most";
    }
}

// Counts the decoder calls without opening anything.
int g_calls = 0;
// Answers 0, a refusal, and leaves every output argument untouched. Had the loader called it,
// g_calls would no longer be 0.
int countingDecoder(const char*, float**, std::int64_t*, std::int32_t*, double*, char*, int)
{
    ++g_calls;
    return 0;
}

TEST_F(ResponseFileTest, OnlyRegularFilesWithUtf8NamesReachTheDecoder)
{
    // The process id keeps test programs running side by side apart; mkfifo fails if the name
    // already exists.
    const std::string fifo = "/tmp/ondrel-conv-fifo-" + std::to_string(getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Also the base for the bad names: cutting the 8 characters of "unit.wav" leaves the directory
    // with its slash. The overlong case, C0 AF, is a two-byte spelling of "/" (2F), which UTF-8
    // forbids.
    const std::string unit = file("unit.wav");
    const struct {
        // A std::string keeps the embedded NUL. Read as a C string, that path would end at the NUL
        // and name the real unit.wav.
        std::string path;
        const char* what;
    } kRefused[] = {
        {fifo, "a FIFO would block the decoder"},
        {"/dev/null", "a device"},
        {std::filesystem::path(unit).parent_path().string(), "a directory"},
        {unit + std::string(1, '\0') + "x", "a NUL byte"},
        {unit.substr(0, unit.size() - 8) + "\xff.wav", "invalid UTF-8"},
        {unit.substr(0, unit.size() - 8) + "\xc0\xaf.wav", "an overlong form"},
        {"/no/such/dir/unit.wav", "a missing file"},
        {"", "an empty path"},
    };
    const HostAudioDecoder counting{&countingDecoder, &HostServices::freeAudio};
    for (const auto& c : kRefused) {
        g_calls = 0;
        IrData ir;
        std::string error;
        EXPECT_FALSE(zdcv::isDecodablePath(c.path)) << c.what;
        EXPECT_EQ(zdcv::loadResponseFile(counting, c.path, ir, error), ResponseLoad::NotAFile) << c.what;
        EXPECT_EQ(g_calls, 0) << c.what;
        EXPECT_EQ(error, "The file could not be read.") << c.what;
    }
    ::unlink(fifo.c_str());

    EXPECT_TRUE(zdcv::isDecodablePath(unit));
    // C3 A4 is the valid two-byte form of one accented letter, so bytes above 7F alone must not
    // cause a refusal.
    const std::string accented = std::filesystem::path(unit).parent_path().string() + "/r\xc3\xa4um.wav";
    std::filesystem::copy_file(unit, accented);
    IrData ir;
    std::string error;
    // Not fatal on purpose of order: the copy is still removed below when this check fails.
    EXPECT_EQ(zdcv::loadResponseFile(kHost, accented, ir, error), ResponseLoad::Loaded) << error;
    std::filesystem::remove(accented);
}

TEST_F(ResponseFileTest, NoDecoderIsReported)
{
    IrData ir;
    std::string error;
    EXPECT_EQ(zdcv::loadResponseFile(HostAudioDecoder{}, file("unit.wav"), ir, error), ResponseLoad::NoDecoder);
    EXPECT_EQ(error, "This host cannot decode audio files.");
    // A decoder without its free function counts as no decoder, since its buffers could not be
    // given back.
    EXPECT_EQ(
        zdcv::loadResponseFile(HostAudioDecoder{&HostServices::decodeAudio, nullptr}, file("unit.wav"), ir, error),
        ResponseLoad::NoDecoder);
    EXPECT_TRUE(ir.left.empty());
}

// A host whose decoder answers the real file's samples with one field
// spoiled; every buffer handed out must come back.
struct Spoiled {
    // Zero in frames, channels or rate means "keep the real value", so a spoiled value of zero
    // cannot be expressed here.
    std::int64_t frames = 0;
    std::int32_t channels = 0;
    double rate = 0.0;
    int answer = 1;
    bool dropSamples = false;
};
Spoiled g_spoil;
int g_outstanding = 0;

int spoilingDecoder(const char* path, float** samples, std::int64_t* frames, std::int32_t* channels, double* rate,
                    char* error, int capacity)
{
    const int ok = HostServices::decodeAudio(path, samples, frames, channels, rate, error, capacity);
    // Counted before any spoiling, so the buffer is on the books whatever the loader is told about
    // it.
    if (*samples != nullptr)
        ++g_outstanding;
    if (g_spoil.frames != 0)
        *frames = g_spoil.frames;
    if (g_spoil.channels != 0)
        *channels = g_spoil.channels;
    // NaN compares unequal to 0.0, so the NaN case passes this test and does get written.
    if (g_spoil.rate != 0.0)
        *rate = g_spoil.rate;
    // Once the pointer is nulled the loader cannot return the buffer, so it is freed and uncounted
    // here.
    if (g_spoil.dropSamples) {
        HostServices::freeAudio(*samples);
        --g_outstanding;
        *samples = nullptr;
    }
    // A real failure passes through; a success is replaced by the chosen answer, such as 2.
    return ok == 1 ? g_spoil.answer : ok;
}

void countingFree(float* samples)
{
    // A null pointer was never counted, so freeing one must not push the count below zero.
    if (samples != nullptr)
        --g_outstanding;
    HostServices::freeAudio(samples);
}

TEST_F(ResponseFileTest, DecoderAnswersAreCheckedAndBuffersReturned)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Spoiled spoil;
        const char* what;
    } kCases[] = {
        {{-1, 0, 0.0, 1, false}, "negative frames"},
        {{0, -2, 0.0, 1, false}, "negative channels"},
        {{0, 0, nan, 1, false}, "a rate that is no number"},
        {{0, 0, inf, 1, false}, "an infinite rate"},
        {{0, 0, 999.0, 1, false}, "a rate under 1 kHz"},
        {{0, 0, 1000001.0, 1, false}, "a rate over 1 MHz"},
        {{0, 0, 0.0, 1, true}, "no samples"},
        {{0, 0, 0.0, 2, false}, "an answer other than 1"},
    };
    const HostAudioDecoder spoiling{&spoilingDecoder, &countingFree};
    for (const auto& c : kCases) {
        g_spoil = c.spoil;
        // Back to zero for each case, so a leak in one does not show up in the next.
        g_outstanding = 0;
        IrData ir;
        std::string error;
        EXPECT_EQ(zdcv::loadResponseFile(spoiling, file("six.wav"), ir, error), ResponseLoad::Failed) << c.what;
        EXPECT_EQ(error, "The file could not be read.") << c.what;
        EXPECT_TRUE(ir.left.empty()) << c.what;
        // Holds for the answer 2 as well: a buffer that was handed out has to go back even when
        // the answer is refused.
        EXPECT_EQ(g_outstanding, 0) << c.what << ": the buffer went back to the host";
    }

    // The edges of the accepted rates, and a successful load returns its buffer too.
    for (const double rate : {1000.0, 1000000.0}) {
        // Both limits are inclusive: 1000 and 1000000 load, while 999 and 1000001 in the table
        // above fail.
        g_spoil = {0, 0, rate, 1, false};
        g_outstanding = 0;
        IrData ir;
        std::string error;
        EXPECT_EQ(zdcv::loadResponseFile(spoiling, file("six.wav"), ir, error), ResponseLoad::Loaded) << rate;
        EXPECT_EQ(ir.sampleRate, rate);
        EXPECT_EQ(g_outstanding, 0);
    }

    // A refusing decoder's own message is passed on.
    const HostAudioDecoder refusing{
        [](const char*, float**, std::int64_t*, std::int32_t*, double*, char* text, int capacity) {
            std::snprintf(text, static_cast<std::size_t>(capacity), "Unsupported codec");
            return 0;
        },
        &countingFree};
    IrData ir;
    std::string error;
    EXPECT_EQ(zdcv::loadResponseFile(refusing, file("unit.wav"), ir, error), ResponseLoad::Failed);
    EXPECT_EQ(error, "Unsupported codec");
}

// Decodes the real file, then spoils three of its samples: channel 0 of
// frame 0, channel 1 of frame 1 and channel 0 of frame 2.
int nonFiniteDecoder(const char* path, float** samples, std::int64_t* frames, std::int32_t* channels, double* rate,
                     char* error, int capacity)
{
    const int ok = HostServices::decodeAudio(path, samples, frames, channels, rate, error, capacity);
    // Samples are interleaved: frame f, channel c sits at f * channels + c. With six channels the
    // writes go to 0, 7 and 12. The last needs three frames and the middle one two channels, hence
    // the guard.
    if (ok == 1 && *frames >= 3 && *channels >= 2) {
        (*samples)[0] = std::numeric_limits<float>::quiet_NaN();
        (*samples)[*channels + 1] = std::numeric_limits<float>::infinity();
        (*samples)[2 * *channels] = -std::numeric_limits<float>::infinity();
    }
    return ok;
}

TEST_F(ResponseFileTest, SamplesThatAreNotFiniteAreReadAsSilence)
{
    // A float WAV holding NaN, +inf and -inf reads as its copy with zeros there.
    IrData zeroed;
    IrData spoilt;
    std::string error;
    ASSERT_EQ(zdcv::loadResponseFile(kHost, file("nonfinite-zeroed.wav"), zeroed, error), ResponseLoad::Loaded);
    ASSERT_EQ(zdcv::loadResponseFile(kHost, file("nonfinite.wav"), spoilt, error), ResponseLoad::Loaded) << error;
    // Checking the length first rules out two empty responses passing as equal. A NaN left in
    // place would fail the comparison below, since NaN equals nothing.
    ASSERT_EQ(zeroed.left.size(), 2000u);
    EXPECT_EQ(spoilt.left, zeroed.left);
    EXPECT_EQ(spoilt.right, zeroed.right);

    // The decoder itself answering them.
    IrData ir;
    ASSERT_EQ(zdcv::loadResponseFile({&nonFiniteDecoder, &HostServices::freeAudio}, file("six.wav"), ir, error),
              ResponseLoad::Loaded)
        << error;
    ASSERT_EQ(ir.left.size(), 32u);
    for (std::size_t i = 0; i < ir.left.size(); ++i) {
        const float sign = i % 2 == 0 ? 1.0f : -1.0f;
        // Silence replaces the single bad sample, not its frame: at frame 0 the left is 0 while
        // the right keeps 0.25, and at frame 1 the left keeps -0.125.
        EXPECT_EQ(ir.left[i], i == 0 || i == 2 ? 0.0f : sign / 8.0f) << i;
        EXPECT_EQ(ir.right[i], i == 1 ? 0.0f : sign * 2.0f / 8.0f) << i;
    }
}

} // namespace
} // namespace ondrel::convtest::files
