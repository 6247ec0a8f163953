// The amp through the real bundle, the way the host drives it: the "ZDGA"
// blob with its path tail, cabinets named by a state (one that loads again,
// a missing one, a FIFO, a long file, one of six channels), the latency and
// the mono outputs. The loaded cabinet must sound as the engine makes it
// from the decoded frames the plug-in hands over (channels 0 and 1, at most
// 384000 frames); files come from the convolution tests' ref/ir_files.py.
#include "../convolution/IrFiles.h"
#include "AmpDsp.h"
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "HostServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zdga::state {
namespace {

using ondrel::convtest::IrFiles;
using ondrel::testfix::Bytes;
using ondrel::testfix::getLe;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::putLe;
using ondrel::testfix::saved;

Bytes blobWithPath(const std::vector<Pair>& pairs, const std::string& path)
{
    Bytes b = makeBlob("ZDGA", 1, uint32_t(pairs.size()), pairs, 1);
    putLe(b, uint32_t(path.size()));
    b.insert(b.end(), path.begin(), path.end());
    return b;
}

std::string pathIn(const Bytes& b)
{
    if (b.size() < 108 || getLe(b, 12) != 1)
        return {};
    return std::string(b.begin() + 108, b.begin() + 108 + getLe(b, 104));
}

std::vector<float> noise(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(gen);
    return x;
}

class AmpState : public ondrel::testfix::BundleTest {
public:
    AmpState() : BundleTest(ondrel::testfix::bundlePath("OndrelAmp")) {}
    void SetUp() override
    {
        BundleTest::SetUp();
        ASSERT_TRUE(IrFiles::get().ready()) << "ref/ir_files.py did not run";
    }

    // Left and right outputs of a prepared plug-in for `x` on both inputs.
    static std::vector<std::vector<float>> play(ondrel::zdp::IOndrelPlugin& p, const std::vector<float>& x)
    {
        p.prepare(48000.0, 512);
        std::vector<std::vector<float>> out(2, std::vector<float>(x.size(), std::nanf("")));
        for (size_t at = 0; at < x.size(); at += 512) {
            const float* in[2] = {x.data() + at, nullptr};
            float* o[2] = {out[0].data() + at, out[1].data() + at};
            p.process(in, o, int(std::min<size_t>(512, x.size() - at)));
        }
        return out;
    }

    // The engine alone with a user cabinet made from `left` and `right`.
    static std::vector<float> engineWith(const std::vector<float>& left, const std::vector<float>& right,
                                         const std::vector<float>& x)
    {
        AmpDsp dsp;
        dsp.setParameter(kCabinet, 6);
        dsp.prepare(48000.0, 512);
        dsp.setUserCab(left, right, 48000.0);
        std::vector<float> out(x.size()), unused(x.size());
        for (size_t at = 0; at < x.size(); at += 512)
            dsp.process(x.data() + at, nullptr, out.data() + at, unused.data() + at,
                        int(std::min<size_t>(512, x.size() - at)));
        return out;
    }

    using BundleTest::create;
    ondrel::testhost::HostServices services;
};

void expectClose(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5) << what << " at " << i;
}

TEST_F(AmpState, DescriptorLatencyAndBlobSizes)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.amp", "Ondrel Amp", 11);
    EXPECT_EQ(plugin->latencySamples(), 0);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        plugin->prepare(rate, 256);
        EXPECT_EQ(plugin->latencySamples(), 48) << rate;
    }
    ondrel::testfix::expectSizeQuery(*plugin, 104);
    ondrel::zdp::ZdpParamInfo row{};
    EXPECT_FALSE(plugin->paramInfo(11, row));
    EXPECT_FALSE(plugin->paramInfo(-1, row));

    // A missing file of 20 bytes is kept by name: 108 + 20 bytes.
    const std::string twenty = "/no/such/cabinet.wav";
    ASSERT_EQ(twenty.size(), 20u);
    ASSERT_TRUE(load(blobWithPath({{kCabinet, 2}}, twenty)));
    const Bytes out = saved(*plugin);
    EXPECT_EQ(out.size(), 128u);
    EXPECT_EQ(getLe(out, 12), 1u);
    EXPECT_EQ(pathIn(out), twenty);
}

TEST_F(AmpState, CabinetToRestoreFollowsTheFile)
{
    const std::string unit = IrFiles::get().path("unit.wav");
    const struct {
        float stored;
        std::string path;
        float restored;
    } kCases[] = {
        {6, "/no/such/cab.wav", 3}, // missing: 6 falls back to 3
        {2, "/no/such/cab.wav", 2}, // missing: any other stays
        {6, unit, 6},               // loads again: 6 again
        {4, unit, 4},
    };
    for (const auto& c : kCases) {
        auto p = create();
        const Bytes b = blobWithPath({{kGain, 7}, {kCabinet, c.stored}}, c.path);
        ASSERT_TRUE(p->loadState(b.data(), int(b.size())));
        EXPECT_EQ(p->getParameter(kCabinet), c.restored) << c.path << " " << c.stored;
        EXPECT_EQ(p->getParameter(kGain), 7.0f);
        EXPECT_EQ(pathIn(saved(*p)), c.path);
    }

    // No pair for the cabinet restores 3; values the blob lacks stay.
    plugin->setParameter(kCabinet, 5);
    plugin->setParameter(kMic, 80);
    ASSERT_TRUE(load(makeBlob("ZDGA", 1, 1, {{kGain, 2}})));
    EXPECT_EQ(plugin->getParameter(kCabinet), 3.0f);
    EXPECT_EQ(plugin->getParameter(kMic), 80.0f);
    EXPECT_EQ(saved(*plugin).size(), 104u) << "no path after a state without one";
}

TEST_F(AmpState, AReloadedCabinetSoundsAsTheEngineMakesIt)
{
    const auto x = noise(9600, 3u);
    const struct {
        const char* file;
        std::vector<float> left, right;
    } kCases[] = {
        {"unit.wav", {1.0f}, {}},
        // Channels 0 and 1 of six; the others never reach the engine.
        {"six.wav", {}, {}},
        // Cut to the first 384000 frames before the engine sees it.
        {"long.wav", {}, {}},
    };
    for (const auto& c : kCases) {
        std::vector<float> left = c.left, right = c.right;
        if (std::string(c.file) == "six.wav") {
            for (int i = 0; i < 32; ++i) {
                const float sign = i % 2 == 0 ? 1.0f : -1.0f;
                left.push_back(0.125f * sign);
                right.push_back(0.25f * sign);
            }
        } else if (std::string(c.file) == "long.wav") {
            for (int i = 0; i < 384000; ++i)
                left.push_back(float(i % 1000) / 1000.0f);
        }
        auto p = create();
        const std::string path = IrFiles::get().path(c.file);
        const Bytes b = blobWithPath({{kCabinet, 6}}, path);
        ASSERT_TRUE(p->loadState(b.data(), int(b.size())));
        ASSERT_EQ(p->getParameter(kCabinet), 6.0f) << c.file;
        const auto out = play(*p, x);
        EXPECT_EQ(out[0], out[1]) << "both outputs carry the mono result";
        expectClose(out[0], engineWith(left, right, x), c.file);
    }
}

TEST_F(AmpState, PathsThatNameNoReadableFileCountAsMissing)
{
    const std::string fifo = "/tmp/ondrel-amp-state-fifo-" + std::to_string(getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string badUtf8 = IrFiles::get().path("unit.wav").substr(0, 12) + "\xff\xfe";
    for (const std::string& path : {fifo, badUtf8, std::string("/tmp")}) {
        auto p = create();
        const Bytes b = blobWithPath({{kCabinet, 6}}, path);
        ASSERT_TRUE(p->loadState(b.data(), int(b.size())));
        EXPECT_EQ(p->getParameter(kCabinet), 3.0f) << path;
        EXPECT_EQ(pathIn(saved(*p)), path);
    }
    ::unlink(fifo.c_str());

    ondrel::testhost::HostServices::publishNone();
    const Bytes b = blobWithPath({{kCabinet, 6}}, IrFiles::get().path("unit.wav"));
    ASSERT_TRUE(load(b));
    EXPECT_EQ(plugin->getParameter(kCabinet), 3.0f) << "no decoder";
}

TEST_F(AmpState, RefusedBlobsChangeNothing)
{
    plugin->setParameter(kGain, 8);
    for (const Bytes& refused : {makeBlob("ZDGA", 2, 1, {{kGain, 1}}), makeBlob("ZDTP", 1, 1, {{kGain, 1}}),
                                 Bytes{'Z', 'D', 'G', 'A', 1, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0}})
        EXPECT_FALSE(load(refused));
    EXPECT_EQ(plugin->getParameter(kGain), 8.0f);
}

} // namespace
} // namespace zdga::state
