// The equaliser bundle under host automation that jumps every parameter to a
// random value within its row at each block (either end as often as between:
// 20 Hz to 20 kHz at Q 10, +24 dB bands and Output, bands and shapes
// switching): its peak stays within 6 dB of the loudest steady response
// along the way. The glide passes through settings between the blocks'
// ones, and a band sweeping through another's boost is as loud held there,
// so the reference holds each of those too: the values the glide has
// reached, a few times per block, computed here from its documented law, and
// rendered by the bundle itself from prepare on, so no filter design under
// test is restated.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "EqParams.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace zdq::test {

using namespace ondrel::testfix;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSettings = 48;
// The glide: a band steps every 32 frames, the output gain every frame.
constexpr int kStep = 32;
constexpr double kGlideSeconds = 0.02;
// Glide steps of a block after which the values reached are held as a
// reference.
constexpr int kHeldAfter[] = {1, 6, 11, 16};
// Blocks a held setting plays before its peak counts, and then measured.
constexpr int kSettle = 4;
constexpr int kMeasured = 4;

using Setting = std::vector<float>;

class EqAutomation : public BundleTest {
protected:
    EqAutomation() : BundleTest(ondrel::testfix::bundlePath("OndrelEq")) {}

    // Seeded values, each drawn within its row; stepped rows take whole
    // numbers.
    std::vector<Setting> randomSettings(uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::vector<Setting> settings;
        for (int s = 0; s < kSettings; ++s) {
            Setting values;
            for (int id = 0;; ++id) {
                ondrel::zdp::ZdpParamInfo row{};
                if (!plugin->paramInfo(id, row))
                    break;
                const int pick = std::uniform_int_distribution<int>(0, 2)(rng);
                float v = pick == 0   ? row.minValue
                          : pick == 1 ? row.maxValue
                                      : std::uniform_real_distribution<float>(row.minValue, row.maxValue)(rng);
                if (row.flags & 1u)
                    v = std::round(v);
                values.push_back(v);
            }
            settings.push_back(values);
        }
        return settings;
    }

    static void apply(ondrel::zdp::IOndrelPlugin& p, const Setting& values)
    {
        for (size_t id = 0; id < values.size(); ++id)
            p.setParameter(uint32_t(id), values[id]);
    }

    // The peak of the last `counted` of `blocks` blocks of the noise from
    // block `first` on, with `each` called before every block.
    template <typename Each>
    static float peakOf(ondrel::zdp::IOndrelPlugin& p, int first, int blocks, int counted, Each&& each)
    {
        std::vector<float> l(kBlock), r(kBlock), outL(kBlock), outR(kBlock);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            each(b);
            std::mt19937 rng(uint32_t(1000 + first + b));
            std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
            for (int i = 0; i < kBlock; ++i) {
                l[size_t(i)] = noise(rng);
                r[size_t(i)] = noise(rng);
            }
            const float* in[] = {l.data(), r.data()};
            float* out[] = {outL.data(), outR.data()};
            p.process(in, out, kBlock);
            if (b < blocks - counted)
                continue;
            for (int i = 0; i < kBlock; ++i)
                peak = std::max({peak, std::fabs(outL[size_t(i)]), std::fabs(outR[size_t(i)])});
        }
        return peak;
    }
};

// The settings the glide passes through while `settings` follow one another
// block by block: Freq in the log domain, Gain and Q straight, all moving
// c = exp(-1 / (0.02 s x rate / 32)) of the way left every 32 frames from the
// first block's values; Output as an amplitude, moving exp(-1 / (0.02 s x
// rate)) of the way left every frame; On, Shape and Slope as each block sets
// them.
std::vector<Setting> glidePath(const std::vector<Setting>& settings)
{
    const double c = std::exp(-1.0 / (kGlideSeconds * kRate / kStep));
    const double perFrame = std::exp(-1.0 / (kGlideSeconds * kRate));
    Setting now = settings[0];
    double amplitude = std::pow(10.0, now[kOutput] / 20.0);
    std::vector<Setting> path;
    for (const Setting& target : settings) {
        const double to = std::pow(10.0, target[kOutput] / 20.0);
        for (int step = 1; step <= kBlock / kStep; ++step) {
            for (int band = 0; band < kBandCount; ++band) {
                const auto at = [&](ParamOffset o) { return size_t(bandParam(band, o)); };
                now[at(kFreq)] = float(std::exp(std::log(target[at(kFreq)]) +
                                                c * (std::log(now[at(kFreq)]) - std::log(target[at(kFreq)]))));
                for (const ParamOffset o : {kGain, kQ})
                    now[at(o)] = float(target[at(o)] + c * (now[at(o)] - target[at(o)]));
                for (const ParamOffset o : {kOn, kShape, kSlope})
                    now[at(o)] = target[at(o)];
            }
            amplitude = to + std::pow(perFrame, kStep) * (amplitude - to);
            now[kOutput] = float(20.0 * std::log10(amplitude));
            if (std::find(std::begin(kHeldAfter), std::end(kHeldAfter), step) != std::end(kHeldAfter))
                path.push_back(now);
        }
    }
    return path;
}

double dbOf(float v)
{
    return 20.0 * std::log10(std::max(double(v), 1e-30));
}

TEST_F(EqAutomation, RandomJumpsPeakWithinSixDecibelsOfTheLoudestSettingOnTheWay)
{
    for (const uint32_t seed : {7u, 8u, 9u, 10u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<Setting> settings = randomSettings(seed);
        auto automated = create();
        automated->prepare(kRate, kBlock);
        const float jumping =
            peakOf(*automated, 0, kSettings, kSettings, [&](int b) { apply(*automated, settings[size_t(b)]); });

        float steady = 0.0f;
        const std::vector<Setting> path = glidePath(settings);
        for (size_t s = 0; s < path.size(); ++s) {
            auto held = create();
            apply(*held, path[s]);
            held->prepare(kRate, kBlock);
            steady = std::max(
                steady, peakOf(*held, int(s / std::size(kHeldAfter)), kSettle + kMeasured, kMeasured, [](int) {}));
        }
        ASSERT_TRUE(std::isfinite(jumping));
        EXPECT_LE(dbOf(jumping), dbOf(steady) + 6.0) << "steady " << dbOf(steady) << " dBFS";
    }
}

} // namespace
} // namespace zdq::test
