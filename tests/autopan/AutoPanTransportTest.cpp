// The auto-pan plug-in locked to the host's beat grid: at any block size, with
// the host's musical-position service and without it, a non-finite host
// position, and the editor's cycle position after a block.
#include "AutoPanPlugin.h"
#include "AutoPanRig.h"
#include "HostServices.h"
#include "TestHost.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zdap::test {
namespace {

using ondrel::testhost::HostServices;
using ondrel::testhost::TestHost;

// A host whose bar grid sits a quarter note later than its sample clock says.
int shiftedPosition(double out[3], double samplePosition, double sampleRate, double tempo)
{
    out[0] = samplePosition / sampleRate * tempo / 60.0 - 0.25;
    return 1;
}
// A host whose bar grid moves by gridShift quarter notes while it plays on.
double gridShift = 0.0;
int movingPosition(double out[3], double samplePosition, double sampleRate, double tempo)
{
    out[0] = samplePosition / sampleRate * tempo / 60.0 + gridShift;
    return 1;
}
// A host whose service fails.
int failingPosition(double out[3], double, double, double)
{
    out[0] = std::numeric_limits<double>::quiet_NaN();
    return 1;
}

enum class Service { kNone, kPublished, kShifted, kFailing, kMoving };

int (*positionFunction(Service service))(double*, double, double, double)
{
    if (service == Service::kShifted)
        return &shiftedPosition;
    return service == Service::kMoving ? &movingPosition : &failingPosition;
}

struct Rig {
    explicit Rig(Service service)
    {
        HostServices::publishNone();
        if (service == Service::kPublished)
            services = std::make_unique<HostServices>();
        else if (service != Service::kNone)
            qApp->setProperty(HostServices::kMusicalPosition,
                              QVariant::fromValue(quint64(reinterpret_cast<uintptr_t>(positionFunction(service)))));
        plugin = new AutoPanPlugin(&host);
        HostServices::publishNone(); // looked up once: withdrawing it now changes nothing
        host.tempo = 120;
        host.playing = true;
        // A tremolo at full depth on the beat: 1/4, 120 bpm, 24000 samples a cycle.
        for (auto [id, v] : {std::pair<uint32_t, float>{kMode, 1},
                             {kDepth, 100},
                             {kStereoPhase, 0},
                             {kSmooth, 0},
                             {kDivision, 12},
                             {kFollowTempo, 1}})
            plugin->setParameter(id, v);
        plugin->prepare(48000, 512);
    }
    ~Rig() { plugin->destroy(); }

    // Renders n samples starting at host sample `start` in blocks of `block`;
    // the host reports each block's first index. Answers the left gains.
    std::vector<float> render(int64_t start, int n, int block)
    {
        const size_t len = static_cast<size_t>(block);
        std::vector<float> in(len, 1.0f), out(len), gains;
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), nullptr};
        for (int done = 0; done < n; done += block) {
            const int k = std::min(block, n - done);
            host.samplePosition = double(start + done);
            plugin->process(ins, outs, k);
            gains.insert(gains.end(), out.begin(), out.begin() + k);
        }
        return gains;
    }

    TestHost host;
    std::unique_ptr<HostServices> services;
    AutoPanPlugin* plugin = nullptr;
};

// The tremolo's gain at sample s for a cycle position function.
double expectedGain(int64_t s, double shift)
{
    const Law law = [](double x) { return linearLaw(std::cos(2 * kPi * x), std::cos(2 * kPi * x), 1.0); };
    return interpolated(
               law, [shift](int64_t i) { return double(i) / 24000.0 + shift; }, s)
        .LL;
}

struct LockCase {
    Service service;
    int block;
    double shift; // cycles the grid sits off the sample clock
};

class LockTest : public ::testing::TestWithParam<LockCase> {};

std::string lockName(const ::testing::TestParamInfo<LockCase>& i)
{
    static const char* const kNames[] = {"NoService", "Service", "ShiftedGrid", "FailingService"};
    return std::string(kNames[int(i.param.service)]) + "Block" + std::to_string(i.param.block);
}

TEST_P(LockTest, TheWaveFollowsTheHostGridAtAnyBlockSize)
{
    const LockCase& c = GetParam();
    Rig rig(c.service);
    const int64_t start = 1'000'003; // off every grid
    const int n = 3000;
    const auto gains = rig.render(start, n, c.block);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(gains[size_t(i)], expectedGain(start + i, c.shift), 2e-6) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Blocks, LockTest,
                         ::testing::Values(LockCase{Service::kNone, 1, 0}, LockCase{Service::kNone, 37, 0},
                                           LockCase{Service::kNone, 512, 0}, LockCase{Service::kPublished, 1, 0},
                                           LockCase{Service::kPublished, 37, 0}, LockCase{Service::kPublished, 512, 0},
                                           LockCase{Service::kShifted, 37, -0.25},
                                           LockCase{Service::kShifted, 512, -0.25}, LockCase{Service::kFailing, 37, 0}),
                         lockName);

TEST(AutoPanTransport, EveryHostBlockSizeGivesTheSameSamples)
{
    // On the host's quarter-note grid, far into the song, where re-anchoring
    // every block would round differently at every block size. Blocks of
    // 4096 go through the frame in pieces (the right output is left out).
    for (Service service : {Service::kNone, Service::kPublished}) {
        Rig reference(service);
        const int64_t start = 123'456'789;
        const auto expected = reference.render(start, 9000, 512);
        for (int block : {1, 37, 4096}) {
            Rig rig(service);
            EXPECT_EQ(rig.render(start, 9000, block), expected) << "blocks of " << block;
        }
    }
}

TEST(AutoPanTransport, AGridThatMovesWhileTheSamplesJoinMovesTheWave)
{
    gridShift = 0.0;
    Rig rig(Service::kMoving);
    rig.render(0, 4800, 480);
    gridShift = 0.25;
    const auto gains = rig.render(4800, 4800, 480);
    gridShift = 0.0;
    // The segment under way when the grid moved ends on the old grid.
    for (int i = 64; i < 4800; ++i)
        ASSERT_NEAR(gains[size_t(i)], expectedGain(4800 + i, 0.25), 2e-6) << "sample " << i;
}

TEST(AutoPanTransport, TheServiceIsLookedUpOnceAtCreation)
{
    HostServices::publishNone();
    TestHost host;
    auto* before = new AutoPanPlugin(&host);
    EXPECT_FALSE(before->hasMusicalPosition());
    {
        HostServices services;
        auto* during = new AutoPanPlugin(&host);
        EXPECT_TRUE(during->hasMusicalPosition());
        EXPECT_FALSE(before->hasMusicalPosition());
        during->destroy();
    }
    qApp->setProperty(HostServices::kMusicalPosition, QStringLiteral("not an address"));
    auto* junk = new AutoPanPlugin(&host);
    EXPECT_FALSE(junk->hasMusicalPosition());
    junk->destroy();
    HostServices::publishNone();
    before->destroy();
}

TEST(AutoPanTransport, ANonFinitePositionCountsAsNotAnchored)
{
    // Playing at a NaN or infinite position runs on the engine's own count,
    // exactly as a stopped host does.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        Rig playing(Service::kPublished);
        Rig stopped(Service::kPublished);
        stopped.host.playing = false;
        std::vector<float> in(64, 1.0f), a(64), b(64);
        const float* ins[2] = {in.data(), in.data()};
        for (int block = 0; block < 5; ++block) {
            float* outA[2] = {a.data(), nullptr};
            float* outB[2] = {b.data(), nullptr};
            playing.host.samplePosition = bad;
            playing.plugin->process(ins, outA, 64);
            stopped.plugin->process(ins, outB, 64);
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(a[size_t(i)]));
            EXPECT_EQ(a, b) << "block " << block;
        }
    }
}

TEST(AutoPanTransport, AfterABlockTheEditorSeesTheCycleOfTheHostPosition)
{
    for (Service service : {Service::kNone, Service::kPublished}) {
        Rig rig(service);
        rig.host.tempo = 96;
        rig.render(0, 512, 512); // anchor once
        rig.render(777'777, 300, 300);
        // Position P = 778077: P x 96 / (60 x 48000) quarter notes, one per cycle.
        EXPECT_NEAR(rig.plugin->engine().cycleForEditor(), 778077.0 * 96 / (60.0 * 48000), 1e-9);
        EXPECT_FLOAT_EQ(rig.plugin->engine().depthForEditor(), 1.0f);
    }
}

TEST(AutoPanTransport, StoppedTheWaveRunsOnFromItsOwnCount)
{
    Rig rig(Service::kNone);
    rig.host.playing = false;
    rig.host.tempo = 0;               // no tempo: 120 stays
    rig.render(5'000'000, 1000, 100); // the host's position is ignored
    EXPECT_NEAR(rig.plugin->engine().cycleForEditor(), 1000.0 / 24000.0, 1e-12);
    rig.plugin->reset();
    rig.render(0, 250, 50);
    EXPECT_NEAR(rig.plugin->engine().cycleForEditor(), 250.0 / 24000.0, 1e-12);
}

TEST(AutoPanTransport, WithoutAHostTheEngineKeepsItsLastTransport)
{
    auto* plugin = new AutoPanPlugin(nullptr);
    plugin->prepare(48000, 64);
    std::vector<float> in(64, 0.5f), out(64, 9.0f);
    const float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {out.data(), nullptr};
    plugin->process(ins, outs, 64);
    EXPECT_NEAR(plugin->engine().cycleForEditor(), 64.0 / 24000.0, 1e-12);
    float* noOuts[2] = {nullptr, nullptr};
    plugin->process(ins, nullptr, 64); // nothing to write: skipped
    plugin->process(ins, noOuts, 64);
    EXPECT_NEAR(plugin->engine().cycleForEditor(), 64.0 / 24000.0, 1e-12);
    const float* noIn[2] = {nullptr, nullptr};
    plugin->process(noIn, outs, 64); // silence, but a block
    EXPECT_NEAR(plugin->engine().cycleForEditor(), 128.0 / 24000.0, 1e-12);
    plugin->destroy();
}

} // namespace
} // namespace zdap::test
