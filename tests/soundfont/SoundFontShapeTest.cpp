// A third-party file's envelope and filter opcodes as the player plays them:
// a small .sfz written here beside its synthesised sample, opened by the
// player, its output checked against the opcodes' documented meaning.
#include "SoundFontRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace soundfont_test::shape {

namespace {

// A filter type's analog prototype at a unit cutoff.
using Response = std::function<std::complex<double>(std::complex<double>)>;

// 1 / Q of a two-pole type whose gain at the cutoff is `resonanceDb`.
double kOf(double resonanceDb)
{
    return std::pow(10.0, -resonanceDb / 20.0);
}

} // namespace

// An impulse through each filter type, with the player's Cutoff at its
// minimum so that the file's own cutoff stands: the response of the bilinear
// image (cutoff prewarped) of the type's prototype. A two-pole type's
// resonance is its gain at the cutoff in dB, 0 dB at resonance 0, as the
// files were voiced.
TEST(SoundFontShape, AFilesFilterTypeShapesTheResponse)
{
    struct Case {
        const char* type;
        double hz;
        Response prototype;
        const char* more = "";
    };
    const Case cases[] = {
        {"hpf_2p", 2000.0, [](std::complex<double> s) { return s * s / (s * s + s + 1.0); }},
        {"bpf_2p", 1500.0, [](std::complex<double> s) { return s / (s * s + s + 1.0); }},
        {"lpf_1p", 800.0, [](std::complex<double> s) { return 1.0 / (s + 1.0); }},
        {"lpf_2p", 1200.0, [](std::complex<double> s) { return 1.0 / (s * s + kOf(6.0) * s + 1.0); }, " resonance=6"},
        {"bpf_2p", 900.0, [](std::complex<double> s) { return kOf(9.0) * s / (s * s + kOf(9.0) * s + 1.0); },
         " resonance=9"},
    };
    Scratch s("shape_filter");
    std::vector<float> impulse(4800, 0.0f);
    impulse[0] = 1.0f;
    s.wav("impulse.wav", impulse);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PluginRig rig;
        ASSERT_TRUE(rig->openSfzFile(
            s.write(std::string(c.type) + ".sfz", "<region> sample=impulse.wav fil_type=" + std::string(c.type) +
                                                      " cutoff=" + std::to_string(int(c.hz)) + c.more + "\n")
                .c_str()));
        rig->setParameter(4, -9600.0f);
        rig.block();
        rig->noteOn(60, 1.0f, 0);
        const std::vector<float> response = rig.render(8);
        const double rate = 48000.0, k = 1.0 / std::tan(M_PI * c.hz / rate);
        for (const double f : {0.3 * c.hz, c.hz, 2.5 * c.hz}) {
            std::complex<double> h = 0.0;
            for (size_t n = 0; n < response.size(); ++n)
                h += double(response[n]) * std::polar(1.0, -2.0 * M_PI * f / rate * double(n));
            const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * f / rate);
            const std::complex<double> sa = k * (1.0 - 1.0 / z) / (1.0 + 1.0 / z);
            EXPECT_NEAR(20.0 * std::log10(std::abs(h)), 20.0 * std::log10(std::abs(c.prototype(sa))), 0.05) << f;
        }
    }
}

// A constant through the amplitude envelope: a linear attack from the start
// level (25 %) to full over ampeg_attack + ampeg_vel2attack x velocity / 127,
// at the velocity's squared gain.
TEST(SoundFontShape, AFilesEnvelopeStartsAtItsStartLevelAndFollowsVelocity)
{
    Scratch s("shape_envelope");
    s.wav("dc.wav", std::vector<float>(4800, 0.5f));
    const std::string path = s.write("dc.sfz", "<region> sample=dc.wav loop_mode=loop_continuous ampeg_start=25 "
                                               "ampeg_attack=0.05 ampeg_vel2attack=0.05\n");
    for (const float velocity : {1.0f, 0.5f}) {
        SCOPED_TRACE(velocity);
        const double v = std::round(velocity * 127.0) / 127.0;
        const double frames = std::round((0.05 + 0.05 * v) * 48000.0);
        PluginRig rig;
        ASSERT_TRUE(rig->openSfzFile(path.c_str()));
        rig->noteOn(60, velocity, 0);
        const std::vector<float> out = rig.render(20);
        // From frame 50 on: the player's own low-pass (16 kHz at its default
        // Cutoff) lags a rising level by under a frame.
        for (const int n : {50, 1000, 2400, int(frames) - 1, int(frames) + 100, 9000}) {
            const double level = n + 1 < frames ? 0.25 + 0.75 * (n + 1) / frames : 1.0;
            EXPECT_NEAR(out[size_t(n)], 0.5 * v * v * level, 1e-4) << "frame " << n;
        }
    }
}

} // namespace soundfont_test::shape
