// Where the SFZ pages leave a law open, an SFZ file plays by the laws its
// author voiced it on and a SoundFont 2 program, translated, by its own
// format's: the amplitude release and a two-pole resonance from each, as the
// player plays them.
#include "SoundFontRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace soundfont_test::laws {

namespace {

// Seconds from the note-off until the left channel stays 60 dB below its
// level at the note-off.
double t60(PluginRig& rig)
{
    rig->noteOn(60, 1.0f, 0);
    const std::vector<float> held = rig.render(20);
    const double level = std::abs(double(held.back()));
    rig->noteOff(60, 0);
    const std::vector<float> after = rig.render(100);
    size_t last = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (std::abs(double(after[i])) >= level * 1e-3)
            last = i + 1;
    EXPECT_GT(level, 0.1);
    return double(last) / 48000.0;
}

} // namespace

// A release falls e^-9 per stage time in an SFZ file (T60 = 0.5 x 60 /
// (20 log10 e^9) s) and 96 dB per stage time in a translated SoundFont 2
// program, as before, whose translation writes a 0.5 s release as
// ampeg_release = 0.5 x 0.781721 s (T60 = that x 60 / 96 s).
TEST(SoundFontLaws, AReleaseFallsByTheLawOfItsFormat)
{
    const double sfzT60 = 0.5 * 60.0 / (9.0 * 20.0 / std::log(10.0));
    const double sf2T60 = 0.5 * 0.781721 * 60.0 / 96.0;
    Scratch s("laws");
    s.wav("dc.wav", std::vector<float>(4800, 0.5f));
    {
        SCOPED_TRACE("an SFZ file");
        PluginRig rig;
        ASSERT_TRUE(rig->openAnyFile(
            s.write("release.sfz", "<region> sample=dc.wav loop_mode=loop_continuous ampeg_release=0.5\n").c_str()))
            << rig->lastError;
        EXPECT_NEAR(t60(rig), sfzT60, 0.002);
    }
    {
        SCOPED_TRACE("a SoundFont 2 program");
        // releaseVolEnv -1200 timecents (0.5 s), sampleModes 1 (looped) over a constant sample.
        BankSpec spec = simpleBank({}, {{38, -1200}, {54, 1}}, {"dc", 0, 1000, 100, 900}, 1000);
        spec.points.assign(1000, 16000);
        PluginRig rig;
        ASSERT_TRUE(rig->openAnyFile(writeBankFile(s, "release.sf2", spec).c_str())) << rig->lastError;
        EXPECT_NEAR(t60(rig), sf2T60, 0.002);
    }
}

// resonance=6 on a two-pole low-pass: an SFZ file's passes its cutoff 6 dB
// up, as its author heard it; a SoundFont 2 program's initialFilterQ of 60
// cB, translated to the same resonance, 6 dB over a Butterworth's -3 dB as
// before (Q = 10^(6/20) / sqrt 2).
TEST(SoundFontLaws, ATwoPoleResonanceIsReadByTheLawOfItsFormat)
{
    // initialFilterFc 6900 cents above 8.176 Hz.
    const double cutoff = 8.176 * std::exp2(6900.0 / 1200.0);
    Scratch s("resonance");
    std::vector<float> impulse(4800, 0.0f);
    impulse[0] = 1.0f;
    s.wav("impulse.wav", impulse);
    BankSpec spec = simpleBank({}, {{8, 6900}, {9, 60}}, {"impulse", 0, 4800, 0, 0, 48000}, 4800);
    spec.points.assign(4800, 0);
    spec.points[0] = 32767;
    const struct {
        const char* name;
        std::string path;
        double gainDb;
        double scale; // the impulse's height
    } cases[] = {
        {"an SFZ file",
         s.write("res.sfz",
                 "<region> sample=impulse.wav fil_type=lpf_2p resonance=6 cutoff=" + std::to_string(cutoff) + "\n"),
         6.0, 1.0},
        {"a SoundFont 2 program", writeBankFile(s, "res.sf2", spec), 6.0 - 10.0 * std::log10(2.0), 32767.0 / 32768.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginRig rig;
        ASSERT_TRUE(rig->openAnyFile(c.path.c_str())) << rig->lastError;
        rig->setParameter(4, -9600.0f); // the Cutoff macro adds nothing to the region's own
        rig.block();
        rig->noteOn(60, 1.0f, 0);
        const std::vector<float> response = rig.render(8);
        std::complex<double> h = 0.0;
        for (size_t n = 0; n < response.size(); ++n)
            h += double(response[n]) * std::polar(1.0, -2.0 * M_PI * cutoff / 48000.0 * double(n));
        EXPECT_NEAR(20.0 * std::log10(std::abs(h) / c.scale), c.gainDb, 0.05);
    }
}

} // namespace soundfont_test::laws
