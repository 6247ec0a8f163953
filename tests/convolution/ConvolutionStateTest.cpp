// The convolution reverb through the real bundle, the way the host drives
// it: the "ZDCV" blob with its path tail, files named by a state (a
// one-frame file, a missing one, a FIFO, no decoder at all, one holding
// samples that are not finite), and a right output written without a right
// input. Files come from ref/ir_files.py; the one-frame response normalised
// to unit energy over two channels is 1/sqrt(2) per channel.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "ConvolutionParams.h"
#include "HostServices.h"
#include "IrFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::convtest::state {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::getLe;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::putLe;
using ondrel::testfix::saved;

constexpr float kHalfRootTwo = 0.70710678f;

// A blob of `pairs` with the path tail: flags 1, `length` as stored, then
// the path's bytes.
Bytes blobWithPath(const std::vector<Pair>& pairs, const std::string& path, uint32_t length)
{
    Bytes b = makeBlob("ZDCV", 1, static_cast<uint32_t>(pairs.size()), pairs, 1);
    putLe(b, length);
    b.insert(b.end(), path.begin(), path.end());
    return b;
}

std::string pathIn(const Bytes& b)
{
    if (b.size() < 100 || getLe(b, 12) != 1)
        return {};
    return std::string(b.begin() + 100, b.begin() + 100 + getLe(b, 96));
}

class ConvolutionState : public ondrel::testfix::BundleTest {
public:
    ConvolutionState() : BundleTest(ondrel::testfix::bundlePath("OndrelConvolution")) {}
    void SetUp() override
    {
        BundleTest::SetUp();
        ASSERT_TRUE(IrFiles::get().ready()) << "ref/ir_files.py did not run";
    }

    // Prepared at 48 kHz after a load, so the first block plays the loaded
    // response at once, with no fade from an earlier one.
    std::vector<std::vector<float>> play(zdp::IOndrelPlugin& p, const std::vector<float>& left, const float* right)
    {
        p.prepare(48000.0, 512);
        std::vector<std::vector<float>> out(2, std::vector<float>(left.size(), std::nanf("")));
        for (std::size_t at = 0; at < left.size(); at += 512) {
            const float* in[2] = {left.data() + at, right != nullptr ? right + at : nullptr};
            float* o[2] = {out[0].data() + at, out[1].data() + at};
            p.process(in, o, static_cast<int>(std::min<std::size_t>(512, left.size() - at)));
        }
        return out;
    }

    using BundleTest::create;
    testhost::HostServices services;
};

std::vector<float> impulse(std::size_t n)
{
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

TEST_F(ConvolutionState, AOneFrameFileGivesHalfRootTwoAtOffsetZeroAndPreDelayMovesIt)
{
    const std::string unit = IrFiles::get().path("unit.wav");
    const struct {
        float preDelayMs;
        std::size_t at;
    } kCases[] = {{0.0f, 0}, {250.0f, 12000}};
    for (const auto& c : kCases) {
        auto p = create();
        const Bytes b = blobWithPath({{zdcv::kSpace, 8}, {zdcv::kMix, 100}, {zdcv::kPreDelay, c.preDelayMs}}, unit,
                                     static_cast<uint32_t>(unit.size()));
        ASSERT_TRUE(p->loadState(b.data(), static_cast<int>(b.size())));
        const auto out = play(*p, impulse(12800), impulse(12800).data());
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < out[ch].size(); ++i)
                ASSERT_NEAR(out[ch][i], i == c.at ? kHalfRootTwo : 0.0f, 1e-6) << "channel " << ch << " at " << i;
        EXPECT_EQ(pathIn(saved(*p)), unit);
    }
}

TEST_F(ConvolutionState, BlobSizesAndTheSpaceToRestore)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.convolution", "Ondrel Convolution", 10);
    EXPECT_EQ(plugin->latencySamples(), 0);
    ondrel::testfix::expectSizeQuery(*plugin, 96);

    // Twelve pairs: ids 10 and 11 are ignored, the rest applied.
    const float kValues[10] = {2, 120, 80, 1, 35, 150, 9000, 110, 55, -3};
    std::vector<Pair> twelve;
    for (uint32_t id = 0; id < 12; ++id)
        twelve.push_back({id, id < 10 ? kValues[id] : 7.0f});
    ASSERT_TRUE(load(makeBlob("ZDCV", 1, 12, twelve)));
    for (uint32_t id = 0; id < 10; ++id)
        EXPECT_EQ(plugin->getParameter(id), kValues[id]) << id;
    ondrel::testfix::expectPairBlob(saved(*plugin), "ZDCV", std::vector<float>(kValues, kValues + 10));
    expectReloadsExactly(saved(*plugin), 10);

    // Twenty bytes announcing ten pairs hold none: Space goes back to 5.
    Bytes twenty = makeBlob("ZDCV", 1, 10, {});
    twenty.resize(20, 0);
    ASSERT_TRUE(load(twenty));
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 5.0f);
    EXPECT_EQ(plugin->getParameter(zdcv::kSize), 120.0f) << "other values stay";

    plugin->setParameter(zdcv::kSpace, 3);
    for (const Bytes& refused : {makeBlob("ZDCV", 2, 1, {{0, 1}}), makeBlob("ZDDL", 1, 1, {{0, 1}}),
                                 Bytes{'Z', 'D', 'C', 'V', 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0}})
        EXPECT_FALSE(load(refused));
    EXPECT_EQ(plugin->getParameter(zdcv::kSpace), 3.0f);
}

TEST_F(ConvolutionState, PathLengthsAreCheckedAndMissingFilesKeptByName)
{
    const std::string longest(8191, 'a');
    const std::string tooLong(8192, 'a');
    const struct {
        std::string path;
        uint32_t stored;
        std::size_t given;
        std::string kept;
    } kCases[] = {
        {"", 0, 0, ""},                           // length 0 drops the path
        {longest, 8191, 8191, longest},           // the longest accepted
        {tooLong, 8192, 8192, ""},                // one more is ignored
        {"/no/such.wav", 12, 11, ""},             // runs past the end
        {"/no/such.wav", 12, 12, "/no/such.wav"}, // missing, kept for the note
    };
    for (const auto& c : kCases) {
        auto p = create();
        const Bytes b = blobWithPath({{zdcv::kSpace, 8}}, c.path.substr(0, c.given), c.stored);
        ASSERT_TRUE(p->loadState(b.data(), static_cast<int>(b.size()))) << c.stored;
        const Bytes out = saved(*p);
        EXPECT_EQ(out.size(), c.kept.empty() ? 96u : 100u + c.kept.size()) << c.stored;
        EXPECT_EQ(pathIn(out), c.kept) << c.stored;
        EXPECT_EQ(p->getParameter(zdcv::kSpace), 8.0f);
    }
}

// The same noise through a state at Space 5 and through one at Space 8
// naming an unloadable file: the second plays "Hall" in the file's place.
void expectPlaysHall(ConvolutionState& t, const std::string& path, const char* what)
{
    const Bytes named = blobWithPath({{zdcv::kSpace, 8}, {zdcv::kMix, 100}}, path, static_cast<uint32_t>(path.size()));
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(6000);
    for (float& v : x)
        v = noise(gen);
    auto hall = t.create();
    const Bytes five = makeBlob("ZDCV", 1, 2, {{zdcv::kSpace, 5}, {zdcv::kMix, 100}});
    ASSERT_TRUE(hall->loadState(five.data(), static_cast<int>(five.size())));
    auto missing = t.create();
    ASSERT_TRUE(missing->loadState(named.data(), static_cast<int>(named.size()))) << what;
    EXPECT_EQ(missing->getParameter(zdcv::kSpace), 8.0f) << what;
    EXPECT_EQ(t.play(*missing, x, x.data()), t.play(*hall, x, x.data())) << what;
    EXPECT_EQ(pathIn(saved(*missing)), path) << what;
}

TEST_F(ConvolutionState, UnloadableFilesPlayHallAtSpaceEight)
{
    const std::string fifo = "/tmp/ondrel-conv-state-fifo-" + std::to_string(getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bad = IrFiles::get().path("unit.wav").substr(0, 20) + "\xff\xfe";
    for (const std::string& path : {std::string("/no/such/file.wav"), fifo, bad})
        expectPlaysHall(*this, path, path.c_str());
    ::unlink(fifo.c_str());

    // Without a decoder an existing file counts as missing too.
    testhost::HostServices::publishNone();
    expectPlaysHall(*this, IrFiles::get().path("unit.wav"), "no decoder");
}

// A file with NaN and infinite samples plays as its copy with zeros there,
// dry and wet, from the state and again from the state it saves.
TEST_F(ConvolutionState, NonFiniteSamplesInAFileAreSilencedNotTheOutput)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> left(6000);
    std::vector<float> right(6000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = noise(gen);
        right[i] = noise(gen);
    }
    const auto playFile = [&](const char* name) {
        const std::string path = IrFiles::get().path(name);
        const Bytes b = blobWithPath({{zdcv::kSpace, 8}, {zdcv::kMix, 30}}, path, static_cast<uint32_t>(path.size()));
        auto p = create();
        EXPECT_TRUE(p->loadState(b.data(), static_cast<int>(b.size()))) << name;
        auto out = play(*p, left, right.data());
        auto again = create();
        const Bytes kept = saved(*p);
        EXPECT_TRUE(again->loadState(kept.data(), static_cast<int>(kept.size()))) << name;
        EXPECT_EQ(play(*again, left, right.data()), out) << name << ": the saved state plays the same";
        return out;
    };
    const auto expected = playFile("nonfinite-zeroed.wav");
    const auto out = playFile("nonfinite.wav");
    for (int ch = 0; ch < 2; ++ch) {
        double power = 0.0;
        for (float v : out[static_cast<std::size_t>(ch)]) {
            ASSERT_TRUE(std::isfinite(v)) << "channel " << ch;
            power += static_cast<double>(v) * v;
        }
        // 70 % of noise of rms 0.29 is dry alone.
        EXPECT_GT(std::sqrt(power / 6000.0), 0.15) << "channel " << ch;
    }
    EXPECT_EQ(out, expected);
}

TEST_F(ConvolutionState, ARightOutputIsWrittenWithoutARightInput)
{
    const Bytes dry = makeBlob("ZDCV", 1, 2, {{zdcv::kMix, 0}, {zdcv::kOutput, -6}});
    ASSERT_TRUE(load(dry));
    std::vector<float> x(3000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    const auto out = play(*plugin, x, nullptr);
    const float gain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_FLOAT_EQ(out[0][i], x[i] * gain) << i;
        ASSERT_FLOAT_EQ(out[1][i], x[i] * gain) << "the left input stands for the right, at " << i;
    }

    plugin->setParameter(zdcv::kMix, 100);
    const auto wet = play(*plugin, x, nullptr);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_TRUE(std::isfinite(wet[1][i])) << i;
}

} // namespace
} // namespace ondrel::convtest::state
