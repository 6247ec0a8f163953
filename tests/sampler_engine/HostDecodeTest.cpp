// Decoding through the host's service. The lookup happens once per process,
// so this program publishes fake host functions before anything decodes and
// the own-road tests live in a program of their own.
#include "DecodeFixture.h"

#include "SampleDecoder.h"

#include <QCoreApplication>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <limits>

namespace sampler_decode_test::host_road {
namespace {

using namespace ysampler;

// What the fake host answers next, and what it saw.
struct FakeHost {
    // 0 makes the next decode fail; another value is returned as success together with the values
    // below, however wrong they are.
    int answer = 1;
    int64_t frames = 0;
    int32_t channels = 1;
    double rate = 48000;
    std::string message;
    bool fillMessage = false; // writes capacity bytes with no terminator
    bool nullSamples = false;
    int decodes = 0;
    int frees = 0;
    std::vector<std::string> paths;
    std::vector<float*> handedOut;
    std::vector<float*> freed;
};

// The host functions are plain function pointers and carry no state, so they meet the tests
// through this one object. Assigning FakeHost{} to it resets both the answers and the records.
FakeHost& fake()
{
    static FakeHost h;
    return h;
}

// Plays the host: records the call, writes the error text first, then either fails with the other
// outputs untouched or hands out a new array of interleaved samples. The frames, channels and rate
// it reports are the raw ones set by the test, so the sampler has to cope with bad values itself.
int fakeDecode(const char* path, float** samples, int64_t* frames, int32_t* channels, double* rate, char* error,
               int capacity)
{
    FakeHost& h = fake();
    ++h.decodes;
    h.paths.emplace_back(path);
    if (h.fillMessage)
        std::memset(error, 'x', size_t(capacity));
    else if (!h.message.empty())
        std::snprintf(error, size_t(capacity), "%s", h.message.c_str());
    if (h.answer == 0)
        return 0;
    // Enough for the frames the sampler may read: never more than 900 s.
    const int64_t readable = std::max<int64_t>(0, std::min<int64_t>(h.frames, 1 << 20)) * std::max(h.channels, 1);
    // Bad counts still give a real array: -5 frames allocate one float, and 2^62 frames with 8
    // channels stop at 2^20 * 8 floats. Each array can then be matched with its free.
    float* data = h.nullSamples ? nullptr : new float[size_t(std::max<int64_t>(readable, 1))];
    for (int64_t i = 0; i < readable && data; ++i)
        data[i] = float(i % 1000) / 1000.0f;
    *samples = data;
    *frames = h.frames;
    *channels = h.channels;
    *rate = h.rate;
    h.handedOut.push_back(data);
    return h.answer;
}

// Counts a null pointer too, since a success with null samples must also be given back; delete[]
// on null does nothing.
void fakeFree(float* samples)
{
    ++fake().frees;
    fake().freed.push_back(samples);
    delete[] samples;
}

} // namespace

class HostDecoding : public ::testing::Test {
protected:
    // Runs before each test. The function addresses travel as integers in properties of the
    // application object, so that object has to exist first, and both must be set before
    // hostDecoder() is asked. The reset keeps one test's answers and counts out of the next.
    void SetUp() override
    {
        QCoreApplication* app = QCoreApplication::instance();
        ASSERT_NE(app, nullptr);
        app->setProperty("zdpHostDecodeAudio",
                         QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(&fakeDecode)));
        app->setProperty("zdpHostFreeAudio", QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(&fakeFree)));
        fake() = FakeHost{};
        ASSERT_TRUE(hostDecoder().present());
    }
    Scratch scratch;
};

TEST_F(HostDecoding, EveryFileGoesToTheHostOncePerDecodeAndIsFreedOnSuccess)
{
    Scratch s;
    ASSERT_TRUE(s.makeFormats(44100, 2, 300));
    fake().frames = 1000;
    fake().channels = 2;
    fake().rate = 44100;
    std::string error = "unchanged";
    const auto b = decodeSampleFile(s.file("material.wav"), &error);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(fake().decodes, 1) << "a WAV the bundle could read still goes to the host";
    EXPECT_EQ(fake().paths.at(0), s.file("material.wav"));
    EXPECT_EQ(fake().frees, 1);
    EXPECT_EQ(fake().freed.at(0), fake().handedOut.at(0));
    EXPECT_EQ(b->frames(), 1000);
    EXPECT_EQ(b->channels, 2);
    EXPECT_EQ(b->rate, 44100);
    EXPECT_EQ(b->levels.size(), 5u) << "1000, 500, 250, 125, 63 frames";
    // The samples start after 40 entries of padding. Frame 3 of a stereo answer sits at
    // interleaved positions 6 and 7, and the fake wrote i / 1000 at position i.
    EXPECT_EQ(b->levels[0].left[40 + 3], 6.0f / 1000.0f);
    EXPECT_EQ(b->levels[0].right[40 + 3], 7.0f / 1000.0f);

    // A file the bundle could not read at all is the host's to answer too.
    fake().channels = 1;
    fake().frames = 10;
    // A missing file goes to the host as well, and a null error pointer is accepted.
    EXPECT_NE(decodeSampleFile(s.file("not-there.m4a"), nullptr), nullptr);
    EXPECT_EQ(fake().decodes, 2);
    EXPECT_EQ(fake().frees, 2);
}

TEST_F(HostDecoding, LongAnswersAreCutAt900Seconds)
{
    // The lowest accepted rate keeps the cut at 900 * 1001 frames, few enough for the fake to
    // allocate its whole answer: 1000000 is below its limit of 1048576.
    fake().frames = 1000000;
    fake().rate = 1001; // 900 s = 900900 frames
    fake().channels = 1;
    const auto b = decodeSampleFile(scratch.file("any.wav"), nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->frames(), 900900);
    EXPECT_EQ(fake().frees, 1);
}

TEST_F(HostDecoding, AnswersAreCheckedBeforeUse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int answer;
        int64_t frames;
        int32_t channels;
        double rate;
        bool nullSamples;
        const char* message;
        int frees;
    };
    // Each success here costs one free, even when the answer is refused or the samples are null;
    // the failure costs none. The accepted rates run from 1001 to 768000, so 1000 and 768001 sit
    // just outside. 2^62 frames times 8 channels is 2^65, so a check made on the product would
    // come too late.
    const Case cases[] = {
        {"no channels", 1, 100, 0, 48000, false, "the file could not be decoded", 1},
        {"negative channels", 1, 100, -2, 48000, false, "the file could not be decoded", 1},
        {"negative frames", 1, -5, 1, 48000, false, "the file could not be decoded", 1},
        {"rate 0", 1, 100, 1, 0, false, "the file could not be decoded", 1},
        {"negative rate", 1, 100, 1, -44100, false, "the file could not be decoded", 1},
        {"rate NaN", 1, 100, 1, nan, false, "the file could not be decoded", 1},
        {"rate infinite", 1, 100, 1, inf, false, "the file could not be decoded", 1},
        {"null samples with frames", 1, 100, 1, 48000, true, "the file could not be decoded", 1},
        // Rates outside those the plug-ins run at: nothing may size a buffer
        // or an analysis window from them.
        {"a rate of about 2 GHz", 1, 100, 1, 2e9, false, "the file could not be decoded", 1},
        {"one above the highest rate", 1, 100, 1, 768001, false, "the file could not be decoded", 1},
        {"1000 Hz, no audio rate", 1, 100, 1, 1000, false, "the file could not be decoded", 1},
        // frames x channels past 64 bits: refused before a sample is read.
        {"frames times channels past 64 bits", 1, int64_t{1} << 62, 8, 1e300, false, "the file could not be decoded",
         1},
        {"failure without a message", 0, 0, 0, 0, false, "the file could not be decoded", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake() = FakeHost{};
        fake().answer = c.answer;
        fake().frames = c.frames;
        fake().channels = c.channels;
        fake().rate = c.rate;
        fake().nullSamples = c.nullSamples;
        std::string error;
        EXPECT_EQ(decodeSampleFile(scratch.file("x.wav"), &error), nullptr);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(fake().decodes, 1);
        EXPECT_EQ(fake().frees, c.frees) << "the host's samples are given back whenever it answered success";
    }
    // The edges of the range are kept.
    for (double rate : {1001.0, 768000.0}) {
        fake() = FakeHost{};
        fake().frames = 100;
        fake().rate = rate;
        const auto b = decodeSampleFile(scratch.file("x.wav"), nullptr);
        ASSERT_NE(b, nullptr) << rate;
        EXPECT_EQ(b->rate, rate);
    }
    // Zero frames is an empty but valid sample.
    fake() = FakeHost{};
    // Unlike -5, a count of 0 is accepted, and the host's array is still freed.
    fake().frames = 0;
    const auto empty = decodeSampleFile(scratch.file("x.wav"), nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->frames(), 0);
    EXPECT_EQ(fake().frees, 1);
}

TEST_F(HostDecoding, HostMessagesAreUsedAndBounded)
{
    fake().answer = 0;
    fake().message = "unsupported codec";
    std::string error;
    EXPECT_EQ(decodeSampleFile(scratch.file("x.m4a"), &error), nullptr);
    EXPECT_EQ(error, "unsupported codec");
    EXPECT_EQ(fake().frees, 0) << "nothing to free after a failure";

    // A host that fills the whole buffer without a terminator.
    fake().message.clear();
    fake().fillMessage = true;
    EXPECT_EQ(decodeSampleFile(scratch.file("x.m4a"), &error), nullptr);
    // The text ends at 255 characters although the host wrote no terminator, so the sampler bounds
    // it itself.
    EXPECT_EQ(error, std::string(255, 'x'));
}

TEST_F(HostDecoding, PathsThatAreNoRegularFileNeverReachTheHost)
{
    // A real directory with a sample's extension, so the name alone cannot decide.
    std::filesystem::create_directories(scratch.file("dir.wav"));
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    // The NUL case needs the string constructor that takes a length, as a plain literal would end
    // at the NUL. The host takes a C string and would see only a.wav, another file than the one
    // asked for.
    const Case cases[] = {
        {"empty", "", "no file"},
        {"a directory", scratch.file("dir.wav"), "the file could not be opened"},
        {"a NUL byte", scratch.file("a.wav") + std::string("\0b", 2), "the file could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(decodeSampleFile(c.path, &error), nullptr);
        EXPECT_EQ(error, c.message);
    }
    EXPECT_EQ(fake().decodes, 0);
}

} // namespace sampler_decode_test::host_road
