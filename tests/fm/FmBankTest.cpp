// The factory bank heard from outside: every program at full velocity stays
// at or below full scale in the low, middle and high registers, and each
// program's C3 note, written to a WAV file, is judged by a numpy script
// (ref/fm_bank.py) against the others and against what its name promises.
#include "FmPluginRig.h"

#include "../dsp/ref/ref_script.h"
#include "AudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fmtest::bank {
namespace {

float peakOf(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// A C-E-G-C chord held 2.5 s (the slowest pad has reached its plateau by
// then) on a fresh instance per program and register.
TEST(FmBank, EveryProgramStaysAtOrBelowFullScaleInEveryRegister)
{
    for (int program = 0; program < ondrelfm::kFactoryCount; ++program) {
        for (int root : {36, 60, 84}) {
            FmRig rig;
            rig->setParameter(ondrelfm::kProgram, float(program));
            for (int offset : {0, 4, 7, 12})
                rig->noteOn(root + offset, 1.0f, 0);
            const float peak = peakOf(rig.render(120000));
            EXPECT_GT(peak, 0.02f) << ondrelfm::factoryPatches()[program].name << " at key " << root;
            EXPECT_LE(peak, 1.0f) << ondrelfm::factoryPatches()[program].name << " at key " << root;
        }
    }
}

TEST(FmBank, ProgramsSoundAsNamedAndApartFromEachOther)
{
    char pattern[] = "/tmp/ondrel-fm-bank-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    for (int program = 0; program < ondrelfm::kFactoryCount; ++program) {
        FmRig rig;
        rig->setParameter(ondrelfm::kProgram, float(program));
        rig->noteOn(48, 0.8f, 0);
        std::vector<float> note = rig.render(48000);
        rig->noteOff(48, 0);
        const std::vector<float> rest = rig.render(28800);
        note.insert(note.end(), rest.begin(), rest.end());
        ondrel::testhost::Audio audio;
        audio.sampleRate = rig.rate;
        audio.channels = {note};
        char name[32];
        std::snprintf(name, sizeof name, "program%02d.wav", program);
        std::string error;
        ASSERT_TRUE(ondrel::testhost::AudioFile::write((folder / name).string(), audio,
                                                       ondrel::testhost::SampleFormat::Float32, error))
            << error;
    }
    std::string report;
    const bool passed = ondrel::dsptest::refScriptOutput("../../fm/ref/fm_bank.py", folder.string(), report);
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(passed) << report;
}

} // namespace
} // namespace fmtest::bank
